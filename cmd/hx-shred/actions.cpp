// hx-shred's one table of actions and what is read from it: the channel's
// routes, the `ai` dispatch and the capability document.
#include "frame/actions.h"

#include <windows.h>

#include "channel.h"
#include "frame/ai.h"
#include "frame/http/api.h"
#include "frame/text.h"

namespace hx::shred {
namespace {

std::string exeName() {
  wchar_t buf[MAX_PATH * 2];
  DWORD n = GetModuleFileNameW(nullptr, buf, DWORD(std::size(buf)));
  // A return equal to the buffer's size means the path was cut short, so it gets the fixed name,
  // as does a failure. Otherwise D:\x\a.exe gives a.exe.
  if (n == 0 || n >= std::size(buf)) return "hx-shred.exe";
  std::wstring p(buf, n);
  size_t i = p.find_last_of(L"\\/");
  return Narrow(i == std::wstring::npos ? p : p.substr(i + 1));
}

// A command-line argument in double quotes, its quotes and backslashes
// escaped.
std::string argQuoted(std::string_view s) {
  // For example, {"a":1} becomes "{\"a\":1}".
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

Actions shredActions(int port) {
  // The routes, the command line and the document all read this table, so an action is added here
  // and, for its word, in aiMain's list. cliAt numbers the commands separately from the table's
  // order: shred 0, preview 1, log 2.
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  // Escaped twice: the compiler turns four backslashes into two, which JSON reads as one.
  const char* pathsText = "JSON 字符串数组，如 [\"D:\\\\a.txt\",\"D:\\\\dir\"]";
  Actions t;
  Action a;

  a = SchemaRow(kSchemaDescShort, "ai schema", kSchemaCliDescShort, 3);
  // The port is captured by value because the route outlives this call. aiSchema builds this table
  // in turn, but the lambda runs only on a request, so the two do not recurse.
  a.route = [port](const http::Request&, http::Response& w) { http::writeJSON(w, aiSchema(port)); };
  a.ai = PrintsDoc([] { return aiSchema(kDefaultPort); });
  t.push_back(a);

  // Clears the row before, whose params, body or handlers would otherwise carry over.
  a = {};
  a.method = "POST", a.path = "/api/preview", a.desc = "预览待粉碎清单（仅列出，不动文件）";
  a.params = {{"paths", std::string(pathsText) + "（支持分号分隔语义由 CLI 提供）"}};
  a.body = R"({"paths":["D:\\a.txt"]})";
  a.word = "preview", a.cli = "ai preview --path \"文件或目录[;更多路径]\"", a.cliDesc = "仅预览待粉碎清单，不执行";
  a.cliAt = 1, a.route = apiPreview, a.ai = aiPreview;
  t.push_back(a);

  a = {};
  a.method = "POST", a.path = "/api/shred";
  a.desc = "粉碎文件/目录；安全第一：必须 confirm:true 才执行，否则仅返回预览（confirm_required）不动文件";
  a.params = {{"paths", pathsText},
              {"passes", "覆写遍数 1~7（可选，默认 3：全0→全FF→随机）"},
              {"confirm", "必须为 true 才执行粉碎（false/缺省只返回预览）"}};
  a.body = R"({"paths":["D:\\a.txt"],"passes":3,"confirm":true})";
  a.word = "shred", a.cli = "ai shred --path \"文件或目录[;更多路径]\" [--passes 3] [--yes]";
  a.cliDesc = "粉碎；必须 --yes 才执行，无 --yes 只输出预览 JSON（confirm_required:true）且 exit 0，不动文件";
  a.cliAt = 0, a.route = apiShred, a.ai = aiShred;
  t.push_back(a);

  // No method is set, so the row relies on Action's default.
  a = {};
  a.path = "/api/log", a.desc = "最近 100 条粉碎日志（JSON，绝不包含文件内容）";
  a.params = {{"lines", "条数（可选，默认 100）"}};
  a.example = "curl.exe \"" + base + "/api/log\"";
  a.word = "log", a.cli = "ai log", a.cliDesc = "查看最近粉碎日志", a.cliAt = 2;
  a.route = apiLog, a.ai = aiLog;
  t.push_back(a);
  return t;
}

}  // namespace

json::Value aiSchema(int port) {
  // The port goes into both the document and its curl examples, so a caller must pass the one
  // being served.
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  DocForm form;
  form.sortedKeys = true;
  form.emptyParams = true;
  return CapabilityDoc(
      {.app = kAppName,
       .exe = exeName(),
       .port = port,
       .version = kVersion,
       .desc = "文件不可恢复删除（粉碎）工具：多次覆写+随机改名+删除；安全第一，API 需 confirm:true、CLI 需 --yes "
               "才执行；对 SSD 磨损均衡等场景覆写保证有限（README 如实说明）",
       .order = DocOrder::Alphabetical},
      shredActions(port), CurlExamples(base, CurlForm::HeaderBodyUrl, argQuoted), form);
}

void registerRoutes(http::Server& s, int port) { AddRoutes(s, shredActions(port)); }

int aiMain(const std::vector<std::string>& args) {
  AiEntry e;
  e.form.indent = 2;
  e.form.escapeHTML = true;
  e.stdoutSetup = true;
  e.dispatch = BarAiTexts({"shred", "preview", "log", "schema"});
  // The table is built with kDefaultPort, so `ai schema` prints that port, while the channel's own
  // route reports the one it was registered with.
  return AiMain(shredActions(kDefaultPort), e, args);
}

}  // namespace hx::shred
