// hx-disk's control channel handlers and headless scan.
#include "api.h"

#include <windows.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "frame/ai.h"
#include "frame/errmsg.h"
#include "frame/file.h"
#include "frame/http/api.h"
#include "frame/text.h"
#include "clean.h"
#include "settings.h"
#include "state.h"

namespace hx::disk {
namespace {

// State shared by the window and the channel's handlers. The port is read and written atomically,
// and the last reports are guarded by a mutex each.
DiskState::Channel& channel() { return diskState().channel; }

// An empty list comes out as a default json::Value rather than an empty array; the other lists in
// these replies follow the same rule, so clients must accept both forms.
json::Value dryRunList(const std::vector<DryRunItem>& items) {
  json::Value a = json::Value::array();
  for (const auto& d : items) a.push_back(dryRunItemJSON(d));
  return a.empty() ? json::Value() : a;
}

// The full report as /api/status shows it under last_clean. cleanRoute takes single fields out of
// it, so renaming a key here also changes the reply of /api/clean.
json::Value cleanReportJSON(const CleanReport& r) {
  json::Value v = json::Value::object();
  v["requested"] = r.Requested;
  v["succeeded"] = r.Succeeded;
  v["failed"] = r.Failed;
  v["freed_bytes"] = r.FreedBytes;
  json::Value items = json::Value::array();
  for (const auto& i : r.Items) items.push_back(cleanResultJSON(i));
  v["items"] = items.empty() ? json::Value() : items;
  v["dry_run"] = summaryJSON(r.DryRun);
  v["batch_id"] = r.BatchID;
  v["journal"] = r.Journal;
  v["started_at"] = r.StartedAt;
  v["finished_at"] = r.FinishedAt;
  return v;
}

json::Value candidatesJSON(const std::vector<Candidate>& list) {
  json::Value a = json::Value::array();
  for (const auto& c : list) a.push_back(candidateJSON(c));
  return a.empty() ? json::Value() : a;
}

// Sums all rows whatever their tier, so report-only rows count too and the total is more than what
// can be cleaned.
int64_t totalSize(const std::vector<Candidate>& list) {
  int64_t n = 0;
  for (const auto& c : list) n += c.Size;
  return n;
}

void reply(http::Response& w, int status, const json::Value& v) {
  http::JSONReply o;
  o.status = status;
  http::writeJSON(w, v, o);
}

// The one shape of an error reply: the text under error, with ok false.
void fail(http::Response& w, int status, const std::string& msg) {
  reply(w, status, json::Map({{"error", msg}, {"ok", false}}));
}

// False means the 405 reply is already written, so the caller has to return without replying
// again.
bool wantGET(const http::Request& r, http::Response& w) {
  if (r.method == "GET") return true;
  fail(w, 405, "该接口仅支持 GET 请求");
  return false;
}

bool wantPOST(const http::Request& r, http::Response& w) {
  if (r.method == "POST") return true;
  fail(w, 405, "该接口仅支持 POST 请求");
  return false;
}

// The body decoded by the decoder; false with the 400 reply written.
bool readBody(const http::Request& r, http::Response& w, const http::Decoder& d) {
  // The text may come from the JSON reader or from the handler's decoder (a field of the wrong
  // type); both end in the same 400 reply.
  std::string err = http::readJSON(r, d);
  if (err.empty()) return true;
  fail(w, 400, "请求体不是合法 JSON：" + err);
  return false;
}

std::string wrongKind(std::string_view key) { return "字段 " + std::string(key) + " 类型不对"; }

int64_t unixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

void setServedPort(int port) { channel().port.store(port); }

// Stores a copy behind a new shared pointer instead of changing the old report, so a reader that
// already holds the previous one can go on using it without the lock.
void setLastClean(const CleanReport& r) {
  std::lock_guard<std::mutex> lk(channel().cleanMu);
  channel().lastClean = std::make_shared<const CleanReport>(r);
}
std::shared_ptr<const CleanReport> getLastClean() {
  std::lock_guard<std::mutex> lk(channel().cleanMu);
  return channel().lastClean;
}
void setLastRestore(const RestoreReport& r) {
  std::lock_guard<std::mutex> lk(channel().restoreMu);
  channel().lastRestore = std::make_shared<const RestoreReport>(r);
}
// Null until a restore has been stored in this run, so callers have to test the pointer.
std::shared_ptr<const RestoreReport> getLastRestore() {
  std::lock_guard<std::mutex> lk(channel().restoreMu);
  return channel().lastRestore;
}

// Goes through collectCandidates, so it shows the same rows and may reuse the same cached list as
// the channel.
json::Value candidateListing(bool includeSystem) {
  CandidateList list = collectCandidates(includeSystem);
  return json::Map({{"candidates", candidatesJSON(*list)},
                    {"include_system", includeSystem},
                    {"note", "仅列举，未删除任何文件；清理请走窗口或 POST /api/clean（需 confirm:true）"},
                    {"ok", true},
                    {"total_size", totalSize(*list)}});
}

// Reads digit by digit after an optional sign: " -12abc" gives -12. Writes out only on success, so
// a default the caller put there survives a failure. Because trailing text is ignored, callers
// that need a strict number check the digits first.
bool parseInt(std::string_view text, int64_t* out) {
  std::string_view s = TrimSpace(text);
  size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  size_t start = i;
  int64_t v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    // Tested before multiplying, so v * 10 + 9 still fits in 64 bits. A number too large gives
    // false rather than a wrapped value.
    if (v > (INT64_MAX - 9) / 10) return false;
    v = v * 10 + (s[i] - '0');
  }
  // No digit was read: the text was empty, a sign alone, or began with something else.
  if (i == start) return false;
  *out = neg ? -v : v;
  return true;
}

// Walks depth first, and all calls share one budget of nodes. With a budget of 3 and a maxDepth of
// 2, a root with children A (holding a1 and a2) and B yields root, A and a1; a2 and B are left
// out. An early large folder can therefore use up the budget of its later siblings.
json::Value briefTree(const DirNode& node, int depth, int maxDepth, int* budget) {
  auto kids = node.children();
  json::Value v = json::Value::object();
  v["name"] = node.Name;
  v["path"] = node.Path;
  v["size"] = node.Size.load();
  v["files"] = node.Files.load();
  --*budget;
  // The node itself is still returned when the depth or the budget ends here; it just carries no
  // children key. Sizes and file counts come from the node, so cutting the tree does not change
  // them.
  if (depth >= maxDepth || *budget <= 0) return v;
  json::Value arr = json::Value::array();
  for (const auto& k : kids) {
    if (*budget <= 0) break;
    arr.push_back(briefTree(*k, depth + 1, maxDepth, budget));
  }
  if (!arr.empty()) v["children"] = std::move(arr);
  return v;
}

// Describes a task in any state, including one still running. treeDepth limits only the tree in
// the reply and is separate from t.Opt.Depth, the depth the scan was asked for. Only the state
// failed makes ok false here, so an aborted task still reads ok true.
json::Value scanResult(const ScanTask& t, int treeDepth) {
  std::string state = taskState(t);
  json::Value v = json::Map({{"ok", state != "failed"},
                             {"id", t.ID},
                             {"state", state},
                             {"path", t.Opt.Path},
                             {"depth", t.Opt.Depth},
                             {"progress", progressJSON(t.SC->Progress())},
                             {"error", t.err()},
                             {"started_at", localStampOf(t.CreatedAt)}});
  // Without a root the reply has no root, top_files or volume key at all, so clients have to test
  // for them.
  if (auto root = t.SC->Root()) {
    int budget = 800;
    v["root"] = briefTree(*root, 0, treeDepth, &budget);
    json::Value top = json::Value::array();
    for (const FileHit& h : t.SC->TopFiles()) {
      json::Value f = json::Value::object();
      f["path"] = h.Path;
      f["size"] = h.Size;
      top.push_back(std::move(f));
    }
    v["top_files"] = std::move(top);
    v["volume"] = volumeJSON(volumeOf(t.Opt.Path));
    // Three keys were added after the Map was built; sorting again keeps the key order the same
    // with and without them.
    v = json::SortedKeys(std::move(v));
  }
  return v;
}

Error aiOutTo(const json::Value& v, const std::string& outFile) {
  json::WriteOptions o;
  o.indent = 2;
  std::string text;
  // A value that cannot be written as JSON is turned into an error text before anything reaches
  // the file or standard output.
  if (!json::TryWrite(v, &text, o)) return "结果序列化失败：json: unsupported value";
  text.push_back('\n');
  if (outFile.empty()) {
    aiWriteText(text);
    return {};
  }
  std::string err;
  if (!WriteFileAtomic(outFile, text, &err)) return "写入结果文件失败：" + err;
  logf("无头结果已写入：%s", outFile);
  return {};
}

// Scans on the calling thread with a task built by hand instead of through StartScanTask, so it
// can use scanResult like the channel does. Returns 2 for bad options, 1 when the scan or the
// writing fails, and 0 otherwise.
int runHeadless(const std::string& rawPath, int64_t depth, bool includeSystem, const std::string& outFile) {
  ScanOptions opt{std::string(TrimSpace(rawPath)), depth, includeSystem};
  if (std::string e = ValidateScanOptions(opt); !e.empty()) {
    // The error also goes out as JSON to the place the result was meant for, so a script reads one
    // format. If that fails too, the reason goes to standard error and the exit code stays 2.
    if (Error w = aiOutTo(json::Map({{"error", e}, {"ok", false}}), outFile)) PrintStderr(w.text() + "\n");
    return 2;
  }
  // The duration is taken from the steady clock, so setting the system clock during a scan does
  // not distort it; the task's own stamps use wall time.
  auto started = std::chrono::steady_clock::now();
  ScanTask t;
  t.ID = "headless";
  t.Opt = opt;
  t.SC = std::make_shared<Scanner>(opt);
  t.CreatedAt = unixNow();
  std::string err = t.SC->Run();
  t.FinishedAt = unixNow();
  t.Err = err;
  // Needs the task's error and end time filled in first. A depth of 2 gives the root, its children
  // and their children.
  json::Value v = scanResult(t, 2);
  int64_t ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  ScanProgress p = t.SC->Progress();
  v["elapsed_ms"] = ms;
  v["files"] = p.Files;
  v["bytes"] = p.Bytes;
  v["dirs"] = p.Dirs;
  v["denied"] = p.Denied;
  v["completed_at"] = localStamp();
  v = json::SortedKeys(std::move(v));
  if (!err.empty()) {
    // Overrides scanResult, which reports ok true for an aborted scan; on the command line an
    // error of either kind is a failure.
    v["ok"] = false;
    if (Error w = aiOutTo(v, outFile)) PrintStderr(w.text() + "\n");
    logf("无头扫描失败：%s（%v）", opt.Path, err);
    return 1;
  }
  // A finished scan whose result cannot be written also exits with 1, since the caller has no
  // result to read.
  if (std::string e = aiOutTo(v, outFile); !e.empty()) {
    PrintStderr(e + "\n");
    return 1;
  }
  logf("无头扫描完成：%s，%d 文件 / %s / %dms", opt.Path, p.Files, humanSize(p.Bytes), ms);
  return 0;
}

// The channel's handlers, one per route of the table in actions.cpp.

// /api/status
void statusRoute(int port, const http::Request& r, http::Response& w) {
  if (!wantGET(r, w)) return;
  auto t = lastScanTask();
  json::Value v = json::Map({{"ok", true},
                             {"app", kAppName},
                             {"version", kVersion},
                             {"api_port", port},
                             {"scanning", t && taskState(*t) == "running"},
                             {"last_scan", t ? scanResult(*t, 1) : json::Value()}});
  if (auto c = getLastClean()) {
    v["last_clean"] = cleanReportJSON(*c);
    v = json::SortedKeys(std::move(v));
  }
  reply(w, 200, v);
}

// /api/scan
void scanRoute(const http::Request& r, http::Response& w) {
  if (!wantPOST(r, w)) return;
  ScanOptions opt;
  // Each field that fails to decode names itself: the comma expression stores the message in err
  // and then returns false, which makes readBody answer 400.
  if (!readBody(r, w, [&](const json::Value& b, std::string* err) {
        if (!json::Get(b, "path", opt.Path)) return *err = wrongKind("path"), false;
        if (!json::Get(b, "depth", opt.Depth)) return *err = wrongKind("depth"), false;
        if (!json::Get(b, "include_system", opt.IncludeSystem)) return *err = wrongKind("include_system"), false;
        return true;
      }))
    return;
  opt.Path = std::string(TrimSpace(opt.Path));
  if (std::string e = ValidateScanOptions(opt); !e.empty()) return fail(w, 400, e);
  // Refuses a second scan with 409 and names the running task's id, so the client can follow that
  // one instead. A refusal by StartScanTask itself comes back as 400.
  if (auto last = lastScanTask(); last && taskState(*last) == "running")
    return fail(w, 409,
                "已有扫描任务正在运行（id=" + last->ID + "），请先等待完成或调用 /api/scan/" + last->ID + " 查询进度");
  std::string err;
  auto t = StartScanTask(opt, &err);
  if (!t) return fail(w, 400, err);
  // Runs only after the task has started, so a rejected path does not become the remembered one.
  rememberScanPath(t->Opt.Path);
  reply(w, 200, json::Map({{"id", t->ID}, {"ok", true}, {"path", t->Opt.Path}, {"state", "running"}}));
}

// /api/scan/
void scanTaskRoute(const http::Request& r, http::Response& w) {
  // Relies on the route being served under this prefix: "/api/scan/3f2a9c01" leaves "3f2a9c01". An
  // empty rest or a further slash is refused below.
  std::string id = r.path.substr(std::string("/api/scan/").size());
  if (id.empty() || id.find('/') != std::string::npos) return fail(w, 400, "缺少任务 id：GET /api/scan/{id}");
  auto t = findTask(id);
  if (!t) return fail(w, 404, "任务不存在或已过期：" + id);
  int64_t depth = 3;
  std::string q = r.QueryParam("depth");
  if (!q.empty()) {
    std::string_view s = TrimSpace(q);
    size_t i = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
    // Stricter than parseInt alone, which would read "3x" as 3. "+2" passes; "+", blanks, "-1" and
    // "9" give 400. The range also makes the later cast to int lossless.
    if (i == s.size() || !AllDigits(s.substr(i)) || !parseInt(s, &depth) || depth < 0 || depth > 8)
      return fail(w, 400, "depth 参数必须是 0~8 的整数");
  }
  reply(w, 200, scanResult(*t, int(depth)));
}

// /api/candidates
void candidatesRoute(const http::Request& r, http::Response& w) {
  if (!wantGET(r, w)) return;
  // The saved setting decides whether system folders are included; the request cannot change it.
  bool sys = getConfig().IncludeSystem;
  CandidateList list = collectCandidates(sys);
  int counts[3] = {0, 0, 0};
  // Anything other than A and B counts as C, the same fallback setTier uses.
  for (const auto& c : *list) counts[c.Tier == "A" ? 0 : c.Tier == "B" ? 1 : 2]++;
  auto tier = [&](const char* label, int n, bool checked, bool cleanable) {
    return json::Map({{"cleanable", cleanable}, {"count", n}, {"default_checked", checked}, {"label", label}});
  };
  json::Value zones = json::Value::array({"WinSxS", "System32/SysWOW64", "Program Files", "用户文档/图片/桌面",
                                          "注册表 hive", "页面文件/休眠文件", "系统还原点"});
  reply(w, 200,
        json::Map({{"ok", true},
                   {"include_system", sys},
                   {"total_size", totalSize(*list)},
                   {"tiers", json::Map({{"A", tier("A 放心清", counts[0], true, true)},
                                        {"B", tier("B 需确认", counts[1], false, true)},
                                        {"C", tier("C 只报告", counts[2], false, false)}})},
                   {"hard_zones", zones},
                   {"candidates", candidatesJSON(*list)},
                   {"note",
                    "每项含 evidence（大小/时间/占用/可重建/可还原）；C 档 selectable=false，不提供删除入口。清理必须 "
                    "confirm:true，可先 dry_run:true 预演。"}}));
}

// /api/clean
void cleanRoute(const http::Request& r, http::Response& w) {
  if (!wantPOST(r, w)) return;
  std::string id;
  std::vector<std::string> ids;
  bool confirm = false, dry = false;
  if (!readBody(r, w, [&](const json::Value& b, std::string* err) {
        if (!json::Get(b, "id", id)) return *err = wrongKind("id"), false;
        if (!json::Get(b, "ids", ids)) return *err = wrongKind("ids"), false;
        if (!json::Get(b, "confirm", confirm)) return *err = wrongKind("confirm"), false;
        if (!json::Get(b, "dry_run", dry)) return *err = wrongKind("dry_run"), false;
        return true;
      }))
    return;
  // The single id is a fallback: when both fields are sent, ids wins and id is ignored.
  if (ids.empty() && !TrimSpace(id).empty()) ids = {std::string(TrimSpace(id))};
  if (ids.empty()) return fail(w, 400, "缺少 ids 参数：请先用 GET /api/candidates 获取候选 id");
  bool sys = getConfig().IncludeSystem;
  // Stands before the confirm check, so a rehearsal needs no confirmation, and a request with both
  // dry_run and confirm true only rehearses.
  if (dry) {
    CandidateList list = collectCandidates(sys);
    std::vector<DryRunItem> items;
    // Answers in the order of the request with one item per id, so an id sent twice appears twice.
    // An unknown or report-only id becomes a skipped entry and does not fail the request.
    for (const std::string& want : ids) {
      // Points into the shared list, which stays alive through the local list variable until the
      // reply is written.
      const Candidate* c = nullptr;
      for (const auto& x : *list)
        if (x.ID == want) {
          c = &x;
          break;
        }
      DryRunItem d;
      if (!c) {
        d.ID = d.Name = want;
        d.Skipped = {{want, "未知候选 id", "missing"}};
      } else if (c->Tier == "C" || !c->Selectable) {
        d.ID = c->ID, d.Name = c->Name, d.Tier = c->Tier;
        d.Skipped = {{c->Path, "C 档只报告，禁止清理", "hardzone"}};
      } else {
        d = dryRunCandidate(*c);
      }
      items.push_back(d);
    }
    return reply(w, 200,
                 json::Map({{"dry_run", true},
                            {"items", dryRunList(items)},
                            {"note", "预演未删除任何文件"},
                            {"ok", true},
                            {"summary", summaryJSON(summarizeDryRun(items))}}));
  }
  if (!confirm) return fail(w, 400, "必须显式传 confirm:true 才能执行清理（缺少确认，已拒绝，未删除任何文件）");
  CleanReport rep = cleanCandidates(ids, sys);
  setLastClean(rep);
  // Reuses the report's JSON, so items and dry_run have the same form here as in last_clean of
  // /api/status.
  json::Value full = cleanReportJSON(rep);
  json::Value v = json::Map({{"batch_id", full["batch_id"]},
                             {"dry_run", full["dry_run"]},
                             {"failed", rep.Failed},
                             {"freed_bytes", rep.FreedBytes},
                             {"items", full["items"]},
                             {"journal", rep.Journal},
                             {"ok", rep.Failed == 0},
                             {"requested", rep.Requested},
                             {"succeeded", rep.Succeeded}});
  // Only a clean where nothing succeeded and something failed is a 500. With two rows cleaned and
  // one failed the status is 200 and ok is false, so clients have to read ok as well.
  reply(w, (rep.Succeeded == 0 && rep.Failed > 0) ? 500 : 200, v);
}

// /api/clean-log
void cleanLogRoute(const http::Request& r, http::Response& w) {
  if (!wantGET(r, w)) return;
  int64_t limit = 5;
  {
    std::string q = r.QueryParam("limit");
    std::string_view t = TrimSpace(q);
    size_t i = (!t.empty() && (t[0] == '+' || t[0] == '-')) ? 1 : 0;
    int64_t v = 0;
    // "20" and "+20" give 20; "abc", "0", "-3" and "2000000" leave the default of 5. The upper
    // bound also keeps the casts to int below lossless.
    if (i < t.size() && AllDigits(t.substr(i)) && parseInt(t, &v) && v > 0 && v <= 1000000) limit = v;
  }
  if (r.QueryParam("format") == "csv") {
    wchar_t dir[MAX_PATH + 1];
    DWORD n = GetTempPathW(MAX_PATH + 1, dir);
    // Zero is a failure, and a value above MAX_PATH is the size the buffer would have needed; in
    // both cases dir holds no usable path.
    if (!n || n > MAX_PATH) return fail(w, 500, "导出 CSV 失败：" + SysErrText(GetLastError()));
    std::string csvPath = Narrow(std::wstring_view(dir, n)) + "hxdisk-cleanlog-" + newTaskID() + ".csv";
    // CREATE_NEW fails if the name exists, so a file already there is not overwritten. The handle
    // allows no sharing and is closed at once, or the export could not open the file.
    HANDLE made = CreateFileW(Widen(csvPath).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    if (made == INVALID_HANDLE_VALUE) return fail(w, 500, "导出 CSV 失败：" + SysErrText(GetLastError()));
    CloseHandle(made);
    std::string err = exportCleanLogCSV(csvPath, int(limit));
    std::string body;
    // The fallback text matters: an empty err means success below, so a failed read without a text
    // would otherwise send an empty CSV.
    if (err.empty() && !ReadFileBytes(csvPath, &body, &err)) err = err.empty() ? "read failed" : err;
    // Deleted before err is looked at, so the temporary file goes away after a failure as well.
    DeleteFileW(Widen(csvPath).c_str());
    if (!err.empty()) return fail(w, 500, "导出 CSV 失败：" + err);
    w.Header("Content-Type", "text/csv; charset=utf-8");
    w.Header("Content-Disposition", "attachment; filename=\"hxdisk-clean-log.csv\"");
    w.Body(std::move(body));
    return;
  }
  auto batches = readBatches(int(limit));
  json::Value arr = json::Value::array();
  for (const auto& b : batches) arr.push_back(batchJSON(b));
  reply(w, 200,
        json::Map({{"batches", arr.empty() ? json::Value() : arr},
                   {"count", int64_t(batches.size())},
                   {"note", "JSONL 落盘；format=csv 可直接导出。POST /api/restore 可一键还原最近一批。"},
                   {"ok", true},
                   {"path", cleanLogPath()}}));
}

// /api/restore
void restoreRoute(const http::Request& r, http::Response& w) {
  if (!wantPOST(r, w)) return;
  std::string batchID;
  bool confirm = false;
  if (!readBody(r, w, [&](const json::Value& b, std::string* err) {
        if (!json::Get(b, "batch_id", batchID)) return *err = wrongKind("batch_id"), false;
        if (!json::Get(b, "confirm", confirm)) return *err = wrongKind("confirm"), false;
        return true;
      }))
    return;
  if (!confirm) return fail(w, 400, "必须显式传 confirm:true 才能还原（未做任何改动）");
  std::optional<CleanBatch> batch;
  if (!TrimSpace(batchID).empty()) {
    // Searches the batches that readBatches(50) returns; an id not among them gets the 404 below.
    // The batch is copied, so it outlives the list.
    for (const auto& b : readBatches(50))
      if (b.ID == batchID) batch = b;
  } else {
    batch = latestBatch();
  }
  if (!batch) return fail(w, 404, "找不到清理批次：" + batchID + "（可能还没有清理记录）");
  RestoreReport rep = restoreBatch(&*batch);
  setLastRestore(rep);
  json::Value items = json::Value::array();
  for (const auto& i : rep.Items) items.push_back(restoreResultJSON(i));
  // Replies 200 even when some items could not be restored; ok and failed carry the outcome.
  reply(w, 200,
        json::Map({{"batch_id", rep.BatchID},
                   {"failed", rep.Failed},
                   {"hash_diff", rep.HashDiff},
                   {"hash_match", rep.HashMatch},
                   {"items", items.empty() ? json::Value() : items},
                   {"note", "从系统回收站移回原路径；大文件未记录 SHA-256，标 unknown"},
                   {"ok", rep.Failed == 0},
                   {"requested", rep.Requested},
                   {"restored", rep.Restored}}));
}

// /api/config
void configRoute(const http::Request& r, http::Response& w) {
  // The port actually served can differ from the saved one, so GET shows this value in place of
  // the configured port.
  int running = channel().port.load();
  if (r.method == "GET") {
    Config c = getConfig();
    c.APIPort = running;
    return reply(w, 200, json::Map({{"config", configJSON(c)}, {"config_file", configPath()}, {"ok", true}}));
  }
  if (r.method != "POST") return fail(w, 405, "该接口仅支持 GET / POST");
  // Starts from a fresh Config and not from the saved settings, since a POST is meant to send the
  // whole structure back.
  Config c;
  c.APIPort = 0;
  if (!readBody(r, w, [&](const json::Value& b, std::string* err) {
        if (!json::Get(b, "api_port", c.APIPort)) return *err = wrongKind("api_port"), false;
        if (!json::Get(b, "default_path", c.DefaultPath)) return *err = wrongKind("default_path"), false;
        if (!json::Get(b, "default_depth", c.DefaultDepth)) return *err = wrongKind("default_depth"), false;
        if (!json::Get(b, "include_system", c.IncludeSystem)) return *err = wrongKind("include_system"), false;
        return true;
      }))
    return;
  // Zero marks a port that was not sent; it and negative values are replaced by the running port
  // before saving.
  if (c.APIPort <= 0) c.APIPort = running;
  if (std::string e = setConfig(c); !e.empty()) return fail(w, 500, "保存配置失败：" + e);
  logf("配置已更新：path=%q depth=%d include_system=%v", c.DefaultPath, c.DefaultDepth, c.IncludeSystem);
  // Reads the settings back instead of echoing the request, so the client sees what is now in
  // force.
  reply(w, 200, json::Map({{"config", configJSON(getConfig())}, {"ok", true}}));
}

}  // namespace hx::disk
