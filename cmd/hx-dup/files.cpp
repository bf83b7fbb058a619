// The walk, hashing and removal on the platform's file calls.
#include "files.h"

#include <windows.h>
#include <bcrypt.h>
#include <shellapi.h>

#include <algorithm>
#include <ctime>

#include "frame/crypto.h"
#include "frame/errmsg.h"
#include "frame/text.h"

namespace hx::dup {
namespace {

constexpr int64_t kEpochDiff = 11644473600LL;

int64_t unixOf(const FILETIME& ft) {
  ULARGE_INTEGER u;
  u.LowPart = ft.dwLowDateTime;
  u.HighPart = ft.dwHighDateTime;
  return int64_t(u.QuadPart / 10000000ULL) - kEpochDiff;
}

struct Entry {
  std::string name;
  DWORD attrs = 0;
  int64_t size = 0;
  int64_t mod = 0;
  bool dir() const { return (attrs & FILE_ATTRIBUTE_DIRECTORY) && !(attrs & FILE_ATTRIBUTE_REPARSE_POINT); }
};

// The folder's entries in name order (bytes of the UTF-8 names), without "."
// and "..". False with the system's error when it cannot be listed.
bool listDir(const std::string& dir, std::vector<Entry>* out, std::string* err) {
  std::string pattern = dir;
  if (!pattern.empty() && pattern.back() != '\\' && pattern.back() != '/') pattern += '\\';
  pattern += '*';
  Utf16Ptr w(pattern);
  if (!w.get()) {
    *err = "invalid argument";
    return false;
  }
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileExW(w, FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD e = GetLastError();
    if (e == ERROR_FILE_NOT_FOUND) return true;  // an empty drive root
    *err = Format("open %s: %s", dir, SysErrText(e));
    return false;
  }
  do {
    std::wstring n = fd.cFileName;
    if (n == L"." || n == L"..") continue;
    Entry e;
    e.name = Narrow(n);
    e.attrs = fd.dwFileAttributes;
    e.size = int64_t((uint64_t(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow);
    e.mod = unixOf(fd.ftLastWriteTime);
    out->push_back(std::move(e));
  } while (FindNextFileW(h, &fd));
  FindClose(h);
  std::sort(out->begin(), out->end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return true;
}

struct Walker {
  int64_t minSize;
  std::vector<std::string> set;
  bool skipSpecial;
  const Progress& progress;
  std::vector<fileEntry>* out;

  void collect(const std::string& path, const Entry& e) {
    if (!wanted(path, e.size, minSize, set)) return;
    out->push_back({path, e.size, e.mod});
    if (progress) progress("扫描中", int64_t(out->size()), 0);
  }

  void walk(const std::string& dir) {
    std::vector<Entry> entries;
    std::string err;
    if (!listDir(dir, &entries, &err)) return;  // passed over
    for (const Entry& e : entries) {
      std::string path = joinPath(dir, e.name);
      if (!e.dir()) {
        collect(path, e);
        continue;
      }
      if (isSkipName(e.name)) continue;
      if (skipSpecial && dirHasSpecialAttr(path)) continue;
      walk(path);
    }
  }
};

// Opening the provider costs far more than hashing a small file, and a scan
// hashes every candidate twice: it is opened once and kept for the process.
BCRYPT_ALG_HANDLE sha256Provider() {
  static const BCRYPT_ALG_HANDLE alg = [] {
    BCRYPT_ALG_HANDLE a = nullptr;
    return BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&a, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) ? a : nullptr;
  }();
  return alg;
}

class Hasher {
 public:
  Hasher() {
    if (BCRYPT_ALG_HANDLE alg = sha256Provider())
      ok_ = BCRYPT_SUCCESS(BCryptCreateHash(alg, &h_, nullptr, 0, nullptr, 0, 0));
  }
  ~Hasher() {
    if (h_) BCryptDestroyHash(h_);
  }
  bool add(const char* p, DWORD n) { return ok_ && BCRYPT_SUCCESS(BCryptHashData(h_, PUCHAR(p), n, 0)); }
  bool hex(std::string* out) {
    unsigned char d[32];
    if (!ok_ || !BCRYPT_SUCCESS(BCryptFinishHash(h_, d, sizeof d, 0))) return false;
    *out = crypto::Hex(std::string_view(reinterpret_cast<char*>(d), sizeof d));
    return true;
  }

 private:
  BCRYPT_HASH_HANDLE h_ = nullptr;
  bool ok_ = false;
};

class File {
 public:
  explicit File(const std::string& path) {
    Utf16Ptr w(path);
    if (w.get())
      h_ = CreateFileW(w, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h_ == INVALID_HANDLE_VALUE) err_ = Format("open %s: %s", path, SysErrText(GetLastError()));
  }
  ~File() {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }
  const std::string& err() const { return err_; }
  // Reads up to n bytes; *got is 0 at the end.
  bool read(char* buf, DWORD n, DWORD* got) { return ReadFile(h_, buf, n, got, nullptr); }
  bool readFull(char* buf, DWORD n) {
    DWORD done = 0;
    while (done < n) {
      DWORD got = 0;
      if (!read(buf + done, n - done, &got) || got == 0) return false;
      done += got;
    }
    return true;
  }
  bool seekEnd(int64_t back) {
    LARGE_INTEGER li;
    li.QuadPart = -back;
    return SetFilePointerEx(h_, li, nullptr, FILE_END);
  }

 private:
  HANDLE h_ = INVALID_HANDLE_VALUE;
  std::string err_;
};

std::string hashRest(File& f, Hasher& h) {
  std::string buf(1 << 16, '\0');
  for (;;) {
    DWORD got = 0;
    if (!f.read(buf.data(), DWORD(buf.size()), &got)) return "read: " + SysErrText(GetLastError());
    if (got == 0) return "";
    if (!h.add(buf.data(), got)) return "hash failed";
  }
}

}  // namespace

std::string walkFiles(const std::string& root, bool recursive, int64_t minSize, const std::vector<std::string>& exts,
                      bool skipSpecial, const Progress& progress, std::vector<fileEntry>* out) {
  out->clear();
  Walker w{minSize, extSet(exts), skipSpecial, progress, out};
  if (recursive) {
    w.walk(root);
    return "";
  }
  std::vector<Entry> entries;
  std::string err;
  if (!listDir(root, &entries, &err)) return Format("无法读取目录 %s: %v", root, err);
  for (const Entry& e : entries)
    if (!(e.attrs & FILE_ATTRIBUTE_DIRECTORY)) w.collect(joinPath(root, e.name), e);
  return "";
}

bool dirHasSpecialAttr(const std::string& path) {
  Utf16Ptr w(path);
  if (!w.get()) return false;
  DWORD a = GetFileAttributesW(w);
  if (a == INVALID_FILE_ATTRIBUTES) return false;
  return (a & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0;
}

std::string sampleHash(const std::string& path, int64_t size, std::string* hex) {
  File f(path);
  if (!f.err().empty()) return f.err();
  Hasher h;
  if (size > 8192) {
    char buf[4096];
    if (!f.readFull(buf, sizeof buf)) return "short read";
    h.add(buf, sizeof buf);
    if (!f.seekEnd(4096)) return "seek: " + SysErrText(GetLastError());
    if (!f.readFull(buf, sizeof buf)) return "short read";
    h.add(buf, sizeof buf);
  } else if (std::string e = hashRest(f, h); !e.empty()) {
    return e;
  }
  return h.hex(hex) ? "" : "hash failed";
}

std::string fullHash(const std::string& path, std::string* hex) {
  File f(path);
  if (!f.err().empty()) return f.err();
  Hasher h;
  if (std::string e = hashRest(f, h); !e.empty()) return e;
  return h.hex(hex) ? "" : "hash failed";
}

namespace {
bool statFollow(const std::string& path, int64_t* mod, int64_t* size) {
  Utf16Ptr w(path);
  if (!w.get()) return false;
  HANDLE h = CreateFileW(w, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION bi;
  bool ok = GetFileInformationByHandle(h, &bi);
  CloseHandle(h);
  if (!ok) return false;
  if (mod) *mod = unixOf(bi.ftLastWriteTime);
  if (size) *size = int64_t((uint64_t(bi.nFileSizeHigh) << 32) | bi.nFileSizeLow);
  return true;
}
}  // namespace

bool modTimeOf(const std::string& path, int64_t* unixSec) { return statFollow(path, unixSec, nullptr); }

bool pathExists(const std::string& path, int64_t* size) { return statFollow(path, nullptr, size); }

bool isDir(const std::string& path) {
  Utf16Ptr w(path);
  if (!w.get()) return false;
  DWORD a = GetFileAttributesW(w);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool makeDirs(const std::string& path) {
  std::wstring w = Widen(path);
  if (w.empty()) return false;
  for (size_t i = 0; i <= w.size(); ++i) {
    if (i < w.size() && w[i] != L'\\' && w[i] != L'/') continue;
    std::wstring part = w.substr(0, i);
    if (part.empty() || part.back() == L':') continue;
    CreateDirectoryW(part.c_str(), nullptr);
  }
  return isDir(path);
}

bool shFromUTF16(const std::string& path, std::wstring* out) {
  if (path.find('\0') != std::string::npos) return false;
  std::wstring w = Widen(path);
  w.push_back(L'\0');
  w.push_back(L'\0');
  *out = std::move(w);
  return true;
}

std::string recycleFiles(const std::vector<std::string>& paths) {
  for (const std::string& p : paths) {
    std::wstring from;
    if (!shFromUTF16(p, &from)) return Format("路径编码失败 %s: %v", p, "invalid argument");
    SHFILEOPSTRUCTW op{};
    op.wFunc = FO_DELETE;
    op.pFrom = from.c_str();
    op.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_ALLOWUNDO | FOF_NOERRORUI;
    int rc = SHFileOperationW(&op);
    if (rc != 0) return Format("移入回收站失败（SHFileOperationW 错误码 %d）: %s", rc, p);
    if (op.fAnyOperationsAborted) return Format("操作被系统中止: %s", p);
    if (pathExists(p)) return Format("文件仍在原位，回收站操作未生效: %s", p);
  }
  return "";
}

std::string removeFile(const std::string& path) {
  Utf16Ptr w(path);
  if (!w.get()) return Format("remove %s: invalid argument", path);
  if (DeleteFileW(w)) return "";
  DWORD e = GetLastError();
  if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) return "";
  return Format("remove %s: %s", path, SysErrText(e));
}

int64_t nowUnix() { return int64_t(std::time(nullptr)); }

}  // namespace hx::dup
