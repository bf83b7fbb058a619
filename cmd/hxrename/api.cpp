// hxrename's control channel handlers and machine commands.
#include "api.h"

#include <memory>
#include <thread>

#include "fsops.h"
#include "frame/ai.h"
#include "frame/http/api.h"
#include "frame/log.h"
#include "frame/text.h"
#include "rules.h"

namespace hx::ren {
namespace {

void reply(http::Response& w, int status, const json::Value& v) {
  http::JSONReply o;
  o.status = status;
  http::writeJSON(w, v, o);
}

void fail(http::Response& w, int status, const std::string& msg) { reply(w, status, json::Map({{"error", msg}})); }

// Decodes the body; false with the 400 reply written.
bool body(http::Response& w, const http::Request& r, const http::Decoder& d) {
  // An empty result means the body was decoded. Any other text is dropped in favour of one fixed
  // message, and the caller must return at once on false because the reply is already written.
  if (http::readJSON(r, d).empty()) return true;
  fail(w, 400, "请求格式错误");
  return false;
}

// Gives the number of renames in each record instead of the name pairs, and keeps the order of h,
// which is newest first as pushHistory stores it.
json::Value historyRows(const std::vector<opRecord>& h) {
  json::Value a = json::Value::array();
  for (const opRecord& r : h) {
    json::Value v = json::Value::object();
    v["id"] = r.ID;
    v["time"] = r.Time;
    v["dir"] = r.Dir;
    v["count"] = int64_t(r.Repo.size());
    a.push_back(std::move(v));
  }
  return a;
}

int64_t blockedCount(const std::vector<previewItem>& rows) {
  int64_t n = 0;
  for (const previewItem& r : rows) n += r.Reason.empty() ? 0 : 1;
  return n;
}

}  // namespace

int aiPortText(std::string_view text, int def) {
  std::string_view t = TrimSpace(text);
  size_t i = (!t.empty() && (t[0] == '+' || t[0] == '-')) ? 1 : 0;
  // The i == t.size() test comes first and covers an empty text, so t[0] at the end is not read
  // from nothing. Ten digits are let through because 2147483647 has ten; a larger number such as
  // 4294967296 fits long long and is turned away by the range test below. "+9400" gives 9400, "-5"
  // gives def.
  if (i == t.size() || t.size() - i > 10 || !AllDigits(t.substr(i)) || t[0] == '-') return def;
  long long v = std::atoll(std::string(t.substr(i)).c_str());
  return v > 0 && v <= 0x7fffffff ? int(v) : def;
}

// ---- machine commands ----

namespace {

int64_t aiInt(std::string_view text, int64_t def) {
  std::string_view t = TrimSpace(text);
  size_t i = (!t.empty() && (t[0] == '+' || t[0] == '-')) ? 1 : 0;
  // Eighteen digits is the longest length at which every value fits int64_t, whose maximum has
  // nineteen, so atoll cannot overflow. A longer text gives def, not a clamped value. Unlike in
  // aiPortText a minus sign counts: "-5" gives -5.
  if (i == t.size() || t.size() - i > 18 || !AllDigits(t.substr(i))) return def;
  long long v = std::atoll(std::string(t.substr(i)).c_str());
  return t[0] == '-' ? -v : v;
}

// Returns "" when the flags make a rule set, else the text for the user. Fields are written as
// they are read, so after an error r is partly filled and must not be used.
std::string aiRulesFromFlags(const AiFlags& f, Rules* r) {
  r->Find = AiFlag(f, "find");
  r->Replace = AiFlag(f, "replace");
  r->Prefix = AiFlag(f, "prefix");
  r->Suffix = AiFlag(f, "suffix");
  // The two switches lean opposite ways: regex needs the exact text true, while anything but the
  // exact text false keeps the extension, an empty value included.
  r->Regex = AiFlag(f, "regex") == "true";
  r->KeepExt = AiFlag(f, "keep-ext") != "false";
  if (AiFlag(f, "number") == "true") {
    r->NumberOn = true;
    r->NumberStart = aiInt(AiFlag(f, "start"), 1);
    r->NumberPad = aiInt(AiFlag(f, "pad"), 3);
    r->NumberSep = AiFlag(f, "sep");
  }
  std::string c = ToLowerASCII(AiFlag(f, "case"));
  if (c.empty()) r->CaseMode = 0;
  else if (c == "lower") r->CaseMode = 1;
  else if (c == "upper") r->CaseMode = 2;
  else if (c == "title") r->CaseMode = 3;
  else return "--case 仅支持 upper / lower / title";
  return "";
}

// Returns 0 to go on, else the exit code of a failure already reported; the trimmed path is left
// in dir either way.
int aiDirCheck(const AiFlags& f, const std::string& action, std::string* dir) {
  *dir = std::string(TrimSpace(AiFlag(f, "dir")));
  if (dir->empty()) return aiFail("%s 需要 --dir 目录路径", action);
  if (!checkDir(*dir).empty()) return aiFail("目录不存在或不是目录: %s", *dir);
  return 0;
}

int listFromFlags(const AiFlags& f) {
  FolderListing l = listFolder(AiFlag(f, "dir"));
  switch (l.failed) {
    case FolderListing::Failed::NoDir: return aiFail("%s 需要 --dir 目录路径", "list");
    case FolderListing::Failed::NotADir: return aiFail("目录不存在或不是目录: %s", l.dir);
    case FolderListing::Failed::Unreadable: return aiFail("无法读取目录: %v", l.why.text());
    case FolderListing::Failed::None: break;
  }
  aiOut(json::Map({{"dir", l.dir}, {"files", fileRowsJSON(l.rows)}, {"ok", true}}));
  return 0;
}

// Preview and apply share one path over all plain files of the folder, so apply works out the
// names afresh from the folder as it is now and does not rely on the output of an earlier preview.
int previewApplyFromFlags(const AiFlags& f, bool apply) {
  std::string dir;
  if (int rc = aiDirCheck(f, apply ? "apply" : "preview", &dir)) return rc;
  Rules r;
  if (std::string e = aiRulesFromFlags(f, &r); !e.empty()) return aiFail("%v", e);
  if (apply && AiFlag(f, "yes") != "true")
    return aiFail("apply 是真实执行操作，必须加 --yes 才会改名；请先用 ai preview 预览");
  std::vector<fileRow> files;
  if (std::string e = listFiles(dir, &files); !e.empty()) return aiFail("无法读取目录: %v", e);
  std::vector<std::string> names;
  for (const fileRow& fr : files) names.push_back(fr.Name);
  std::vector<previewItem> rows;
  if (std::string e = buildPreview(dir, names, r, &rows); !e.empty()) return aiFail("规则错误: %v", e);
  int64_t blocked = 0;
  for (const previewItem& p : rows) blocked += p.Reason.empty() ? 0 : 1;
  if (!apply) {
    aiOut(json::Map(
        {{"blocked", blocked}, {"dir", dir}, {"items", previewJSON(rows)}, {"mode", "preview"}, {"ok", true}}));
    return 0;
  }
  // One blocked row stops the whole batch: with 10 files and 1 conflict nothing is renamed, and
  // the message lists that row with its reason.
  if (blocked > 0) {
    std::string list;
    for (const previewItem& p : rows) {
      if (p.Reason.empty()) continue;
      if (!list.empty()) list += "; ";
      list += p.From + " → " + p.To + "（" + p.Reason + "）";
    }
    return aiFail("有 %d 行被阻止，未执行任何改名: %s", blocked, list);
  }
  std::vector<changeReq> changes;
  // Rows whose name stays the same are dropped, so renamed counts real changes: if 7 of 10 files
  // keep their names, 3 changes go on.
  for (const previewItem& p : rows)
    if (p.To != p.From) changes.push_back({p.From, p.To});
  if (changes.empty()) {
    aiOut(json::Map({{"dir", dir}, {"mode", "apply"}, {"note", "没有需要改名的文件"}, {"ok", true}, {"renamed", 0}}));
    return 0;
  }
  Applied done = applyChanges(dir, changes);
  if (done.renameErr) return aiFail("执行失败（可能已部分完成，可用界面或 /api/undo 撤销）: %v", done.renameErr.text());
  // The files are already renamed at this point, so the result is ok with a warning. No id is
  // given, because the record was not stored and undo could not find it.
  if (done.historyErr) {
    aiOut(json::Map({{"dir", dir},
                     {"mode", "apply"},
                     {"ok", true},
                     {"renamed", done.renamed()},
                     {"warning", "改名成功但历史记录失败: " + done.historyErr.text()}}));
    return 0;
  }
  aiOut(json::Map({{"dir", dir}, {"id", done.rec.ID}, {"mode", "apply"}, {"ok", true}, {"renamed", done.renamed()}}));
  return 0;
}

}  // namespace

// ---- the channel's handlers ----

void rootRoute(const http::Request&, http::Response& w) {
  reply(w, 200, json::Map({{"app", kAppName}, {"schema", "/api/ai/schema"}, {"ui", "native"}}));
}

void listRoute(const http::Request& r, http::Response& w) {
  std::string dir;
  if (!body(w, r, [&](const json::Value& v, std::string*) { return json::Get(v, "dir", dir); })) return;
  FolderListing l = listFolder(dir);
  switch (l.failed) {
    case FolderListing::Failed::NoDir: return fail(w, 400, "请输入目录路径");
    case FolderListing::Failed::NotADir: return fail(w, 400, l.why);
    case FolderListing::Failed::Unreadable: return fail(w, 400, "无法读取目录: " + l.why.text());
    case FolderListing::Failed::None: break;
  }
  reply(w, 200, json::Map({{"dir", l.dir}, {"files", fileRowsJSON(l.rows)}}));
}

void previewRoute(const http::Request& r, http::Response& w) {
  std::string dir;
  std::vector<std::string> files;
  Rules rules;
  // A body without rules is accepted and previews with the defaults of Rules; a rules member that
  // does not decode leads to the 400.
  if (!body(w, r, [&](const json::Value& v, std::string*) {
        const json::Value* rv = json::Member(v, "rules");
        return json::Get(v, "dir", dir) && json::Get(v, "files", files) && (!rv || decodeRules(*rv, &rules));
      }))
    return;
  if (files.empty()) return fail(w, 400, "未选择文件");
  std::vector<previewItem> rows;
  if (std::string e = buildPreview(dir, files, rules, &rows); !e.empty()) return fail(w, 400, e);
  reply(w, 200, json::Map({{"blocked", blockedCount(rows)}, {"items", previewJSON(rows)}}));
}

void applyRoute(const http::Request& r, http::Response& w) {
  applyReq req;
  if (!body(w, r, [&](const json::Value& v, std::string*) {
        const json::Value* cv = json::Member(v, "changes");
        return json::Get(v, "dir", req.Dir) && (!cv || decodeChanges(*cv, &req.Changes));
      }))
    return;
  if (req.Changes.empty()) return fail(w, 400, "没有要重命名的文件");
  Applied done = applyChanges(req.Dir, req.Changes);
  // recordApply sets the record's id and runs only after at least one rename. Otherwise the reply
  // still carries a fresh id, which names no history record.
  std::string id = done.renamed() > 0 ? done.rec.ID : newID();
  json::Value v = json::Map({{"id", id}, {"renamed", done.renamed()}});
  // A refused or half-done batch also answers 200, so a client has to read renamed and warning: 3
  // changes with one source missing give renamed 2 and a warning.
  if (Error err = done.first()) v["warning"] = err.text();
  reply(w, 200, json::SortedKeys(v));
}

void historyRoute(const http::Request&, http::Response& w) {
  reply(w, 200, json::Map({{"history", historyRows(loadHistory())}}));
}

void undoRoute(const http::Request& r, http::Response& w) {
  std::string id;
  if (!body(w, r, [&](const json::Value& v, std::string*) { return json::Get(v, "id", id); })) return;
  int64_t n = 0;
  std::string err = undoByID(id, &n);
  // Compared with the exact text undoByID returns, so the two literals must change together, or an
  // unknown id would answer 200 with a warning.
  if (err == "未找到该操作记录") return fail(w, 404, err);
  json::Value v = json::Map({{"restored", n}});
  if (!err.empty()) v["warning"] = err;
  reply(w, 200, json::SortedKeys(v));
}

void schemaReply(http::Response& w, const json::Value& doc) { reply(w, 200, doc); }

// ---- the machine commands' runners ----

int aiList(const std::vector<std::string>& rest) { return listFromFlags(aiFlags(rest)); }
int aiPreview(const std::vector<std::string>& rest) { return previewApplyFromFlags(aiFlags(rest), false); }
int aiApply(const std::vector<std::string>& rest) { return previewApplyFromFlags(aiFlags(rest), true); }
int aiHistory(const std::vector<std::string>&) {
  aiOut(json::Map({{"history", historyRows(loadHistory())}, {"ok", true}}));
  return 0;
}

}  // namespace hx::ren
