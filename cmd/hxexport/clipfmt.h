#pragma once
// Inline-styled HTML for rich-text editors that drop style sheets, and the
// "HTML Format" clipboard frame around it. Pure text work, no window.
#include <string>
#include <string_view>

namespace hx::xport {

// Every element of a converter fragment with its look in a style attribute.
std::string styleInline(std::string_view html);
// The styled div every clipboard copy wraps around styleInline's result.
std::string clipWrap(std::string_view fragment);
// The CF_HTML bytes: the 105-byte header with ten-digit offsets, the
// fragment markers and the HTML between them.
std::string buildCFHTML(std::string_view html);

}  // namespace hx::xport
