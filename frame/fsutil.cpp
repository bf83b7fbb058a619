#include "frame/fsutil.h"

#include <windows.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "frame/errmsg.h"
#include "frame/text.h"

namespace hx {

namespace {

// Parents first, each made when missing; on failure the folder that could
// not be made, as the walk cut it from the path, in *failed.
Error walkDirs(const std::string& dir, std::string* failed) {
  std::wstring w = Widen(dir);
  DWORD a = GetFileAttributesW(w.c_str());
  if (a != INVALID_FILE_ATTRIBUTES) {
    if (a & FILE_ATTRIBUTE_DIRECTORY) return {};
    *failed = dir;
    return Error("not a directory", ERROR_ALREADY_EXISTS);
  }
  size_t cut = dir.find_last_of("\\/");
  // A drive's root ("C:") is never made.
  if (cut != std::string::npos && cut > 0 && !(cut == 2 && dir[1] == ':'))
    if (Error e = walkDirs(dir.substr(0, cut), failed)) return e;
  if (!CreateDirectoryW(w.c_str(), nullptr)) {
    DWORD code = GetLastError();
    if (code == ERROR_ALREADY_EXISTS) return {};  // made meanwhile by someone else
    *failed = dir;
    return Error(SysErrText(code), code);
  }
  return {};
}

}  // namespace

Error makeDirs(const std::string& dir) {
  if (dir.empty()) return {};
  std::wstring w = Widen(dir);
  for (auto& c : w)
    if (c == L'/') c = L'\\';
  while (w.size() > 3 && w.back() == L'\\') w.pop_back();
  const std::string walked = Narrow(w);
  std::string failed;
  Error e = walkDirs(walked, &failed);
  if (!e) return {};
  // The folder asked for is named as the caller wrote it, a parent as the walk cut it.
  return Error("mkdir " + (failed == walked ? dir : failed) + ": " + e.text(), e.code());
}

Error makeDirs(const std::string& dir, const DirWords& words) {
  if (dir.empty()) return {};
  std::string failed;
  Error e = walkDirs(dir, &failed);
  if (!e) return {};
  std::string text = e.code() == ERROR_ALREADY_EXISTS ? std::string(words.notDir)
                     : words.sysText                  ? words.sysText(e.code())
                                                      : e.text();
  return Error("mkdir " + failed + ": " + text, e.code());
}

std::string runtimeDirText(unsigned long code) {
  // The runtime's own reading of the codes a folder's making gives.
  int e = EINVAL;
  switch (code) {
    case ERROR_ALREADY_EXISTS: e = ENOTDIR; break;  // the walk's name for "taken by something else"
    case ERROR_FILE_EXISTS: e = EEXIST; break;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_FILENAME_EXCED_RANGE: e = ENOENT; break;
    case ERROR_ACCESS_DENIED:
    case ERROR_CURRENT_DIRECTORY:
    case ERROR_WRITE_PROTECT:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: e = EACCES; break;
    case ERROR_NOT_ENOUGH_MEMORY: e = ENOMEM; break;
    case ERROR_DISK_FULL: e = ENOSPC; break;
  }
  return std::generic_category().message(e);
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
