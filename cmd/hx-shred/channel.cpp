// The control channel's handlers and the machine commands of hx-shred.
// Nothing is destroyed without an explicit confirmation: a request without
// "confirm": true, or a command without --yes, only answers a preview.
#include "channel.h"

#include "frame/ai.h"
#include "frame/flags.h"
#include "frame/http/api.h"
#include "frame/text.h"

namespace hx::shred {
namespace {

// Answers preview, shred and log requests twice over, as HTTP replies and as command output with
// exit codes. Both shred doors fill a ShredRequest and hand it to runShred, which plans with
// expandItems and reaches execItems after every path is accepted and the caller has confirmed. The
// stage it returns picks the reply, and finished runs go through resultDoc. The previews call
// expandItems directly and never reach execItems. Passes must be checked before runShred, which
// does not check them itself.
const char kBadJSON[] = "参数错误：需要 JSON，如 {\"paths\":[\"D:\\\\a.txt\"]}";
const char kNoTargets[] = "没有可粉碎的目标";
const char kRefusedAll[] = "以下路径无法粉碎，已全部中止（安全起见不执行任何粉碎）";

std::string joinMsgs(const std::vector<std::string>& msgs) {
  std::string out;
  for (size_t i = 0; i < msgs.size(); ++i) out += (i ? "；" : "") + msgs[i];
  return out;
}

json::Value itemsJSON(const std::vector<shredItem>& items) {
  json::Value a = json::Value::array();
  for (const shredItem& it : items) a.push_back(itemJSON(it));
  return a;
}

// An empty list becomes JSON null, not [], so a reader of "errors" must accept both null and an
// array.
json::Value stringsOrNull(const std::vector<std::string>& v) {
  if (v.empty()) return nullptr;
  json::Value a = json::Value::array();
  for (const auto& s : v) a.push_back(s);
  return a;
}

struct Totals {
  int files = 0;
  int64_t size = 0;
};
// Folders are listed as items but not counted: a folder holding two files of 10 and 20 bytes gives
// three items, files 2 and size 30. A removable link counts as a file of size 0.
Totals totals(const std::vector<shredItem>& items) {
  Totals t;
  for (const shredItem& it : items)
    if (!it.IsDir) {
      ++t.files;
      t.size += it.Size;
    }
  return t;
}

// The preview reply of the channel, in its declared field order.
json::Value previewResp(bool ok, bool confirmRequired, json::Value files, const std::vector<shredItem>& items,
                        const std::vector<std::string>& errors, const std::string& note) {
  Totals t = totals(items);
  json::Value v = json::Value::object();
  v["ok"] = ok;
  if (confirmRequired) v["confirm_required"] = true;
  // Passed apart from items because an empty plan is reported differently: apiPreview sends null,
  // apiShred an empty array. The totals still come from items.
  v["files"] = std::move(files);
  v["total_files"] = t.files;
  v["total_size"] = t.size;
  if (!errors.empty()) v["errors"] = stringsOrNull(errors);
  if (!note.empty()) v["note"] = note;
  return v;
}

// False when the reply (400 or 405) has been written.
bool readShredReq(const http::Request& r, http::Response& w, ShredRequest* req) {
  http::ReadReqOptions o;
  o.allowPut = false;
  // Caps the request body at 1 MiB (1048576 bytes).
  o.limit = size_t(1) << 20;
  o.methodMsg = "仅支持 POST";
  o.badBodyMsg = kBadJSON;
  bool ok = http::readReq(
      w, r,
      [&](const json::Value& v, std::string*) {
        return json::Get(v, "paths", req->paths) && json::Get(v, "passes", req->passes) &&
               json::Get(v, "confirm", req->confirm);
      },
      o);
  if (!ok) return false;
  if (req->paths.empty()) {
    http::WriteText(w, 400, "路径列表为空：请在 paths 中提供至少一个文件或目录路径");
    return false;
  }
  // An explicit 0 means the default here, so it must be replaced before the range check, which
  // would refuse it. The command refuses --passes 0 instead.
  if (req->passes == 0) req->passes = kDefaultPasses;
  if (req->passes < kMinPasses || req->passes > kMaxPasses) {
    http::WriteText(w, 400, Format("覆写遍数无效: %d（仅支持 1~7，默认 3）", req->passes));
    return false;
  }
  return true;
}

void writeReply(http::Response& w, const json::Value& v) { http::writeJSON(w, v); }

}  // namespace

ShredRun runShred(const ShredRequest& req) {
  ShredRun run;
  run.plan = expandItems(req.paths);
  // Tested before the errors, so a request whose paths were all refused ends as NoTargets, with
  // the reasons in plan.errors. Refused therefore means that at least one target was accepted
  // beside a refusal.
  if (run.plan.items.empty()) return run;
  // One refused path stops the whole request, at every door: a caller never
  // learns afterwards that only part of what it asked for was destroyed, and
  // is never asked to confirm what would be refused.
  if (!run.plan.errors.empty()) {
    run.stage = ShredRun::Stage::Refused;
    return run;
  }
  if (!req.confirm) {
    run.stage = ShredRun::Stage::Unconfirmed;
    return run;
  }
  // The narrowing to int loses nothing because both callers here have held passes to 1~7. If
  // another job is running, execItems returns a single failed result, so Done can also describe a
  // run that touched no file.
  run.results = execItems(run.plan.items, int(req.passes));
  run.stage = ShredRun::Stage::Done;
  return run;
}

void apiPreview(const http::Request& r, http::Response& w) {
  ShredRequest req;
  if (!readShredReq(r, w, &req)) return;
  Expansion x = expandItems(req.paths);
  if (x.items.empty()) {
    writeReply(w, previewResp(false, false, nullptr, x.items, x.errors, "没有可粉碎的目标：" + joinMsgs(x.errors)));
    return;
  }
  // Refused paths do not fail this preview: with one good and one refused path it answers ok true,
  // the good items and the errors. The same paths sent to apiShred come back as Refused.
  writeReply(w, previewResp(true, false, itemsJSON(x.items), x.items, x.errors,
                            Format("预览完成（覆写遍数 %d），未执行粉碎；执行请 POST /api/shred 并加 confirm:true",
                                   req.passes)));
}

void apiShred(const http::Request& r, http::Response& w) {
  ShredRequest req;
  if (!readShredReq(r, w, &req)) return;
  const ShredRun run = runShred(req);
  const Expansion& x = run.plan;
  switch (run.stage) {
    case ShredRun::Stage::NoTargets:
      return writeReply(w, previewResp(false, false, json::Value::array(), x.items, x.errors,
                                       "没有可粉碎的目标：" + joinMsgs(x.errors)));
    case ShredRun::Stage::Refused:
      return writeReply(w, previewResp(false, false, itemsJSON(x.items), x.items, x.errors, kRefusedAll));
    case ShredRun::Stage::Unconfirmed:
      return writeReply(w, previewResp(false, true, itemsJSON(x.items), x.items, x.errors,
                                       "粉碎需要确认：请加上 \"confirm\":true 重新提交才会执行"));
    case ShredRun::Stage::Done: break;
  }
  // Done implies that no path was refused, so "errors" is present here but null.
  writeReply(w, resultDoc(run.results, int(req.passes), &x.errors));
}

void apiLog(const http::Request& r, http::Response& w) {
  int lines = 100;
  std::string q = r.QueryParam("lines");
  // Five digits at most keep std::stoi within int. A value that is not accepted falls back to 100
  // without an error: 10000 is used, 20000 gives 100. aiLog fails on such a value instead.
  if (AllDigits(q) && q.size() <= 5) {
    int v = std::stoi(q);
    if (v >= 1 && v <= 10000) lines = v;
  }
  writeReply(w, logDoc(lines));
}

// ---- machine commands ----

namespace {

// Flags have to be registered on fs before parseCmd runs; their values are then read through the
// pointers that registration returned.
struct Cmd {
  FlagSet fs;
  explicit Cmd(const std::string& name) : fs("hx-shred ai " + name) {}
};

// The parser's error text: the first line of what it printed, or Go's
// "flag: help requested" after -h.
std::string flagErr(const FlagSet::Result& r) {
  if (r.kind == FlagSet::Result::Help) return "flag: help requested";
  std::string_view out = r.output;
  // Without a line feed, find gives npos and substr keeps the whole text.
  return std::string(out.substr(0, out.find('\n')));
}

// On failure the parser's full output goes to stderr, while aiFail gets its first line and
// supplies the exit code in *code. A request for help takes this path too.
bool parseCmd(Cmd& c, const std::vector<std::string>& args, int* code) {
  auto r = c.fs.Parse(args);
  if (r.ok()) return true;
  PrintStderr(r.output);
  *code = aiFail("参数错误: %v", flagErr(r));
  return false;
}

bool requirePaths(const std::string& text, std::vector<std::string>* paths, int* code) {
  *paths = SplitPaths(text);
  // Text holding nothing but separators, such as ";;", is not blank yet yields no paths, so both
  // tests are needed to cover it.
  if (TrimSpace(text).empty() || paths->empty()) {
    *code = aiFail("缺少 --path 参数（文件/目录路径，多个用英文分号 ; 分隔）");
    return false;
  }
  return true;
}

int refused(const char* msg, const std::vector<std::string>& errors) {
  aiOut(json::Map({{"error", msg}, {"errors", stringsOrNull(errors)}, {"ok", false}}));
  return 1;
}

// flagKey names the one flag set to true: "ok" for a plain preview, "confirm_required" for an
// unconfirmed shred, whose document then has no "ok" key.
json::Value cmdPreview(const std::vector<shredItem>& items, const char* flagKey, const char* note) {
  Totals t = totals(items);
  return json::Map(
      {{flagKey, true}, {"files", itemsJSON(items)}, {"note", note}, {"total_files", t.files}, {"total_size", t.size}});
}

}  // namespace

int aiPreview(const std::vector<std::string>& args) {
  Cmd c("preview");
  std::string* path = c.fs.String("path", "", "要预览的文件/目录路径，多个用英文分号 ; 分隔");
  int code = 0;
  if (!parseCmd(c, args, &code)) return code;
  std::vector<std::string> paths;
  if (!requirePaths(*path, &paths, &code)) return code;
  Expansion x = expandItems(paths);
  // Checked before the empty plan so that the reasons are reported even when every path was
  // refused. Unlike apiPreview, one refusal fails the whole preview.
  if (!x.errors.empty()) return refused("以下路径无法粉碎，已全部中止", x.errors);
  if (x.items.empty()) return aiFail(kNoTargets);
  aiOut(cmdPreview(x.items, "ok", "预览完成，未执行粉碎"));
  return 0;
}

int aiShred(const std::vector<std::string>& args) {
  Cmd c("shred");
  std::string* path = c.fs.String("path", "", "要粉碎的文件/目录路径，多个用英文分号 ; 分隔");
  int64_t* passes = c.fs.Int("passes", kDefaultPasses, "覆写遍数 1~7（默认 3：全0→全FF→随机）");
  bool* yes = c.fs.Bool("yes", false, "确认执行粉碎（安全第一：无 --yes 只输出预览，不动文件）");
  int code = 0;
  if (!parseCmd(c, args, &code)) return code;
  if (*passes < kMinPasses || *passes > kMaxPasses) return aiFail("覆写遍数无效: %d（仅支持 1~7，默认 3）", *passes);
  ShredRequest req;
  if (!requirePaths(*path, &req.paths, &code)) return code;
  req.passes = *passes, req.confirm = *yes;
  const ShredRun run = runShred(req);
  // The command names every refusal, even when nothing was left to shred.
  if (!run.plan.errors.empty()) return refused(kRefusedAll, run.plan.errors);
  // With refusals already answered, this is left for paths that expandItems skipped silently
  // because trimming left them empty.
  if (run.stage == ShredRun::Stage::NoTargets) return aiFail(kNoTargets);
  if (run.stage == ShredRun::Stage::Unconfirmed) {
    aiOut(cmdPreview(run.plan.items, "confirm_required", "未加 --yes，仅预览未执行；确认无误请加 --yes 执行粉碎"));
    // An unconfirmed run exits with 0 although nothing was shredded, so a script must look at
    // confirm_required and not at the exit code alone.
    return 0;
  }
  json::Value doc = resultDoc(run.results, int(req.passes), nullptr);
  aiOut(doc);
  // The exit code follows the document: one failed target among many gives 1, even though the
  // others are already gone.
  return doc["ok"].get<bool>() ? 0 : 1;
}

int aiLog(const std::vector<std::string>& args) {
  Cmd c("log");
  int64_t* lines = c.fs.Int("lines", 100, "输出最近日志条数（默认 100）");
  int code = 0;
  if (!parseCmd(c, args, &code)) return code;
  if (*lines < 1 || *lines > 10000) return aiFail("lines 无效: %d（1~10000）", *lines);
  aiOut(logDoc(int(*lines)));
  return 0;
}

json::Value resultDoc(const std::vector<ShredResult>& results, int passes, const std::vector<std::string>* errors) {
  json::Value shredded = json::Value::array(), failed = json::Value::array();
  // Splits the results while keeping their order within each list. Three results with one failure
  // give success 2, failed_count 1, total 3 and ok false; the single busy result gives
  // failed_count 1 and total 1.
  for (const ShredResult& r : results) (r.OK ? shredded : failed).push_back(resultJSON(r));
  int success = int(shredded.size()), fails = int(failed.size());
  json::Value v = json::Map({{"failed", failed},
                             {"failed_count", fails},
                             {"ok", fails == 0},  // a single failed target fails the run
                             {"passes", passes},
                             {"shredded", shredded},
                             {"success", success},
                             {"total", int(results.size())}});
  // A null pointer leaves the key out, while an empty list writes it as null. The keys are sorted
  // again because "errors" is added after the others.
  if (errors) {
    v["errors"] = stringsOrNull(*errors);
    v = json::SortedKeys(std::move(v));
  }
  return v;
}

json::Value logDoc(int lines) {
  json::Value entries = json::Value::array();
  for (const logEntry& e : tailEntries(lines)) entries.push_back(entryJSON(e));
  // Counts the entries actually found, which can be fewer than the lines asked for.
  int count = int(entries.size());
  return json::Map({{"count", count}, {"entries", entries}, {"file", logFilePath()}, {"ok", true}});
}

}  // namespace hx::shred
