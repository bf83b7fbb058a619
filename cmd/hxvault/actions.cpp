// hxvault's one table of actions and what is read from it: the channel's
// routes, the `ai` dispatch and the capability document agents read from
// "/api/ai/schema".
#include "actions.h"

#include "ai.h"
#include "channel.h"
#include "frame/ai.h"
#include "frame/capability.h"
#include "frame/http/api.h"
#include "frame/program.h"

namespace hx::vault {
namespace {

// The document's examples name the default address, as installed; the
// uploads show their form fields in place of a JSON body.
std::string curlGet(std::string_view, std::string_view path, std::string_view) {
  return "curl.exe http://127.0.0.1:9300" + std::string(path);
}

}  // namespace

// Builds the table afresh for each caller: registerRoutes takes the routes, aiMain the words and
// aiSchema the texts. The port reaches only the schema row's handler; the example texts hold a
// fixed address.
Actions vaultActions(int port) {
  http::RouteOptions streamed;
  streamed.stream = true;
  streamed.idleTimeoutMs = 60000;
  Actions t;
  Action a;

  // Each row starts from a cleared Action, since the one variable is reused. Without this the
  // strength row, which sets no method or options, would keep POST and the streamed options of
  // decrypt. This row sets no word, so it is a route only.
  a = {};
  a.path = "/", a.undocumented = true, a.route = apiInfo;
  t.push_back(a);

  a = {};
  a.method = "POST", a.path = "/api/encrypt", a.desc = "加密上传文件，流式返回 .hxvault 密文（multipart）";
  a.params = {{"password", "加密密码，至少 4 位；multipart 字段必须位于 file 之前"},
              {"file", "要加密的原文件（multipart 文件字段）"}};
  // curl sends -F fields in the order given, so password stands ahead of file as the parameter
  // text demands.
  a.example =
      "curl.exe -F password=MyPass123 -F file=@report.pdf -o report.pdf.hxvault http://127.0.0.1:9300/api/encrypt";
  a.options = streamed, a.route = apiEncrypt;
  a.word = "encrypt", a.cli = "hxvault ai encrypt --in D:\\report.pdf --out D:\\report.pdf.hxvault --pw MyPass123";
  a.cliDesc = "加密文件为 .hxvault 密文", a.ai = aiEncrypt;
  t.push_back(a);

  a = {};
  a.method = "POST", a.path = "/api/decrypt", a.desc = "解密 .hxvault 密文，流式返回原始明文；密码错误返回 422";
  a.params = {{"password", "加密时使用的密码"}, {"file", ".hxvault 密文文件（multipart 文件字段）"}};
  a.example = "curl.exe -F password=MyPass123 -F file=@report.pdf.hxvault -OJ http://127.0.0.1:9300/api/decrypt";
  a.options = streamed, a.route = apiDecrypt;
  a.word = "decrypt", a.cli = "hxvault ai decrypt --in D:\\report.pdf.hxvault --out D:\\report.pdf --pw MyPass123";
  a.cliDesc = "解密 .hxvault 还原明文", a.ai = aiDecrypt;
  t.push_back(a);

  a = {};
  a.path = "/api/strength", a.desc = "评估密码强度，返回 score（0-4）", a.params = {{"pw", "待评估的密码"}};
  a.example = "curl.exe http://127.0.0.1:9300/api/strength?pw=MyPass123";
  a.route = apiStrength;
  a.word = "strength", a.cli = "hxvault ai strength --pw MyPass123", a.cliDesc = "评估密码强度（0-4）",
  a.ai = aiStrength;
  t.push_back(a);

  a = SchemaRow(kSchemaDesc);
  // Captures port by value because the handler runs after this function has returned. Each request
  // calls aiSchema, which builds the table again; that does not recurse, as building a row only
  // stores the handler.
  a.route = [port](const http::Request&, http::Response& w) { http::writeJSON(w, aiSchema(port)); };
  t.push_back(a);
  return t;
}

json::Value aiSchema(int port) {
  DocHead head;
  head.app = kTitle;
  head.exe = "hxvault";
  head.port = port;
  head.version = kVersion;
  head.desc = "本地文件 AES-256-GCM 加密与解密：任意文件加密为 .hxvault 密文，解密自动还原原始文件名";
  return CapabilityDoc(head, vaultActions(port), curlGet, {false, true});
}

void registerRoutes(http::Server& s, int port) { AddRoutes(s, vaultActions(port)); }

int aiMain(const std::vector<std::string>& words) {
  AiEntry e;
  e.stdoutSetup = true;
  e.form.indent = 2;
  e.form.escapeHTML = true;
  // This list is typed by hand, so a new a.word in the table needs adding here too.
  e.dispatch = UsualAiTexts("encrypt / decrypt / strength");
  // The default port serves here because dispatching a word never uses the schema row's handler.
  return AiMain(vaultActions(ids::hxVault.defaultPort), e, words);
}

}  // namespace hx::vault
