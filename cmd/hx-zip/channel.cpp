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
  return http::readPostJSON(r, decode, {.limit = http::kDocumentBodyLimit},
                            [&](int status, const std::string& msg) { fail(w, status, msg); });
}

}  // namespace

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

int aiList(const std::vector<std::string>& rest) {
  const AiFlags f = aiFlags(rest);
  std::string src(TrimSpace(AiFlag(f, "src")));
  if (src.empty()) return aiFail("list 需要 --src 压缩包路径");
  std::string hint;
  std::vector<archEntry> es;
  if (std::string e = ListArchive(src, &hint, &es); !e.empty()) return aiFail("%s", e);
  aiOut(json::Map({{"encoding_hint", hint}, {"entries", entriesJSON(es)}, {"ok", true}}));
  return 0;
}

int aiPack(const std::vector<std::string>& rest) {
  const AiFlags f = aiFlags(rest);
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

int aiUnpack(const std::vector<std::string>& rest) {
  const AiFlags f = aiFlags(rest);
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

void replyDoc(http::Response& w, const json::Value& v) { reply(w, 200, v); }

}  // namespace hx::arch
