// The capability document agents read from "/api/ai/schema" and `ai schema`.
#include "channel.h"
#include "frame/capability.h"

namespace hx::pass {
namespace {

// Builds one example command line. For POST with a body and a token it writes the method, the
// header, the quoted body and then the URL; the token stays a placeholder for the reader to fill
// in.
std::string curl(const char* method, const char* path, const char* body, bool token) {
  std::string s = "curl.exe";
  // curl sends GET by default, so that method is left out. The others are spelled out, which
  // matters for the lock route: it has no body, and without -X curl would send a GET.
  if (std::string_view(method) != "GET") s += " -X " + std::string(method);
  if (token) s += " -H \"X-Auth-Token: <token>\"";
  // An empty body must add no -d, since that option alone turns a curl request into a POST. The
  // JSON bodies contain double quotes, hence the quoting step.
  if (*body) s += " -d " + cmdQuoted(body);
  return s + " http://127.0.0.1:9720" + path;
}

}  // namespace

// The document is assembled from literal text. Nothing in this function ties the lists to the
// handlers, so a changed path, parameter or limit has to be repeated here by hand.
json::Value buildSchema(int port) {
  const char* tok = "会话令牌（请求头 X-Auth-Token 或参数 token）";
  // Each row holds method, path, description, parameters and example. The last argument of curl
  // must agree with the parameters: it is true where the token is required, and false for the
  // schema, setup, unlock and status, whose token is optional.
  std::vector<RouteDoc> routes = {
      {"GET", "/api/ai/schema", "机器可读的能力清单（即本文档）", {}, curl("GET", "/api/ai/schema", "", false)},
      {"GET", "/api/status", "查看密码库状态：是否已初始化、是否已解锁、条目数（未解锁时为 0）",
       {{"token", "可选；只有有效令牌才返回真实条目数"}}, curl("GET", "/api/status", "", false)},
      {"POST", "/api/setup", "首次使用时设置主密码并创建密码库（库文件不存在时）", {{"master", "主密码"}},
       curl("POST", "/api/setup", R"({"master":"<主密码>"})", false)},
      {"POST", "/api/unlock", "用主密码解锁，返回会话令牌（15 分钟滑动续期）", {{"master", "主密码"}},
       curl("POST", "/api/unlock", R"({"master":"<主密码>"})", false)},
      {"POST", "/api/lock", "锁定密码库并清除全部会话", {{"token", tok}}, curl("POST", "/api/lock", "", true)},
      {"GET", "/api/entries", "列出条目（不含密码，只给 has_password）；q 搜索名称、用户名、网址与分类",
       {{"q", "可选搜索词"}, {"token", tok}}, curl("GET", "/api/entries?q=mail", "", true)},
      {"POST", "/api/entries", "新增条目",
       {{"title", "名称（必填）"}, {"username", "用户名"}, {"password", "密码"}, {"url", "网址"}, {"note", "备注"},
        {"category", "分类"}, {"token", tok}},
       curl("POST", "/api/entries", R"({"title":"<名称>","username":"<用户名>","password":"<密码>"})", true)},
      {"PUT", "/api/entries/{id}", "更新条目；不给 password 时保留原密码",
       {{"id", "条目 ID（路径中）"}, {"title", "名称"}, {"username", "用户名"}, {"password", "可选新密码"},
        {"url", "网址"}, {"note", "备注"}, {"category", "分类"}, {"token", tok}},
       curl("PUT", "/api/entries/1", R"({"title":"<名称>"})", true)},
      {"DELETE", "/api/entries/{id}", "删除条目（移入最近删除，保留 7 天）", {{"id", "条目 ID（路径中）"}, {"token", tok}},
       curl("DELETE", "/api/entries/1", "", true)},
      {"POST", "/api/reveal", "显式查看一条密码，唯一回显密码的接口", {{"id", "条目 ID"}, {"token", tok}},
       curl("POST", "/api/reveal", R"({"id":1})", true)},
      {"POST", "/api/copy", "把一条密码复制到剪贴板（不在回复中），60 秒后若未被覆盖则自动清空",
       {{"id", "条目 ID"}, {"token", tok}}, curl("POST", "/api/copy", R"({"id":1})", true)},
      {"POST", "/api/strength", "密码强度计：0-100 分、等级（极弱/弱/中/强/极强）与中文建议，不回显密码",
       {{"pwd", "待评估密码"}, {"token", tok}}, curl("POST", "/api/strength", R"({"pwd":"<密码>"})", true)},
      {"POST", "/api/generate", "用加密安全随机源生成密码；默认 16 位，四类字符默认全开",
       {{"length", "长度 4-128"}, {"upper", "含大写字母（默认开）"}, {"lower", "含小写字母（默认开）"},
        {"digits", "含数字（默认开）"}, {"symbols", "含符号（默认开）"}, {"token", tok}},
       curl("POST", "/api/generate", R"({"length":20})", true)},
      {"POST", "/api/change_master", "修改主密码并重新加密整个库；旧主密码错误时不做任何改动",
       {{"old", "旧主密码"}, {"new", "新主密码"}, {"token", tok}},
       curl("POST", "/api/change_master", R"({"old":"<旧主密码>","new":"<新主密码>"})", true)},
      {"POST", "/api/export", "把全部条目导出为含明文密码的 .xlsx 文件，用于迁移或备份；不给 dir 时写到库文件所在目录",
       {{"dir", "可选输出目录"}, {"token", tok}}, curl("POST", "/api/export", R"({"dir":"D:\\backup"})", true)},
  };
  // Pairs of command and description. Those that open entries carry --vault and --master, while
  // strength and generate work without a vault.
  DocParams cli = {
      {"hx-pass ai schema", "输出能力清单 JSON"},
      {"hx-pass ai status --vault D:\\vault.dat", "查看库是否已初始化"},
      {"hx-pass ai strength --pwd <密码>", "密码强度评分与建议"},
      {"hx-pass ai generate --length 20 --symbols false",
       "生成随机密码（可选 --upper/--lower/--digits/--symbols，值 true/false）"},
      {"hx-pass ai list --vault D:\\vault.dat --master <主密码> --q <关键词>", "列出条目（不含明文密码）"},
      {"hx-pass ai add --vault D:\\vault.dat --master <主密码> --title <名称> --username <用户名> --password <密码>",
       "新增条目"},
      {"hx-pass ai copy --vault D:\\vault.dat --master <主密码> --id 1", "复制指定条目密码到剪贴板"},
      {"hx-pass ai export --vault D:\\vault.dat --master <主密码> --out D:\\backup.xlsx",
       "导出全部条目为 Excel（含明文密码，用于迁移/备份）"},
  };
  json::Value doc = json::Value::object();
  doc["app"] = "禾岫密码库";
  doc["exe"] = "hx-pass";
  doc["port"] = port;
  doc["version"] = kVersion;
  // The iteration count and the 60 seconds are typed into the sentence, so changing the constants
  // elsewhere does not update it.
  doc["desc"] =
      "本地加密密码库：PBKDF2-HMAC-SHA256(150000次) + AES-256-GCM 整库加密，条目增删改查、搜索、复制到剪贴板（60秒自动清空）、强度计与随机密码生成";
  doc["endpoints"] = routeDocs(routes, {false, true});
  doc["cli"] = cliDocs(cli);
  return doc;
}

}  // namespace hx::pass
