// hx-diff's one table of actions and what is read from it: the channel's
// routes, the `ai` dispatch and the capability document.
#include "frame/actions.h"

#include "api.h"
#include "frame/ai.h"
#include "frame/http/api.h"
#include "frame/program.h"

namespace hx::diff {
namespace {

// Builds the whole table anew on each call; the routes, the `ai` dispatch and the capability
// document all take their rows from it, so a change here reaches the three together. One Action
// serves for all rows and is replaced before each, else a body or word would carry over from the
// row before.
Actions diffActions() {
  Actions t;
  Action a;

  a = {};
  a.method = "POST", a.path = "/api/diff";
  a.desc = "行级文本比对：文本模式（a_text/b_text）或文件模式（a_file/b_file），返回统计与对照行（超 5000 行截断）";
  a.params = {{"a_text", "左侧文本（文本模式）"},
              {"b_text", "右侧文本（文本模式）"},
              {"a_file", "左侧文件绝对路径（文件模式，需与 b_file 成对）"},
              {"b_file", "右侧文件绝对路径"},
              {"ignore_ws", "true 忽略行尾空白（可选）"},
              {"ignore_blank", "true 忽略空行（可选）"},
              {"truncate", "true 超过单侧 2 万行时截断比对（默认中文报错）（可选）"},
              {"max_rows", "结果行数上限（默认 5000）（可选）"}};
  a.body = R"({"a_file":"D:\\a.txt","b_file":"D:\\b.txt","ignore_ws":true})";
  a.word = "diff";
  a.cli =
      "hx-diff ai diff --a D:\\a.txt --b D:\\b.txt [--ignore-ws] [--ignore-blank] [--truncate] "
      "[--out D:\\结果.json] [--max N]";
  a.cliDesc = "比对两个文件：stdout 输出摘要 JSON + 前若干行，--out 写完整结果文件", a.cliAt = 0;
  a.route = apiDiff, a.ai = aiDiffCmd;
  t.push_back(a);

  // Shares apiDiff with the row above, so a body with a_text and b_text is answered here too. With
  // no word and no ai runner, the row adds a path but no command.
  a = {};
  a.method = "POST", a.path = "/api/diff/file", a.desc = "文件模式比对（/api/diff 的别名，参数完全相同）";
  a.params = {{"a_file", "左侧文件绝对路径"}, {"b_file", "右侧文件绝对路径"}};
  a.body = R"({"a_file":"D:\\a.txt","b_file":"D:\\b.txt"})";
  a.route = apiDiff;
  t.push_back(a);

  // The lambdas below call aiSchema, which calls diffActions again, but only once a request or
  // command arrives, so building the table does not recurse.
  a = SchemaRow(kSchemaDescShort, "hx-diff ai schema", kSchemaCliDesc, 2);
  // The document names the port the variable gives, whatever port serves it.
  a.route = [](const http::Request&, http::Response& w) { http::writeJSON(w, aiSchema(envPort(ids::hxDiff))); };
  a.ai = PrintsDoc([] { return aiSchema(envPort(ids::hxDiff)); });
  t.push_back(a);

  // A command only: no method, path or route is set.
  a = {};
  a.word = "stat", a.cli = "hx-diff ai stat --a D:\\a.txt --b D:\\b.txt [--ignore-ws] [--ignore-blank] [--truncate]";
  a.cliDesc = "仅输出差异统计（新增/删除/修改/相同）", a.cliAt = 1;
  a.ai = aiStatCmd;
  t.push_back(a);
  return t;
}

}  // namespace

json::Value aiSchema(int port) {
  DocForm form;
  form.sortedKeys = true;
  form.emptyParams = true;
  return CapabilityDoc(
      {.app = kAppName,
       .exe = "hx-diff",
       .port = port,
       .version = kVersion,
       .desc =
           "行级文本对照比较桌面工具：LCS 动态规划比对两段文本或两个文件（UTF-8/UTF-16/GBK 自动识别），输出相等/修改/新增/删除四类对齐行与统计，支持忽略行尾空白与空行",
       .order = DocOrder::Alphabetical},
      diffActions(), CurlExamples("http://127.0.0.1:" + std::to_string(port), CurlForm::HeaderBodyUrl), form);
}

void registerRoutes(http::Server& s) { AddRoutes(s, diffActions()); }

// The words in the dispatch text are typed by hand and have to follow the table's word fields.
int aiMain(const std::vector<std::string>& args) {
  AiEntry e;
  e.form.indent = 2;
  e.form.escapeHTML = true;
  e.dispatch = UsualAiTexts("diff / stat / schema");
  return AiMain(diffActions(), e, args);
}

}  // namespace hx::diff
