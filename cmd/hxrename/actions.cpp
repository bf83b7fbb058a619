// hxrename's one table of actions and what is read from it: the channel's
// routes, the `ai` dispatch and the capability document.
#include "actions.h"

#include "api.h"
#include "frame/ai.h"

namespace hx::ren {

// A row can carry two faces: method, path and route for the control channel, and word, cli and ai
// for the command line. All rows are built in the one variable a, and a = {} clears it before
// each, so a field left unset does not inherit the row above; without it, the body of /api/apply
// would show up under /api/history.
Actions renameActions(int port) {
  Actions t;
  Action a;

  a = {};
  a.path = "/", a.undocumented = true;
  a.route = rootRoute;
  t.push_back(a);

  a = {};
  a.method = "POST", a.path = "/api/list", a.desc = "列出目录下的普通文件（不含子目录），按名称排序";
  a.params = {{"dir", "目录绝对路径（JSON body）"}};
  a.body = R"({"dir":"D:/docs"})";
  a.word = "list", a.cli = "hxrename ai list --dir D:\\docs", a.cliDesc = "列出目录下的文件", a.cliAt = 0;
  a.ai = aiList, a.route = listRoute;
  t.push_back(a);

  a = {};
  a.method = "POST", a.path = "/api/preview", a.desc = "对选中文件应用规则生成预览（不做任何修改），逐行标注阻止原因";
  a.params = {
      {"dir", "目录路径"},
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
  a.ai = aiPreview, a.route = previewRoute;
  t.push_back(a);

  a = {};
  a.method = "POST", a.path = "/api/apply", a.desc = "执行重命名并写入撤销历史；两阶段校验，任一目标名冲突则整体不动";
  a.params = {{"changes", "变更数组 [{\"from\":\"旧名\",\"to\":\"新名\"}]（建议来自 /api/preview 结果）"},
              {"dir", "目录路径"}};
  a.body = R"({"dir":"D:/docs","changes":[{"from":"a.txt","to":"b.txt"}]})";
  a.word = "apply", a.cli = "hxrename ai apply --dir D:\\docs --find A --replace B ... --yes";
  a.cliDesc = "同 preview 参数，必须加 --yes 才真正执行改名", a.cliAt = 2;
  a.ai = aiApply, a.route = applyRoute;
  t.push_back(a);

  a = {};
  a.path = "/api/history", a.desc = "返回撤销历史摘要（历史持久化在 %AppData%/HexiuRename/history.json）";
  a.word = "history", a.cli = "hxrename ai history", a.cliDesc = "查看撤销历史摘要", a.cliAt = 3;
  a.ai = aiHistory, a.route = historyRoute;
  t.push_back(a);

  // This row sets no word and no ai runner, so it describes undo for the channel alone; the ids it
  // takes come from /api/history or from an apply.
  a = {};
  a.method = "POST", a.path = "/api/undo", a.desc = "按记录 ID 撤销一次重命名（to → from 反向恢复）";
  a.params = {{"id", "/api/history 返回的操作记录 ID"}};
  a.body = R"({"id":"xxxxxxxx"})";
  a.route = undoRoute;
  t.push_back(a);

  a = SchemaRow(kSchemaDesc);
  // port is captured by value because the route is called after this function has returned.
  // Answering builds the table again through aiSchema; that ends there, since building the row
  // creates this lambda without calling it.
  a.route = [port](const http::Request&, http::Response& w) { schemaReply(w, aiSchema(port)); };
  t.push_back(a);
  return t;
}

json::Value aiSchema(int port) {
  const ExampleMaker example = CurlExamples("http://127.0.0.1:9400", CurlForm::UrlHeaderBody);
  DocForm form;
  form.sortedKeys = false;
  form.emptyParams = true;
  DocHead head;
  head.app = kAppName, head.exe = "hxrename", head.port = port, head.version = kVersion;
  head.desc = "本地目录批量重命名：查找替换/正则、前后缀、序号补零、大小写，两阶段校验防冲突，历史可撤销";
  return CapabilityDoc(head, renameActions(port), example, form);
}

void registerRoutes(http::Server& s, int port) { AddRoutes(s, renameActions(port)); }

int aiMain(const std::vector<std::string>& args) {
  AiEntry e;
  e.form.indent = 2;
  e.form.escapeHTML = true;
  // The words are spelled out by hand, so a row added with a new word needs this text changed as
  // well.
  e.dispatch = UsualAiTexts("list / preview / apply / history");
  // port ends up in the schema row's route and nowhere else in the table, so the fixed 9400 does
  // not affect what the commands do.
  return AiMain(renameActions(9400), e, args);
}

}  // namespace hx::ren
