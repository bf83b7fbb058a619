/*
 * Wraps a few Win32 file calls behind UTF-8 paths and turns a failure into a plain result: false,
 * -1, "." or a message that is empty on success.
 */
#include "fsops.h"

#include <windows.h>

#include "frame/errmsg.h"
#include "frame/text.h"

namespace hx::dl {

bool pathExists(const std::string& path) {
  Utf16Ptr w(path);
  return w.get() && GetFileAttributesW(w) != INVALID_FILE_ATTRIBUTES;
}

int64_t sizeOf(const std::string& path) {
  Utf16Ptr w(path);
  WIN32_FILE_ATTRIBUTE_DATA d;
  if (!w.get() || !GetFileAttributesExW(w, GetFileExInfoStandard, &d)) return -1;
  // The size comes in two 32-bit halves: high 1 and low 5 give 4294967301.
  return int64_t(d.nFileSizeHigh) << 32 | d.nFileSizeLow;
}

Error makeFolder(const std::string& path) {
  if (path.empty()) return "路径为空";
  return makeDirs(path, {.notDir = "不是文件夹", .sysText = SysMessage});
}

Error moveNoReplace(const std::string& from, const std::string& to) {
  // Without MOVEFILE_REPLACE_EXISTING a taken target name fails the move; MOVEFILE_COPY_ALLOWED
  // lets it cross volumes.
  if (!MoveFileExW(Widen(from).c_str(), Widen(to).c_str(), MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH))
    return "rename " + from + " " + to + ": " + SysMessage(GetLastError());
  return "";
}

std::string defaultDownloadDir() {
  wchar_t buf[1024];
  DWORD n = GetEnvironmentVariableW(L"USERPROFILE", buf, 1024);
  if (n == 0 || n >= 1024) return ".";
  return joinPath(Narrow(std::wstring_view(buf, n)), "Downloads");
}

}  // namespace hx::dl
