// hxrename's control channel, capability document and machine commands.
#include "api.h"

#include <memory>
#include <thread>

#include "fsops.h"
#include "frame/ai.h"
#include "frame/actions.h"
#include "frame/capability.h"
#include "frame/httpapi.h"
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
  if (http::readJSON(r, d).empty()) return true;
  fail(w, 400, "请求格式错误");
  return false;
}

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
  if (i == t.size() || t.size() - i > 10 || !AllDigits(t.substr(i)) || t[0] == '-') return def;
  long long v = std::atoll(std::string(t.substr(i)).c_str());
  return v > 0 && v <= 0x7fffffff ? int(v) : def;
}

// ---- machine commands ----

namespace {

int64_t aiInt(std::string_view text, int64_t def) {
  std::string_view t = TrimSpace(text);
  size_t i = (!t.empty() && (t[0] == '+' || t[0] == '-')) ? 1 : 0;
  if (i == t.size() || t.size() - i > 18 || !AllDigits(t.substr(i))) return def;
  long long v = std::atoll(std::string(t.substr(i)).c_str());
  return t[0] == '-' ? -v : v;
}

std::string aiRulesFromFlags(const AiFlags& f, Rules* r) {
  r->Find = AiFlag(f, "find");
  r->Replace = AiFlag(f, "replace");
  r->Prefix = AiFlag(f, "prefix");
  r->Suffix = AiFlag(f, "suffix");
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

int aiDirCheck(const AiFlags& f, const std::string& action, std::string* dir) {
  *dir = std::string(TrimSpace(AiFlag(f, "dir")));
  if (dir->empty()) return aiFail("%s 需要 --dir 目录路径", action);
  if (!checkDir(*dir).empty()) return aiFail("目录不存在或不是目录: %s", *dir);
  return 0;
}

int aiList(const AiFlags& f) {
  std::string dir;
  if (int rc = aiDirCheck(f, "list", &dir)) return rc;
  std::vector<fileRow> rows;
  if (std::string e = listFiles(dir, &rows); !e.empty()) return aiFail("无法读取目录: %v", e);
  aiOut(json::Map({{"dir", dir}, {"files", fileRowsJSON(rows)}, {"ok", true}}));
  return 0;
}

int aiPreviewApply(const AiFlags& f, bool apply) {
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
    aiOut(json::Map({{"blocked", blocked}, {"dir", dir}, {"items", previewJSON(rows)}, {"mode", "preview"}, {"ok", true}}));
    return 0;
  }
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
  for (const previewItem& p : rows)
    if (p.To != p.From) changes.push_back({p.From, p.To});
  if (changes.empty()) {
    aiOut(json::Map({{"dir", dir}, {"mode", "apply"}, {"note", "没有需要改名的文件"}, {"ok", true}, {"renamed", 0}}));
    return 0;
  }
  opRecord rec;
  std::string err = runRename(dir, changes, &rec);
  int64_t renamed = int64_t(rec.Repo.size());
  if (!err.empty()) {
    if (renamed > 0) recordApply(rec);
    return aiFail("执行失败（可能已部分完成，可用界面或 /api/undo 撤销）: %v", err);
  }
  if (std::string e = recordApply(rec); !e.empty()) {
    aiOut(json::Map({{"dir", dir}, {"mode", "apply"}, {"ok", true}, {"renamed", renamed},
                     {"warning", "改名成功但历史记录失败: " + e}}));
    return 0;
  }
  aiOut(json::Map({{"dir", dir}, {"id", rec.ID}, {"mode", "apply"}, {"ok", true}, {"renamed", renamed}}));
  return 0;
}

}  // namespace

// The one table of actions: routes, `ai` words and the document's texts.
Actions renameActions(int port) {
  Actions t;
  Action a;

  a = {};
  a.path = "/", a.undocumented = true;
  a.route = [](const http::Request&, http::Response& w) {
    reply(w, 200, json::Map({{"app", kAppName}, {"schema", "/api/ai/schema"}, {"ui", "native"}}));
  };
  t.push_back(a);

  a = {};
  a.method = "POST", a.path = "/api/list", a.desc = "列出目录下的普通文件（不含子目录），按名称排序";
  a.params = {{"dir", "目录绝对路径（JSON body）"}};
  a.body = R"({"dir":"D:/docs"})";
  a.word = "list", a.cli = "hxrename ai list --dir D:\\docs", a.cliDesc = "列出目录下的文件", a.cliAt = 0;
  a.ai = [](const std::vector<std::string>& rest) { return aiList(aiFlags(rest)); };
  a.route = [](const http::Request& r, http::Response& w) {
    std::string dir;
    if (!body(w, r, [&](const json::Value& v, std::string*) { return json::Get(v, "dir", dir); })) return;
    dir = std::string(TrimSpace(dir));
    if (dir.empty()) return fail(w, 400, "请输入目录路径");
    if (std::string e = checkDir(dir); !e.empty()) return fail(w, 400, e);
    std::vector<fileRow> rows;
    if (std::string e = listFiles(dir, &rows); !e.empty()) return fail(w, 400, "无法读取目录: " + e);
    reply(w, 200, json::Map({{"dir", dir}, {"files", fileRowsJSON(rows)}}));
  };
  t.push_back(a);

  a = {};
  a.method = "POST", a.path = "/api/preview", a.desc = "对选中文件应用规则生成预览（不做任何修改），逐行标注阻止原因";
  a.params = {{"dir", "目录路径"},
              {"files", "文件名数组"},
              {"rules",
               "rules 字段: find 查找文本, replace 替换文本, regex 正则开关, prefix 前缀, suffix 后缀词(扩展名前), numberOn "
               "序号开关, numberStart 起始值, numberPad 位数补零, numberSep 序号分隔符, caseMode "
               "大小写(0不变/1小写/2大写/3首字母大写), keepExt 保留扩展名"}};
  a.body = R"({"dir":"D:/docs","files":["a.txt"],"rules":{"find":"A","replace":"B"}})";
  a.word = "preview";
  a.cli =
      "hxrename ai preview --dir D:\\docs --find A --replace B [--regex] [--prefix P] [--suffix S] [--number --start 1 "
      "--pad 3 --sep -] [--case upper|lower|title] [--keep-ext true|false]";
  a.cliDesc = "对目录全部文件生成重命名预览", a.cliAt = 1;
  a.ai = [](const std::vector<std::string>& rest) { return aiPreviewApply(aiFlags(rest), false); };
  a.route = [](const http::Request& r, http::Response& w) {
    std::string dir;
    std::vector<std::string> files;
    Rules rules;
    if (!body(w, r, [&](const json::Value& v, std::string*) {
          const json::Value* rv = json::Member(v, "rules");
          return json::Get(v, "dir", dir) && json::Get(v, "files", files) && (!rv || decodeRules(*rv, &rules));
        }))
      return;
    if (files.empty()) return fail(w, 400, "未选择文件");
    std::vector<previewItem> rows;
    if (std::string e = buildPreview(dir, files, rules, &rows); !e.empty()) return fail(w, 400, e);
    reply(w, 200, json::Map({{"blocked", blockedCount(rows)}, {"items", previewJSON(rows)}}));
  };
  t.push_back(a);

  a = {};
  a.method = "POST", a.path = "/api/apply", a.desc = "执行重命名并写入撤销历史；两阶段校验，任一目标名冲突则整体不动";
  a.params = {{"changes", "变更数组 [{\"from\":\"旧名\",\"to\":\"新名\"}]（建议来自 /api/preview 结果）"}, {"dir", "目录路径"}};
  a.body = R"({"dir":"D:/docs","changes":[{"from":"a.txt","to":"b.txt"}]})";
  a.word = "apply", a.cli = "hxrename ai apply --dir D:\\docs --find A --replace B ... --yes";
  a.cliDesc = "同 preview 参数，必须加 --yes 才真正执行改名", a.cliAt = 2;
  a.ai = [](const std::vector<std::string>& rest) { return aiPreviewApply(aiFlags(rest), true); };
  a.route = [](const http::Request& r, http::Response& w) {
    applyReq req;
    if (!body(w, r, [&](const json::Value& v, std::string*) {
          const json::Value* cv = json::Member(v, "changes");
          return json::Get(v, "dir", req.Dir) && (!cv || decodeChanges(*cv, &req.Changes));
        }))
      return;
    if (req.Changes.empty()) return fail(w, 400, "没有要重命名的文件");
    opRecord rec;
    std::string err = runRename(req.Dir, req.Changes, &rec);
    int64_t renamed = int64_t(rec.Repo.size());
    std::string id;
    if (renamed > 0) {
      std::string perr = recordApply(rec);
      id = rec.ID;
      if (err.empty()) err = perr;
    } else {
      id = newID();
    }
    json::Value v = json::Map({{"id", id}, {"renamed", renamed}});
    if (!err.empty()) v["warning"] = err;
    reply(w, 200, json::SortedKeys(v));
  };
  t.push_back(a);

  a = {};
  a.path = "/api/history", a.desc = "返回撤销历史摘要（历史持久化在 %AppData%/HexiuRename/history.json）";
  a.word = "history", a.cli = "hxrename ai history", a.cliDesc = "查看撤销历史摘要", a.cliAt = 3;
  a.ai = [](const std::vector<std::string>&) {
    aiOut(json::Map({{"history", historyRows(loadHistory())}, {"ok", true}}));
    return 0;
  };
  a.route = [](const http::Request&, http::Response& w) {
    reply(w, 200, json::Map({{"history", historyRows(loadHistory())}}));
  };
  t.push_back(a);

  a = {};
  a.method = "POST", a.path = "/api/undo", a.desc = "按记录 ID 撤销一次重命名（to → from 反向恢复）";
  a.params = {{"id", "/api/history 返回的操作记录 ID"}};
  a.body = R"({"id":"xxxxxxxx"})";
  a.route = [](const http::Request& r, http::Response& w) {
    std::string id;
    if (!body(w, r, [&](const json::Value& v, std::string*) { return json::Get(v, "id", id); })) return;
    int64_t n = 0;
    std::string err = undoByID(id, &n);
    if (err == "未找到该操作记录") return fail(w, 404, err);
    json::Value v = json::Map({{"restored", n}});
    if (!err.empty()) v["warning"] = err;
    reply(w, 200, json::SortedKeys(v));
  };
  t.push_back(a);

  a = SchemaRow(kSchemaDesc);
  a.route = [port](const http::Request&, http::Response& w) { reply(w, 200, renameSchema(port)); };
  t.push_back(a);
  return t;
}

json::Value renameSchema(int port) {
  const std::string base = "http://127.0.0.1:9400";
  const ExampleMaker example = CurlExamples(base, CurlForm::UrlHeaderBody);
  const Actions rows = renameActions(port);
  DocForm form;
  form.sortedKeys = false;
  form.emptyParams = true;
  json::Value v = json::Value::object();
  v["app"] = kAppName;
  v["exe"] = "hxrename";
  v["port"] = port;
  v["version"] = kVersion;
  v["desc"] = "本地目录批量重命名：查找替换/正则、前后缀、序号补零、大小写，两阶段校验防冲突，历史可撤销";
  v["endpoints"] = EndpointsOf(rows, example, form);
  v["cli"] = CliOf(rows);
  return v;
}

void registerRoutes(http::Server& s, int port) { AddRoutes(s, renameActions(port)); }

int aiMain(const std::vector<std::string>& args) {
  AiEntry e;
  e.form.indent = 2;
  e.form.escapeHTML = true;
  e.dispatch = UsualAiTexts("list / preview / apply / history");
  return AiMain(renameActions(9400), e, args);
}

}  // namespace hx::ren
