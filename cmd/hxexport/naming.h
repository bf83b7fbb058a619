#pragma once
// Names and addresses the exporter makes from outside text: output file
// names, local file URLs, the Markdown path test and a document's title.
// Pure text work, no window and no file system.
#include <string>
#include <string_view>

#include "frame/fsutil.h"

namespace hx::xport {

// A file:// URL of a local path: separators turned to "/", a leading "/"
// added, and every byte a URL cannot carry as it is percent-encoded ("%",
// "#", "?", blanks, non-ASCII...), so D:\My Docs\a.html gives
// file:///D:/My%20Docs/a.html.
std::string fileURL(std::string_view path);

// A single file name made safe: trimmed, "导出文档" when empty, the
// characters Windows refuses and controls as "_", cut to 80 bytes at a whole
// UTF-8 character, no trailing dot or blank, no device name.
std::string sanitizeName(std::string_view name);

// The extension of the path's last element from its last ".", lower-cased;
// "" when the element has no dot.
std::string extOf(std::string_view path);
// True for ".md", ".markdown" and ".txt".
bool mdExt(std::string_view ext);
// The base name without its extension (a.b.md gives a.b).
std::string titleOf(std::string_view path);
// Whether trimmed source text names a Markdown file rather than being one:
// one line, at most 300 bytes, holds a separator or ":", and has a Markdown
// extension.
bool isPathLike(std::string_view text);

}  // namespace hx::xport
