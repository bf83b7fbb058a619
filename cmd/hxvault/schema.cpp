// The capability document agents read from "/api/ai/schema".
#include "channel.h"
#include "frame/capability.h"

namespace hx::vault {

// Builds the JSON description of the encrypt, decrypt, strength and schema routes together with
// the matching command lines. Two hand-written tables feed it: routeDocs renders the routes and
// cliDocs the commands, and both results sit beside the app's name, port, version and description.
// Nothing is derived from how the routes are registered, so a changed field, path or command must
// be repeated here.
json::Value vaultSchema(int port) {
  const std::string base = "curl.exe http://127.0.0.1:9300";
  // A row is method, path, description, parameters and example; the schema route takes no
  // parameters and passes an empty list.
  std::vector<RouteDoc> routes = {
      {"POST", "/api/encrypt", "加密上传文件，流式返回 .hxvault 密文（multipart）",
       {{"password", "加密密码，至少 4 位；multipart 字段必须位于 file 之前"},
        {"file", "要加密的原文件（multipart 文件字段）"}},
       "curl.exe -F password=MyPass123 -F file=@report.pdf -o report.pdf.hxvault http://127.0.0.1:9300/api/encrypt"},
      {"POST", "/api/decrypt", "解密 .hxvault 密文，流式返回原始明文；密码错误返回 422",
       {{"password", "加密时使用的密码"}, {"file", ".hxvault 密文文件（multipart 文件字段）"}},
       "curl.exe -F password=MyPass123 -F file=@report.pdf.hxvault -OJ http://127.0.0.1:9300/api/decrypt"},
      {"GET", "/api/strength", "评估密码强度，返回 score（0-4）", {{"pw", "待评估的密码"}},
       base + "/api/strength?pw=MyPass123"},
      {"GET", "/api/ai/schema", "机器可读能力清单（本 JSON）", {}, base + "/api/ai/schema"},
  };
  DocParams cli = {
      {"hxvault ai encrypt --in D:\\report.pdf --out D:\\report.pdf.hxvault --pw MyPass123", "加密文件为 .hxvault 密文"},
      {"hxvault ai decrypt --in D:\\report.pdf.hxvault --out D:\\report.pdf --pw MyPass123", "解密 .hxvault 还原明文"},
      {"hxvault ai strength --pw MyPass123", "评估密码强度（0-4）"},
  };
  json::Value doc = json::Value::object();
  doc["app"] = kTitle;
  doc["exe"] = "hxvault";
  doc["port"] = port;
  doc["version"] = kVersion;
  doc["desc"] = "本地文件 AES-256-GCM 加密与解密：任意文件加密为 .hxvault 密文，解密自动还原原始文件名";
  doc["endpoints"] = routeDocs(routes, {false, true});
  doc["cli"] = cliDocs(cli);
  return doc;
}

}  // namespace hx::vault
