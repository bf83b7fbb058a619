#include "frame/file.h"

#include <windows.h>

#include <algorithm>

#include "frame/errmsg.h"
#include "frame/log.h"
#include "frame/text.h"

namespace hx {
namespace {

std::string OpErr(const char* op, const std::string& path, DWORD code) {
  return std::string(op) + " " + path + ": " + SysErrText(code);
}

}  // namespace

bool WriteFileAtomic(const std::string& path, std::string_view bytes, std::string* err,
                     const AtomicWriteOptions& o) {
  std::string tmp = o.tempPath.empty() ? path + ".tmp" : o.tempPath;
  auto fail = [&](const char* op, const std::string& p, DWORD code) {
    if (err) *err = OpErr(op, p, code);
    return false;
  };
  Utf16Ptr wtmp(tmp), wpath(path);
  if (!wtmp.get() || !wpath.get()) return fail("open", path, ERROR_INVALID_NAME);
  HANDLE h = CreateFileW(wtmp, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return fail("open", tmp, GetLastError());
  DWORD code = 0;
  std::string_view rest = bytes;
  while (!rest.empty() && code == 0) {
    DWORD n = 0;
    DWORD chunk = DWORD(std::min<size_t>(rest.size(), 1u << 30));
    if (!WriteFile(h, rest.data(), chunk, &n, nullptr)) code = GetLastError();
    else if (n == 0) code = ERROR_WRITE_FAULT;
    rest.remove_prefix(n);
  }
  if (code == 0 && !FlushFileBuffers(h)) code = GetLastError();
  if (!CloseHandle(h) && code == 0) code = GetLastError();
  if (code != 0) {
    DeleteFileW(wtmp);
    return fail("write", tmp, code);
  }
  if (!MoveFileExW(wtmp, wpath, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    code = GetLastError();
    DeleteFileW(wtmp);
    return fail("rename", path, code);
  }
  return true;
}

bool ReadFileBytes(const std::string& path, std::string* out, std::string* err, bool* notFound) {
  if (notFound) *notFound = false;
  Utf16Ptr wpath(path);
  if (!wpath.get()) {
    if (err) *err = OpErr("open", path, ERROR_INVALID_NAME);
    return false;
  }
  HANDLE h = CreateFileW(wpath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    if (notFound) *notFound = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
    if (err) *err = OpErr("open", path, code);
    return false;
  }
  std::string data;
  // Grown once to the file's size rather than through copies while reading.
  LARGE_INTEGER size{};
  if (GetFileSizeEx(h, &size) && size.QuadPart > 0 && size.QuadPart < (LONGLONG(1) << 40)) {
    try {
      data.reserve(size_t(size.QuadPart));
    } catch (const std::exception&) {
      // Read as it comes; the size was only a hint.
    }
  }
  char buf[65536];
  DWORD code = 0;
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(h, buf, sizeof buf, &n, nullptr)) {
      code = GetLastError();
      break;
    }
    if (n == 0) break;
    data.append(buf, n);
  }
  CloseHandle(h);
  if (code != 0) {
    if (err) *err = OpErr("read", path, code);
    return false;
  }
  *out = std::move(data);
  return true;
}

int64_t fileSize(const std::string& path, std::string* err) {
  WIN32_FILE_ATTRIBUTE_DATA d{};
  if (!GetFileAttributesExW(Widen(path).c_str(), GetFileExInfoStandard, &d)) {
    if (err) *err = OpErr("stat", path, GetLastError());
    return 0;
  }
  return int64_t(uint64_t(d.nFileSizeHigh) << 32 | d.nFileSizeLow);
}

bool KeepBadCopy(const std::string& path, std::string* err) {
  std::string bad = path + ".bad";
  Utf16Ptr wpath(path), wbad(bad);
  if (!wpath.get() || !wbad.get() || !CopyFileW(wpath, wbad, FALSE)) {
    DWORD code = wpath.get() && wbad.get() ? GetLastError() : DWORD(ERROR_INVALID_NAME);
    std::string e = OpErr("copy", path, code);
    logInfo("无法解析的文件未能另存，保留原文件不覆盖: %s", e);
    if (err) *err = e;
    return false;
  }
  logInfo("文件无法解析，已另存为 %s", bad);
  return true;
}

}  // namespace hx
