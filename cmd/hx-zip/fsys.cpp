// The one question the archive engine asks the platform directly: whether a
// path is a link (symbolic link, junction or other reparse point), which the
// C runtime's calls do not tell.
#include <windows.h>

#include "archive.h"
#include "frame/text.h"

namespace hx::arch {

bool isLinkEntry(const std::string& path) {
  DWORD a = GetFileAttributesW(Widen(path).c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT);
}

}  // namespace hx::arch
