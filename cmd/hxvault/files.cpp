#include "files.h"

#include <windows.h>

#include "frame/errmsg.h"
#include "frame/text.h"

namespace hx::vault {
namespace {

std::string osErr(const char* op, const std::string& path) {
  return std::string(op) + " " + path + ": " + SysErrText(GetLastError());
}

}  // namespace

InFile::~InFile() {
  if (h_) CloseHandle(h_);
}

bool InFile::Open(const std::string& path, std::string* err) {
  HANDLE h = CreateFileW(Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *err = osErr("open", path);
    return false;
  }
  h_ = h;
  return true;
}

Pull InFile::pull() {
  return [this](char* buf, size_t n, std::string* err) -> ptrdiff_t {
    DWORD got = 0;
    DWORD want = n > (1u << 30) ? (1u << 30) : DWORD(n);
    if (!ReadFile(h_, buf, want, &got, nullptr)) {
      *err = "read: " + SysErrText(GetLastError());
      return -1;
    }
    return ptrdiff_t(got);
  };
}

OutFile::~OutFile() { Discard(); }

bool OutFile::Create(const std::string& path, std::string* err) {
  path_ = path;
  tmp_ = path + ".tmp" + std::to_string(GetCurrentProcessId());
  HANDLE h = CreateFileW(Widen(tmp_).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *err = osErr("open", tmp_);
    return false;
  }
  h_ = h;
  return true;
}

Push OutFile::push() {
  return [this](std::string_view piece, std::string* err) {
    while (!piece.empty()) {
      DWORD n = 0;
      DWORD want = piece.size() > (1u << 30) ? (1u << 30) : DWORD(piece.size());
      if (!WriteFile(h_, piece.data(), want, &n, nullptr)) {
        *err = "write " + tmp_ + ": " + SysErrText(GetLastError());
        return false;
      }
      piece.remove_prefix(n);
    }
    return true;
  };
}

bool OutFile::Commit(std::string* err) {
  bool ok = FlushFileBuffers(h_) != 0;
  if (!ok) *err = "flush " + tmp_ + ": " + SysErrText(GetLastError());
  CloseHandle(h_);
  h_ = nullptr;
  if (ok && !MoveFileExW(Widen(tmp_).c_str(), Widen(path_).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    *err = "rename " + tmp_ + " " + path_ + ": " + SysErrText(GetLastError());
    ok = false;
  }
  if (!ok) DeleteFileW(Widen(tmp_).c_str());
  tmp_.clear();
  return ok;
}

void OutFile::Discard() {
  if (h_) CloseHandle(h_);
  h_ = nullptr;
  if (!tmp_.empty()) DeleteFileW(Widen(tmp_).c_str());
  tmp_.clear();
}

}  // namespace hx::vault
