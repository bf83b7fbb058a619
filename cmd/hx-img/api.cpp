#include "api.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "compress.h"
#include "frame/ai.h"
#include "frame/capability.h"
#include "frame/httpapi.h"
#include "frame/program.h"
#include "frame/text.h"

namespace hx::img {

namespace {

const char kBase[] = "http://127.0.0.1:9750";

void fail(http::Response& w, int status, const std::string& msg) {
  http::JSONReply o;
  o.status = status;
  http::writeJSON(w, json::Map({{"error", msg}}), o);
}

void apiCompress(const http::Request& r, http::Response& w) {
  if (r.method != "POST") return fail(w, 405, "仅支持 POST 请求");
  std::string src, out, format;
  int64_t quality = 0, maxWidth = 0;
  bool overwrite = false;
  std::string err = http::readJSON(r, [&](const json::Value& v, std::string* e) {
    const bool ok = json::Get(v, "src", src) && json::Get(v, "out", out) && json::Get(v, "format", format) &&
                    json::Get(v, "quality", quality) && json::Get(v, "max_width", maxWidth) &&
                    json::Get(v, "overwrite", overwrite);
    if (!ok && e->empty()) *e = "字段类型不匹配";
    return ok;
  });
  if (!err.empty()) return fail(w, 400, "请求体不是合法 JSON: " + err);
  if (TrimSpace(src).empty() || TrimSpace(out).empty())
    return fail(w, 400, "src（输入路径）与 out（输出目录）均不能为空");
  auto res = RunCompress(src, out, format, quality, maxWidth, overwrite);
  if (auto* e = std::get_if<CompressError>(&res)) return fail(w, 400, e->msg);
  http::JSONReply o;
  o.status = 200;
  http::writeJSON(w, resultJSON(std::get<CompressResult>(res)), o);
}

// A decimal integer with an optional sign, as the flags take it.
bool parseInt(const std::string& s, int64_t* out) {
  size_t i = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
  if (i == s.size() || !AllDigits(std::string_view(s).substr(i))) return false;
  errno = 0;
  long long v = std::strtoll(s.c_str(), nullptr, 10);
  if (errno == ERANGE) return false;
  *out = v;
  return true;
}

int aiCompress(const AiFlags& f) {
  const std::string src(TrimSpace(AiFlag(f, "src"))), out(TrimSpace(AiFlag(f, "out")));
  if (src.empty()) return aiFail("compress 需要 --src 参数（图片文件或目录）");
  if (out.empty()) return aiFail("compress 需要 --out 参数（输出根目录）");
  int64_t quality = 0, maxWidth = 0;
  const std::string q(TrimSpace(AiFlag(f, "quality"))), mw(TrimSpace(AiFlag(f, "max-width")));
  if (!q.empty() && !parseInt(q, &quality)) return aiFail("quality 不是有效数字: %s", q);
  if (!mw.empty() && !parseInt(mw, &maxWidth)) return aiFail("max-width 不是有效数字: %s", mw);
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::path(Widen(src)), ec)) return aiFail("输入路径不存在: %s", src);
  auto res = RunCompress(src, out, AiFlag(f, "format"), quality, maxWidth, AiFlag(f, "overwrite") == "true");
  if (auto* e = std::get_if<CompressError>(&res)) return AiFailText(e->msg);
  aiOut(resultJSON(std::get<CompressResult>(res)));
  return 0;
}

}  // namespace

int envPort(int def) {
  const ProgramId* me = programByExe("hx-img");
  return envPortValue(envOr(me->portVar, ""), me->portRule, def);
}

json::Value imgSchema(int port) {
  const std::string base = kBase;
  std::vector<RouteDoc> docs = {
      {"POST", "/api/compress", "批量压缩：输入文件或目录（递归），输出统一到新目录并保持相对结构，返回逐张与汇总报告",
       {{"src", "输入路径：图片文件或目录（目录时递归）"},
        {"out", "输出根目录（新目录，绝不覆盖输入原件）"},
        {"format", "输出格式 png 或 jpeg，缺省 jpeg"},
        {"quality", "jpeg 质量 1-100，缺省 82（png 输出时忽略）"},
        {"max_width", "最大宽度（等比缩放，小图不放大），0=不缩放，缺省 0"},
        {"overwrite", "输出同名文件是否覆盖，缺省 false（跳过）"}},
       "curl.exe -X POST -H \"Content-Type: application/json\" -d " +
           cmdQuoted(R"({"src":"D:/imgs","out":"D:/out","format":"jpeg","quality":82,"max_width":1280})") + " " +
           base + "/api/compress"},
      {"GET", "/api/browse", "浏览本机目录/文件列表（供界面选择路径）；不带 path 返回盘符列表",
       {{"path", "目录路径（GET 查询参数，可省略）"}}, "curl.exe \"" + base + "/api/browse?path=D:/\""},
      {"GET", "/api/ai/schema", "机器可读能力清单（本 JSON）", {}, "curl.exe " + base + "/api/ai/schema"},
  };
  json::Value v = json::Value::object();
  v["app"] = kAppName;
  v["exe"] = "hx-img";
  v["port"] = port;
  v["version"] = kVersion;
  v["desc"] =
      "批量图片压缩缩放工具：png/jpeg/gif/bmp 输入，输出 png（无损 BestCompression）或 jpeg（可调质量），"
      "等比缩放保留透明通道，绝不覆盖原件";
  v["endpoints"] = routeDocs(docs, DocForm{});
  v["cli"] = cliDocs({
      {"hx-img ai compress --src D:\\imgs --out D:\\out [--format jpeg] [--quality 82] [--max-width 1280] [--overwrite]",
       "批量压缩（--src 为文件或目录；输出统一写入 --out 新目录）"},
      {"hx-img ai schema", "输出能力清单 JSON"},
  });
  return v;
}

void registerRoutes(http::Server& s, int port) {
  s.Handle("/api/compress", apiCompress);
  s.Handle("/api/browse", http::apiBrowseErrorOnly);
  // The document depends on the port alone: its reply is made once, not per
  // request.
  auto schema = std::make_shared<http::Response>();
  http::JSONReply o;
  o.status = 200;
  http::writeJSON(*schema, imgSchema(port), o);
  s.Handle("/api/ai/schema", [schema](const http::Request&, http::Response& w) { w = *schema; });
}

void serveAI(int port, const std::function<void(const std::string&)>& log) {
  // A batch is answered when it is done, however long it takes: the
  // time-outs bound the request and the reply, not the work between.
  ToolChannel c;
  c.port = port;
  c.routes = [port](http::Server& s) { registerRoutes(s, port); };
  c.say = log;
  serveToolChannel(c);
}

int aiMain(const std::vector<std::string>& args) {
  AiForm form;
  form.indent = 2;
  form.escapeHTML = true;
  SetAiForm(form);
  if (args.empty()) return aiFail("缺少子命令，可用: compress / schema");
  const std::string& action = args[0];
  AiFlags f = aiFlags(std::vector<std::string>(args.begin() + 1, args.end()));
  if (action == "schema") {
    aiOut(imgSchema(envPort(kDefaultPort)));
    return 0;
  }
  if (action == "compress") return aiCompress(f);
  return aiFail("未知子命令: %s（可用: compress / schema）", action);
}

}  // namespace hx::img
