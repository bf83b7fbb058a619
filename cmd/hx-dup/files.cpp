// The walk, hashing and removal on the platform's file calls.
#include "files.h"

#include <windows.h>
#include <shellapi.h>
#include <winternl.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <ctime>
#include <memory>
#include <mutex>
#include <thread>

#include "frame/errmsg.h"
#include "frame/file.h"
#include "frame/sha256.h"
#include "frame/text.h"

namespace hx::dup {
namespace {

constexpr int64_t kEpochDiff = 11644473600LL;

int64_t ticksOf(const FILETIME& ft) { return int64_t((uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime); }

// The file's number, size and last-write time through the handle. The
// number is asked of the file system directly: GetFileInformationByHandle
// also reads the volume's serial number, which under Wine costs a
// millisecond a call, once for every file a search reads.
bool quickIdentity(HANDLE h, FileIdentity* id) {
  IO_STATUS_BLOCK io{};
  FILE_INTERNAL_INFORMATION ii{};
  if (NtQueryInformationFile(h, &io, &ii, sizeof ii, FileInternalInformation) != 0) return false;
  LARGE_INTEGER size;
  FILETIME ft;
  if (!GetFileSizeEx(h, &size) || !GetFileTime(h, nullptr, nullptr, &ft)) return false;
  *id = {true, 0, uint64_t(ii.IndexNumber.QuadPart), size.QuadPart, ticksOf(ft)};
  return true;
}

// The same with the volume, for the few files a cleanup checks.
bool fullIdentity(HANDLE h, FileIdentity* id) {
  BY_HANDLE_FILE_INFORMATION bi;
  if (!GetFileInformationByHandle(h, &bi)) return false;
  *id = {true, bi.dwVolumeSerialNumber, (uint64_t(bi.nFileIndexHigh) << 32) | bi.nFileIndexLow,
         int64_t((uint64_t(bi.nFileSizeHigh) << 32) | bi.nFileSizeLow), ticksOf(bi.ftLastWriteTime)};
  return true;
}

class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }
  bool ok() const { return h_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE h_;
};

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
  int64_t tag = -1;
  bool dir() const { return (attrs & FILE_ATTRIBUTE_DIRECTORY) && !(attrs & FILE_ATTRIBUTE_REPARSE_POINT); }
};

// The folder's entries in name order (bytes of the UTF-8 names), without "."
// and "..", and without the files below minSize: those are passed over before
// their names are converted and sorted, as most of a large tree usually is.
// False with the system's error when it cannot be listed.
bool listDir(const std::string& dir, int64_t minSize, std::vector<Entry>* out, std::string* err) {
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
    const int64_t size = int64_t((uint64_t(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow);
    if (size < minSize && !(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
    std::wstring n = fd.cFileName;
    if (n == L"." || n == L"..") continue;
    Entry e;
    e.name = Narrow(n);
    e.attrs = fd.dwFileAttributes;
    e.size = size;
    e.mod = unixOf(fd.ftLastWriteTime);
    out->push_back(std::move(e));
  } while (FindNextFileW(h, &fd));
  FindClose(h);
  std::sort(out->begin(), out->end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return true;
}

// A folder of the recursive walk: the entries kept from its listing in name
// order (the files the filter wants and the folders to enter) and, beside
// each folder entry, that folder's own listing.
struct Folder {
  std::string path;
  std::vector<Entry> entries;
  std::vector<std::unique_ptr<Folder>> subs;  // one per entry; null for a file
};

bool specialAttrs(DWORD attrs) {
  return (attrs & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0;
}

// Folders are listed on a few threads: under Wine a listing waits on the
// server to open and close the folder, and other threads list meanwhile.
// As many as a plain reader of the tree uses: with two, a scan from 1 MiB
// (mostly the walk) took a tenth longer than with four, and the hashing
// threads beside them lost nothing.
constexpr unsigned kWalkThreads = 4;

struct Walker {
  Walker(int64_t minSize, std::vector<std::string> set, bool skipSpecial, const Progress& progress,
         std::vector<fileEntry>* out, const FileFound& found)
      : minSize(minSize), set(std::move(set)), skipSpecial(skipSpecial), progress(progress), out(out), found(found) {}

  int64_t minSize;
  std::vector<std::string> set;
  bool skipSpecial;
  const Progress& progress;
  std::vector<fileEntry>* out;
  const FileFound& found;

  // Folders waiting to be listed, taken oldest first: the order of listing
  // does not change the result (emit orders it), and breadth first hands
  // the files near the root to the finder early rather than at the end of
  // a deep branch. The walk ends when none is queued and none is listed.
  std::mutex mu;
  std::condition_variable cv;
  std::deque<Folder*> queue;
  int busy = 0;
  std::atomic<int64_t> seen{0};

  static fileEntry entryOf(std::string path, const Entry& e) {
    return {std::move(path), e.size, e.mod, (e.attrs & FILE_ATTRIBUTE_REPARSE_POINT) != 0, e.tag, {}};
  }

  void collect(const std::string& path, const Entry& e) {
    if (!wanted(path, e.size, minSize, set)) return;
    out->push_back(entryOf(path, e));
    if (found) out->back().Tag = found(out->back());
    if (progress) progress("扫描中", int64_t(out->size()), 0);
  }

  // A path below the root: the folder's path is already clean, and a name
  // from a listing holds no separator and is neither "." nor "..", so the
  // join needs no cleaning.
  static std::string below(const Folder& f, bool root, const std::string& name) {
    return root ? joinPath(f.path, name) : f.path + '\\' + name;
  }

  // Lists one folder, keeps what the walk needs and queues its folders.
  void list(Folder* f, bool root) {
    std::vector<Entry> all;
    std::string err;
    if (!listDir(f->path, minSize, &all, &err)) return;  // passed over
    int64_t wantedFiles = 0;
    for (Entry& e : all) {
      if (!e.dir()) {
        // The filter reads the extension of the last element: the name's.
        if (!wanted(e.name, e.size, minSize, set)) continue;
        ++wantedFiles;
        if (found) e.tag = found(entryOf(below(*f, root, e.name), e));
        f->entries.push_back(std::move(e));
        f->subs.emplace_back();
        continue;
      }
      if (isSkipName(e.name)) continue;
      // The listing carries the folder's own attributes: no second look.
      if (skipSpecial && specialAttrs(e.attrs)) continue;
      auto sub = std::make_unique<Folder>();
      sub->path = below(*f, root, e.name);
      f->subs.push_back(std::move(sub));
      f->entries.push_back(std::move(e));
    }
    seen.fetch_add(wantedFiles);
    std::vector<Folder*> dirs;
    for (auto& sub : f->subs)
      if (sub) dirs.push_back(sub.get());
    if (dirs.empty()) return;
    {
      std::lock_guard<std::mutex> lk(mu);
      queue.insert(queue.end(), dirs.begin(), dirs.end());
    }
    cv.notify_all();
  }

  // Takes folders until none is left; the calling thread reports progress.
  void work(Folder* root, bool reports) {
    std::unique_lock<std::mutex> lk(mu);
    for (;;) {
      cv.wait(lk, [&] { return !queue.empty() || busy == 0; });
      if (queue.empty()) return;
      Folder* f = queue.front();
      queue.pop_front();
      ++busy;
      lk.unlock();
      list(f, f == root);
      if (reports && progress) progress("扫描中", seen.load(), 0);
      lk.lock();
      if (--busy == 0 && queue.empty()) cv.notify_all();
    }
  }

  // The files in walk order: each folder's entries in name order, a folder
  // entered where it stands.
  void emit(const Folder& f, bool root) {
    for (size_t i = 0; i < f.entries.size(); ++i) {
      if (f.subs[i]) {
        emit(*f.subs[i], false);
        continue;
      }
      out->push_back(entryOf(below(f, root, f.entries[i].name), f.entries[i]));
    }
  }

  void walk(const std::string& root) {
    Folder top;
    top.path = root;
    queue.push_back(&top);
    std::vector<std::thread> threads;
    for (unsigned t = 1; t < kWalkThreads; ++t) threads.emplace_back([&] { work(&top, false); });
    work(&top, true);
    for (std::thread& t : threads) t.join();
    emit(top, true);
    if (progress) progress("扫描中", int64_t(out->size()), 0);
  }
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
  HANDLE handle() const { return h_; }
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

// One reading buffer per thread, made once: a buffer made per file cost more
// than reading a small file, and large reads keep the calls per file few.
constexpr DWORD kReadBlock = 1 << 20;

std::string hashRest(File& f, Sha256Stream& h) {
  thread_local std::unique_ptr<char[]> buf(new char[kReadBlock]);
  for (;;) {
    DWORD got = 0;
    if (!f.read(buf.get(), kReadBlock, &got)) return "read: " + SysErrText(GetLastError());
    h.Update(buf.get(), got);
    // A disk file gives less than asked only at its end: no further call
    // just to be told so (most files end within their first read).
    if (got < kReadBlock) return h.error().empty() ? "" : "hash failed: " + h.error();
  }
}

std::string hexOf(Sha256Stream& h, std::string* hex) {
  *hex = h.FinishHex();
  return hex->empty() ? "hash failed: " + h.error() : "";
}

}  // namespace

Error walkFiles(const std::string& root, bool recursive, int64_t minSize, const std::vector<std::string>& exts,
                bool skipSpecial, const Progress& progress, std::vector<fileEntry>* out, const FileFound& found) {
  out->clear();
  Walker w(minSize, extSet(exts), skipSpecial, progress, out, found);
  if (recursive) {
    w.walk(root);
    return "";
  }
  std::vector<Entry> entries;
  std::string err;
  if (!listDir(root, minSize, &entries, &err)) return Format("无法读取目录 %s: %v", root, err);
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

Error sampleHash(const std::string& path, int64_t size, std::string* hex, std::string* full, FileIdentity* id) {
  File f(path);
  if (!f.err().empty()) return f.err();
  // Not readable: the member is shown, and a cleanup refuses it.
  if (id && !quickIdentity(f.handle(), id)) *id = {};
  if (full) full->clear();
  if (full && size > kWholeSample && size <= kReadWhole) {
    // The whole file, up to its end as it is now (as the seek to the end
    // takes it), with both hashes from it.
    // One buffer per thread: a buffer made per file cost the heap's lock,
    // shared by the hashing threads, once per file.
    // A byte more than the listing gave is asked for, so that a file as
    // large as listed is read in one call (the short answer is its end).
    thread_local std::string data;
    data.resize(size_t(size) + 1);
    size_t n = 0;
    for (;;) {
      if (n == data.size()) data.resize(n * 2);
      DWORD want = DWORD(data.size() - n), got = 0;
      if (!f.read(data.data() + n, want, &got)) return "read: " + SysErrText(GetLastError());
      n += got;
      if (got < want) break;
    }
    if (n < size_t(kSampleSpan)) return "short read";
    Sha256Stream h, whole;
    h.Update(data.data(), size_t(kSampleSpan));
    h.Update(data.data() + n - size_t(kSampleSpan), size_t(kSampleSpan));
    whole.Update(data.data(), n);
    if (std::string e = hexOf(whole, full); !e.empty()) return e;
    return hexOf(h, hex);
  }
  Sha256Stream h;
  if (size > kWholeSample) {
    char buf[kSampleSpan];
    if (!f.readFull(buf, sizeof buf)) return "short read";
    h.Update(buf, sizeof buf);
    if (!f.seekEnd(kSampleSpan)) return "seek: " + SysErrText(GetLastError());
    if (!f.readFull(buf, sizeof buf)) return "short read";
    h.Update(buf, sizeof buf);
  } else if (std::string e = hashRest(f, h); !e.empty()) {
    return e;
  }
  return hexOf(h, hex);
}

Error fullHash(const std::string& path, std::string* hex, FileIdentity* id) {
  File f(path);
  if (!f.err().empty()) return f.err();
  if (id && !quickIdentity(f.handle(), id)) *id = {};
  Sha256Stream h;
  if (std::string e = hashRest(f, h); !e.empty()) return e;
  return hexOf(h, hex);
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

bool rootAtScan(const std::string& root, std::string* finalPath, uint64_t* volume) {
  Utf16Ptr w(root);
  if (!w.get()) return false;
  Handle h(CreateFileW(w, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  FileIdentity id;
  if (!h.ok() || !fullIdentity(h.get(), &id) || !HandleFinalPath(h.get(), finalPath)) return false;
  *volume = id.Volume;
  return true;
}

bool identityAt(const std::string& path, bool follow, FileIdentity* id, std::string* finalPath) {
  Utf16Ptr w(path);
  if (!w.get()) return false;
  Handle h(CreateFileW(w, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT),
                       nullptr));
  if (!h.ok() || !fullIdentity(h.get(), id)) return false;
  return !finalPath || HandleFinalPath(h.get(), finalPath);
}

bool modTimeOf(const std::string& path, int64_t* unixSec) { return statFollow(path, unixSec, nullptr); }

bool pathExists(const std::string& path, int64_t* size) { return statFollow(path, nullptr, size); }

bool isDir(const std::string& path) {
  Utf16Ptr w(path);
  if (!w.get()) return false;
  DWORD a = GetFileAttributesW(w);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool shFromUTF16(const std::string& path, std::wstring* out) {
  if (path.find('\0') != std::string::npos) return false;
  std::wstring w = Widen(path);
  w.push_back(L'\0');
  w.push_back(L'\0');
  *out = std::move(w);
  return true;
}

Error recycleFiles(const std::vector<std::string>& paths) {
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

Error removeFile(const std::string& path) {
  Utf16Ptr w(path);
  if (!w.get()) return Format("remove %s: invalid argument", path);
  if (DeleteFileW(w)) return "";
  DWORD e = GetLastError();
  if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) return "";
  return Format("remove %s: %s", path, SysErrText(e));
}

namespace {

std::string parentOf(const std::string& path) {
  size_t cut = path.find_last_of("\\/");
  if (cut == std::string::npos) return "";
  std::string dir = path.substr(0, cut);
  if (dir.size() == 2 && dir[1] == ':') dir += '\\';  // "D:" alone is D's working folder
  return dir;
}

// A member whose path leads nowhere: what a removal by that path could reach
// is decided by the nearest folder on the way that is there, which must lead
// into the root as the scan saw it. "" when it does (or when nothing up to
// the root is left), else the refusal.
std::string goneCheck(const dupFile& m, const RemovalTerms& t) {
  for (std::string dir = parentOf(m.Path), up; !dir.empty() && dir.size() >= t.root.size(); dir = up) {
    std::string fin, err;
    bool notFound = false;
    if (FinalPath(dir, &fin, &err, &notFound)) {
      if (!pathEquals(fin, t.rootFinal) && !underRoot(t.rootFinal, fin))
        return Format("安全校验失败：路径 %s 经链接实际指向 %s，不在扫描根目录 %s 之下，拒绝删除", m.Path,
                      joinPath(fin, m.Path.substr(std::min(dir.size() + 1, m.Path.size()))), t.root);
      return "";
    }
    if (!notFound) return Format("安全校验失败：无法确认路径 %s 的实际位置（%v），拒绝删除", m.Path, err);
    up = parentOf(dir);
    if (up == dir || pathEquals(dir, t.root)) break;
  }
  return "";
}

// The shell moves files to the recycle bin by path only. It is handed the
// final path just checked, on which no link lies, at once and while the
// handle stays open: on Windows a folder that holds an open file cannot be
// renamed, so no folder on that path can be swapped for a link before the
// shell has moved the file (under Wine, where nothing prevents it, that
// moment is the whole gap). Afterwards the handle's identity tells whether
// the file the check passed is the one that went.
std::string recycleChecked(const dupFile& m, const FileNow& now) {
  std::wstring from;
  if (!shFromUTF16(now.Final, &from)) return Format("路径编码失败 %s: %v", m.Path, "invalid argument");
  SHFILEOPSTRUCTW op{};
  op.wFunc = FO_DELETE;
  op.pFrom = from.c_str();
  op.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_ALLOWUNDO | FOF_NOERRORUI;
  int rc = SHFileOperationW(&op);
  if (rc != 0) return Format("移入回收站失败（SHFileOperationW 错误码 %d）: %s", rc, m.Path);
  if (op.fAnyOperationsAborted) return Format("操作被系统中止: %s", m.Path);
  FileIdentity there;
  if ((identityAt(now.Final, false, &there) && sameFile(there, now.Id)) || pathExists(m.Path))
    return Format("文件仍在原位，回收站操作未生效: %s", m.Path);
  return "";
}

}  // namespace

Error removeMember(const dupFile& m, const std::string& mode, const RemovalTerms& t) {
  const bool hard = mode == "hard";
  if (!m.Id.Known || t.rootFinal.empty()) {
    FileNow none;
    return judgeRemoval(t.root, t.rootFinal, m, none, t.kept, t.keptFile, t.keptWhy).text();
  }
  Utf16Ptr w(m.Path);
  if (!w.get()) return Format("remove %s: invalid argument", m.Path);
  // Hard: the handle carries the removal, and while it is open nobody else
  // can rename or remove the file. Recycle: the shell has to move the file,
  // so the handle only holds on to it for the check afterwards.
  const DWORD access = FILE_READ_ATTRIBUTES | SYNCHRONIZE | (hard ? DELETE : 0);
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | (hard ? 0 : FILE_SHARE_DELETE);
  Handle h(CreateFileW(w, access, share, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h.ok()) {
    DWORD code = GetLastError();
    if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) {
      if (hard) return Format("remove %s: %s", m.Path, SysErrText(code));
      return Format("移入回收站失败（无法打开文件：%s）: %s", SysErrText(code), m.Path);
    }
    if (std::string why = goneCheck(m, t); !why.empty()) return why;
    return hard ? "" : Format("移入回收站失败（文件已不存在：%s）: %s", SysErrText(code), m.Path);
  }
  FileNow now;
  std::string err;
  if (!HandleFinalPath(h.get(), &now.Final, &err) || !fullIdentity(h.get(), &now.Id)) {
    if (err.empty()) err = SysErrText(GetLastError());
    return Format("安全校验失败：无法确认路径 %s 的实际位置（%v），拒绝删除", m.Path, err);
  }
  if (Error e = judgeRemoval(t.root, t.rootFinal, m, now, t.kept, t.keptFile, t.keptWhy)) return e.text();
  if (!hard) return recycleChecked(m, now);
  FILE_DISPOSITION_INFO d{};
  d.DeleteFile = TRUE;
  if (!SetFileInformationByHandle(h.get(), FileDispositionInfo, &d, sizeof d))
    return Format("remove %s: %s", m.Path, SysErrText(GetLastError()));
  return "";  // gone as the handle closes
}

int64_t nowUnix() { return int64_t(std::time(nullptr)); }

}  // namespace hx::dup
