// hx-zip's operations on the archive formats of frame/archive: packing walks
// the paths given into items and streams each file into the zip or tar.gz
// once; unpacking checks every entry name with safeJoin, every way through
// the destination for links and the room on its volume before the first
// byte is written; listing makes names stored in GBK readable.
#include "archive.h"

#include <io.h>
#include <sys/stat.h>
#include <sys/utime.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <condition_variable>
#include <cwctype>
#include <deque>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_set>

#include "frame/archive/civil.h"
#include "frame/archive/gzip.h"
#include "frame/archive/stream.h"
#include "frame/archive/tar.h"
#include "frame/archive/zip_pack.h"
#include "frame/archive/zip_read.h"
#include "frame/archive/zip_write.h"
#include "frame/file.h"
#include "frame/fsutil.h"
#include "frame/gbk.h"
#include "frame/pathsafe.h"
#include "frame/text.h"
#include "frame/utf8.h"

namespace hx::arch {
namespace fs = std::filesystem;
using namespace hx::archive;

namespace {

// ---- small helpers ----

std::string sysErr(int e) { return std::strerror(e); }

std::string fold(std::string_view s) {
  std::wstring w = Widen(s);
  for (wchar_t& c : w) c = wchar_t(std::towlower(c));
  return Narrow(w);
}

struct File {
  FILE* f = nullptr;
  File() = default;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() { close(); }
  bool open(const std::string& path, const wchar_t* mode, std::string* err, const char* op = "open") {
    f = _wfopen(Widen(path).c_str(), mode);
    if (!f) {
      *err = Format("%s %s: %s", op, path, sysErr(errno));
      return false;
    }
    return true;
  }
  int close() {
    int rc = 0;
    if (f) rc = fclose(f);
    f = nullptr;
    return rc;
  }
};

bool statPath(const std::string& path, struct _stat64* st) { return _wstat64(Widen(path).c_str(), st) == 0; }

void setTimes(const std::string& path, int64_t unix) {
  struct __utimbuf64 ut {};
  ut.actime = unix;
  ut.modtime = unix;
  _wutime64(Widen(path).c_str(), &ut);  // a failure here is not reported
}

std::string parentDir(const std::string& p) {
  size_t i = p.find_last_of('\\');
  return i == std::string::npos ? std::string() : p.substr(0, i);
}

// Reads the small files of a tar.gz pack ahead, on a thread of its own and
// in the order they are packed, while the caller compresses its one gzip
// stream (a zip's members are read by the workers that deflate them): each
// open and close waits on the system (a round trip to Wine's server there),
// and that waiting then overlaps the compression instead of adding to it. A larger
// file is left to the caller, read in pieces. At most kSlots files or kHeld
// bytes wait at once.
class readAhead {
 public:
  struct slot {
    bool whole = false;  // bytes holds the whole file; else the caller reads it
    std::string bytes, err;
  };
  explicit readAhead(const std::vector<archItem>& items) : items_(items), t_([this] { run(); }) {}
  ~readAhead() {
    {
      std::lock_guard<std::mutex> l(m_);
      stop_ = true;
    }
    cv_.notify_all();
    t_.join();
  }
  // The next file's slot (folders have none).
  slot next() {
    std::unique_lock<std::mutex> l(m_);
    cv_.wait(l, [&] { return !q_.empty(); });
    slot s = std::move(q_.front());
    q_.pop_front();
    held_ -= s.bytes.size();
    cv_.notify_all();
    return s;
  }

 private:
  static constexpr size_t kWhole = 256u << 10, kSlots = 256, kHeld = 32u << 20;
  void run() {
    std::vector<char> buf(kWhole + 1);
    for (const archItem& it : items_) {
      if (it.dir) continue;
      slot s;
      if (it.size <= int64_t(kWhole)) {
        File in;
        std::string e;
        if (!in.open(it.local, L"rb", &e)) {
          s.err = Format("读取文件失败 %s: %v", it.local, e);
        } else {
          size_t n = fread(buf.data(), 1, buf.size(), in.f);
          if (ferror(in.f)) {
            s.err = Format("压缩文件失败 %s: %v", it.local, "read " + it.local + ": " + sysErr(errno));
          } else if (n <= kWhole) {  // a file grown since it was listed is read by the caller
            s.whole = true;
            s.bytes.assign(buf.data(), n);
          }
        }
      }
      std::unique_lock<std::mutex> l(m_);
      cv_.wait(l, [&] { return stop_ || (q_.size() < kSlots && held_ < kHeld); });
      if (stop_) return;
      held_ += s.bytes.size();
      q_.push_back(std::move(s));
      cv_.notify_all();
    }
  }
  const std::vector<archItem>& items_;
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<slot> q_;
  size_t held_ = 0;
  bool stop_ = false;
  std::thread t_;  // last: starts once everything above is ready
};

bool validUTF8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    char32_t r;
    size_t n = DecodeRune(s, i, r);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// A link already lying in the destination on the way to a target (a
// junction to another folder, say) would carry the write outside it. Every
// entry's way is checked before anything is written; as nothing changes on
// disk meanwhile, a folder once found not to be a link is not asked again,
// and below a missing one nothing can lie at all.
class linkCheck {
 public:
  explicit linkCheck(const std::string& destAbs) : dest_(destAbs) {}
  std::string way(const std::string& target, std::string_view name) {
    for (size_t i = dest_.size() + 1; i <= target.size(); ++i) {
      if (i < target.size() && target[i] != '\\') continue;
      std::string step = target.substr(0, i);
      if (missing_.count(step)) return "";
      if (plain_.count(step)) continue;
      switch (kindOf(step)) {
        case pathKind::link: return Format("不安全的压缩包条目路径（越界）: %q", name);
        case pathKind::missing: missing_.insert(std::move(step)); return "";
        case pathKind::other: plain_.insert(std::move(step)); break;
      }
    }
    return "";
  }

 private:
  const std::string& dest_;
  std::unordered_set<std::string> plain_, missing_;
};

// A size for the room messages: gigabytes where they help.
std::string roomText(uint64_t n) {
  if (n >= (uint64_t(1) << 30)) return Format("%.2f GB", double(n) / double(uint64_t(1) << 30));
  return humanSizeMB(int64_t(n));
}

}  // namespace

uint64_t unpackMargin(uint64_t volumeTotal) {
  constexpr uint64_t kMiB = uint64_t(1) << 20;
  uint64_t m = std::clamp<uint64_t>(volumeTotal / 100, 256 * kMiB, 2048 * kMiB);
  return std::min(m, volumeTotal / 10);
}

uint64_t roomFor(uint64_t statedSize, uint64_t sofar) {
  constexpr uint64_t kCluster = 4096;
  uint64_t clusters = statedSize / kCluster + (statedSize % kCluster != 0);
  uint64_t bytes = clusters > (UINT64_MAX - kCluster) / kCluster ? UINT64_MAX : (clusters + 1) * kCluster;
  return bytes > UINT64_MAX - sofar ? UINT64_MAX : sofar + bytes;
}

Error checkRoom(uint64_t need, const volumeRoom& room) {
  uint64_t margin = unpackMargin(room.total);
  if (room.avail >= margin && need <= room.avail - margin) return "";
  return Format("目标磁盘空间不足：解压约需 %s，目标磁盘可用 %s，且须保留 %s 空闲，已停止（未写入任何文件）",
                roomText(need), roomText(room.avail), roomText(margin));
}

json::Value entryJSON(const archEntry& e) {
  json::Value v = json::Value::object();
  v["name"] = e.Name;
  v["raw"] = e.Raw;
  v["size"] = e.Size;
  v["compressed"] = e.Compressed;
  v["modified"] = e.Modified;
  v["encoding"] = e.Encoding;
  v["is_dir"] = e.IsDir;
  return v;
}

Error sniffFormat(const std::string& path, std::string* format) {
  File f;
  std::string err;
  if (!f.open(path, L"rb", &err)) return err;
  unsigned char b[4];
  size_t n = fread(b, 1, 4, f.f);
  if (n >= 2 && b[0] == 'P' && b[1] == 'K') return *format = "zip", "";
  if (n >= 2 && b[0] == 0x1F && b[1] == 0x8B) return *format = "targz", "";
  size_t slash = path.find_last_of("/\\");
  size_t dot = path.find_last_of('.');
  std::string ext =
      dot != std::string::npos && (slash == std::string::npos || dot > slash) ? ToLowerASCII(path.substr(dot)) : "";
  if (ext == ".gz" || ext == ".tgz") return *format = "targz", "";
  if (ext == ".zip") return *format = "zip", "";
  return "无法识别的压缩包格式（仅支持 zip 与 tar.gz/tgz）";
}

bool containsCJK(std::string_view b) {
  for (size_t i = 0; i < b.size();) {
    char32_t r;
    size_t n = DecodeRune(b, i, r);
    if (n == 0) r = 0xFFFD, n = 1;  // a broken sequence reads as U+FFFD
    if (r >= 0x2E80) return true;
    i += n;
  }
  return false;
}

std::pair<std::string, std::string> decodeEntryName(std::string_view raw, bool utf8Flag) {
  if (!hasNonASCII(raw)) return {std::string(raw), "ascii"};
  if (utf8Flag) return {std::string(raw), "utf8"};
  if (validUTF8(raw) && containsCJK(raw)) return {std::string(raw), "utf8"};
  return {decodeGBKFull(raw), "gbk"};
}

Error safeJoin(const std::string& dest, std::string_view name, std::string* target) {
  switch (JoinInside(dest, name, target)) {
    case PathFault::None: return "";
    case PathFault::Drive: return Format("不安全的压缩包条目路径（绝对路径）: %q", name);
    case PathFault::DotDot: return Format("不安全的压缩包条目路径（包含 ..）: %q", name);
    case PathFault::Escapes: return Format("不安全的压缩包条目路径（越界）: %q", name);
    default: return Format("不安全的压缩包条目路径: %q", name);
  }
}

std::string slashJoin(const std::vector<std::string>& parts) {
  std::string out;
  for (std::string p : parts) {
    std::replace(p.begin(), p.end(), '\\', '/');
    size_t a = p.find_first_not_of('/');
    if (a == std::string::npos) continue;
    size_t b = p.find_last_not_of('/');
    p = p.substr(a, b - a + 1);
    if (p.empty() || p == ".") continue;
    if (!out.empty()) out += '/';
    out += p;
  }
  return out;
}

namespace {

// What a pack writes and where: its format, the archive's absolute path and
// the base folder names are made relative to (empty for none).
struct packTarget {
  std::string format, outAbs, baseAbs;
};

std::string packTargetOf(const std::string& out, const std::string& formatIn, const std::string& baseIn,
                         packTarget* t) {
  t->format = ToLowerASCII(TrimSpace(formatIn));
  if (t->format.empty()) t->format = "zip";
  if (t->format != "zip" && t->format != "targz") return Format("不支持的打包格式 %q（仅支持 zip / targz）", t->format);
  if (TrimSpace(out).empty()) return "未提供输出文件路径";
  if (Error e = absPath(out, &t->outAbs)) return Format("输出路径无效: %s", e.text());
  std::string base(TrimSpace(baseIn));
  if (!base.empty()) {
    if (Error e = absPath(base, &t->baseAbs)) return Format("基础目录无效: %s", e.text());
    struct _stat64 st;
    if (!statPath(t->baseAbs, &st) || !(st.st_mode & _S_IFDIR))
      return Format("基础目录不存在或不是目录: %s", t->baseAbs);
  }
  return "";
}

// The members of a pack in the order they are written, each name once; the
// archive being written is never read into itself.
class packItems {
 public:
  explicit packItems(const std::string& outAbs) : outKey_(fold(outAbs)) {}

  void add(std::string rel, const std::string& local, bool dir, int64_t size, int64_t mtime) {
    std::replace(rel.begin(), rel.end(), '\\', '/');
    size_t a = rel.find_first_not_of('/');
    rel = a == std::string::npos ? "" : rel.substr(a, rel.find_last_not_of('/') - a + 1);
    if (rel.empty() || rel == "." || seen_.count(rel)) return;
    if (!dir && fold(local) == outKey_) return;
    seen_.insert(rel);
    items_.push_back({rel, local, dir, dir ? 0 : size, mtime});
  }

  const std::vector<archItem>& items() const { return items_; }

 private:
  std::string outKey_;
  std::set<std::string> seen_;
  std::vector<archItem> items_;
};

// Where a named path stands in the archive: relative to the base folder, or
// its own name without one. An error names the path as it was given.
std::string memberPrefix(const std::string& p, const std::string& pAbs, const std::string& baseAbs,
                         std::string* prefix) {
  if (!baseAbs.empty()) {
    std::string fb = fold(baseAbs), fp = fold(pAbs);
    std::string rel;
    if (fp == fb) rel = ".";
    else if (fp.size() > fb.size() && fp.compare(0, fb.size(), fb) == 0 && (fp[fb.size()] == '\\' || fb.back() == '\\'))
      rel = pAbs.substr(fb.back() == '\\' ? fb.size() : fb.size() + 1);
    else return Format("路径不在基础目录下: %s", p);
    if (rel.rfind("..", 0) == 0) return Format("路径不在基础目录下: %s", p);
    std::replace(rel.begin(), rel.end(), '\\', '/');
    *prefix = rel;
  } else {
    size_t i = pAbs.find_last_of('\\');
    *prefix = i == std::string::npos ? pAbs : pAbs.substr(i + 1);
  }
  if (*prefix == ".") prefix->clear();
  return "";
}

// A folder and what is in it: the folder first, then each folder's names in
// byte order, depth first; links to folders are not followed. One listing per
// folder tells each entry's kind, size and time: no question per file. A
// folder whose time could not be read (mtime null) is walked but not listed.
std::string walkFolder(const std::string& given, const std::string& prefix, const std::string& dir,
                       const std::string& rel, const int64_t* mtime, packItems* items) {
  if (mtime) {
    if (rel.empty()) {
      if (!prefix.empty()) items->add(prefix, dir, true, 0, *mtime);
    } else {
      items->add(slashJoin({prefix, rel}), dir, true, 0, *mtime);
    }
  }
  std::vector<dirEntry> children;
  if (std::string e = listDir(dir, &children); !e.empty()) return Format("遍历目录失败 %s: %v", given, e);
  std::sort(children.begin(), children.end(), [](const dirEntry& a, const dirEntry& b) { return a.name < b.name; });
  for (const dirEntry& c : children) {
    if (c.link) continue;
    std::string child = dir + "\\" + c.name;
    std::string childRel = rel.empty() ? c.name : rel + "/" + c.name;
    if (c.dir) {
      if (std::string e = walkFolder(given, prefix, child, childRel, &c.mtime, items); !e.empty()) return e;
      continue;
    }
    items->add(slashJoin({prefix, childRel}), child, false, c.size, c.mtime);
  }
  return "";
}

// One named path of the request into the member list: a file, or a folder
// with everything under it.
std::string collectPath(const std::string& raw, const std::string& baseAbs, packItems* items) {
  std::string p(TrimSpace(raw));
  if (p.empty()) return "";
  std::string pAbs;
  if (absPath(p, &pAbs)) return Format("路径无效: %s", p);
  std::error_code ec;
  fs::file_status st = fs::symlink_status(fs::path(Widen(pAbs)), ec);
  if (ec || !fs::exists(st)) return Format("路径不存在: %s", p);
  std::string prefix;
  if (std::string e = memberPrefix(p, pAbs, baseAbs, &prefix); !e.empty()) return e;
  struct _stat64 info;
  if (!fs::is_directory(st)) {
    if (statPath(pAbs, &info)) items->add(prefix, pAbs, false, int64_t(info.st_size), int64_t(info.st_mtime));
    return "";
  }
  bool topKnown = statPath(pAbs, &info);
  int64_t top = topKnown ? int64_t(info.st_mtime) : 0;
  return walkFolder(p, prefix, pAbs, "", topKnown ? &top : nullptr, items);
}

// Each tar member's bytes, in packing order: small files come whole from
// the read-ahead thread, larger ones are read here in pieces.
class memberReader {
 public:
  explicit memberReader(const std::vector<archItem>& items) : buf_(kBuf), ahead_(items) {}

  template <class Put>
  std::string copy(const archItem& it, Put put) {
    readAhead::slot s = ahead_.next();
    if (!s.err.empty()) return s.err;
    std::string e;
    if (s.whole) {
      if (!s.bytes.empty() && !put(s.bytes.data(), s.bytes.size(), &e))
        return Format("压缩文件失败 %s: %v", it.local, e);
      return "";
    }
    File in;
    if (!in.open(it.local, L"rb", &e)) return Format("读取文件失败 %s: %v", it.local, e);
    for (;;) {
      size_t n = fread(buf_.data(), 1, buf_.size(), in.f);
      if (n == 0) {
        if (ferror(in.f)) return Format("压缩文件失败 %s: %v", it.local, "read " + it.local + ": " + sysErr(errno));
        break;
      }
      if (!put(buf_.data(), n, &e)) return Format("压缩文件失败 %s: %v", it.local, e);
    }
    return "";
  }

 private:
  std::vector<char> buf_;
  readAhead ahead_;
};

struct packCounts {
  int64_t orig = 0;
  int count = 0;
};

// A file's bytes for the zip's workers, read straight into the worker's
// own buffer.
std::string fillMember(const archItem& it, MemberFeed& feed) {
  File in;
  std::string e;
  if (!in.open(it.local, L"rb", &e)) return Format("读取文件失败 %s: %v", it.local, e);
  setvbuf(in.f, nullptr, _IONBF, 0);
  for (;;) {
    size_t n = fread(feed.buffer(), 1, kPackPiece, in.f);
    if (n > 0 && !feed.put(feed.buffer(), n)) return "";
    if (n < kPackPiece) break;
  }
  if (ferror(in.f)) return Format("压缩文件失败 %s: %v", it.local, "read " + it.local + ": " + sysErr(errno));
  return "";
}

// The members are deflated on every core and written in item order.
std::string writeZip(FILE* f, const std::vector<archItem>& items, packCounts* n) {
  std::vector<PackEntry> entries;
  entries.reserve(items.size());
  for (const archItem& it : items) {
    entries.push_back({it.rel, it.dir, it.mtime});
    if (!it.dir) n->orig += it.size;
  }
  FileSink sink(f);
  PackFailure p = packZip(sink, entries, [&](size_t i, MemberFeed& feed) { return fillMember(items[i], feed); });
  switch (p.stage) {
    case PackFailure::Stage::none: break;
    case PackFailure::Stage::header: return Format("写入压缩包失败: %v", p.message);
    case PackFailure::Stage::fill: return p.message;
    case PackFailure::Stage::member: return Format("压缩文件失败 %s: %v", items[p.index].local, p.message);
    case PackFailure::Stage::finish: return Format("完成压缩包写入失败: %v", p.message);
  }
  n->count = int(items.size());
  if (fflush(f) != 0) return Format("完成压缩包写入失败: %v", "write: " + sysErr(errno));
  return "";
}

std::string writeTarGz(FILE* f, const std::string& outAbs, const std::vector<archItem>& items, memberReader* reader,
                       packCounts* n) {
  std::string err;
  FileSink sink(f);
  TarOut t(sink, latin1Name(outAbs));
  if (!t.ok()) return "写入压缩包失败: gzip init failed";
  for (const archItem& it : items) {
    if (!t.header(it.rel, it.dir, uint64_t(it.size), it.mtime, &err)) return Format("写入压缩包失败: %v", err);
    if (!it.dir) {
      std::string e = reader->copy(it, [&](const char* p, size_t len, std::string* er) { return t.data(p, len, er); });
      if (!e.empty()) return e;
      if (!t.endEntry(&err)) return Format("写入压缩包失败: %v", err);
      n->orig += it.size;
    }
    ++n->count;
  }
  if (!t.closeTar(&err)) return Format("完成压缩包写入失败: %v", err);
  if (!t.closeGzip(&err)) return Format("完成 gzip 写入失败: %v", err);
  if (fflush(f) != 0) return Format("完成 gzip 写入失败: %v", "write: " + sysErr(errno));
  return "";
}

}  // namespace

Error PackArchive(const std::vector<std::string>& paths, const std::string& out, const std::string& formatIn,
                  const std::string& baseIn, packResult* res) {
  if (paths.empty()) return "未提供要打包的路径";
  packTarget target;
  if (std::string e = packTargetOf(out, formatIn, baseIn, &target); !e.empty()) return e;
  const std::string& outAbs = target.outAbs;
  packItems members(outAbs);
  for (const std::string& raw : paths)
    if (std::string e = collectPath(raw, target.baseAbs, &members); !e.empty()) return e;
  const std::vector<archItem>& items = members.items();
  if (items.empty()) return "没有可打包的内容";
  std::string err;
  std::string parent = parentDir(outAbs);
  if (!parent.empty())
    if (Error e = makeDirs(parent, DirWords{}))
      return Format("无法创建输出目录: %v", "mkdir " + parent + ": " + runtimeDirText(e.code()));
  // The archive is written beside out and moved over it only once whole: a
  // pack that fails part way leaves an archive already there as it was, and
  // no part of the new one.
  struct _stat64 outSt;
  bool replacing = statPath(outAbs, &outSt);
  if (replacing && (outSt.st_mode & _S_IFDIR)) return Format("无法创建输出文件: open %s: %s", outAbs, sysErr(EACCES));
  struct Discard {
    std::string path;
    bool keep = false;
    ~Discard() {
      if (!keep) _wremove(Widen(path).c_str());
    }
  } tmp{TempPathBeside(outAbs)};
  File outF;
  if (!outF.open(tmp.path, L"w+b", &err)) {
    tmp.keep = true;  // never made
    return Format("无法创建输出文件: open %s: %s", outAbs, sysErr(errno));
  }
  // Headers and small members go out in quarter-megabyte writes, not one
  // system call per few kilobytes.
  setvbuf(outF.f, nullptr, _IOFBF, 256u << 10);
  packCounts n;
  std::string e;
  if (target.format == "zip") {
    e = writeZip(outF.f, items, &n);
  } else {
    memberReader reader(items);
    e = writeTarGz(outF.f, outAbs, items, &reader, &n);
  }
  if (!e.empty()) return e;
  if (fflush(outF.f) != 0) return Format("读取输出文件失败: %v", sysErr(errno));
  int64_t size = _ftelli64(outF.f);
  if (_fseeki64(outF.f, 0, SEEK_END) == 0) size = _ftelli64(outF.f);
  if (size < 0) return Format("读取输出文件失败: %v", sysErr(errno));
  // The old archive goes only for one that is on the disk, not in a cache.
  if (replacing && _commit(_fileno(outF.f)) != 0) return Format("完成压缩包写入失败: %v", sysErr(errno));
  if (outF.close() != 0) return Format("完成压缩包写入失败: %v", sysErr(errno));
  tmp.keep = true;
  if (!CommitTemp(tmp.path, outAbs, &err)) return Format("无法创建输出文件: %v", err);
  *res = {outAbs, size, n.orig, n.count};
  return "";
}

// One unpack: the destination, the folders and links already seen, and the
// byte budget the check pass sets for the write pass.
struct unpacker {
  const std::string& destAbs;
  folderMaker folders;
  linkCheck links;
  outFile out;
  // Found by the check pass: the room the entries take on the volume and the
  // sum of their stated sizes, which the bytes written may never pass.
  uint64_t need = 0, stated = 0, written = 0;
  int n = 0;

  explicit unpacker(const std::string& dest) : destAbs(dest), links(dest) {}

  void tally(uint64_t size) {
    need = roomFor(size, need);
    stated = size > UINT64_MAX - stated ? UINT64_MAX : stated + size;
  }

  // Once per unpack, before the destination is made: one question to the
  // system, not one per file.
  std::string roomCheck() {
    volumeRoom room;
    if (std::string e = roomAt(destAbs, &room); !e.empty()) return Format("无法读取目标磁盘的可用空间: %v", e);
    return checkRoom(need, room);
  }

  template <class Pump>
  std::string writeTo(const std::string& target, const std::string& shown, const int64_t* time, Pump&& pump) {
    if (std::string e = folders.make(parentDir(target)); !e.empty()) return Format("创建目录失败 %s: %v", shown, e);
    if (std::string e = out.create(target); !e.empty()) return Format("写入文件失败 %s: %v", shown, e);
    bool over = false;
    auto sink = [&](const char* p, size_t k) {
      if (k > stated - written) return over = true, false;
      written += k;
      return out.write(p, k);
    };
    std::string e;
    if (!pump(sink, &e)) {
      if (over) e = "解压内容超过压缩包声明的总大小，已停止";
      else if (!out.failure().empty()) e = out.failure();
      out.abandon();  // no half-written file stays
      return Format("解压文件失败 %s: %v", shown, e);
    }
    if (e = out.finish(time); !e.empty()) return Format("解压文件失败 %s: %v", shown, e);
    return "";
  }

  std::string makeDest() {
    if (std::string e = folders.make(destAbs); !e.empty()) return Format("无法创建目标目录: %v", e);
    return "";
  }

  // Every name is checked and every size counted before anything is written.
  std::string checkZip(const std::vector<ZipEntry>& entries, std::vector<std::string>* names) {
    for (const ZipEntry& z : entries) {
      auto [name, enc] = decodeEntryName(z.raw, z.flags & 0x800);
      std::string t;
      if (std::string e = safeJoin(destAbs, z.raw, &t); !e.empty()) return e;
      if (std::string e = safeJoin(destAbs, name, &t); !e.empty()) return e;
      if (std::string e = links.way(t, name); !e.empty()) return e;
      names->push_back(name);
      tally(z.isDir() ? 0 : z.usize);
    }
    return "";
  }

  std::string writeZip(FileSource& in, const std::vector<ZipEntry>& entries, const std::vector<std::string>& names) {
    std::string err;
    MemberReader reader;
    for (size_t i = 0; i < entries.size(); ++i) {
      const ZipEntry& z = entries[i];
      std::string target;
      (void)safeJoin(destAbs, names[i], &target);  // checkZip joined every name already
      int64_t t;
      bool timed = z.unixTime(&t);
      if (z.isDir()) {
        if (err = folders.make(target); !err.empty()) return Format("创建目录失败 %s: %v", names[i], err);
        if (timed) setTimes(target, t);
      } else {
        std::string e = writeTo(target, names[i], timed ? &t : nullptr,
                                [&](auto& sink, std::string* er) { return reader.read(in, z, sink, er); });
        if (!e.empty()) return e;
      }
      ++n;
    }
    return "";
  }

  std::string unpackZip(FileSource& in) {
    std::string err;
    std::vector<ZipEntry> entries;
    if (!readCentral(in, &entries, &err)) return Format("读取 zip 失败: %v", err);
    std::vector<std::string> names;
    if (std::string e = checkZip(entries, &names); !e.empty()) return e;
    if (std::string e = roomCheck(); !e.empty()) return e;
    if (std::string e = makeDest(); !e.empty()) return e;
    return writeZip(in, entries, names);
  }

  std::string checkTar(FileSource& in) {
    std::string err;
    GzIn g(in);
    if (!g.init(&err)) return Format("读取 gzip 失败: %v", err);
    TarIn t(g);
    TarHeader h;
    while (t.next(&h, &err)) {
      std::string target;
      if (std::string e = safeJoin(destAbs, h.name, &target); !e.empty()) return e;
      if (std::string e = links.way(target, h.name); !e.empty()) return e;
      tally(h.type == '5' ? 0 : h.size);
    }
    if (!err.empty()) return Format("读取 tar 失败: %v", err);
    return "";
  }

  std::string writeTar(FileSource& in) {
    std::string err;
    GzIn g(in);
    if (!g.init(&err)) return Format("读取 gzip 失败: %v", err);
    if (std::string e = makeDest(); !e.empty()) return e;
    TarIn t(g);
    TarHeader h;
    while (t.next(&h, &err)) {
      std::string target;
      if (std::string e = safeJoin(destAbs, h.name, &target); !e.empty()) return e;
      if (h.type == '5') {
        if (err = folders.make(target); !err.empty()) return Format("创建目录失败 %s: %v", h.name, err);
      } else {
        // Links and every other kind become plain files: nothing here ever
        // makes a link that a later entry could be written through.
        std::string e = writeTo(target, h.name, h.hasTime ? &h.mtime : nullptr,
                                [&](auto& sink, std::string* er) { return t.copy(sink, er); });
        if (!e.empty()) return e;
      }
      ++n;
    }
    if (!err.empty()) return Format("读取 tar 失败: %v", err);
    return "";
  }

  // The stream is read twice: once to check, once to write.
  std::string unpackTar(FileSource& in, FILE* f) {
    if (std::string e = checkTar(in); !e.empty()) return e;
    if (std::string e = roomCheck(); !e.empty()) return e;
    if (_fseeki64(f, 0, SEEK_SET) != 0) return sysErr(errno);
    return writeTar(in);
  }
};

Error UnpackArchive(const std::string& src, const std::string& dest, int* count, std::string* destAbs) {
  std::string format, err;
  if (std::string e = sniffFormat(src, &format); !e.empty()) return e;
  if (Error e = absPath(dest, destAbs)) return Format("目标目录无效: %v", e.text());
  File f;
  if (!f.open(src, L"rb", &err)) return err;
  setvbuf(f.f, nullptr, _IOFBF, kBuf);  // small members come out of one read of many
  FileSource in(f.f);
  unpacker u(*destAbs);
  if (std::string e = format == "zip" ? u.unpackZip(in) : u.unpackTar(in, f.f); !e.empty()) return e;
  *count = u.n;
  return "";
}

Error ListArchive(const std::string& src, std::string* hint, std::vector<archEntry>* entries) {
  std::string format, err;
  if (std::string e = sniffFormat(src, &format); !e.empty()) return e;
  File f;
  if (!f.open(src, L"rb", &err)) return err;
  entries->clear();
  FileSource in(f.f);
  if (format == "zip") {
    std::vector<ZipEntry> zs;
    if (!readCentral(in, &zs, &err)) return Format("读取 zip 失败: %v", err);
    for (const ZipEntry& z : zs) {
      auto [name, enc] = decodeEntryName(z.raw, z.flags & 0x800);
      entries->push_back({name, z.raw, int64_t(z.usize), int64_t(z.csize), z.modified(), enc, z.isDir()});
    }
  } else {
    GzIn g(in);
    if (!g.init(&err)) return Format("读取 gzip 失败: %v", err);
    TarIn t(g);
    TarHeader h;
    uint64_t n = 0;
    while (t.next(&h, &err)) {
      if (++n > kMaxEntries) return "读取 tar 失败: archive/tar: too many entries";
      auto [name, enc] = decodeEntryName(h.name, true);
      entries->push_back({name, h.name, int64_t(h.size), int64_t(h.size), h.hasTime ? stamp(localOf(h.mtime)) : "", enc,
                          h.type == '5'});
    }
    if (!err.empty()) return Format("读取 tar 失败: %v", err);
  }
  bool gbk = false, utf8 = false;
  for (const archEntry& e : *entries) {
    gbk |= e.Encoding == "gbk";
    utf8 |= e.Encoding == "utf8";
  }
  *hint = gbk && utf8 ? "mixed" : gbk ? "gbk" : utf8 ? "utf8" : "ascii";
  return "";
}

}  // namespace hx::arch
