#pragma once
// The Markdown converter: a line scanner for blocks and a fixed set of RE2
// patterns for inline forms. Pure functions on UTF-8 buffers; no window and
// no file system, so the window, the channel and the `ai` commands share it.
#include <string>
#include <string_view>
#include <vector>

namespace hx::xport {

// The inverse of the five-character HTML escape (frame's HtmlEscape) for
// those five.
std::string htmlUnescape(std::string_view s);

// The document fragment; base is a file:// folder URL for relative images
// or empty.
std::string MDToHTML(std::string_view md, std::string_view base);

// One block's inline forms (code, images, links, strong, emphasis, strike).
std::string inlineHTML(std::string_view text, std::string_view base);
// The escaped image address, resolved against base when relative.
std::string resolveImg(std::string_view url, std::string_view base);
// A link address may be written into href only when it is relative, a
// fragment or uses http, https, mailto or file.
bool linkAllowed(std::string_view rawURL);
// An image address may be written into src when a link could carry it, or
// when it is a data address of an image type ("data:image/...").
bool imageAllowed(std::string_view rawURL);

std::vector<std::string> splitTableRow(std::string_view line);
std::vector<std::string> parseAligns(const std::vector<std::string>& cells);

// The page every export writes: the fragment in the styled article. The
// measuring page also carries the script that puts the article's height in
// the title once the page and its images are done. The title is escaped.
std::string exportPage(std::string_view title, std::string_view fragment, bool measuring = false);

}  // namespace hx::xport
