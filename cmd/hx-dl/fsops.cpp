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
  return int64_t(d.nFileSizeHigh) << 32 | d.nFileSizeLow;
}

Error makeDirs(const std::string& path) {
  std::wstring w = Widen(path);
  if (w.empty()) return "路径为空";
  DWORD a = GetFileAttributesW(w.c_str());
  if (a != INVALID_FILE_ATTRIBUTES) return (a & FILE_ATTRIBUTE_DIRECTORY) ? "" : "mkdir " + path + ": 不是文件夹";
  size_t cut = w.find_last_of(L"\\/");
  if (cut != std::wstring::npos && cut > 0) {
    std::wstring parent = w.substr(0, cut);
    if (!(parent.size() == 2 && parent[1] == L':')) {
      std::string e = makeDirs(Narrow(parent));
      if (!e.empty()) return e;
    }
  }
  if (!CreateDirectoryW(w.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
    return "mkdir " + path + ": " + SysMessage(GetLastError());
  return "";
}

Error moveNoReplace(const std::string& from, const std::string& to) {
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
