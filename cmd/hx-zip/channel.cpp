// The control channel and the machine commands of hx-zip: each checks its
// arguments, calls the engine and turns the outcome into JSON.
#include "channel.h"

#include <sys/stat.h>

#include <thread>

#include "archive.h"
#include "frame/ai.h"
#include "frame/capability.h"
#include "frame/httpapi.h"
#include "frame/program.h"
#include "frame/text.h"

namespace hx::arch {
namespace {

json::Value entriesJSON(const std::vector<archEntry>& es) {
  json::Value a = json::Value::array();
  for (const archEntry& e : es) a.push_back(entryJSON(e));
  return a;
}

json::Value packJSON(const packResult& r) {
  return json::Map({{"count", r.Count}, {"ok", true}, {"orig", r.Orig}, {"out", r.Out}, {"size", r.Size}});
}

void reply(http::Response& w, int status, const json::Value& v) {
  http::JSONReply o;
  o.status = status;
  http::writeJSON(w, v, o);
}

void fail(http::Response& w, int status, const std::string& msg) { reply(w, status, json::Map({{"error", msg}})); }

// POST only, then the body decoded into the record; false when the reply
// has been written.
bool readBody(const http::Request& r, http::Response& w, const http::Decoder& decode) {
  if (r.method != "POST") {
    fail(w, 405, "仅支持 POST 请求");
    return false;
  }
  http::ReadJSONOptions o;
  o.limit = http::kDocumentBodyLimit;
  std::string err = http::readJSON(r, decode, o);
  if (!err.empty()) {
    fail(w, 400, "请求体不是合法 JSON: " + err);
    return false;
  }
  return true;
}

void apiPack(const http::Request& r, http::Response& w) {
  std::vector<std::string> paths;
  std::string out, format, base;
  if (!readBody(r, w, [&](const json::Value& v, std::string*) {
        return json::Get(v, "paths", paths) && json::Get(v, "out", out) && json::Get(v, "format", format) &&
               json::Get(v, "base", base);
      }))
    return;
  packResult res;
  if (std::string e = PackArchive(paths, out, format, base, &res); !e.empty()) return fail(w, 400, e);
  reply(w, 200, packJSON(res));
}

void apiUnpack(const http::Request& r, http::Response& w) {
  std::string src, dest;
  if (!readBody(r, w, [&](const json::Value& v, std::string*) {
        return json::Get(v, "src", src) && json::Get(v, "dest", dest);
      }))
    return;
  if (TrimSpace(src).empty() || TrimSpace(dest).empty()) return fail(w, 400, "src 与 dest 均不能为空");
  int count = 0;
  std::string dir;
  if (std::string e = UnpackArchive(src, dest, &count, &dir); !e.empty()) return fail(w, 400, e);
  reply(w, 200, json::Map({{"count", count}, {"dir", dir}, {"ok", true}}));
}

void apiList(const http::Request& r, http::Response& w) {
  std::string src;
  if (!readBody(r, w, [&](const json::Value& v, std::string*) { return json::Get(v, "src", src); })) return;
  if (TrimSpace(src).empty()) return fail(w, 400, "src 不能为空");
  std::string hint;
  std::vector<archEntry> es;
  if (std::string e = ListArchive(src, &hint, &es); !e.empty()) return fail(w, 400, e);
  reply(w, 200, json::Map({{"encoding_hint", hint}, {"entries", entriesJSON(es)}, {"ok", true}}));
}

}  // namespace

int envPort(int def) { return envPortValue(envOr("HX_ZIP_PORT", ""), EnvPortRule::Digits, def); }

json::Value zipSchema(int port) {
  const std::string base = "http://127.0.0.1:9710";
  auto post = [&](std::string_view body, const char* path) {
    return "curl.exe -X POST -H \"Content-Type: application/json\" -d " + cmdQuoted(body) + " " + base + path;
  };
  std::vector<RouteDoc> routes = {
      {"POST", "/api/pack", "把多个文件/目录递归打包为 zip 或 tar.gz，返回压缩前后大小",
       {{"paths", "要打包的文件/目录绝对路径数组（JSON body）"},
        {"out", "输出压缩包绝对路径"},
        {"format", "zip 或 targz，缺省 zip"},
        {"base", "可选基础目录，提供时归档内为相对该目录的路径"}},
       post(R"({"paths":["D:/a","D:/b.txt"],"out":"D:/a.zip","format":"zip"})", "/api/pack")},
      {"POST", "/api/unpack", "自动识别 zip/tar.gz/tgz 并解压到目标目录（解压前校验全部条目路径，拒绝路径穿越）",
       {{"src", "压缩包绝对路径"}, {"dest", "解压目标目录绝对路径"}},
       post(R"({"src":"D:/x.zip","dest":"D:/out"})", "/api/unpack")},
      {"POST", "/api/list", "查看压缩包内清单（名字做编码探测修复中文乱码，标注每条编码）", {{"src", "压缩包绝对路径"}},
       post(R"({"src":"D:/x.zip"})", "/api/list")},
      {"GET", "/api/browse", "浏览本机目录/文件列表（供界面选择路径）；不带 path 返回盘符列表",
       {{"path", "目录路径（GET 查询参数，可省略）"}}, "curl.exe \"" + base + "/api/browse?path=D:/\""},
      {"GET", "/api/ai/schema", "机器可读能力清单（本 JSON）", {}, "curl.exe " + base + "/api/ai/schema"},
  };
  DocForm form;
  form.sortedKeys = false;
  form.emptyParams = true;
  json::Value v = json::Value::object();
  v["app"] = kAppName;
  v["exe"] = "hx-zip";
  v["port"] = port;
  v["version"] = kVersion;
  v["desc"] = "本地压缩解压工具：zip/tar.gz 打包、解压、清单查看，自动修复 Windows 中文 zip 乱码（GBK 编码探测）";
  v["endpoints"] = routeDocs(routes, form);
  v["cli"] = cliDocs({{"hx-zip ai pack --src \"D:\\a;D:\\b.txt\" --out D:\\out.zip [--format targz] [--base D:\\]",
                       "打包文件/目录（--src 用分号分隔多个路径）"},
                      {"hx-zip ai unpack --src D:\\x.zip --dest D:\\out", "解压 zip/tar.gz 到目标目录"},
                      {"hx-zip ai list --src D:\\x.zip", "查看压缩包内清单（含编码探测结果）"},
                      {"hx-zip ai schema", "输出能力清单 JSON"}});
  return v;
}

void registerRoutes(http::Server& s, int port) {
  s.Handle("/api/pack", apiPack);
  s.Handle("/api/unpack", apiUnpack);
  s.Handle("/api/list", apiList);
  s.Handle("/api/browse", http::apiBrowseErrorOnly);
  s.Handle("/api/ai/schema", [port](const http::Request&, http::Response& w) { reply(w, 200, zipSchema(port)); });
}

void serveAI(int port, const std::function<void(const std::string&)>& log) {
  ToolChannel c;
  c.port = port;
  c.options.maxBody = http::kDocumentBodyLimit;
  c.routes = [port](http::Server& s) { registerRoutes(s, port); };
  c.say = log;
  serveToolChannel(c);
}

int aiMain(const std::vector<std::string>& args) {
  AiForm form;
  form.indent = 2;
  form.escapeHTML = true;
  SetAiForm(form);
  aiStdoutSetup();
  if (args.empty()) return aiFail("缺少子命令，可用: pack / unpack / list / schema");
  AiFlags f = aiFlags(std::vector<std::string>(args.begin() + 1, args.end()));
  const std::string& action = args[0];
  if (action == "list") {
    std::string src(TrimSpace(AiFlag(f, "src")));
    if (src.empty()) return aiFail("list 需要 --src 压缩包路径");
    std::string hint;
    std::vector<archEntry> es;
    if (std::string e = ListArchive(src, &hint, &es); !e.empty()) return aiFail("%s", e);
    aiOut(json::Map({{"encoding_hint", hint}, {"entries", entriesJSON(es)}, {"ok", true}}));
    return 0;
  }
  if (action == "pack") {
    std::string src(TrimSpace(AiFlag(f, "src")));
    if (src.empty()) return aiFail("pack 需要 --src 参数（多个路径用分号分隔，如 --src \"D:\\a;D:\\b.txt\"）");
    std::string out(TrimSpace(AiFlag(f, "out")));
    if (out.empty()) return aiFail("pack 需要 --out 输出文件路径");
    packResult res;
    if (std::string e = PackArchive(splitPaths(src), out, AiFlag(f, "format"), AiFlag(f, "base"), &res); !e.empty())
      return aiFail("%s", e);
    aiOut(packJSON(res));
    return 0;
  }
  if (action == "schema") {
    aiOut(zipSchema(envPort(kDefaultPort)));
    return 0;
  }
  if (action == "unpack") {
    std::string src(TrimSpace(AiFlag(f, "src"))), dest(TrimSpace(AiFlag(f, "dest")));
    if (src.empty() || dest.empty()) return aiFail("unpack 需要 --src 压缩包路径与 --dest 目标目录");
    struct _stat64 st;
    if (_wstat64(Widen(src).c_str(), &st) != 0) return aiFail("压缩包不存在: %s", src);
    int count = 0;
    std::string dir;
    if (std::string e = UnpackArchive(src, dest, &count, &dir); !e.empty()) return aiFail("%s", e);
    aiOut(json::Map({{"count", count}, {"dir", dir}, {"ok", true}}));
    return 0;
  }
  return aiFail("未知子命令: %s（可用: pack / unpack / list / schema）", action);
}

}  // namespace hx::arch
