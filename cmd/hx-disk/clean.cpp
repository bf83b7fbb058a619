/*
 * Cleans cleanup candidates by moving their files to the recycle bin, journals the outcome and can
 * put journaled files back. cleanCandidates drives it: ids are looked up in the collected list,
 * report-only rows are refused, the rest are dry-run, cleaned and logged as one batch, one JSON
 * line each. Success is judged by whether a path is gone, not by the shell's return code alone.
 * The latest batch sits in shared state behind a mutex, with the log as fallback. Restoring starts
 * from the records marked "recycled", finds the matching bin metadata and compares digests where
 * one was taken.
 */
#include "clean.h"

#include <windows.h>
#include <shellapi.h>

#include <filesystem>
#include <map>
#include <mutex>

#include "frame/errmsg.h"
#include "frame/file.h"
#include "frame/recycle.h"
#include "frame/text.h"
#include "scan.h"
#include "settings.h"
#include "state.h"

namespace hx::disk {
namespace {

// Paths go to the shell in groups, so a failure sends only that group to the one-by-one retry. 600
// paths make groups of 256, 256 and 88.
constexpr size_t kChunk = 256;
// 32 MiB. Larger files are moved without a digest, so a later restore reports their hash check as
// "unknown".
constexpr int64_t kHashLimit = 33554432;
// FOF_ALLOWUNDO is what sends FO_DELETE to the recycle bin; without it the files would be deleted
// for good. The other flags suppress progress, questions and error boxes, so the caller has to
// read the outcome from the return value and the disk.
constexpr FILEOP_FLAGS kFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_ALLOWUNDO | FOF_NOCONFIRMMKDIR | FOF_NOERRORUI;

// Empty arrays are written as null rather than []. batchFromJSON therefore has to accept a null
// "records".
json::Value nullIfEmpty(json::Value arr) { return arr.empty() ? json::Value() : arr; }

std::string statErrText(unsigned long e) { return SysErrText(e); }

// True only for the two not-found errors. A path that cannot be examined for another reason, such
// as denied access, does not count as gone.
bool gone(const std::string& p) {
  unsigned long e = 0;
  return !statPath(p, nullptr, nullptr, &e) && (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND);
}

// The list of paths as one double-zero-ended UTF-16 block.
bool fromBlock(const std::vector<std::string>& paths, std::wstring* out) {
  out->clear();
  for (const std::string& p : paths) {
    // An embedded zero would cut the path short inside the block and make the shell act on a
    // different path, so the whole list is refused.
    if (p.find('\0') != std::string::npos) return false;
    out->append(Widen(p));
    out->push_back(L'\0');
  }
  // The extra zero ends the list: paths a and b become a, 0, b, 0, 0. Without it the shell would
  // read past the last path.
  out->push_back(L'\0');
  return true;
}

// The abort flag is passed back beside the return code because the shell can return 0 for an
// operation that was cut short; callers must check both.
int shellDelete(const std::wstring& from, bool* aborted) {
  SHFILEOPSTRUCTW op{};
  op.hwnd = nullptr;
  op.wFunc = FO_DELETE;
  op.pFrom = from.c_str();
  op.pTo = nullptr;
  op.fFlags = kFlags;
  int rc = SHFileOperationW(&op);
  *aborted = op.fAnyOperationsAborted != 0;
  return rc;
}

// Fills the per-kind counts and returns the text built from them. Two occupied files and one
// missing give "2 项因被占用跳过、1 项因路径不可达跳过".
std::string countedSkips(const std::vector<DryRunItem>& items, std::map<std::string, int64_t>* by) {
  int64_t total = 0;
  for (const auto& it : items)
    for (const auto& s : it.Skipped) {
      ++total;
      ++(*by)[s.Kind];
    }
  if (!total) return "没有条目被剔除";
  std::string out;
  // The array fixes the order of the phrases; the map alone would sort them by kind name.
  const char* order[][2] = {{"occupied", " 项因被占用跳过"},
                            {"permission", " 项因权限不足跳过"},
                            {"referenced", " 项因被引用/权限不足跳过"},
                            {"missing", " 项因路径不可达跳过"},
                            {"hardzone", " 项因命中硬禁区跳过"}};
  for (auto& o : order) {
    int64_t n = (*by)[o[0]];
    if (n <= 0) continue;
    if (!out.empty()) out += "、";
    out += std::to_string(n) + o[1];
  }
  return out;
}

// The time is taken at the call, so each record carries its own moment and not the start of the
// batch.
CleanRecord record(const std::string& path, int64_t size, const std::string& hash, const std::string& result,
                   const std::string& reason) {
  return CleanRecord{timeText(nowStamp()), path, size, hash, result, reason};
}

}  // namespace

json::Value dryRunItemJSON(const DryRunItem& d) {
  json::Value v = json::Value::object();
  v["id"] = d.ID;
  v["name"] = d.Name;
  v["tier"] = d.Tier;
  v["bytes"] = d.Bytes;
  v["files"] = d.Files;
  json::Value sk = json::Value::array();
  for (const auto& s : d.Skipped) {
    json::Value o = json::Value::object();
    o["path"] = s.Path;
    o["reason"] = s.Reason;
    o["kind"] = s.Kind;
    sk.push_back(o);
  }
  v["skipped"] = nullIfEmpty(sk);
  v["summary"] = d.Summary;
  return v;
}

json::Value summaryJSON(const DryRunSummary& s) {
  json::Value v = json::Value::object();
  v["candidates"] = s.Candidates;
  v["deletable"] = s.Deletable;
  v["skipped"] = s.Skipped;
  v["occupied"] = s.Occupied;
  v["permission"] = s.Permission;
  v["missing"] = s.Missing;
  v["referenced"] = s.Referenced;
  v["text"] = s.Text;
  return v;
}

json::Value cleanResultJSON(const CleanResult& r) {
  json::Value v = json::Value::object();
  v["id"] = r.ID;
  v["name"] = r.Name;
  v["tier"] = r.Tier;
  v["ok"] = r.OK;
  v["freed_bytes"] = r.FreedBytes;
  v["moved"] = r.Moved;
  v["skipped"] = r.Skipped;
  if (!r.Error.empty()) v["error"] = r.Error;
  v["method"] = r.Method;
  return v;
}

json::Value batchJSON(const CleanBatch& b) {
  json::Value v = json::Value::object();
  v["id"] = b.ID;
  v["started_at"] = b.StartedAt;
  v["finished_at"] = b.FinishedAt;
  json::Value req = json::Value::array();
  for (const auto& r : b.Requested) req.push_back(r);
  v["requested_ids"] = nullIfEmpty(req);
  v["dry_run"] = summaryJSON(b.Dropped);
  json::Value recs = json::Value::array();
  for (const auto& r : b.Records) {
    json::Value o = json::Value::object();
    o["time"] = r.Time;
    o["path"] = r.Path;
    o["size"] = r.Size;
    // Left out when no digest was taken, as for empty files and those over the hash limit.
    if (!r.SHA256.empty()) o["sha256"] = r.SHA256;
    o["result"] = r.Result;
    if (!r.Reason.empty()) o["reason"] = r.Reason;
    recs.push_back(o);
  }
  v["records"] = nullIfEmpty(recs);
  return v;
}

// Parses into a local batch and assigns it at the end, so *out is unchanged when false is
// returned. A missing "dry_run" leaves zero counts, but one malformed record rejects the whole
// batch.
bool batchFromJSON(const json::Value& v, CleanBatch* out) {
  if (!v.is_object()) return false;
  CleanBatch b;
  bool ok = json::Get(v, "id", b.ID) && json::Get(v, "started_at", b.StartedAt) &&
            json::Get(v, "finished_at", b.FinishedAt) && json::Get(v, "requested_ids", b.Requested);
  if (!ok) return false;
  if (const json::Value* d = json::Member(v, "dry_run"); d && d->is_object()) {
    ok = json::Get(*d, "candidates", b.Dropped.Candidates) && json::Get(*d, "deletable", b.Dropped.Deletable) &&
         json::Get(*d, "skipped", b.Dropped.Skipped) && json::Get(*d, "occupied", b.Dropped.Occupied) &&
         json::Get(*d, "permission", b.Dropped.Permission) && json::Get(*d, "missing", b.Dropped.Missing) &&
         json::Get(*d, "referenced", b.Dropped.Referenced) && json::Get(*d, "text", b.Dropped.Text);
    if (!ok) return false;
  }
  if (const json::Value* rs = json::Member(v, "records"); rs && !rs->is_null()) {
    if (!rs->is_array()) return false;
    for (const json::Value& r : *rs) {
      CleanRecord c;
      if (!r.is_object() || !json::Get(r, "time", c.Time) || !json::Get(r, "path", c.Path) ||
          !json::Get(r, "size", c.Size) || !json::Get(r, "sha256", c.SHA256) || !json::Get(r, "result", c.Result) ||
          !json::Get(r, "reason", c.Reason))
        return false;
      b.Records.push_back(c);
    }
  }
  *out = b;
  return true;
}

json::Value restoreResultJSON(const RestoreResult& r) {
  json::Value v = json::Value::object();
  v["path"] = r.Path;
  v["size"] = r.Size;
  v["ok"] = r.OK;
  if (!r.Error.empty()) v["error"] = r.Error;
  v["hash_check"] = r.HashCheck;
  return v;
}

// Runs the checks in order and stops at the first that fails, filling kind and reason. True means
// the file may go, with both outputs cleared. The kind strings must match those counted in
// countedSkips and summarizeDryRun.
bool classifySkip(const std::string& path, std::string* kind, std::string* reason) {
  auto missing = [&] {
    *kind = "missing", *reason = "路径不可达（文件已不存在）";
    return false;
  };
  if (!statPath(path)) return missing();
  // Checked ahead of the probes, so a forbidden path is reported as such whatever its lock state
  // or permissions.
  if (!hardZoneReason(path).empty()) {
    *kind = "hardzone", *reason = "命中硬禁区，禁止删除";
    return false;
  }
  std::string ex = probeExclusive(path);
  // The file can vanish between the first check and a probe, so each probe's "missing" leads to
  // the same result as the first check.
  if (ex == "missing") return missing();
  if (ex == "occupied") {
    *kind = "occupied", *reason = "被进程占用（独占句柄打开失败）";
    return false;
  }
  if (ex == "denied") {
    *kind = "permission", *reason = "权限不足（无法打开文件）";
    return false;
  }
  // Being able to open a file does not imply the right to delete it, so that is asked separately.
  std::string del = probeDelete(path);
  if (del == "missing") return missing();
  if (del == "permission") {
    *kind = "permission", *reason = "权限不足（删除权限被 ACL 拒绝）";
    return false;
  }
  if (del == "referenced") {
    *kind = "referenced", *reason = "被服务/系统引用（无法以删除权限打开）";
    return false;
  }
  kind->clear(), reason->clear();
  return true;
}

// Sorts a candidate's files into deletable and skipped without touching them. Old recycle-bin
// entries need only both of their files present and use the recorded size; other files go through
// classifySkip. Bytes and Files cover the deletable ones alone.
DryRunItem dryRunCandidate(const Candidate& c) {
  DryRunItem d;
  d.ID = c.ID, d.Name = c.Name, d.Tier = c.Tier;
  if (c.Kind == "recycle-old") {
    for (const recycleItem& e : c.recycleOld) {
      if (!statPath(e.IPath)) {
        d.Skipped.push_back({e.IPath, "回收站元数据不可达", "missing"});
      } else if (!statPath(e.RPath)) {
        d.Skipped.push_back({e.RPath, "回收站数据不可达", "missing"});
      } else {
        d.Deletable.push_back(e.RPath);
        d.Bytes += e.Size;
        ++d.Files;
      }
    }
  } else {
    for (const std::string& p : c.fileList) {
      std::string kind, reason;
      if (!classifySkip(p, &kind, &reason)) {
        d.Skipped.push_back({p, reason, kind});
        continue;
      }
      int64_t size = 0;
      unsigned long e = 0;
      // The size is read now and not taken from the collection, which may be older. A failure here
      // also moves the file to the skipped list, so each deletable path has a known size.
      if (!statPath(p, nullptr, &size, &e)) {
        d.Skipped.push_back({p, "读取大小失败：" + statErrText(e), "missing"});
        continue;
      }
      d.Deletable.push_back(p);
      d.Bytes += size;
      ++d.Files;
    }
    // These were already found locked, so they are listed as occupied without another probe.
    for (const metaFile& m : c.lockedFiles)
      d.Skipped.push_back({m.Path, "被进程占用（独占打开失败），已单列为 C 档只报告", "occupied"});
  }
  d.Summary = skipSummary({d});
  return d;
}

std::string skipSummary(const std::vector<DryRunItem>& items) {
  std::map<std::string, int64_t> by;
  return countedSkips(items, &by);
}

// Adds up the dry runs of a batch. Deletable counts files, not candidates. Hard-zone skips are
// part of Skipped and Text but have no counter, so the four counters can add up to less than
// Skipped.
DryRunSummary summarizeDryRun(const std::vector<DryRunItem>& items) {
  DryRunSummary s;
  std::map<std::string, int64_t> by;
  s.Text = countedSkips(items, &by);
  s.Candidates = int64_t(items.size());
  for (const auto& it : items) {
    s.Deletable += it.Files;
    s.Skipped += int64_t(it.Skipped.size());
  }
  s.Occupied = by["occupied"], s.Permission = by["permission"], s.Missing = by["missing"];
  s.Referenced = by["referenced"];
  return s;
}

Error recycleSupported(const std::string& path) {
  if (path.rfind("\\\\", 0) == 0) return Format("网络路径不支持系统回收站，已保留：%s", path);
  if (path.size() < 2 || path[1] != ':' || path.find('\0') != std::string::npos)
    return Format("无法识别文件所在磁盘，已保留：%s", path);
  // The drive type is asked of the root with its backslash: D:\a\b.tmp becomes D:\. A mapped
  // network letter reports a remote drive and is refused below.
  UINT t = GetDriveTypeW(Widen(path.substr(0, 2) + "\\").c_str());
  if (t != DRIVE_REMOVABLE && t != DRIVE_FIXED)
    return Format("所在磁盘（类型 %d）不支持系统回收站，已保留：%s", int(t), path);
  return {};
}

// Moves one path and returns an empty error on success. A file that is already absent counts as
// success, because nothing is left to do.
Error moveToRecycleBin(const std::string& path) {
  unsigned long e = 0;
  if (!statPath(path, nullptr, nullptr, &e)) {
    if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) return {};
    return recycleError(Format("无法访问（%v），已保留：%s", statErrText(e), path)).Error();
  }
  if (std::string err = recycleSupported(path); !err.empty()) return err;
  std::wstring from;
  if (!fromBlock({path}, &from)) return Format("路径无法转换为 UTF-16，已保留：%s", path);
  bool aborted = false;
  int rc = shellDelete(from, &aborted);
  if (aborted) return Format("移入回收站被取消，已保留：%s", path);
  // SHFileOperationW has its own error codes that do not all match system errors, so the number is
  // shown in hex instead of being turned into text.
  if (rc != 0) return Format("移入回收站失败（错误码 0x%X），已保留：%s", int64_t(uint32_t(rc)), path);
  // A zero code is not taken as proof; the path itself must have disappeared.
  if (!gone(path)) return Format("文件仍在原位置（回收站可能不可用），已保留：%s", path);
  return {};
}

// Zero means the shell reported success. One unsupported or unconvertible path refuses the whole
// group before the shell is called, so nothing has moved and the caller can try the paths singly.
uint32_t recycleBatch(const std::vector<std::string>& paths, bool* aborted) {
  *aborted = false;
  for (const std::string& p : paths)
    if (!recycleSupported(p).empty()) return 1;
  std::wstring from;
  if (!fromBlock(paths, &from)) return 1;
  return uint32_t(shellDelete(from, aborted));
}

namespace {

// Old recycle-bin entries are purged for good: their data file, then their
// record.
void purgeOldRecycle(const Candidate& c, CleanBatch& batch, CleanResult& r) {
  r.Method = "purge-recycle-old";
  for (const recycleItem& e : c.recycleOld) {
    if (!statPath(e.RPath)) {
      ++r.Skipped;
      batch.Records.push_back(record(e.Original, e.Size, "", "skipped", "回收站数据已不存在"));
      continue;
    }
    // The data file goes first. If that fails, the metadata stays, and the entry remains whole in
    // the bin.
    if (!DeleteFileW(Widen(longPath(e.RPath)).c_str())) {
      ++r.Skipped;
      batch.Records.push_back(record(e.Original, e.Size, "", "failed", SysErrText(GetLastError())));
      continue;
    }
    DeleteFileW(Widen(longPath(e.IPath)).c_str());
    ++r.Moved;
    r.FreedBytes += e.Size;
    batch.Records.push_back(record(e.Original, e.Size, "", "purged", "回收站条目超过 30 天，永久清除（不可还原）"));
  }
  // One purged entry is enough for success: 1 of 5 gives OK with the other four in Skipped.
  r.OK = r.Moved > 0;
  if (!r.OK) r.Error = "超过 30 天的回收站条目全部清除失败（可能权限不足）";
}

// Each file's size and, up to the hash limit, its digest, taken before it
// moves so that a restore can tell it is the same file.
std::vector<std::pair<int64_t, std::string>> beforeMove(const std::vector<std::string>& chunk) {
  // Gets one entry per path in the same order, even for unreadable files, because recycleChunk
  // pairs the two lists by index.
  std::vector<std::pair<int64_t, std::string>> pre;
  for (const std::string& p : chunk) {
    int64_t size = 0;
    std::string hash;
    if (statPath(p, nullptr, &size)) {
      if (size > 0 && size <= kHashLimit) hash = hashFile(p);
    } else {
      size = 0;
    }
    pre.push_back({size, hash});
  }
  return pre;
}

// One chunk sent to the recycle bin in one call; when that call fails or is
// cut short, each file still in place is tried on its own. Every file gets
// its record; the first failures are kept for the message.
void recycleChunk(const std::vector<std::string>& chunk, size_t from, CleanBatch& batch, CleanResult& r,
                  std::vector<std::string>& failures) {
  // Must come before the move; afterwards the file can no longer be read at this path.
  std::vector<std::pair<int64_t, std::string>> pre = beforeMove(chunk);
  bool aborted = false;
  uint32_t code = recycleBatch(chunk, &aborted);
  bool retry = code != 0 || aborted;
  if (retry)
    logf("回收批次 %d-%d 返回 0x%X（aborted=%v），转逐项重试", int64_t(from), int64_t(from + chunk.size()),
         int64_t(code), aborted);
  for (size_t k = 0; k < chunk.size(); ++k) {
    const std::string& p = chunk[k];
    auto [size, hash] = pre[k];
    if (retry) {
      if (gone(p)) {
        batch.Records.push_back(record(p, size, hash, "skipped", "删除时已不存在"));
        continue;
      }
      if (std::string err = moveToRecycleBin(p); !err.empty()) {
        // The list is shared by all chunks of a candidate, so the final message quotes at most
        // three errors. The full set is in the records.
        if (failures.size() < 3) failures.push_back(err);
        batch.Records.push_back(record(p, size, hash, "failed", err));
        continue;
      }
    }
    // Reached after a successful batch call as well as after a retry, so bytes are counted as
    // freed only once the path no longer answers.
    if (!statPath(p)) {
      r.FreedBytes += size;
      ++r.Moved;
      batch.Records.push_back(record(p, size, hash, "recycled", ""));
    } else {
      batch.Records.push_back(record(p, size, hash, "failed", "文件仍在原位置（回收站可能不可用）"));
    }
  }
}

// A folder whose contents were cleaned keeps itself; the subfolders left
// empty go to the recycle bin as well.
void recycleEmptySubfolders(const std::string& dir) {
  bool ok = false;
  std::vector<std::string> empty;
  for (const std::string& n : listNames(dir, &ok)) {
    std::string p = JoinListed(dir, n);
    bool isDir = false, sub = false;
    // The sub flag tells an empty folder from one that could not be listed, which would also yield
    // no names. Only direct children are examined, so a folder that still holds an empty folder
    // stays.
    if (statPath(p, &isDir) && isDir && listNames(p, &sub).empty() && sub) empty.push_back(p);
  }
  if (empty.empty()) return;
  bool aborted = false;
  uint32_t code = recycleBatch(empty, &aborted);
  if (code != 0 || aborted) logf("空目录批量回收返回 0x%X（aborted=%v），保留部分空目录", int64_t(code), aborted);
}

}  // namespace

CleanResult cleanOneCandidate(const Candidate& c, const DryRunItem& dr, CleanBatch& batch) {
  CleanResult r;
  r.ID = c.ID, r.Name = c.Name, r.Tier = c.Tier, r.Method = "recycle";
  r.Skipped = int64_t(dr.Skipped.size());
  // These files are already in the bin, so they are deleted outright and skip the chunked move.
  if (c.Kind == "recycle-old") {
    purgeOldRecycle(c, batch, r);
    return r;
  }
  std::vector<std::string> failures;
  const auto& del = dr.Deletable;
  for (size_t i = 0; i < del.size(); i += kChunk) {
    size_t end = std::min(i + kChunk, del.size());
    recycleChunk(std::vector<std::string>(del.begin() + long(i), del.begin() + long(end)), i, batch, r, failures);
  }
  if (c.Kind == "contents" && r.Moved > 0) recycleEmptySubfolders(c.Path);
  // Files dropped by the dry run do not make the candidate fail. In that case Error carries an
  // explanatory note although OK is true, so callers should test OK and not whether Error is
  // empty.
  r.OK = failures.empty();
  if (!failures.empty()) {
    std::string joined;
    for (const auto& f : failures) joined += (joined.empty() ? "" : "；") + f;
    r.Error = Format("部分文件无法移入回收站，已移动 %d 项：%s", r.Moved, joined);
  } else if (r.Skipped > 0) {
    r.Error = Format("已移动 %d 项；dry-run 剔除 %d 项（%s）", r.Moved, r.Skipped, dr.Summary);
  }
  return r;
}

// Cleans the given ids one after another and returns a report with an entry for each, in request
// order. Refused ids get an entry with an error but change neither Succeeded nor Failed.
CleanReport cleanCandidates(const std::vector<std::string>& ids, bool includeSystem) {
  CandidateList list = collectCandidates(includeSystem);
  std::map<std::string, const Candidate*> byID;
  // The map points into the list, so the list must stay alive until the loop ends. With a repeated
  // id, emplace keeps the first row.
  for (const Candidate& c : *list) byID.emplace(c.ID, &c);
  SYSTEMTIME st;
  GetLocalTime(&st);
  Stamp now = nowStamp();
  CleanBatch batch;
  // Local time to the second, for example clr-20240305-140709.
  batch.ID = Format("clr-%04d%02d%02d-%02d%02d%02d", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond);
  batch.StartedAt = timeText(now);
  batch.Requested = ids;
  CleanReport rep;
  rep.Requested = int64_t(ids.size());
  rep.StartedAt = batch.StartedAt;
  rep.BatchID = batch.ID;
  rep.Journal = cleanLogPath();
  std::vector<DryRunItem> drs;
  for (const std::string& id : ids) {
    auto it = byID.find(id);
    if (it == byID.end()) {
      CleanResult r;
      r.ID = r.Name = id;
      r.Error = "未知候选 id（只能清理 /api/candidates 返回的条目）";
      rep.Items.push_back(r);
      continue;
    }
    const Candidate& c = *it->second;
    // The refusal rests on the collected row, not on what the caller claims, so asking for a
    // report-only id by hand gets an error and no deletion.
    if (c.Tier == "C" || !c.Selectable || c.Kind == "report") {
      CleanResult r;
      r.ID = c.ID, r.Name = c.Name, r.Tier = c.Tier;
      r.Error = "C 档为只报告项，不提供删除入口（用户数据/系统目录/被占用文件不会被删除）";
      rep.Items.push_back(r);
      continue;
    }
    // Run just before the cleaning of each candidate, to keep the gap between probing a file and
    // moving it short.
    DryRunItem dr = dryRunCandidate(c);
    drs.push_back(dr);
    CleanResult r = cleanOneCandidate(c, dr, batch);
    if (r.OK) {
      ++rep.Succeeded;
      rep.FreedBytes += r.FreedBytes;
    } else {
      ++rep.Failed;
    }
    logf("清理候选 %s（%s，%s）：ok=%v，移动 %d 项，释放 %s，err=%q", c.ID, c.Path, c.Tier, r.OK, r.Moved,
         humanSize(r.FreedBytes), r.Error);
    rep.Items.push_back(r);
  }
  rep.DryRun = summarizeDryRun(drs);
  // The finish time and the dry-run totals must be set before appendBatch, which copies and writes
  // the batch as it stands.
  rep.FinishedAt = batch.FinishedAt = timeText(nowStamp());
  batch.Dropped = rep.DryRun;
  appendBatch(batch);
  // The cached rows still list the files just removed, so the next request has to collect again.
  invalidateCandidates();
  logf("清理批次 %s：成功 %d，失败 %d，实际释放 %s；dry-run 剔除 %d（%s）", batch.ID, rep.Succeeded, rep.Failed,
       humanSize(rep.FreedBytes), rep.DryRun.Skipped, rep.DryRun.Text);
  return rep;
}

std::string cleanLogPath() { return JoinListed(dataDir(), "clean-log.jsonl"); }

// The in-memory copy is stored first, so latestBatch can return this batch even if the log cannot
// be opened. The file is written after the lock is released.
void appendBatch(const CleanBatch& b) {
  {
    DiskState::Batch& bs = diskState().batch;
    std::lock_guard<std::mutex> lk(bs.mu);
    bs.last = b;
  }
  std::string line = json::Write(batchJSON(b)) + "\n";
  // Binary append keeps earlier batches and writes the newline as a single byte, the separator
  // journalLines splits on.
  FILE* f = _wfopen(Widen(cleanLogPath()).c_str(), L"ab");
  if (!f) {
    logf("清理记录写入失败：%v", SysErrText(GetLastError()));
    return;
  }
  fwrite(line.data(), 1, line.size(), f);
  fclose(f);
}

namespace {
std::vector<std::string> journalLines() {
  std::string bytes;
  if (!ReadFileBytes(cleanLogPath(), &bytes)) return {};
  // Trimming removes the final newline, so the last element is the last batch and not an empty
  // string: "a\nb\n" gives a and b. An empty log gives no lines.
  std::string_view t = TrimSpace(bytes);
  std::vector<std::string> lines;
  if (t.empty()) return lines;
  size_t i = 0;
  while (i <= t.size()) {
    size_t j = t.find('\n', i);
    if (j == std::string_view::npos) j = t.size();
    lines.emplace_back(t.substr(i, j - i));
    i = j + 1;
  }
  return lines;
}
}  // namespace

// Returns the batch in memory or, failing that, parses the last log line and keeps the result for
// the next call. An empty log or an unreadable last line gives nullopt. The lock is not held while
// the file is read.
std::optional<CleanBatch> latestBatch() {
  DiskState::Batch& bs = diskState().batch;
  {
    std::lock_guard<std::mutex> lk(bs.mu);
    if (bs.last) return bs.last;
  }
  auto lines = journalLines();
  if (lines.empty()) return std::nullopt;
  auto v = json::Parse(TrimSpace(lines.back()));
  CleanBatch b;
  if (!v || !batchFromJSON(*v, &b)) return std::nullopt;
  std::lock_guard<std::mutex> lk(bs.mu);
  bs.last = b;
  return b;
}

std::vector<CleanBatch> readBatches(int limit) {
  auto lines = journalLines();
  // Keeps the newest lines: a limit of 2 on 5 lines drops the first 3. Zero or less keeps all. The
  // cut precedes parsing, so blank or unreadable lines use up part of the limit.
  if (limit > 0 && size_t(limit) < lines.size()) lines.erase(lines.begin(), lines.end() - limit);
  std::vector<CleanBatch> out;
  for (const std::string& l : lines) {
    std::string_view s = TrimSpace(l);
    if (s.empty()) continue;
    auto v = json::Parse(s);
    CleanBatch b;
    if (v && batchFromJSON(*v, &b)) out.push_back(b);
  }
  return out;
}

// Returns the path of the used metadata file on success, or an empty string with *err set. Scans
// the folders under each bin root for an entry whose original path matches.
std::string restoreFromRecycle(const std::string& path, std::string* err) {
  if (statPath(path)) {
    *err = Format("目标已存在，未覆盖：%s", path);
    return {};
  }
  std::optional<recycleItem> best;
  std::wstring want = Widen(path);
  for (const std::string& bin : recycleRoots()) {
    bool ok = false;
    for (const std::string& u : listNames(bin, &ok)) {
      std::string ud = JoinListed(bin, u);
      bool isDir = false, sub = false;
      if (!statPath(ud, &isDir) || !isDir) continue;
      for (const std::string& n : listNames(ud, &sub)) {
        if (n.rfind("$I", 0) != 0) continue;
        recycleItem r;
        if (!parseRecycleInfo(JoinListed(ud, n), &r)) continue;
        std::wstring orig = Widen(r.Original);
        // Ordinal comparison that ignores case, since Windows file names normally differ in more
        // than case and the recorded spelling may vary.
        if (CompareStringOrdinal(orig.c_str(), int(orig.size()), want.c_str(), int(want.size()), TRUE) != CSTR_EQUAL)
          continue;
        if (!statPath(r.RPath)) continue;
        // The same path may have been recycled several times; the most recently deleted copy wins.
        if (!best || r.Deleted > best->Deleted) best = r;
      }
    }
  }
  if (!best) {
    *err = Format("回收站里找不到该文件的还原记录（可能已被清空）：%s", path);
    return {};
  }
  std::error_code ec;
  // The original folder may have been removed since the clean, and the move does not create it.
  std::filesystem::create_directories(std::filesystem::path(Widen(path)).parent_path(), ec);
  if (ec) {
    *err = Format("无法创建原目录：%v", ec.message());
    return {};
  }
  // Without the replace flag, the move fails if a file has appeared at the target since the first
  // check, so that file is not overwritten.
  if (!MoveFileExW(Widen(longPath(best->RPath)).c_str(), Widen(longPath(path)).c_str(), 0)) {
    *err = Format("从回收站移回失败：%v", SysErrText(GetLastError()));
    return {};
  }
  // Removed only after the data is back. Doing it earlier would leave the data without its record
  // if the move failed.
  DeleteFileW(Widen(longPath(best->IPath)).c_str());
  err->clear();
  return best->IPath;
}

// Works through the batch's records and reports on each file that had been recycled. Purged,
// skipped and failed records are passed over. A null batch gives an empty report.
RestoreReport restoreBatch(const CleanBatch* b) {
  RestoreReport rep;
  if (!b) return rep;
  rep.BatchID = b->ID;
  for (const CleanRecord& r : b->Records) {
    if (r.Result != "recycled") continue;
    ++rep.Requested;
    RestoreResult it{r.Path, r.Size, false, "", "unknown"};
    if (statPath(r.Path)) {
      ++rep.Failed;
      it.Error = "目标已存在，未覆盖";
      rep.Items.push_back(it);
      continue;
    }
    std::string err;
    if (restoreFromRecycle(r.Path, &err).empty()) {
      ++rep.Failed;
      it.Error = err;
      logf("还原失败 %s：%v", r.Path, err);
      rep.Items.push_back(it);
      continue;
    }
    ++rep.Restored;
    it.OK = true;
    if (!r.SHA256.empty()) {
      // The digest is compared after the move, so a mismatch is reported but the file stays
      // restored and still counts in Restored.
      if (hashFile(r.Path) == r.SHA256) {
        it.HashCheck = "match";
        ++rep.HashMatch;
      } else {
        it.HashCheck = "mismatch";
        ++rep.HashDiff;
      }
    }
    rep.Items.push_back(it);
  }
  logf("还原批次 %s：还原 %d，失败 %d，哈希一致 %d，不一致 %d", rep.BatchID, rep.Restored, rep.Failed, rep.HashMatch,
       rep.HashDiff);
  invalidateCandidates();
  return rep;
}

std::string cleanLogCSV(const std::vector<CleanBatch>& batches) {
  auto q = [](const std::string& s) {
    // Quotes inside a field are doubled as CSV requires: a"b becomes "a""b". Commas and line
    // breaks in paths or reasons then stay within their field.
    std::string o = "\"";
    for (char c : s) o += c == '"' ? std::string("\"\"") : std::string(1, c);
    return o + "\"";
  };
  // The leading three bytes are the UTF-8 byte order mark, which helps spreadsheet programs read
  // the Chinese headings correctly.
  std::string out = "\xEF\xBB\xBF批次,时间,路径,大小(字节),结果,原因,哈希SHA256\n";
  for (const CleanBatch& b : batches)
    for (const CleanRecord& r : b.Records)
      out += q(b.ID) + "," + q(r.Time) + "," + q(r.Path) + "," + std::to_string(r.Size) + "," + q(r.Result) + "," +
             q(r.Reason) + "," + q(r.SHA256) + "\n";
  return out;
}

// The limit counts batches as in readBatches, not rows, so one batch can yield many rows. An empty
// error means the file was written.
Error exportCleanLogCSV(const std::string& target, int limit) {
  std::string err;
  if (!WriteFileAtomic(target, cleanLogCSV(readBatches(limit)), &err)) return err;
  return {};
}

}  // namespace hx::disk
