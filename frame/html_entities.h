#pragma once
// HTML character references (named, decimal and hexadecimal) decoded the way
// browsers and Go's html.UnescapeString do, from the one generated table of
// HTML 5 names (scripts/gen/html_entities.py). Pure.
#include <cstddef>
#include <string>
#include <string_view>

namespace hx {

// Replaces every character reference by its character; text that is no
// reference stays as it is.
std::string HtmlUnescape(std::string_view s);
// The five-character escape (& ' < > ") as Go's html.EscapeString writes
// it: "&amp;", "&#39;", "&lt;", "&gt;", "&#34;".
std::string HtmlEscape(std::string_view s);
// How many names the table holds.
std::size_t HtmlEntityNames();

}  // namespace hx
