// The search, the last-scan store and the cleanup of one group.
#include "store.h"

#include <windows.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <thread>
#include <unordered_map>

#include "files.h"
#include "frame/ai.h"
#include "frame/file.h"
#include "frame/fsutil.h"
#include "frame/log.h"
#include "frame/text.h"

namespace hx::dup {

dupGroup buildGroup(const std::vector<fileEntry>& entries) {
  dupGroup g;
  for (const fileEntry& e : entries) {
    int64_t t = e.ModUnix;
    FileIdentity id = e.Id;
    if (e.Link) {
      if (!modTimeOf(e.Path, &t)) t = nowUnix();
      // A link is removed as itself (a cleanup does not follow it), so it is
      // known as itself, not as the file it leads to that the hashes read.
      if (!identityAt(e.Path, false, &id)) id = {};
    }
    g.Files.push_back({e.Path, e.Size, rfc3339Local(t), t, false, id});
  }
  if (!entries.empty()) g.Size = entries.front().Size;
  g.Wasted = g.Size * (int64_t(entries.size()) - 1);
  if (g.Wasted < 0) g.Wasted = 0;
  return g;
}

namespace {

// Hashing runs on a few threads beside the walk, each of them opening and
// reading whatever is queued. Under Wine most of an open is a wait on the
// system's server, and one thread leaves that server idle between its
// calls: a program that only reads every file takes about two thirds of
// the time on four threads that it takes on one, and a scan of every file
// with a single opening thread took half as long again as that.
constexpr unsigned kHashThreads = 4;
// A full reading of a file above this size counts as a large one.
constexpr int64_t kLargeRead = 1 << 20;

// A file the walk found, with what was learnt of its content.
struct cand {
  std::string path;
  int64_t size = 0;
  std::string sample, full;  // hex; full also when the sample read it whole
  bool sampled = false, sampleOk = false, fullOk = false;
  FileIdentity id;  // as read for the digest that groups it
};

// The search's work while the walk still runs: a file is sampled as soon as
// a second file of its size is found, and read whole as soon as a second
// file of its size shares its sample. The same files are read as when each
// stage waited for the one before; the result is put together afterwards
// in the walk's order, so it does not depend on which thread came first.
class Search {
 public:
  explicit Search(const Progress& progress) : progress_(progress) {}
  ~Search() { stop(); }

  void start() {
    for (unsigned t = 0; t < kHashThreads; ++t) threads_.emplace_back([this] { work(); });
  }

  // Called by the walk's threads.
  int64_t found(const fileEntry& f) {
    AcquireSRWLockExclusive(&mu_);
    int64_t id = int64_t(cands_.size());
    cand& c = cands_.emplace_back();
    c.path = f.Path;
    c.size = f.Size;
    std::vector<cand*>& same = bySize_[f.Size];
    same.push_back(&c);
    if (same.size() == 2) queueLocked(same[0], false);
    if (same.size() >= 2) queueLocked(same.back(), false);
    ReleaseSRWLockExclusive(&mu_);
    return id;
  }

  // After the walk: waits for the last read, reporting as they end.
  void finish() {
    AcquireSRWLockExclusive(&mu_);
    walked_ = true;
    while (!(idleTasks() && busy_ == 0)) {
      int64_t fullDone = fullDone_, fullAll = fullAll_, sampleDone = sampleDone_, sampleAll = sampleAll_;
      ReleaseSRWLockExclusive(&mu_);
      if (progress_) {
        if (sampleDone < sampleAll) {
          progress_("抽样比对", sampleDone, sampleAll);
        } else {
          progress_("全量比对", fullDone, fullAll);
        }
      }
      AcquireSRWLockExclusive(&mu_);
      if (!(idleTasks() && busy_ == 0)) SleepConditionVariableSRW(&done_, &mu_, INFINITE, 0);
    }
    ReleaseSRWLockExclusive(&mu_);
    stop();
  }

  const cand& at(int64_t id) const { return cands_[size_t(id)]; }

 private:
  struct task {
    cand* c;
    bool full;
  };

  bool idleTasks() const { return tasks_[0].empty() && tasks_[1].empty(); }

  void queueLocked(cand* c, bool full) {
    const bool large = full && c->size > kLargeRead;
    tasks_[large].push_back({c, full});
    ++(full ? fullAll_ : sampleAll_);
    WakeConditionVariable(&work_);
  }

  // Each thread takes the small tasks first (the samples among them decide
  // which files are read whole), the large ones when none is left.
  void work() {
    AcquireSRWLockExclusive(&mu_);
    for (;;) {
      auto next = [&]() -> std::deque<task>* {
        if (!tasks_[0].empty()) return &tasks_[0];
        return tasks_[1].empty() ? nullptr : &tasks_[1];
      };
      while (!next() && !quit_) SleepConditionVariableSRW(&work_, &mu_, INFINITE, 0);
      std::deque<task>* q = next();
      if (!q) break;
      task t = q->front();
      q->pop_front();
      ++busy_;
      ReleaseSRWLockExclusive(&mu_);
      std::string hex, full;
      FileIdentity id;
      // A file that cannot be read drops out of its group: the search goes on
      // without it, so the reason is not kept.
      bool ok = (t.full ? fullHash(t.c->path, &hex, &id) : sampleHash(t.c->path, t.c->size, &hex, &full, &id)).ok();
      AcquireSRWLockExclusive(&mu_);
      --busy_;
      if (t.full) {
        // Another file under the name, or this one changed, since the
        // sample: what the two readings saw is not one content.
        const FileIdentity& was = t.c->id;
        if (ok && was.Known && (!sameFile(was, id) || was.Size != id.Size || was.WriteTicks != id.WriteTicks))
          ok = false;
        t.c->full = std::move(hex);
        t.c->fullOk = ok;
        t.c->id = id;
        ++fullDone_;
      } else {
        t.c->id = id;
        sampledLocked(t.c, ok, std::move(hex), std::move(full));
        ++sampleDone_;
      }
      // The waiting thread hears of every 256th read and of the last.
      bool idle = idleTasks() && busy_ == 0;
      if ((idle && walked_) || (walked_ && (sampleDone_ + fullDone_) % 256 == 0)) WakeAllConditionVariable(&done_);
    }
    ReleaseSRWLockExclusive(&mu_);
  }

  void sampledLocked(cand* c, bool ok, std::string hex, std::string full) {
    c->sampled = true;
    c->sampleOk = ok;
    c->sample = std::move(hex);
    if (!ok) return;
    if (!full.empty()) {
      c->full = std::move(full);
      c->fullOk = true;
    }
    // For a file small enough to be sampled whole the sample is the full
    // hash already.
    if (c->size <= kWholeSample) return;
    std::vector<cand*>& same = bySample_[{c->size, c->sample}];
    same.push_back(c);
    if (same.size() == 2 && !same[0]->fullOk) queueLocked(same[0], true);
    if (same.size() >= 2 && !c->fullOk) queueLocked(c, true);
  }

  void stop() {
    AcquireSRWLockExclusive(&mu_);
    quit_ = true;
    WakeAllConditionVariable(&work_);
    ReleaseSRWLockExclusive(&mu_);
    for (std::thread& t : threads_) t.join();
    threads_.clear();
  }

  const Progress& progress_;
  SRWLOCK mu_ = SRWLOCK_INIT;
  CONDITION_VARIABLE work_ = CONDITION_VARIABLE_INIT, done_ = CONDITION_VARIABLE_INIT;
  std::deque<cand> cands_;  // never moved: the tasks point into it
  std::unordered_map<int64_t, std::vector<cand*>> bySize_;
  std::map<std::pair<int64_t, std::string>, std::vector<cand*>> bySample_;
  std::deque<task> tasks_[2];  // small (mostly opening), large (mostly reading)
  int busy_ = 0;
  bool walked_ = false, quit_ = false;
  int64_t sampleAll_ = 0, sampleDone_ = 0, fullAll_ = 0, fullDone_ = 0;
  std::vector<std::thread> threads_;
};

}  // namespace

Error findDuplicates(const std::string& root, bool recursive, int64_t minSize, const std::vector<std::string>& exts,
                     bool skipSpecial, const Progress& progress, scanResult* out) {
  int64_t start = nowUnix();
  // The root as the search finds it: a cleanup removes only files that still
  // lie under this place, whatever the root's name leads to by then.
  std::string rootFinal;
  uint64_t volume = 0;
  if (!rootAtScan(root, &rootFinal, &volume)) rootFinal.clear();
  std::vector<fileEntry> files;
  Search search(progress);
  search.start();
  Error err = walkFiles(root, recursive, minSize, exts, skipSpecial, progress, &files,
                        [&search](const fileEntry& f) { return search.found(f); });
  search.finish();
  if (err) return err;
  scanResult s;
  s.Dir = root;
  s.ScannedAt = rfc3339Local(start);
  s.Files = int64_t(files.size());
  s.RootFinal = rootFinal;

  // Files sharing a size, largest size first, in walk order within a size.
  std::map<int64_t, std::vector<const fileEntry*>, std::greater<>> bySize;
  for (const fileEntry& f : files) bySize[f.Size].push_back(&f);
  for (const auto& [size, same] : bySize) {
    if (same.size() < 2) continue;
    // Those sharing a sample, in the order of the sample, then those
    // sharing the full hash.
    std::map<std::string, std::vector<const fileEntry*>> bySample;
    for (const fileEntry* f : same)
      if (const cand& c = search.at(f->Tag); c.sampleOk) bySample[c.sample].push_back(f);
    for (const auto& [sample, cands] : bySample) {
      if (cands.size() < 2) continue;
      std::map<std::string, std::vector<fileEntry>> byFull;
      for (const fileEntry* f : cands) {
        const cand& c = search.at(f->Tag);
        if (size > kWholeSample && !c.fullOk) continue;
        std::vector<fileEntry>& same = byFull[size <= kWholeSample ? c.sample : c.full];
        same.push_back(*f);
        same.back().Id = c.id;
        same.back().Id.Volume = volume;
      }
      for (const auto& [full, members] : byFull)
        if (members.size() > 1) s.Groups.push_back(buildGroup(members));
    }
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

std::string Store::seenFile() const {
  std::string f = file_;
  if (f.size() > 5 && f.compare(f.size() - 5, 5, ".json") == 0) f.resize(f.size() - 5);
  return f + ".seen.json";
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
  // Without it (a scan of an older version) the scan is shown as before and
  // a cleanup refuses its members until the next scan.
  seenPending_ = ReadFileBytes(seenFile(), &seenText_, nullptr, &notFound);
}

void Store::seenLocked() {
  if (!seenPending_) return;
  seenPending_ = false;
  if (cur_ && !decodeSeen(seenText_, &*cur_)) {
    badSeenOnDisk_ = true;
    logInfo("扫描身份记录文件无法解析，已忽略: %s", seenFile());
  }
  std::string().swap(seenText_);
}

void Store::readySeen() {
  std::lock_guard<std::mutex> lk(mu_);
  seenLocked();
}

Error Store::saveScanLocked() {
  if (!cur_) return {};
  seenLocked();  // so that one that cannot be read is known and kept aside
  std::string err;
  if (badOnDisk_) {
    // The unreadable file is kept beside the new one, never simply lost.
    if (!KeepBadCopy(file_, &err)) return err;
    badOnDisk_ = false;
  }
  std::string seen = seenFile();
  if (badSeenOnDisk_) {
    if (!KeepBadCopy(seen, &err)) return err;
    badSeenOnDisk_ = false;
  }
  size_t cut = file_.find_last_of("\\/");
  if (cut != std::string::npos) {
    std::string dir = file_.substr(0, cut);
    // A folder that cannot be made shows as the write's own failure below.
    (void)makeDirs(dir);
  }
  // The identities first: a scan file whose record did not follow is told
  // apart by its root and time, and its members are refused, not trusted.
  if (!WriteFileAtomic(seen, encodeSeen(*cur_), &err)) return err;
  if (!WriteFileAtomic(file_, encodeScan(*cur_), &err)) return err;
  return {};
}

void Store::keepScanLocked() {
  // The result in memory still serves this process; the next one would not
  // find it, so the reason goes to the log (the window's, or the command's
  // standard error).
  if (Error e = saveScanLocked()) logInfo("扫描结果保存失败: %v", e.text());
}

void Store::setScan(scanResult s) {
  std::lock_guard<std::mutex> lk(mu_);
  seenLocked();
  for (size_t i = 0; i < s.Groups.size(); ++i) s.Groups[i].ID = int64_t(i) + 1;
  cur_ = std::move(s);
  keepScanLocked();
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
    keepScanLocked();
    return copy;
  }
  return std::nullopt;
}

Store& store() {
  static Store s(scanDataFile());
  return s;
}

namespace {
// Process-wide: one cleanup at a time in this process; two at once with
// different keepers (the window and the channel) could otherwise remove every
// copy.
std::mutex cleanMu;

}  // namespace

Error execClean(Store& st, int64_t id, const std::string& keepPath, const std::string& modeIn, cleanResult* out) {
  std::string mode;
  if (std::string e = cleanMode(modeIn, &mode); !e.empty()) return e;
  std::lock_guard<std::mutex> lk(cleanMu);
  st.readySeen();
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
  // The copy that stays, as the scan knew it (a link at its end not
  // followed) and as what it leads to now: a member that is that very file
  // must stay, and none may go unless the copy is still the scanned one.
  RemovalTerms t;
  t.root = scan->Dir;
  t.rootFinal = scan->RootFinal;
  t.kept = p.Kept;
  FileNow keptNow;
  if (!identityAt(p.Kept, false, &keptNow.Id, &keptNow.Final) || !identityAt(p.Kept, true, &t.keptFile))
    return Format("保留文件已不存在或已改变，拒绝清理组 %d: %s（请重新扫描）", id, p.Kept);
  FileIdentity keptScanned;
  for (const dupFile& f : g->Files)
    if (f.Path == p.Kept) keptScanned = f.Id;
  t.keptWhy = notAsScanned(scan->Dir, scan->RootFinal, keptScanned, keptNow).text();
  cleanResult r;
  r.GroupID = id;
  r.Mode = mode;
  r.Kept = p.Kept;
  for (const dupFile& f : p.Delete) {
    if (Error err = removeMember(f, mode, t)) {
      r.Failed.push_back({f.Path, std::move(err).text()});
    } else {
      r.Deleted.push_back(f.Path);
    }
  }
  if (!r.Deleted.empty()) st.applyCleanResult(id, r.Deleted);
  *out = std::move(r);
  return "";
}

}  // namespace hx::dup
