#include "compress.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cmath>
#include <cwctype>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "frame/file.h"
#include "frame/fsutil.h"
#include "frame/text.h"
#include "imgcodec.h"

namespace hx::img {

namespace fs = std::filesystem;

namespace {

const std::set<std::string>& supportExt() {
  static const std::set<std::string> s = {".png", ".jpg", ".jpeg", ".gif", ".bmp"};
  return s;
}

const char kUnsupported[] = "不支持的图片格式（本工具仅支持 png/jpeg/gif/bmp）";
const char kExists[] = "输出文件已存在（未开启覆盖同名输出）";

bool isSep(char c) { return c == '\\' || c == '/'; }

std::wstring foldCase(std::wstring s) {
  for (wchar_t& c : s) c = wchar_t(std::towlower(c));
  return s;
}

bool equalFold(const std::string& a, const std::string& b) { return foldCase(Widen(a)) == foldCase(Widen(b)); }

// The absolute form the system gives, or "" when it cannot make one.
std::string absOrEmpty(const std::string& p) {
  std::string a;
  return absPath(p, &a) ? "" : a;
}

std::vector<std::string> splitParts(const std::string& rest) {
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= rest.size()) {
    size_t j = i;
    while (j < rest.size() && !isSep(rest[j])) ++j;
    if (j > i) parts.push_back(rest.substr(i, j - i));
    i = j + 1;
  }
  return parts;
}

// Parts of two cleaned absolute paths: the relative path from base to target
// with letter case ignored; false when they lie on different volumes.
bool relFold(const std::string& base, const std::string& targ, std::string* rel) {
  const size_t bv = PathVolumeLen(base), tv = PathVolumeLen(targ);
  if (!equalFold(base.substr(0, bv), targ.substr(0, tv))) return false;
  std::vector<std::string> b = splitParts(base.substr(bv)), t = splitParts(targ.substr(tv));
  size_t k = 0;
  while (k < b.size() && k < t.size() && equalFold(b[k], t[k])) ++k;
  std::string r;
  for (size_t i = k; i < b.size(); ++i) r += r.empty() ? ".." : "\\..";
  for (size_t i = k; i < t.size(); ++i) r += (r.empty() ? "" : "\\") + t[i];
  *rel = r.empty() ? "." : r;
  return true;
}

std::string sysMessage(const std::error_code& ec) { return Narrow(Widen(ec.message())); }

struct Walk {
  std::string absOut;
  std::vector<std::pair<std::string, std::string>> images;  // path, rel
  std::vector<SkippedItem> skipped;
  std::string err;

  void file(const std::string& path, const std::string& rel) {
    if (supportExt().count(extOf(path))) images.emplace_back(path, rel);
    else skipped.push_back({rel, kUnsupported});
  }

  bool dir(const std::string& path, const std::string& rel) {
    std::error_code ec;
    fs::directory_iterator it(fs::path(Widen(path)), ec);
    if (ec) {
      err = "open " + path + ": " + sysMessage(ec);
      return false;
    }
    std::vector<std::string> names;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      names.push_back(Narrow(it->path().filename().wstring()));
    }
    if (ec) {
      err = "readdir " + path + ": " + sysMessage(ec);
      return false;
    }
    std::sort(names.begin(), names.end());
    const std::string prefix = path.empty() || isSep(path.back()) ? path : path + "\\";
    for (const std::string& name : names) {
      const std::string child = prefix + name;
      const std::string childRel = rel.empty() ? name : rel + "/" + name;
      std::error_code e2;
      fs::file_status st = fs::symlink_status(fs::path(Widen(child)), e2);
      if (e2) {
        err = "lstat " + child + ": " + sysMessage(e2);
        return false;
      }
      if (fs::is_directory(st)) {
        if (!absOut.empty() && equalFold(absOrEmpty(child), absOut)) continue;
        if (!dir(child, childRel)) return false;
      } else {
        file(child, childRel);
      }
    }
    return true;
  }
};

// Process-wide: temporary names stay unique across every thread of the process.
std::atomic<uint64_t> tempSeq{0};

}  // namespace

double round2(double v) {
  const double r = std::round(v * 100) / 100;
  return r == 0 ? 0 : r;
}

CompressOptions defaultCompressOptions(const std::string& src, const std::string& out, const std::string& format,
                                       int64_t quality, int64_t maxWidth, bool overwrite) {
  CompressOptions o;
  o.Src = src, o.Out = out, o.Overwrite = overwrite;
  o.Format = ToLowerASCII(TrimSpace(format));
  if (o.Format == "jpg" || o.Format.empty()) o.Format = "jpeg";
  o.Quality = quality <= 0 ? 82 : quality > 100 ? 100 : int(quality);
  o.MaxWidth = maxWidth < 0 ? 0 : maxWidth > INT32_MAX ? INT32_MAX : int(maxWidth);
  return o;
}

Error checkOutNotInsideSrc(const std::string& src, bool srcIsDir, const std::string& out) {
  std::string base = src;
  if (!srcIsDir) {
    std::string a = absOrEmpty(src);
    if (a.empty()) return "";
    base = a + "\\..";
  }
  const std::string absBase = absOrEmpty(base), absOut = absOrEmpty(out);
  if (absBase.empty() || absOut.empty()) return "";
  std::string rel;
  if (!relFold(absBase, absOut, &rel)) return "";
  if (rel == "." || rel.compare(0, 2, "..") != 0) return "输出目录不能位于输入目录内（本工具绝不覆盖原件）：" + out;
  return "";
}

namespace {

// Workers hold several images at once: one that does not fit in memory is
// skipped with the step that ran out.
const char* const kNoMemory = "内存不足";

// A JPEG made JPEG at its own size: the encoder follows the decoder row by
// row on a second thread, as the two ends of a djpeg | cjpeg pipe do.
class rowFollower {
 public:
  rowFollower(const Decoded& d, int quality, std::string* enc) : d_(d), quality_(quality), enc_(enc) {}
  rowFollower(const rowFollower&) = delete;
  rowFollower& operator=(const rowFollower&) = delete;
  ~rowFollower() { finish(); }

  // Starts the encoder once the image's size is known. Without a thread to
  // be had the image is encoded after its decoding.
  void start() {
    auto wait = [this](int y) {
      std::unique_lock<std::mutex> l(mu_);
      cv_.wait(l, [&] { return ready_ > y || over_; });
      return ready_ > y;
    };
    try {
      thread_ = std::thread([this, wait] {
        try {
          err_ = encodeJPEG(d_, quality_, enc_, wait);
        } catch (const std::bad_alloc&) {
          err_ = kNoMemory;
        }
      });
      followed_ = true;
    } catch (const std::system_error&) {}
  }

  // The decoder has this many rows done.
  void advance(int done) {
    {
      std::lock_guard<std::mutex> l(mu_);
      ready_ = done;
    }
    cv_.notify_one();
  }

  // The decoder is done, or gave up: the encoder takes what there is and ends.
  void finish() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard<std::mutex> l(mu_);
      over_ = true;
    }
    cv_.notify_one();
    thread_.join();
  }

  bool followed() const { return followed_; }
  const std::string& error() const { return err_; }

 private:
  const Decoded& d_;
  const int quality_;
  std::string* enc_;
  std::mutex mu_;
  std::condition_variable cv_;
  int ready_ = 0;
  bool over_ = false, followed_ = false;
  std::thread thread_;
  std::string err_;
};

// The decoded image encoded at nw × nh once decoding is over; an error
// names the encoder.
std::string encodeAfter(const Decoded& d, const CompressOptions& o, int nw, int nh, std::string* enc) {
  const bool jpeg = o.Format == "jpeg";
  const bool resized = nw != d.w || nh != d.h;
  std::string e;
  try {
    // The premultiplied working copy is made only for a resize: at its own
    // size the encoders read the decoded image and give the same bytes.
    RGBA work;
    if (resized) work = resizeBilinear(toRGBA(d), nw, nh);
    if (jpeg) e = resized ? encodeJPEG(work, o.Quality, enc) : encodeJPEG(d, o.Quality, enc);
    else e = resized ? encodePNG(work, enc) : encodePNG(d, enc);
  } catch (const std::bad_alloc&) {
    e = kNoMemory;
  }
  if (e.empty()) return "";
  return (jpeg ? "JPEG 编码失败: " : "PNG 编码失败: ") + e;
}

// The encoded image at outPath, through a temp file of its own (runs may
// share the output folder), so a failed write leaves no partial image behind.
std::string writeOutput(const std::string& outPath, const std::string& enc) {
  std::error_code ec;
  const fs::path target(Widen(outPath));
  fs::create_directories(target.parent_path(), ec);
  if (ec) return "创建输出目录失败: mkdir " + Narrow(target.parent_path().wstring()) + ": " + sysMessage(ec);
  AtomicWriteOptions wo;
  wo.tempPath = Format("%s.%d.tmp", outPath, tempSeq.fetch_add(1) + 1);
  std::string err;
  if (!WriteFileAtomic(outPath, enc, &err, wo)) return "写入输出文件失败: " + err;
  return "";
}

}  // namespace

void compressOne(const std::string& path, const std::string& rel, const std::string& outPath, const CompressOptions& o,
                 CompressItem* item, SkippedItem* skip, bool* written) {
  *written = false;
  auto fail = [&](const std::string& reason) { *skip = {rel, reason}; };
  std::string bytes, err;
  try {
    if (!ReadFileBytes(path, &bytes, &err)) return fail("读取文件失败: " + err);
  } catch (const std::bad_alloc&) {
    return fail(std::string("读取文件失败: ") + kNoMemory);
  }
  Decoded d;
  int nw = 0, nh = 0;
  std::string enc;
  rowFollower follower(d, o.Quality, &enc);
  auto rows = [&](int done) {
    if (done == 0) {
      scaleSize(d.w, d.h, o.MaxWidth, &nw, &nh);
      if (o.Format == "jpeg" && nw == d.w && nh == d.h) follower.start();
      return;
    }
    follower.advance(done);
  };
  std::string decodeErr;
  try {
    decodeErr = decodeByExt(path, bytes, &d, rows);
  } catch (const std::bad_alloc&) {
    decodeErr = kNoMemory;
  }
  follower.finish();
  if (!decodeErr.empty()) return fail("无法解析图片内容（文件损坏或扩展名与实际格式不符）: " + decodeErr);
  if (follower.followed() && !follower.error().empty()) return fail("JPEG 编码失败: " + follower.error());
  scaleSize(d.w, d.h, o.MaxWidth, &nw, &nh);
  if (!follower.followed())
    if (std::string e = encodeAfter(d, o, nw, nh, &enc); !e.empty()) return fail(e);
  if (std::string e = writeOutput(outPath, enc); !e.empty()) return fail(e);
  *written = true;
  item->File = rel, item->Out = outPath;
  item->OldSize = int64_t(bytes.size()), item->NewSize = int64_t(enc.size());
  item->OldW = d.w, item->OldH = d.h, item->NewW = nw, item->NewH = nh;
  item->Pct = bytes.empty() ? 0 : round2(double(item->OldSize - item->NewSize) * 100 / double(item->OldSize));
}

namespace {

// One image of a run and, once it is done, its outcome.
struct Job {
  std::string path, rel, outPath;
  CompressItem item;
  SkippedItem skip;
  bool written = false;
};

void runJob(Job& j, const CompressOptions& o) {
  std::error_code ec;
  if (!o.Overwrite && fs::exists(fs::symlink_status(fs::path(Widen(j.outPath)), ec))) {
    j.skip = {j.rel, kExists};
    return;
  }
  compressOne(j.path, j.rel, j.outPath, o, &j.item, &j.skip, &j.written);
}

// Images whose outputs can meet — the same output path (letters folded, as
// the file system does), or one image's output a folder on another's path —
// form one group, handled in walk order by one worker, so "exists" and
// overwrites come out as they would one image after the other. Each group
// is listed by its images' indexes, the groups in the order of their first.
std::vector<std::vector<size_t>> groupsOf(const std::vector<Job>& jobs) {
  std::vector<size_t> up(jobs.size());
  for (size_t k = 0; k < up.size(); ++k) up[k] = k;
  auto root = [&](size_t k) {
    while (up[k] != k) k = up[k] = up[up[k]];
    return k;
  };
  auto join = [&](size_t a, size_t b) {
    a = root(a), b = root(b);
    if (a != b) up[std::max(a, b)] = std::min(a, b);
  };
  std::unordered_map<std::wstring, size_t> byOut;
  std::vector<std::wstring> keys(jobs.size());
  for (size_t k = 0; k < jobs.size(); ++k) {
    keys[k] = foldCase(Widen(jobs[k].outPath));
    auto [it, fresh] = byOut.emplace(keys[k], k);
    if (!fresh) join(k, it->second);
  }
  for (size_t k = 0; k < jobs.size(); ++k)
    for (size_t at = keys[k].find(L'\\'); at != std::wstring::npos; at = keys[k].find(L'\\', at + 1))
      if (auto it = byOut.find(keys[k].substr(0, at)); it != byOut.end()) join(k, it->second);
  std::vector<std::vector<size_t>> groups;
  std::vector<size_t> slot(jobs.size(), SIZE_MAX);
  for (size_t k = 0; k < jobs.size(); ++k) {
    const size_t r = root(k);
    if (slot[r] == SIZE_MAX) slot[r] = groups.size(), groups.emplace_back();
    groups[slot[r]].push_back(k);
  }
  return groups;
}

// Images are compressed by several workers, one image each at a time (up to
// one per processor, at most kWorkers, whose decoded images are held at
// once). The caller's thread reports progress as images finish, counting
// 1, 2, ... total, so the callback runs where it always did.
constexpr unsigned kWorkers = 8;

void runJobs(std::vector<Job>& jobs, const CompressOptions& o, const Progress& progress) {
  const int total = int(jobs.size());
  const std::vector<std::vector<size_t>> groups = groupsOf(jobs);
  const unsigned cpus = std::max(1u, std::thread::hardware_concurrency());
  const size_t want = std::min<size_t>({groups.size(), cpus, kWorkers});
  if (want <= 1) {
    for (int k = 0; k < total; ++k) {
      runJob(jobs[size_t(k)], o);
      if (progress) progress(k + 1, total);
    }
    return;
  }
  std::atomic<size_t> next{0};
  std::mutex mu;
  std::condition_variable cv;
  int done = 0;
  auto work = [&] {
    for (size_t g; (g = next.fetch_add(1)) < groups.size();)
      for (size_t k : groups[g]) {
        runJob(jobs[k], o);
        {
          std::lock_guard<std::mutex> l(mu);
          ++done;
        }
        cv.notify_one();
      }
  };
  std::vector<std::thread> workers;
  for (size_t t = 0; t < want; ++t) {
    try {
      workers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // fewer threads than asked: those running share the images
    }
  }
  if (workers.empty()) work();
  int told = 0;
  while (told < total) {
    int now;
    {
      std::unique_lock<std::mutex> l(mu);
      cv.wait(l, [&] { return done > told; });
      now = done;
    }
    while (told < now) {
      ++told;
      if (progress) progress(told, total);
    }
  }
  for (std::thread& t : workers) t.join();
}

}  // namespace

CompressOutcome RunCompress(const std::string& src, const std::string& out, const std::string& format, int64_t quality,
                            int64_t maxWidth, bool overwrite, const Progress& progress) {
  const CompressOptions o = defaultCompressOptions(src, out, format, quality, maxWidth, overwrite);
  if (TrimSpace(o.Src).empty()) return CompressError{"输入路径不能为空"};
  if (TrimSpace(o.Out).empty()) return CompressError{"输出目录不能为空"};
  if (o.Format != "png" && o.Format != "jpeg")
    return CompressError{"输出格式仅支持 png 或 jpeg（收到 " + Quote(o.Format) + "）"};
  std::error_code ec;
  fs::file_status st = fs::status(fs::path(Widen(o.Src)), ec);
  if (ec || !fs::exists(st)) return CompressError{"输入路径不存在: " + o.Src};
  const bool isDir = fs::is_directory(st);
  if (std::string e = checkOutNotInsideSrc(o.Src, isDir, o.Out); !e.empty()) return CompressError{e};

  CompressResult r;
  r.Out = o.Out;
  Walk walk;
  walk.absOut = absOrEmpty(o.Out);
  if (isDir) {
    if (!walk.dir(o.Src, "")) return CompressError{"遍历输入路径失败: " + walk.err};
  } else {
    walk.file(o.Src, Narrow(fs::path(Widen(o.Src)).filename().wstring()));
  }
  r.SkipList = std::move(walk.skipped);

  const int total = int(walk.images.size());
  if (progress) progress(0, total);
  std::vector<Job> jobs(walk.images.size());
  for (size_t k = 0; k < jobs.size(); ++k) {
    const auto& [path, rel] = walk.images[k];
    std::string stem = rel;
    const size_t dot = rel.rfind('.'), sep = rel.find_last_of("/\\");
    if (dot != std::string::npos && (sep == std::string::npos || dot > sep)) stem.resize(dot);
    std::string name = stem + "." + o.Format;
    std::replace(name.begin(), name.end(), '/', '\\');
    jobs[k].path = path, jobs[k].rel = rel;
    jobs[k].outPath = CleanPath(o.Out + "\\" + name);
  }
  runJobs(jobs, o, progress);

  int64_t oldSum = 0, newSum = 0;
  for (Job& j : jobs) {
    if (j.written) {
      r.SavedBytes += j.item.OldSize - j.item.NewSize;
      oldSum += j.item.OldSize, newSum += j.item.NewSize;
      r.Items.push_back(std::move(j.item));
    } else {
      r.SkipList.push_back(std::move(j.skip));
    }
  }
  r.Total = int(r.Items.size());
  r.Skipped = int(r.SkipList.size());
  r.SavedPct = oldSum > 0 ? round2(double(oldSum - newSum) * 100 / double(oldSum)) : 0;
  return r;
}

json::Value resultJSON(const CompressResult& r) {
  json::Value items = json::Value::array(), skipped = json::Value::array();
  for (const CompressItem& it : r.Items) {
    json::Value v = json::Value::object();
    v["file"] = it.File;
    v["out"] = it.Out;
    v["old_size"] = it.OldSize;
    v["new_size"] = it.NewSize;
    v["old_w"] = it.OldW;
    v["old_h"] = it.OldH;
    v["new_w"] = it.NewW;
    v["new_h"] = it.NewH;
    v["pct"] = it.Pct;
    items.push_back(std::move(v));
  }
  for (const SkippedItem& s : r.SkipList) {
    json::Value v = json::Value::object();
    v["file"] = s.File;
    v["reason"] = s.Reason;
    skipped.push_back(std::move(v));
  }
  json::Value v = json::Value::object();
  v["ok"] = r.OK;
  v["out"] = r.Out;
  v["total"] = r.Total;
  v["skipped"] = r.Skipped;
  v["saved_bytes"] = r.SavedBytes;
  v["saved_pct"] = r.SavedPct;
  v["items"] = std::move(items);
  v["skipped_list"] = std::move(skipped);
  return v;
}

}  // namespace hx::img
