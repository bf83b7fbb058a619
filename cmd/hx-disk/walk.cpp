/*
 * This code reads the disk for the cleaning features: it walks folders, picks files by age or
 * kind, names the zones that must not be touched, probes whether a file is in use and reads
 * recycle bin records. The collect functions share one path: walkDir finds files, hardZoneReason
 * drops those in protected places, and a small test per function decides on the rest. Times are
 * whole seconds since 1970, and 0 means unknown. Folders that cannot be opened are passed over, so
 * results cover what could be read. Apart from the recycle root override, which sits in the shared
 * disk state behind a lock, nothing is kept between calls.
 */
#include "walk.h"

#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <mutex>

#include "frame/ai.h"
#include "frame/fsutil.h"
#include "frame/sha256.h"
#include "frame/text.h"
#include "scan.h"
#include "state.h"

namespace hx::disk {
namespace {

// Changes ASCII letters only. Bytes of multi-byte UTF-8 characters are all above that range, so
// they pass through unharmed.
std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

// Visits the files below dir, depth first. count is shared by the whole recursion, so maxFiles
// limits the complete walk and not each folder; 0 means no limit. The result is false only once
// that limit is reached, which makes every level above stop too. A folder that cannot be opened
// returns true, so the walk goes on with its siblings. visit and size may both be null.
bool walkDir(const std::string& dir, int maxFiles, int* count, const std::function<void(const metaFile&)>* visit,
             int64_t* size) {
  std::string pattern = longPath(dir);
  if (pattern.empty() || pattern.back() != '\\') pattern += '\\';
  pattern += '*';
  WIN32_FIND_DATAW fd{};
  // The basic info level leaves out the short 8.3 names, and large fetch asks for bigger batches;
  // both make long listings faster.
  HANDLE h = FindFirstFileExW(Widen(pattern).c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr,
                              FIND_FIRST_EX_LARGE_FETCH);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return true;
  bool go = true;
  do {
    std::string name = win32Name(fd.cFileName, MAX_PATH);
    if (name != "." && name != "..") {
      if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        // Junctions and folder links are not entered: they could lead back to a parent without
        // end, or have files outside the root counted as inside.
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
          go = walkDir(JoinListed(dir, name), maxFiles, count, visit, size);
      } else {
        // Windows gives the size in two 32-bit halves; the high one has to be widened before the
        // shift, or files of 4 GB and more would be lost.
        int64_t n = (int64_t(fd.nFileSizeHigh) << 32) + int64_t(fd.nFileSizeLow);
        if (size) *size += n;
        if (visit) {
          metaFile m{JoinListed(dir, name), n,
                     filetimeTime(fd.ftLastWriteTime.dwLowDateTime, fd.ftLastWriteTime.dwHighDateTime),
                     filetimeTime(fd.ftLastAccessTime.dwLowDateTime, fd.ftLastAccessTime.dwHighDateTime)};
          (*visit)(m);
        }
        ++*count;
        // Checked after the visit, so with maxFiles 3 the third file is still handed over before
        // the walk stops.
        if (maxFiles > 0 && *count >= maxFiles) go = false;
      }
    }
    ZeroMemory(&fd, sizeof fd);
  } while (go && FindNextFileW(h, &fd));
  FindClose(h);
  return go;
}

// Files in a protected zone are dropped before keep sees them. They have been counted by the walk
// already, so maxFiles limits the files looked at, and fewer may come back.
std::vector<metaFile> filtered(const std::string& root, int maxFiles,
                               const std::function<bool(const metaFile&)>& keep) {
  std::vector<metaFile> out;
  walkMeta(root, maxFiles, [&](const metaFile& m) {
    if (!hardZoneReason(m.Path).empty()) return;
    if (keep(m)) out.push_back(m);
  });
  return out;
}

bool present(const std::string& root) { return !root.empty() && statPath(root); }

}  // namespace

// The outputs are optional. isDir and size are set only on success, err only on failure, so a
// caller must look at the result first.
bool statPath(const std::string& path, bool* isDir, int64_t* size, unsigned long* err) {
  WIN32_FILE_ATTRIBUTE_DATA d;
  // A zero inside the path would end the string early for Windows, and the answer would be about a
  // different, shorter path.
  if (path.find('\0') != std::string::npos ||
      !GetFileAttributesExW(Widen(longPath(path)).c_str(), GetFileExInfoStandard, &d)) {
    if (err) *err = GetLastError();
    return false;
  }
  if (isDir) *isDir = (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (size) *size = (int64_t(d.nFileSizeHigh) << 32) + int64_t(d.nFileSizeLow);
  return true;
}

// Returns files and folders alike, sorted by bytes so that the order does not depend on the file
// system. An empty list has two meanings, and ok tells them apart: true for an empty folder, false
// for one that could not be read.
std::vector<std::string> listNames(const std::string& dir, bool* ok) {
  std::vector<std::string> out;
  std::string pattern = longPath(dir);
  if (pattern.empty() || pattern.back() != '\\') pattern += '\\';
  pattern += '*';
  WIN32_FIND_DATAW fd{};
  HANDLE h = FindFirstFileExW(Widen(pattern).c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr, 0);
  // The root of an empty drive has no "." entry, so nothing matches and Windows reports file not
  // found. That is an empty folder, not a failure.
  if (h == INVALID_HANDLE_VALUE) {
    *ok = GetLastError() == ERROR_FILE_NOT_FOUND;
    return out;
  }
  *ok = true;
  do {
    std::string n = win32Name(fd.cFileName, MAX_PATH);
    if (n != "." && n != "..") out.push_back(n);
  } while (FindNextFileW(h, &fd));
  FindClose(h);
  std::sort(out.begin(), out.end());
  return out;
}

// A FILETIME counts steps of 100 ns from 1601. Dividing by 10000000 gives seconds, and 11644473600
// is the number of seconds from 1601 to 1970. So 116444736010000000 becomes 11644473601 and then
// 1. Both halves zero means no time was recorded and gives 0.
Stamp filetimeTime(uint32_t low, uint32_t high) {
  if (!low && !high) return 0;
  int64_t ticks = (int64_t(high) << 32) | int64_t(low);
  return ticks / 10000000 - 11644473600LL;
}

Stamp nowStamp() { return int64_t(time(nullptr)); }

// An unknown time counts as old. Otherwise the age must be exceeded: a file exactly ageSeconds old
// is not older yet.
bool olderThan(Stamp t, int64_t ageSeconds) { return t == 0 || t < nowStamp() - ageSeconds; }

// The reverse of filetimeTime, shown in local time down to the minute. An unknown time becomes a
// dash and not a date in 1970.
std::string timeText(Stamp t) {
  if (t == 0) return "—";
  ULARGE_INTEGER u;
  u.QuadPart = uint64_t(t + 11644473600LL) * 10000000ULL;
  FILETIME ft{u.LowPart, u.HighPart}, lt;
  SYSTEMTIME st{};
  FileTimeToLocalFileTime(&ft, &lt);
  FileTimeToSystemTime(&lt, &st);
  return Format("%04d-%02d-%02d %02d:%02d", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute);
}

void walkMeta(const std::string& root, int maxFiles, const std::function<void(const metaFile&)>& visit) {
  int count = 0;
  walkDir(root, maxFiles, &count, &visit, nullptr);
}

// Both the last write and the last access must lie back far enough, so an old file that was read
// lately is left out.
std::vector<metaFile> collectOlder(const std::string& root, int64_t age, int maxFiles) {
  if (!present(root)) return {};
  return filtered(root, maxFiles,
                  [&](const metaFile& m) { return olderThan(m.MTime, age) && olderThan(m.ATime, age); });
}

std::vector<metaFile> collectAll(const std::string& root, int maxFiles) {
  if (!present(root)) return {};
  return filtered(root, maxFiles, [](const metaFile&) { return true; });
}

// Only the write time matters here, since reading a log does not make it current. The length check
// comes first because size() - 4 would wrap round for a shorter path.
std::vector<metaFile> collectLogs(const std::string& root, int64_t age) {
  if (!present(root)) return {};
  return filtered(root, 0, [&](const metaFile& m) {
    std::string p = lower(m.Path);
    return p.size() >= 4 && p.compare(p.size() - 4, 4, ".log") == 0 && olderThan(m.MTime, age);
  });
}

// Takes files of 100 MB (100 x 1024 x 1024 bytes) and more that have not been opened for over 30
// days.
std::vector<metaFile> collectDownloadsBig(const std::string& root) {
  return filtered(root, 0, [](const metaFile& m) { return m.Size >= 104857600 && olderThan(m.ATime, 30 * kDay); });
}

std::vector<metaFile> collectOldInstallers(const std::string& root) {
  return filtered(root, 0, [](const metaFile& m) {
    // The extension is taken from the file name alone, so a dot in a folder name cannot pass for
    // one. "Setup.1.EXE" gives ".exe".
    std::string e = lower(baseName(m.Path));
    size_t dot = e.rfind('.');
    e = dot == std::string::npos ? "" : e.substr(dot);
    return (e == ".exe" || e == ".msi") && olderThan(m.MTime, 90 * kDay);
  });
}

// Goes through walkMeta directly, so files in protected zones are included in the totals. If no
// file is found, both times stay 0 and show as a dash.
Stats scanStats(const std::string& root, int maxFiles) {
  Stats s;
  Stamp lw = 0, la = 0;
  walkMeta(root, maxFiles, [&](const metaFile& m) {
    s.size += m.Size;
    ++s.count;
    lw = std::max(lw, m.MTime);
    la = std::max(la, m.ATime);
  });
  s.lw = timeText(lw);
  s.la = timeText(la);
  return s;
}

// Without a visitor, walkDir builds no file paths and converts no times, which keeps measuring a
// large tree cheap. A path that cannot be opened gives 0 for both.
void measurePath(const std::string& path, int64_t* size, int64_t* files) {
  int count = 0;
  *size = 0;
  walkDir(path, 0, &count, nullptr, size);
  *files = count;
}

// Returns why a path must not be cleaned, or an empty string if no rule matches. The path is
// cleaned and lowercased first, so case and spelling of separators do not matter to the
// comparisons. The first rule that matches supplies the reason. The functions that collect files
// rely on this check through filtered.
std::string hardZoneReason(const std::string& path) {
  if (path.empty()) return {};
  std::string p = lower(CleanPath(path));
  std::string sys = lower(envOr("SystemRoot", "")), prof = lower(envOr("USERPROFILE", ""));
  struct Zone {
    const std::string& base;
    const char* sub;
    const char* reason;
  } zones[] = {
      {sys, "winsxs", "WinSxS 组件存储，删除会破坏系统"},
      {sys, "system32", "System32 系统组件"},
      {sys, "syswow64", "SysWOW64 系统组件"},
      {sys, "system32\\config", "注册表 hive"},
      {prof, "documents", "用户文档（用户数据，不可重建）"},
      {prof, "pictures", "用户图片（用户数据，不可重建）"},
      {prof, "desktop", "用户桌面（用户数据，不可重建）"},
  };
  for (const Zone& z : zones) {
    // Without the environment variable there is no base to build the zone from, so the entry is
    // skipped.
    if (z.base.empty()) continue;
    std::string pre = lower(CleanPath(JoinListed(z.base, z.sub)));
    if (!pre.empty() && p.rfind(pre, 0) == 0) return z.reason;
  }
  auto ends = [&](std::string_view suf) {
    return p.size() >= suf.size() && p.compare(p.size() - suf.size(), suf.size(), suf) == 0;
  };
  // The missing separator at the end is useful: "c:\program files (x86)" begins with the same text
  // and is covered too. The other two tests find a folder of that name on any drive and at any
  // depth.
  if (p.rfind("c:\\program files", 0) == 0 || p.rfind("d:\\program files", 0) == 0 ||
      p.find("\\program files\\") != std::string::npos || ends("\\program files"))
    return "Program Files 已安装程序目录";
  std::string last = baseName(p);
  if (last == "hiberfil.sys" || last == "pagefile.sys" || last == "swapfile.sys") return "系统页面/休眠文件";
  if (p.find("\\system volume information") != std::string::npos) return "系统还原点/卷影副本";
  // Compared by the beginning of the name, so the log files beside a hive, such as
  // ntuser.dat.log1, are covered as well.
  if (last.rfind("ntuser.dat", 0) == 0 || last.rfind("usrclass.dat", 0) == 0) return "注册表用户配置 hive";
  return {};
}

namespace {
// Opens an existing file or folder and closes it at once; 0 means it worked, anything else is the
// error. The backup flag is needed to open folders. The answer holds only for that moment, since
// another program may open the file right after.
DWORD openProbe(const std::string& path, DWORD access, DWORD share) {
  HANDLE h = CreateFileW(Widen(longPath(path)).c_str(), access, share, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  // A failure must never look like success, so an error code of 0 is replaced.
  if (h == INVALID_HANDLE_VALUE) return GetLastError() ? GetLastError() : ERROR_GEN_FAILURE;
  CloseHandle(h);
  return 0;
}
}  // namespace

// Asks for the file without sharing it, which fails while another program has it open for reading
// or writing. Errors other than missing or denied are reported as "occupied".
std::string probeExclusive(const std::string& path) {
  if (path.find('\0') != std::string::npos) return "missing";
  DWORD e = openProbe(path, FILE_READ_DATA, 0);
  if (!e) return "ok";
  if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) return "missing";
  if (e == ERROR_ACCESS_DENIED) return "denied";
  return "occupied";
}

// Only asks for the right to delete; nothing is removed. Everything is shared, so a file in use
// still passes as long as its other users allow deletion. If one of them does not, the answer is
// "referenced".
std::string probeDelete(const std::string& path) {
  if (path.find('\0') != std::string::npos) return "missing";
  DWORD e = openProbe(path, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  if (!e) return "ok";
  if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) return "missing";
  if (e == ERROR_ACCESS_DENIED) return "permission";
  return "referenced";
}

// Names are lowercase and appear once, however many processes share them, so look them up in
// lowercase. If the snapshot fails the set is empty.
std::set<std::string> runningProcessNames() {
  std::set<std::string> out;
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == nullptr || snap == INVALID_HANDLE_VALUE) return out;
  PROCESSENTRY32W pe{};
  pe.dwSize = sizeof pe;
  for (BOOL ok = Process32FirstW(snap, &pe); ok; ok = Process32NextW(snap, &pe)) {
    std::string n = lower(win32Name(pe.szExeFile, MAX_PATH));
    if (!n.empty()) out.insert(n);
    ZeroMemory(&pe, sizeof pe);
    // Windows checks dwSize on every call, and the line before has just cleared it.
    pe.dwSize = sizeof pe;
  }
  CloseHandle(snap);
  return out;
}

// Reads in pieces of 1 MB, so the size of the file does not matter for memory. A read error gives
// an empty string and never the hash of the part read so far.
std::string hashFile(const std::string& path) {
  HANDLE f = CreateFileW(Widen(longPath(path)).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (f == INVALID_HANDLE_VALUE) return {};
  Sha256Stream h;
  std::vector<unsigned char> buf(1 << 20);
  bool ok = true;
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(f, buf.data(), DWORD(buf.size()), &got, nullptr)) {
      ok = false;
      break;
    }
    if (!got) break;
    h.Update(buf.data(), got);
  }
  CloseHandle(f);
  return ok ? h.FinishHex() : std::string();
}

// Decodes the bytes of a "$I" record: size at 8, deletion time at 16, length of the name in UTF-16
// units at 24, the name itself from 28. Numbers are low byte first. out is written only if the
// whole record is usable.
bool decodeRecycleInfo(std::string_view b, const std::string& iPath, recycleItem* out) {
  auto u32 = [&](size_t at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
           uint32_t(uint8_t(b[at + 3])) << 24;
  };
  if (b.size() < 28) return false;
  uint64_t n = u32(24);
  // n is 64 bits wide so that 2 * n cannot overflow, whatever the file claims. A name of 10 units
  // needs 28 + 20 = 48 bytes.
  if (n == 0 || b.size() < 28 + 2 * n) return false;
  std::wstring w;
  for (uint64_t i = 0; i < n; ++i) {
    wchar_t c = wchar_t(uint8_t(b[28 + 2 * i]) | uint8_t(b[29 + 2 * i]) << 8);
    if (!c) break;
    w.push_back(c);
  }
  recycleItem r;
  r.Original = Narrow(w);
  r.Size = int64_t(uint64_t(u32(8)) | uint64_t(u32(12)) << 32);
  int64_t ticks = int64_t(uint64_t(u32(16)) | uint64_t(u32(20)) << 32);
  r.Deleted = ticks / 10000000 - 11644473600LL;
  r.IPath = iPath;
  size_t cut = iPath.find_last_of("\\/");
  std::string dir = cut == std::string::npos ? "" : iPath.substr(0, cut);
  std::string name = cut == std::string::npos ? iPath : iPath.substr(cut + 1);
  // The deleted content lies beside its record under the same name with "$R" in place of "$I":
  // "$IAB12.txt" leads to "$RAB12.txt".
  if (name.rfind("$I", 0) == 0) name = name.substr(2);
  r.RPath = dir.empty() ? "$R" + name : JoinListed(dir, "$R" + name);
  *out = r;
  return true;
}

bool parseRecycleInfo(const std::string& iPath, recycleItem* out) {
  HANDLE f = CreateFileW(Widen(longPath(iPath)).c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  std::string bytes;
  char buf[4096];
  DWORD got = 0;
  bool ok = true;
  // Records are small; the limit of 1 MB keeps a huge file with a matching name from being read
  // into memory whole.
  while (bytes.size() < (1u << 20)) {
    if (!ReadFile(f, buf, sizeof buf, &got, nullptr)) {
      ok = false;
      break;
    }
    if (!got) break;
    bytes.append(buf, got);
  }
  CloseHandle(f);
  return ok && decodeRecycleInfo(bytes, iPath, out);
}

// Makes recycleRoots return this one folder instead of the bins of all drives; an empty string
// switches back.
void setRecycleRootOverride(const std::string& root) {
  DiskState::Recycle& r = diskState().recycle;
  std::lock_guard<std::mutex> lk(r.mu);
  r.root = root;
}

std::vector<std::string> recycleRoots() {
  {
    DiskState::Recycle& r = diskState().recycle;
    std::lock_guard<std::mutex> lk(r.mu);
    if (!r.root.empty()) return {r.root};
  }
  std::vector<std::string> out;
  for (const std::string& d : driveList()) out.push_back(JoinListed(d, "$Recycle.Bin"));
  return out;
}

// Goes through bin, user folder and "$I" record. What cannot be read is skipped, so one locked
// user folder does not hide the others. The cutoff is taken once, so all items are measured
// against the same moment.
std::vector<recycleItem> listOldRecycle(int64_t age) {
  std::vector<recycleItem> out;
  Stamp cutoff = nowStamp() - age;
  for (const std::string& bin : recycleRoots()) {
    bool ok = false;
    auto users = listNames(bin, &ok);
    if (!ok) continue;
    for (const std::string& u : users) {
      std::string ud = JoinListed(bin, u);
      bool isDir = false;
      if (!statPath(ud, &isDir) || !isDir) continue;
      auto names = listNames(ud, &ok);
      if (!ok) continue;
      for (const std::string& n : names) {
        if (n.rfind("$I", 0) != 0) continue;
        recycleItem r;
        bool rDir = false;
        // The order matters: parsing fills r, which the later tests use. A record whose content is
        // already gone is left out, and so is a deleted folder.
        if (parseRecycleInfo(JoinListed(ud, n), &r) && r.Deleted < cutoff && statPath(r.RPath, &rDir) && !rDir)
          out.push_back(r);
      }
    }
  }
  return out;
}

}  // namespace hx::disk
