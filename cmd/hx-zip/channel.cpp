// The control channel and the machine commands of hx-zip: each checks its
// arguments, calls the engine and turns the outcome into JSON.
#include "channel.h"

#include <sys/stat.h>

#include <thread>

#include "archive.h"
#include "frame/ai.h"
#include "frame/capability.h"
#include "frame/http/api.h"
#include "frame/program.h"
#include "frame/text.h"

namespace hx::arch {
namespace {

// The engine's order is kept. Starting from an array value means an archive without entries still
// answers with a list.
json::Value entriesJSON(const std::vector<archEntry>& es) {
  json::Value a = json::Value::array();
  for (const archEntry& e : es) a.push_back(entryJSON(e));
  return a;
}

json::Value packJSON(const packResult& r) {
  // "ok" can be a constant here because runPack gets this far only once the engine has succeeded;
  // a failure travels back as an Error and never reaches this document.
  return json::Map({{"count", r.Count}, {"ok", true}, {"orig", r.Orig}, {"out", r.Out}, {"size", r.Size}});
}

// The one place where the channel's JSON is written; apart from the status, the options stay at
// the defaults of JSONReply.
void reply(http::Response& w, int status, const json::Value& v) {
  http::JSONReply o;
  o.status = status;
  http::writeJSON(w, v, o);
}

// Returns void like the handlers, so that they can refuse and leave in one statement: return
// fail(...).
void fail(http::Response& w, int status, const std::string& msg) { reply(w, status, json::Map({{"error", msg}})); }

// POST only, then the body decoded into the record; false when the reply
// has been written.
bool readBody(const http::Request& r, http::Response& w, const http::Decoder& decode) {
  // Refusals made while reading the body go through fail as well, so a client sees the same
  // {"error": ...} shape as for a failed run.
  return http::readPostJSON(r, decode, {.limit = http::kDocumentBodyLimit},
                            [&](int status, const std::string& msg) { fail(w, status, msg); });
}

}  // namespace

// *doc is assigned only after the engine has succeeded; on failure it stays as the caller passed
// it, so the Error has to be looked at first.
Error runPack(const PackArgs& a, json::Value* doc) {
  packResult res;
  if (Error e = PackArchive(a.paths, a.out, a.format, a.base, &res)) return e;
  *doc = packJSON(res);
  return {};
}

Error runUnpack(const UnpackArgs& a, json::Value* doc) {
  // Asked before the engine opens it, so a missing archive is named as such
  // rather than by the C runtime's English words.
  struct _stat64 st;
  // This asks just whether the path can be looked up. A folder passes too and goes on to the
  // engine.
  if (_wstat64(Widen(a.src).c_str(), &st) != 0) return Format("压缩包不存在: %s", a.src);
  int count = 0;
  std::string dir;
  if (Error e = UnpackArchive(a.src, a.dest, &count, &dir)) return e;
  *doc = json::Map({{"count", count}, {"dir", dir}, {"ok", true}});
  return {};
}

Error runList(const ListArgs& a, json::Value* doc) {
  std::string hint;
  std::vector<archEntry> es;
  if (Error e = ListArchive(a.src, &hint, &es)) return e;
  *doc = json::Map({{"encoding_hint", hint}, {"entries", entriesJSON(es)}, {"ok", true}});
  return {};
}

namespace {

// The channel's reply to a run: 400 with its words, or the document.
void answer(http::Response& w, const Error& e, const json::Value& doc) {
  // The error is tested first, since doc has not been filled when the run failed.
  if (e) return fail(w, 400, e.text());
  reply(w, 200, doc);
}

// The command's output for a run, and its exit code.
int aiAnswer(const Error& e, const json::Value& doc) {
  if (e) return AiFailText(e.text());
  aiOut(doc);
  return 0;
}

}  // namespace

void apiPack(const http::Request& r, http::Response& w) {
  PackArgs a;
  // The && chain stops at the first field that json::Get refuses. There is no check for blank
  // fields here, unlike in apiUnpack: PackArchive itself refuses an empty path list or a blank
  // output, in its own words.
  if (!readBody(r, w, [&](const json::Value& v, std::string*) {
        return json::Get(v, "paths", a.paths) && json::Get(v, "out", a.out) && json::Get(v, "format", a.format) &&
               json::Get(v, "base", a.base);
      }))
    return;
  json::Value doc;
  Error e = runPack(a, &doc);
  answer(w, e, doc);
}

void apiUnpack(const http::Request& r, http::Response& w) {
  UnpackArgs a;
  if (!readBody(r, w, [&](const json::Value& v, std::string*) {
        return json::Get(v, "src", a.src) && json::Get(v, "dest", a.dest);
      }))
    return;
  // Trimming serves the test alone; the engine is given src and dest as they were sent.
  if (TrimSpace(a.src).empty() || TrimSpace(a.dest).empty()) return fail(w, 400, "src 与 dest 均不能为空");
  json::Value doc;
  Error e = runUnpack(a, &doc);
  answer(w, e, doc);
}

void apiList(const http::Request& r, http::Response& w) {
  ListArgs a;
  if (!readBody(r, w, [&](const json::Value& v, std::string*) { return json::Get(v, "src", a.src); })) return;
  if (TrimSpace(a.src).empty()) return fail(w, 400, "src 不能为空");
  json::Value doc;
  Error e = runList(a, &doc);
  answer(w, e, doc);
}

int aiList(const std::vector<std::string>& rest) {
  const AiFlags f = aiFlags(rest);
  // Trimmed before the test, so a value of nothing but blanks counts as not given.
  ListArgs a{std::string(TrimSpace(AiFlag(f, "src")))};
  if (a.src.empty()) return aiFail("list 需要 --src 压缩包路径");
  json::Value doc;
  Error e = runList(a, &doc);
  return aiAnswer(e, doc);
}

int aiPack(const std::vector<std::string>& rest) {
  const AiFlags f = aiFlags(rest);
  std::string src(TrimSpace(AiFlag(f, "src")));
  if (src.empty()) return aiFail("pack 需要 --src 参数（多个路径用分号分隔，如 --src \"D:\\a;D:\\b.txt\"）");
  PackArgs a;
  a.out = TrimSpace(AiFlag(f, "out"));
  if (a.out.empty()) return aiFail("pack 需要 --out 输出文件路径");
  // format goes on untrimmed, as PackArchive itself accepts blanks around it and either letter
  // case.
  a.paths = splitPaths(src), a.format = AiFlag(f, "format"), a.base = AiFlag(f, "base");
  json::Value doc;
  Error e = runPack(a, &doc);
  return aiAnswer(e, doc);
}

int aiUnpack(const std::vector<std::string>& rest) {
  const AiFlags f = aiFlags(rest);
  UnpackArgs a{std::string(TrimSpace(AiFlag(f, "src"))), std::string(TrimSpace(AiFlag(f, "dest")))};
  if (a.src.empty() || a.dest.empty()) return aiFail("unpack 需要 --src 压缩包路径与 --dest 目标目录");
  json::Value doc;
  Error e = runUnpack(a, &doc);
  return aiAnswer(e, doc);
}

// Gives other source files the 200 reply, as reply itself is local to this one.
void replyDoc(http::Response& w, const json::Value& v) { reply(w, 200, v); }

}  // namespace hx::arch
