#pragma once
// Puts HTML on the Windows clipboard: "HTML Format" framed as CF_HTML and
// the same HTML as Unicode text.
#include <string>
#include <string_view>

#include "frame/error.h"

namespace hx::xport {

// "" or the error text. The clipboard is opened with a message-only window
// of the calling thread as its owner, retried for a short while when another
// program holds it.
Error copyHTMLToClipboard(std::string_view html);

}  // namespace hx::xport
