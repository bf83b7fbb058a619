#include "frame/fsutil.h"

#include <windows.h>

#include <vector>

#include "frame/errmsg.h"
#include "frame/text.h"

namespace hx {

Error makeDirs(const std::string& dir) {
  if (dir.empty()) return "";
  std::wstring w = Widen(dir);
  for (auto& c : w)
    if (c == L'/') c = L'\\';
  while (w.size() > 3 && w.back() == L'\\') w.pop_back();
  DWORD a = GetFileAttributesW(w.c_str());
  if (a != INVALID_FILE_ATTRIBUTES) {
    if (a & FILE_ATTRIBUTE_DIRECTORY) return "";
    return "mkdir " + dir + ": not a directory";
  }
  size_t cut = w.find_last_of(L'\\');
  if (cut != std::wstring::npos && cut > 0 && !(cut == 2 && w[1] == L':')) {
    std::string e = makeDirs(Narrow(w.substr(0, cut)));
    if (!e.empty()) return e;
  }
  if (!CreateDirectoryW(w.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
    return "mkdir " + dir + ": " + SysErrText(GetLastError());
  return "";
}

FileFacts fileFacts(const std::string& path) {
  FileFacts f;
  WIN32_FILE_ATTRIBUTE_DATA d{};
  if (!GetFileAttributesExW(Widen(path).c_str(), GetFileExInfoStandard, &d)) {
    DWORD e = GetLastError();
    // Anything but "not there" means the file exists but its facts are unreadable.
    f.exists = !(e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND || e == ERROR_INVALID_NAME);
    return f;
  }
  f.exists = true;
  f.isDir = (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  ULARGE_INTEGER t;
  t.LowPart = d.ftLastWriteTime.dwLowDateTime;
  t.HighPart = d.ftLastWriteTime.dwHighDateTime;
  if (t.QuadPart != 0) {
    f.timeOk = true;
    f.mtimeUnix = int64_t(t.QuadPart / 10000000ULL) - 11644473600LL;
  }
  return f;
}

bool dirExists(const std::string& path) {
  DWORD a = GetFileAttributesW(Widen(path).c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

std::string joinPath(std::string_view a, std::string_view b) {
  std::string out(a);
  if (b.empty()) return out;
  if (!out.empty() && out.back() != '\\' && out.back() != '/') out += '\\';
  return out.append(b);
}

std::string fullFolderPath(const std::string& dir) {
  std::wstring w = Widen(dir);
  for (auto& c : w)
    if (c == L'/') c = L'\\';
  wchar_t buf[4096];
  DWORD n = GetFullPathNameW(w.c_str(), 4096, buf, nullptr);
  if (n > 0 && n < 4096) w.assign(buf, n);
  while (w.size() > 3 && w.back() == L'\\') w.pop_back();
  return Narrow(w);
}

std::string dirOf(const std::string& path) {
  size_t cut = path.find_last_of("\\/");
  if (cut == std::string::npos) return "";
  if (cut == 0) return path.substr(0, 1);
  if (cut == 2 && path.size() > 1 && path[1] == ':') return path.substr(0, 3);
  return path.substr(0, cut);
}

std::string baseName(std::string_view path) {
  size_t cut = path.find_last_of("\\/");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

namespace {

// GetFullPathNameW asked twice, for the length and then the text; false
// with the system's last error in *code when either call fails.
bool fullPathW(const std::wstring& w, std::wstring* out, DWORD* code) {
  DWORD n = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
  if (n == 0) {
    *code = GetLastError();
    return false;
  }
  std::wstring buf(n, L'\0');
  DWORD got = GetFullPathNameW(w.c_str(), n, buf.data(), nullptr);
  if (got == 0 || got >= n) {
    *code = GetLastError();
    return false;
  }
  buf.resize(got);
  *out = std::move(buf);
  return true;
}

}  // namespace

Error absPath(std::string_view path, std::string* abs) {
  std::wstring w = Widen(path);
  if (w.find(L'\0') != std::wstring::npos) return "invalid argument";
  std::wstring buf;
  DWORD code = 0;
  if (!fullPathW(w, &buf, &code)) return SysErrText(code);
  // A trailing separator is dropped but for a root ("C:\").
  while (buf.size() > 3 && (buf.back() == L'\\' || buf.back() == L'/')) buf.pop_back();
  *abs = Narrow(buf);
  return {};
}

std::string systemFullPath(std::string_view path) {
  std::wstring out;
  DWORD code = 0;
  if (!fullPathW(Widen(path.empty() ? "." : path), &out, &code)) return "";
  return Narrow(out);
}

std::string exeDir() {
  std::wstring buf(32768, L'\0');
  DWORD n = GetModuleFileNameW(nullptr, buf.data(), DWORD(buf.size()));
  if (n == 0 || n >= buf.size()) return "";
  buf.resize(n);
  size_t cut = buf.find_last_of(L"\\/");
  if (cut == std::wstring::npos) return "";
  // A drive's root stays "C:\\": "C:" alone would mean that drive's current folder.
  if (cut == 0) return Narrow(buf.substr(0, 1));
  if (cut == 2 && buf[1] == L':') return Narrow(buf.substr(0, 3));
  return Narrow(buf.substr(0, cut));
}

}  // namespace hx
