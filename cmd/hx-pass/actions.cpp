// hx-pass's one table of actions and what is read from it: the channel's
// routes, the `ai` dispatch and the capability document agents read from
// "/api/ai/schema" and `ai schema`.
#include "actions.h"

#include "ai.h"
#include "frame/ai.h"
#include "frame/capability.h"

namespace hx::pass {
namespace {

// The document's examples name the default address, as installed, and carry
// the session header on the routes behind one.
std::string curl(const char* method, const char* path, const char* body, bool token) {
  std::string s = "curl.exe";
  // GET is curl's own default, so it needs no -X. Going through string_view compares the text; two
  // plain char pointers would be compared by address.
  if (std::string_view(method) != "GET") s += " -X " + std::string(method);
  if (token) s += " -H \"X-Auth-Token: <token>\"";
  if (*body) s += " -d " + cmdQuoted(body);
  return s + " http://127.0.0.1:9720" + path;
}

}  // namespace

// The order of push_back is the order of the document's rows. Building the table does not
// dereference d, so nullptr works as long as no route from it is run.
Actions passActions(ChannelDeps* d, int port) {
  const char* tok = "会话令牌（请求头 X-Auth-Token 或参数 token）";
  // The choice between these two wrappers decides whether a route asks for a token. Status, setup
  // and unlock use plain because a caller needs them before holding one: unlock is where tokens
  // come from.
  auto plain = [d](Route f) { return onDeps(d, f); };
  auto session = [d](Route f) { return behindSession(d, f); };
  Actions t;
  Action a;

  a = SchemaRow("机器可读的能力清单（即本文档）", "hx-pass ai schema", kSchemaCliDesc, 0);
  a.example = curl("GET", "/api/ai/schema", "", false);
  // The served document names the port the channel was given, captured by value. The command has
  // no channel, so it prints kDefaultPort. Both lambdas call aiSchema, which builds this table
  // again, but only when they run, so building the table does not recurse.
  a.route = [port](const http::Request&, http::Response& w) { writeReply(w, aiSchema(port)); };
  a.ai = PrintsDoc([] { return aiSchema(kDefaultPort); });
  t.push_back(a);

  // One Action is reused for the rows, and this reset keeps them apart. Without it a row would
  // inherit the previous row's word, route or handler, as setup would inherit the status command.
  a = {};
  a.path = "/api/status", a.desc = "查看密码库状态：是否已初始化、是否已解锁、条目数（未解锁时为 0）";
  a.params = {{"token", "可选；只有有效令牌才返回真实条目数"}};
  a.example = curl("GET", "/api/status", "", false);
  // cliAt numbers the commands apart from the row order: the rows with a command hold 0 to 7 once
  // each. Strength has 2 although its row follows copy, which has 6, so a new command needs a free
  // number.
  a.word = "status", a.cli = "hx-pass ai status --vault D:\\vault.dat", a.cliDesc = "查看库是否已初始化", a.cliAt = 1;
  a.route = plain(apiStatus), a.ai = aiStatus;
  t.push_back(a);

  a = {};
  a.method = "POST", a.path = "/api/setup", a.desc = "首次使用时设置主密码并创建密码库（库文件不存在时）";
  a.params = {{"master", "主密码"}};
  a.example = curl("POST", "/api/setup", R"({"master":"<主密码>"})", false);
  a.route = plain(apiSetup);
  t.push_back(a);

  a = {};
  // The 15 minutes are kTokenLifeSec (900 seconds) written out by hand, so a change of the
  // constant has to be repeated here.
  a.method = "POST", a.path = "/api/unlock", a.desc = "用主密码解锁，返回会话令牌（15 分钟滑动续期）";
  a.params = {{"master", "主密码"}};
  a.example = curl("POST", "/api/unlock", R"({"master":"<主密码>"})", false);
  a.route = plain(apiUnlock);
  t.push_back(a);

  a = {};
  a.method = "POST", a.path = "/api/lock", a.desc = "锁定密码库并清除全部会话";
  a.params = {{"token", tok}};
  a.example = curl("POST", "/api/lock", "", true);
  a.route = session(apiLock);
  t.push_back(a);

  // One route answers both methods; the second row documents the POST.
  a = {};
  a.path = "/api/entries", a.desc = "列出条目（不含密码，只给 has_password）；q 搜索名称、用户名、网址与分类";
  a.params = {{"q", "可选搜索词"}, {"token", tok}};
  a.example = curl("GET", "/api/entries?q=mail", "", true);
  a.word = "list", a.cli = "hx-pass ai list --vault D:\\vault.dat --master <主密码> --q <关键词>";
  a.cliDesc = "列出条目（不含明文密码）", a.cliAt = 4;
  a.route = session(apiEntries), a.ai = aiList;
  t.push_back(a);

  a = {};
  a.method = "POST", a.path = "/api/entries", a.desc = "新增条目";
  a.params = {{"title", "名称（必填）"}, {"username", "用户名"}, {"password", "密码"}, {"url", "网址"},
              {"note", "备注"},          {"category", "分类"},   {"token", tok}};
  a.example = curl("POST", "/api/entries", R"({"title":"<名称>","username":"<用户名>","password":"<密码>"})", true);
  a.word = "add";
  a.cli = "hx-pass ai add --vault D:\\vault.dat --master <主密码> --title <名称> --username <用户名> --password <密码>";
  // The row has a command but no route of its own: apiEntries, set on the row before, tells GET
  // from POST itself.
  a.cliDesc = "新增条目", a.cliAt = 5, a.ai = aiAdd;
  t.push_back(a);

  // "/api/entries/{id}": served under the folder's prefix, documented per
  // method in the rows after it.
  a = {};
  // The trailing slash matters to apiEntryByID, which cuts exactly this prefix off the path to get
  // at the id.
  a.path = "/api/entries/", a.undocumented = true, a.route = session(apiEntryByID);
  t.push_back(a);

  a = {};
  a.method = "PUT", a.path = "/api/entries/{id}", a.desc = "更新条目；不给 password 时保留原密码";
  a.params = {{"id", "条目 ID（路径中）"}, {"title", "名称"}, {"username", "用户名"},
              {"password", "可选新密码"},  {"url", "网址"},   {"note", "备注"},
              {"category", "分类"},        {"token", tok}};
  a.example = curl("PUT", "/api/entries/1", R"({"title":"<名称>"})", true);
  // This row and the DELETE row hold text alone, with neither route nor command; their requests
  // arrive through the prefix row above.
  t.push_back(a);

  a = {};
  a.method = "DELETE", a.path = "/api/entries/{id}", a.desc = "删除条目（移入最近删除，保留 7 天）";
  a.params = {{"id", "条目 ID（路径中）"}, {"token", tok}};
  a.example = curl("DELETE", "/api/entries/1", "", true);
  t.push_back(a);

  a = {};
  a.method = "POST", a.path = "/api/reveal", a.desc = "显式查看一条密码，唯一回显密码的接口";
  a.params = {{"id", "条目 ID"}, {"token", tok}};
  a.example = curl("POST", "/api/reveal", R"({"id":1})", true);
  a.route = session(apiReveal);
  t.push_back(a);

  a = {};
  // The 60 seconds are plain text here, while the replies report kWipeSeconds, so the two have to
  // be kept in step.
  a.method = "POST", a.path = "/api/copy", a.desc = "把一条密码复制到剪贴板（不在回复中），60 秒后若未被覆盖则自动清空";
  a.params = {{"id", "条目 ID"}, {"token", tok}};
  a.example = curl("POST", "/api/copy", R"({"id":1})", true);
  a.word = "copy", a.cli = "hx-pass ai copy --vault D:\\vault.dat --master <主密码> --id 1";
  a.cliDesc = "复制指定条目密码到剪贴板", a.cliAt = 6;
  a.route = session(apiCopy), a.ai = aiCopy;
  t.push_back(a);

  a = {};
  a.method = "POST", a.path = "/api/strength";
  a.desc = "密码强度计：0-100 分、等级（极弱/弱/中/强/极强）与中文建议，不回显密码";
  a.params = {{"pwd", "待评估密码"}, {"token", tok}};
  a.example = curl("POST", "/api/strength", R"({"pwd":"<密码>"})", true);
  a.word = "strength", a.cli = "hx-pass ai strength --pwd <密码>", a.cliDesc = "密码强度评分与建议", a.cliAt = 2;
  a.route = session(apiStrength), a.ai = aiStrength;
  t.push_back(a);

  a = {};
  a.method = "POST", a.path = "/api/generate", a.desc = "用加密安全随机源生成密码；默认 16 位，四类字符默认全开";
  a.params = {{"length", "长度 4-128"},       {"upper", "含大写字母（默认开）"}, {"lower", "含小写字母（默认开）"},
              {"digits", "含数字（默认开）"}, {"symbols", "含符号（默认开）"},   {"token", tok}};
  a.example = curl("POST", "/api/generate", R"({"length":20})", true);
  a.word = "generate", a.cli = "hx-pass ai generate --length 20 --symbols false";
  a.cliDesc = "生成随机密码（可选 --upper/--lower/--digits/--symbols，值 true/false）", a.cliAt = 3;
  a.route = session(apiGenerate), a.ai = aiGenerate;
  t.push_back(a);

  a = {};
  a.method = "POST", a.path = "/api/change_master", a.desc = "修改主密码并重新加密整个库；旧主密码错误时不做任何改动";
  a.params = {{"old", "旧主密码"}, {"new", "新主密码"}, {"token", tok}};
  a.example = curl("POST", "/api/change_master", R"({"old":"<旧主密码>","new":"<新主密码>"})", true);
  a.route = session(apiChangeMaster);
  t.push_back(a);

  a = {};
  a.method = "POST", a.path = "/api/export";
  a.desc = "把全部条目导出为含明文密码的 .xlsx 文件，用于迁移或备份；不给 dir 时写到库文件所在目录";
  a.params = {{"dir", "可选输出目录"}, {"token", tok}};
  a.example = curl("POST", "/api/export", R"({"dir":"D:\\backup"})", true);
  // The route takes a folder in dir, whereas the command's --out is the complete path of the file
  // to write.
  a.word = "export", a.cli = "hx-pass ai export --vault D:\\vault.dat --master <主密码> --out D:\\backup.xlsx";
  a.cliDesc = "导出全部条目为 Excel（含明文密码，用于迁移/备份）", a.cliAt = 7;
  a.route = session(apiExport), a.ai = aiExport;
  t.push_back(a);
  return t;
}

json::Value aiSchema(int port) {
  DocHead head;
  head.app = "禾岫密码库";
  head.exe = "hx-pass";
  head.port = port;
  head.version = kVersion;
  head.desc =
      "本地加密密码库：PBKDF2-HMAC-SHA256(150000次) + AES-256-GCM 整库加密，条目增删改查、搜索、复制到剪贴板（60秒自动清空）、强度计与随机密码生成";
  // The document is made from the rows' texts, so no dependencies are needed; the handlers built
  // along with them are dropped unused.
  return CapabilityDoc(head, passActions(nullptr, port), nullptr, {false, true});
}

// The handlers keep the address of d, so d has to outlive the server's use of them.
void registerRoutes(http::Server& s, ChannelDeps& d, int port) { AddRoutes(s, passActions(&d, port)); }

int aiMain(const std::vector<std::string>& words) {
  AiEntry e;
  e.stdoutSetup = true;
  e.form.indent = 2;
  e.form.escapeHTML = true;
  e.form.failOkFirst = true;
  // This list is written by hand, not derived from the table, so a new command must be added here
  // as well as in passActions.
  e.dispatch = UsualAiTexts("status / strength / generate / list / add / copy / export / schema");
  // An unknown word is named without the list.
  e.dispatch.unknown = [](const std::string& w, const std::vector<std::string>&) {
    return aiFail("未知子命令: %s", w);
  };
  // The commands open the vault named in their own arguments and do not touch ChannelDeps, hence
  // nullptr.
  return AiMain(passActions(nullptr, kDefaultPort), e, words);
}

}  // namespace hx::pass
