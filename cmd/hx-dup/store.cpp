// The search, the last-scan store and the cleanup of one group.
#include "store.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <thread>

#include "files.h"
#include "frame/ai.h"
#include "frame/file.h"
#include "frame/log.h"
#include "frame/text.h"

namespace hx::dup {

dupGroup buildGroup(const std::vector<fileEntry>& entries) {
  dupGroup g;
  for (const fileEntry& e : entries) {
    int64_t t = e.ModUnix;
    if (e.Link && !modTimeOf(e.Path, &t)) t = nowUnix();
    g.Files.push_back({e.Path, e.Size, rfc3339Local(t), t, false});
  }
  if (!entries.empty()) g.Size = entries.front().Size;
  g.Wasted = g.Size * (int64_t(entries.size()) - 1);
  if (g.Wasted < 0) g.Wasted = 0;
  return g;
}

namespace {

// Hashing runs on a few threads: under Wine each open and read is a long
// call, and one thread left the processor waiting on them. A few, not every
// core: the disk is shared by them all.
constexpr unsigned kHashThreads = 4;

// hash(i) for every i below n, on the calling thread and up to
// kHashThreads - 1 more; the calling thread reports the progress.
void hashAll(size_t n, const std::function<void(size_t)>& hash, const std::string& stage, const Progress& progress) {
  if (n == 0) return;
  if (progress) progress(stage, 0, int64_t(n));
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i; (i = next.fetch_add(1)) < n;) hash(i);
  };
  const unsigned extra = unsigned(std::min<size_t>(kHashThreads, n)) - 1;
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < extra; ++t) threads.emplace_back(work);
  for (size_t i; (i = next.fetch_add(1)) < n;) {
    hash(i);
    if (progress && (i + 1) % 256 == 0) progress(stage, int64_t(i + 1), int64_t(n));
  }
  for (std::thread& t : threads) t.join();
  if (progress) progress(stage, int64_t(n), int64_t(n));
}

struct hashed {
  const fileEntry* f;
  std::string hex;
  std::string full;  // when the sample read the whole file
  bool ok = false;
};

}  // namespace

std::string findDuplicates(const std::string& root, bool recursive, int64_t minSize,
                           const std::vector<std::string>& exts, bool skipSpecial, const Progress& progress,
                           scanResult* out) {
  int64_t start = nowUnix();
  std::vector<fileEntry> files;
  if (std::string err = walkFiles(root, recursive, minSize, exts, skipSpecial, progress, &files); !err.empty())
    return err;
  scanResult s;
  s.Dir = root;
  s.ScannedAt = rfc3339Local(start);
  s.Files = int64_t(files.size());

  // Files sharing a size, largest size first, each sampled.
  std::map<int64_t, std::vector<const fileEntry*>, std::greater<>> bySize;
  for (const fileEntry& f : files) bySize[f.Size].push_back(&f);
  std::vector<hashed> samples;
  for (const auto& [size, same] : bySize)
    if (same.size() >= 2)
      for (const fileEntry* f : same) samples.push_back({f, {}, {}});
  hashAll(
      samples.size(),
      [&](size_t i) {
        hashed& h = samples[i];
        h.ok = sampleHash(h.f->Path, h.f->Size, &h.hex, &h.full).empty();
      },
      "抽样比对", progress);

  // Files sharing a sample, in the order of size, then sample. For a file
  // small enough to be sampled whole, the sample is its full hash already.
  std::vector<std::vector<hashed*>> sampleGroups;
  for (size_t i = 0; i < samples.size();) {
    size_t j = i;
    std::map<std::string, std::vector<hashed*>> bySample;
    for (; j < samples.size() && samples[j].f->Size == samples[i].f->Size; ++j)
      if (samples[j].ok) bySample[samples[j].hex].push_back(&samples[j]);
    for (auto& [sample, cands] : bySample)
      if (cands.size() >= 2) sampleGroups.push_back(std::move(cands));
    i = j;
  }
  std::vector<hashed*> toFull;
  for (const auto& cands : sampleGroups)
    if (cands.front()->f->Size > kWholeSample)
      for (hashed* h : cands) {
        if (!h->full.empty()) {
          h->hex = h->full;
          continue;
        }
        h->ok = false;
        toFull.push_back(h);
      }
  hashAll(
      toFull.size(), [&](size_t i) { toFull[i]->ok = fullHash(toFull[i]->f->Path, &toFull[i]->hex).empty(); },
      "全量比对", progress);

  for (const auto& cands : sampleGroups) {
    std::map<std::string, std::vector<fileEntry>> byFull;
    for (const hashed* h : cands)
      if (h->ok) byFull[h->hex].push_back(*h->f);
    for (const auto& [full, members] : byFull)
      if (members.size() > 1) s.Groups.push_back(buildGroup(members));
  }
  orderGroups(s.Groups);
  for (const dupGroup& g : s.Groups) s.Wasted += g.Wasted;
  *out = std::move(s);
  return "";
}

std::string scanDataDir() {
  std::string base = envOr("APPDATA", "");
  return base.empty() ? "" : joinPath(base, "HexiuDup");
}

std::string scanDataFile() {
  std::string dir = scanDataDir();
  return dir.empty() ? "last-scan.json" : joinPath(dir, "last-scan.json");
}

void Store::loadScan() {
  std::string bytes;
  bool notFound = false;
  std::lock_guard<std::mutex> lk(mu_);
  if (!ReadFileBytes(file_, &bytes, nullptr, &notFound)) return;
  scanResult s;
  if (!decodeScan(bytes, &s)) {
    badOnDisk_ = true;
    logInfo("扫描结果文件无法解析，已忽略: %s", file_);
    return;
  }
  cur_ = std::move(s);
}

void Store::saveScanLocked() {
  if (!cur_) return;
  if (badOnDisk_) {
    // The unreadable file is kept beside the new one, never simply lost.
    if (!KeepBadCopy(file_)) return;
    badOnDisk_ = false;
  }
  size_t cut = file_.find_last_of("\\/");
  if (cut != std::string::npos) {
    std::string dir = file_.substr(0, cut);
    makeDirs(dir);
  }
  WriteFileAtomic(file_, encodeScan(*cur_));
}

void Store::setScan(scanResult s) {
  std::lock_guard<std::mutex> lk(mu_);
  for (size_t i = 0; i < s.Groups.size(); ++i) s.Groups[i].ID = int64_t(i) + 1;
  cur_ = std::move(s);
  saveScanLocked();
}

std::optional<scanResult> Store::getScan() const {
  std::lock_guard<std::mutex> lk(mu_);
  return cur_;
}

std::optional<dupGroup> Store::findGroup(int64_t id) const {
  auto s = getScan();
  if (!s) return std::nullopt;
  for (const dupGroup& g : s->Groups)
    if (g.ID == id) return g;
  return std::nullopt;
}

std::optional<dupGroup> Store::applyCleanResult(int64_t id, const std::vector<std::string>& deleted) {
  std::lock_guard<std::mutex> lk(mu_);
  if (!cur_) return std::nullopt;
  for (dupGroup& g : cur_->Groups) {
    if (g.ID != id) continue;
    int64_t live = 0;
    for (dupFile& f : g.Files) {
      for (const std::string& d : deleted)
        if (f.Path == d) f.Deleted = true;
      live += f.Deleted ? 0 : 1;
    }
    if (live <= 1) g.Cleaned = true;
    g.Wasted = wastedOf(g);
    dupGroup copy = g;
    saveScanLocked();
    return copy;
  }
  return std::nullopt;
}

Store& store() {
  static Store s(scanDataFile());
  return s;
}

namespace {
// One cleanup at a time in this process: two at once with different keepers
// (the window and the channel) could otherwise remove every copy.
std::mutex cleanMu;

std::string parentOf(const std::string& path) {
  size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

// Asked right before a member is removed: where its path leads now. A folder
// on the way replaced by a link since the scan (or the member itself a link)
// can carry the removal out of the scanned root, or onto the kept copy; the
// stored path alone cannot tell, the path the system reaches can. "" lets
// the removal go ahead.
std::string removalCheck(const std::string& root, const std::string& rootFinal, const std::string& kept,
                         const std::string& keptFinal, const std::string& path) {
  std::string fin, err;
  bool notFound = false;
  if (FinalPath(path, &fin, &err, &notFound)) {
    if (!underRoot(rootFinal, fin))
      return Format("安全校验失败：路径 %s 经链接实际指向 %s，不在扫描根目录 %s 之下，拒绝删除", path, fin, root);
    if (pathEquals(fin, keptFinal))
      return Format("安全校验失败：路径 %s 经链接实际指向保留的文件 %s，拒绝删除", path, kept);
    return "";
  }
  if (!notFound) return Format("安全校验失败：无法确认路径 %s 的实际位置（%v），拒绝删除", path, err);
  // Gone already: what a removal could still reach lies in its folder, which
  // must itself lead into the root (or be missing too).
  std::string dir = parentOf(path);
  if (FinalPath(dir, &fin, &err, &notFound)) {
    if (!pathEquals(fin, rootFinal) && !underRoot(rootFinal, fin))
      return Format("安全校验失败：路径 %s 经链接实际指向 %s，不在扫描根目录 %s 之下，拒绝删除", path,
                    joinPath(fin, path.substr(dir.size() + 1)), root);
    return "";
  }
  return notFound ? "" : Format("安全校验失败：无法确认路径 %s 的实际位置（%v），拒绝删除", path, err);
}
}  // namespace

std::string execClean(Store& st, int64_t id, const std::string& keepPath, const std::string& modeIn, cleanResult* out) {
  std::string mode;
  if (std::string e = cleanMode(modeIn, &mode); !e.empty()) return e;
  std::lock_guard<std::mutex> lk(cleanMu);
  auto scan = st.getScan();
  int64_t n = scan ? int64_t(scan->Groups.size()) : 0;
  auto g = st.findGroup(id);
  if (!g) return Format("组 %d 不存在（当前共 %d 组，请先扫描或查看 GET /api/groups）", id, n);
  if (g->Cleaned) return Format("组 %d 已清理完成，无需重复清理", id);
  plan p;
  if (std::string e = planDeletion(*g, keepPath, &p); !e.empty()) return e;
  for (const dupFile& f : p.Delete)
    if (!underRoot(scan->Dir, f.Path))
      return Format("安全校验失败：路径 %s 不在扫描根目录 %s 之下，拒绝删除", f.Path, scan->Dir);
  // The copy that stays must still be there with the group's size: removing
  // the others after it vanished or changed would lose the content.
  int64_t keptSize = 0;
  if (!pathExists(p.Kept, &keptSize) || keptSize != g->Size)
    return Format("保留文件已不存在或已改变，拒绝清理组 %d: %s（请重新扫描）", id, p.Kept);
  // The root and the kept copy as the system reaches them now, links
  // followed, for the check before each removal.
  std::string rootFinal, keptFinal, why;
  if (!FinalPath(scan->Dir, &rootFinal, &why))
    return Format("安全校验失败：无法确认扫描根目录 %s 的实际位置（%v），拒绝删除", scan->Dir, why);
  if (!FinalPath(p.Kept, &keptFinal, &why))
    return Format("保留文件已不存在或已改变，拒绝清理组 %d: %s（请重新扫描）", id, p.Kept);
  cleanResult r;
  r.GroupID = id;
  r.Mode = mode;
  r.Kept = p.Kept;
  for (const dupFile& f : p.Delete) {
    std::string err = removalCheck(scan->Dir, rootFinal, p.Kept, keptFinal, f.Path);
    if (err.empty()) err = mode == "recycle" ? recycleFiles({f.Path}) : removeFile(f.Path);
    if (err.empty()) {
      r.Deleted.push_back(f.Path);
    } else {
      r.Failed.push_back({f.Path, err});
    }
  }
  if (!r.Deleted.empty()) st.applyCleanResult(id, r.Deleted);
  *out = std::move(r);
  return "";
}

}  // namespace hx::dup
