// The table of operations and everything read from it: routes, `ai`
// dispatch, the status reply and the capability document.
#include "actions.h"

#include <algorithm>
#include <memory>

#include "channel.h"
#include "convert.h"
#include "frame/ai.h"

namespace hx::tool {
namespace {

// An `ai` runner reading its words through a flag set named after the word.
std::function<int(const std::vector<std::string>&)> withFlags(const char* word,
                                                              int (*run)(FlagSet&, const std::vector<std::string>&)) {
  // The lambda keeps the pointer, not the text, so word must outlive the table; the rows pass
  // string literals. A new FlagSet per call keeps one run's values out of the next.
  return [word, run](const std::vector<std::string>& rest) {
    FlagSet fs(std::string("hx-tool ai ") + word);
    return run(fs, rest);
  };
}

// A reply made once from the port.
std::function<void(http::Response&)> fixedDoc(json::Value (*doc)(int), int port) {
  // doc runs inside the handler, not while the table is being built. This matters because
  // apiStatus and aiSchema call toolActions themselves: calling doc here would recurse without
  // end.
  return [doc, port](http::Response& w) { tool::writeJSON(w, doc(port)); };
}

}  // namespace

// Builds the whole table anew for each caller: the routes, the `ai` dispatch, the status reply and
// the capability document. One Action is reused for all rows, so it must be reset before each new
// one; otherwise a runner, fixed reply or parameter list would carry over from the row before. The
// port reaches just the two fixed replies.
Actions toolActions(int port) {
  Actions t;
  Action a;

  a = SchemaRow(kSchemaDescShort, "ai schema", kSchemaCliDescShort, 7);
  // The default port, whatever the environment says: the document
  // describes the program as installed.
  a.ai = [](const std::vector<std::string>&) {
    aiOut(aiSchema(kDefaultPort));
    return 0;
  };
  // Over HTTP the same document carries the port given to the table, unlike the command-line run
  // above.
  a.fixed = fixedDoc(aiSchema, port);
  t.push_back(a);

  // This row sets neither a word nor a runner, so it describes an HTTP route without a matching
  // `ai` command.
  a = {};
  a.path = "/api/status", a.desc = "当前能力清单：工具列表 + 全部转换类型与中文操作名";
  a.fixed = fixedDoc(apiStatus, port);
  t.push_back(a);

  a = {};
  a.word = "convert", a.method = "POST", a.path = "/api/convert";
  a.desc =
      "批量转换：时间戳/进制/编码/命名/文本，input 可为字符串（按行拆分）或字符串数组；逐行返回结果与中文错误（含行号/字符位置）";
  a.params = {{"type", "转换类型，见 convert_types（如 ts_sec / base_16 / b64_enc / camel / json_pretty）"},
              {"input", "字符串（多行按行拆分）或字符串数组"}};
  a.body = R"({"type":"base_10","input":["0x10","0b1010"]})";
  a.cli = "ai convert --type TYPE --text X | --file F", a.cliDesc = "批量转换（多行按行处理）；TYPE 见 convert_types";
  // withFlags reads a.word at once, so the word has to be assigned earlier in the row. The cliAt
  // numbers are separate from the push order: convert is pushed before json but has 6 where json
  // has 0. A new row needs a number that fits among the others.
  a.cliAt = 6, a.ai = withFlags(a.word, aiConvert), a.route = apiConvert;
  t.push_back(a);

  a = {};
  a.word = "json", a.method = "POST", a.path = "/api/json",
  a.desc = "JSON 校验/格式化/压缩（格式化保持原键序，中文不转义）";
  a.params = {{"action", "format | minify | validate"},
              {"text", "JSON 文本"},
              {"indent", "缩进空格数 2/4（仅 format，默认 2）"}};
  // The raw string keeps the backslashes, so the body is valid JSON whose text member is itself a
  // JSON document.
  a.body = R"({"action":"format","indent":2,"text":"{\"名称\":\"禾岫\",\"n\":1}"})";
  a.cli = "ai json --action format|minify|validate [--indent 2] --text X | --file F",
  a.cliDesc = "JSON 校验/格式化/压缩";
  a.cliAt = 0, a.ai = withFlags(a.word, aiJSON), a.route = apiJSON;
  t.push_back(a);

  a = {};
  a.word = "time", a.method = "POST", a.path = "/api/time", a.desc = "时间戳互转（本地时区；from_ts 秒/毫秒自动识别）";
  a.params = {{"action", "to_ts | from_ts | now"},
              {"value", "时间字符串（to_ts）或时间戳（from_ts，秒/毫秒自动识别）"}};
  a.body = R"({"action":"to_ts","value":"2026-10-28 15:30:00"})";
  a.cli = "ai time --action to_ts|from_ts|now [--value V]", a.cliDesc = "时间戳互转（now 免 value）";
  a.cliAt = 1, a.ai = withFlags(a.word, aiTime), a.route = apiTime;
  t.push_back(a);

  a = {};
  a.word = "codec", a.method = "POST", a.path = "/api/codec", a.desc = "Base64 / URL 编解码（支持中文）";
  a.params = {{"action", "b64enc | b64dec | urlenc | urldec"}, {"text", "输入文本"}};
  a.body = R"({"action":"b64enc","text":"禾岫"})";
  a.cli = "ai codec --action b64enc|b64dec|urlenc|urldec --text X", a.cliDesc = "Base64/URL 编解码";
  a.cliAt = 2, a.ai = withFlags(a.word, aiCodec), a.route = apiCodec;
  t.push_back(a);

  a = {};
  a.word = "regex", a.method = "POST", a.path = "/api/regex",
  a.desc = "正则测试：匹配列表（整组文本、位置、编号/命名分组）";
  a.params = {{"pattern", "正则表达式（RE2 语法，支持 (?P<name>...) 命名分组）"}, {"text", "被测文本"}};
  // The x delimiter is needed because the pattern ends in )" and would close a plain raw string
  // there. The doubled backslashes stay in the body, and JSON decoding turns \\d into the \d the
  // regex wants.
  a.body = R"x({"pattern":"(\\d{4})-(\\d{2})","text":"2026-10 abc 12"})x";
  a.cli = "ai regex --pattern P --text X", a.cliDesc = "正则测试";
  a.cliAt = 3, a.ai = withFlags(a.word, aiRegex), a.route = apiRegex;
  t.push_back(a);

  a = {};
  a.word = "uuid", a.method = "POST", a.path = "/api/uuid", a.desc = "批量生成 UUID v4（1-100 个，8-4-4-4-12）";
  a.params = {{"count", "数量（默认 5）"}};
  a.body = R"({"count":5})";
  a.cli = "ai uuid [--count N]", a.cliDesc = "生成 N 个 UUID v4（1-100，默认 5）";
  a.cliAt = 4, a.ai = withFlags(a.word, aiUUID), a.route = apiUUID;
  t.push_back(a);

  a = {};
  a.word = "hash", a.method = "POST", a.path = "/api/hash", a.desc = "哈希聚合（流式，hex 小写）";
  a.params = {{"text", "输入文本（与 file 二选一）"},
              {"file", "文件路径（与 text 二选一）"},
              {"algos", "算法数组，可多选 md5/sha1/sha256（默认全部）"}};
  // The backslashes are doubled for JSON, not for C++: decoded, the path has single ones.
  a.body = R"({"file":"D:\\data\\big.iso","algos":["sha256"]})";
  a.cli = "ai hash --file F | --text X [--algos sha256,md5]", a.cliDesc = "哈希聚合（--algos 逗号分隔，默认全部）";
  a.cliAt = 5, a.ai = withFlags(a.word, aiHash), a.route = apiHash;
  t.push_back(a);
  return t;
}

// Pass the port the server really listens on, since the status reply and the schema repeat it to
// clients.
void registerRoutes(http::Server& s, int port) { AddRoutes(s, toolActions(port)); }

int aiMain(const std::vector<std::string>& args) {
  // Two-space indentation, <, > and & as they are, CR LF after the document.
  const Actions rows = toolActions(kDefaultPort);
  AiEntry e;
  e.form.writeLine = true;
  e.form.indent = 2;
  e.form.escapeHTML = false;
  // The words come from the table, so a new row with a word is covered here without a second list
  // to update.
  e.dispatch = BarAiTexts(AiWords(rows));
  return AiMain(rows, e, args);
}

// Builds a second table just to read its paths, so a route added there shows up in the reply by
// itself.
json::Value apiStatus(int port) {
  // The status route first, then the others in the document's order.
  json::Value eps = json::Value::array();
  eps.push_back("/api/status");
  // The status path was already put in front, so it is skipped here to keep it from appearing
  // twice.
  for (const std::string& p : PathsOf(toolActions(port)))
    if (p != "/api/status") eps.push_back(p);
  // eps is moved into the map and must not be used after this.
  return json::Map({{"app", kAppName},
                    {"convert_categories", convGroupsJSON()},
                    {"convert_types", stringList(convTypeAll())},
                    {"endpoints", std::move(eps)},
                    {"exe", kExeName},
                    {"ok", true},
                    {"port", port},
                    {"tools", stringList(toolNames())},
                    {"version", kVersion}});
}

// Called with the default port from the command line and with the table's port over HTTP; the curl
// examples and the port member both follow that argument, so they agree.
json::Value aiSchema(int port) {
  const ExampleMaker example = CurlExamples("http://127.0.0.1:" + std::to_string(port), CurlForm::BodyUrl);
  DocForm form;
  form.sortedKeys = true;
  form.emptyParams = false;
  DocHead head;
  head.app = kAppName;
  head.exe = kExeName;
  head.port = port;
  head.version = kVersion;
  head.desc =
      "开发者日常小工具集合：JSON 校验/格式化/压缩、时间戳互转、Base64/URL 编解码、正则测试、UUID v4 "
      "生成、哈希聚合（md5/sha1/sha256）、批量转换（时间戳/进制/编码/命名/文本五类）；Win32 原生深色窗口 "
      "+ 托盘常驻，HTTP 仅作 AI 控制通道";
  head.order = DocOrder::Alphabetical;
  // The two extra members come from the same helpers as in apiStatus, so both replies list the
  // same conversion types and categories.
  return CapabilityDoc(head, toolActions(port), example, form,
                       {{"convert_categories", convGroupsJSON()}, {"convert_types", stringList(convTypeAll())}});
}

}  // namespace hx::tool
