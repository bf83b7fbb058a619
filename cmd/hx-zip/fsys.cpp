// What the archive engine asks of and writes to the platform directly: whether
// a path is a link (symbolic link, junction or other reparse point), which the
// C runtime's calls do not tell; a folder's entries with their sizes and times
// in one listing; folders and files of an unpack. Each file-system call is a
// round trip to the system (a costly one under Wine), so these ask for
// everything in one call where the C runtime would ask several times.
#include <windows.h>

#include <algorithm>
#include <cwchar>

#include "archive.h"
#include "frame/errmsg.h"
#include "frame/file.h"
#include "frame/text.h"

namespace hx::arch {

namespace {

constexpr int64_t kEpochDiff = 116444736000000000LL;  // 1601 to 1970 in 100 ns

int64_t unixOf(const FILETIME& ft) {
  int64_t t = int64_t((uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime) - kEpochDiff;
  return t >= 0 ? t / 10000000 : -((-t + 9999999) / 10000000);
}

std::string opErr(const char* op, const std::string& path, DWORD code) {
  return std::string(op) + " " + path + ": " + SysErrText(code);
}

}  // namespace

bool isLinkEntry(const std::string& path) { return kindOf(path) == pathKind::link; }

pathKind kindOf(const std::string& path) {
  DWORD a = GetFileAttributesW(Widen(path).c_str());
  if (a == INVALID_FILE_ATTRIBUTES) {
    DWORD code = GetLastError();
    // Anything else (no access, say) is not known to be missing: what lies
    // below it is still asked about.
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? pathKind::missing : pathKind::other;
  }
  return a & FILE_ATTRIBUTE_REPARSE_POINT ? pathKind::link : pathKind::other;
}

Error listDir(const std::string& dir, std::vector<dirEntry>* out) {
  out->clear();
  std::string pattern = dir + (!dir.empty() && dir.back() == '\\' ? "*" : "\\*");
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileExW(Widen(pattern).c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr,
                              FIND_FIRST_EX_LARGE_FETCH);
  if (h == INVALID_HANDLE_VALUE) return opErr("open", dir, GetLastError());
  do {
    if (!wcscmp(fd.cFileName, L".") || !wcscmp(fd.cFileName, L"..")) continue;
    dirEntry e;
    e.name = Narrow(fd.cFileName);
    e.dir = fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
    e.link = fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT;
    e.size = int64_t((uint64_t(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow);
    e.mtime = unixOf(fd.ftLastWriteTime);
    out->push_back(std::move(e));
  } while (FindNextFileW(h, &fd));
  DWORD code = GetLastError();
  FindClose(h);
  if (code != ERROR_NO_MORE_FILES) return opErr("readdir", dir, code);
  return "";
}

Error folderMaker::make(const std::string& path) {
  if (path.empty() || known_.count(path)) return "";
  std::wstring w = Widen(path);
  DWORD code = 0;
  for (int tries = 0; tries < 2; ++tries) {
    if (CreateDirectoryW(w.c_str(), nullptr)) {
      known_.insert(path);
      return "";
    }
    code = GetLastError();
    if (code != ERROR_PATH_NOT_FOUND || tries) break;
    size_t cut = path.find_last_of('\\');
    if (cut == std::string::npos || cut == 0) break;
    if (std::string e = make(path.substr(0, cut)); !e.empty()) return e;
  }
  // Already there (or a drive, which cannot be made): fine when a folder.
  DWORD a = GetFileAttributesW(w.c_str());
  if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY)) {
    known_.insert(path);
    return "";
  }
  return opErr("mkdir", path, code);
}

outFile::~outFile() { abandon(); }

Error outFile::create(const std::string& path) {
  abandon();
  path_ = path;
  code_ = 0;
  buf_.clear();
  h_ = CreateFileW(Widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h_ == INVALID_HANDLE_VALUE) {
    h_ = nullptr;
    return opErr("open", path, GetLastError());
  }
  buf_.reserve(kPiece);
  return "";
}

bool outFile::write(const char* p, size_t n) {
  if (code_) return false;
  while (n > 0) {
    size_t k = std::min(n, kPiece - buf_.size());
    buf_.append(p, k);
    p += k;
    n -= k;
    if (buf_.size() == kPiece && !flush()) return false;
  }
  return true;
}

bool outFile::flush() {
  if (!code_ && !buf_.empty()) code_ = WriteAllInPieces(h_, buf_);
  buf_.clear();
  return code_ == 0;
}

void outFile::abandon() {
  if (!h_) return;
  CloseHandle(h_);
  h_ = nullptr;
  DeleteFileW(Widen(path_).c_str());
}

Error outFile::finish(const int64_t* unixTime) {
  if (!flush()) {
    abandon();
    return "write " + path_ + ": " + SysErrText(code_);
  }
  if (unixTime) {
    // Set on the open handle, after the last write: no second open by name.
    int64_t t = *unixTime * 10000000 + kEpochDiff;
    FILETIME ft{DWORD(uint64_t(t)), DWORD(uint64_t(t) >> 32)};
    if (t >= 0) SetFileTime(h_, nullptr, &ft, &ft);  // a failure here is not reported
  }
  HANDLE h = h_;
  h_ = nullptr;
  if (!CloseHandle(h)) {
    DWORD code = GetLastError();
    DeleteFileW(Widen(path_).c_str());
    return "close: " + SysErrText(code);
  }
  return "";
}

std::string outFile::failure() const { return code_ ? "write " + path_ + ": " + SysErrText(code_) : ""; }

Error roomAt(const std::string& dir, volumeRoom* out) {
  // The destination is made only after every check: ask the nearest folder
  // that exists, which lies on the same volume.
  // (A file standing at the destination fails later, with its own message.)
  std::string d = dir;
  DWORD first = 0;
  for (;;) {
    ULARGE_INTEGER avail{}, total{};
    if (GetDiskFreeSpaceExW(Widen(d + (d.empty() || d.back() != '\\' ? "\\" : "")).c_str(), &avail, &total, nullptr)) {
      *out = {avail.QuadPart, total.QuadPart};
      return "";
    }
    if (!first) first = GetLastError();
    size_t cut = d.find_last_of('\\');
    if (cut == std::string::npos || cut == 0) return opErr("statfs", dir, first);
    d.resize(cut);
  }
}

}  // namespace hx::arch
