/*
 * Runs one compression for an HTTP request or a command line and reports the outcome as JSON. Both
 * entry points fill a CompressArgs and pass it to runCompress, which blocks until the images are
 * done and gets no progress callback. The outcome holds either a CompressError, whose text becomes
 * the failure message, or a CompressResult, which resultJSON turns into the same document for
 * both.
 */
#include "api.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "compress.h"
#include "frame/ai.h"
#include "frame/capability.h"
#include "frame/http/api.h"
#include "frame/program.h"
#include "frame/text.h"

namespace hx::img {

namespace {

void fail(http::Response& w, int status, const std::string& msg) {
  http::JSONReply o;
  o.status = status;
  http::writeJSON(w, json::Map({{"error", msg}}), o);
}

}  // namespace

CompressOutcome runCompress(const CompressArgs& a) {
  return RunCompress(a.src, a.out, a.format, a.quality, a.maxWidth, a.overwrite);
}

void apiCompress(const http::Request& r, http::Response& w) {
  if (r.method != "POST") return fail(w, 405, "仅支持 POST 请求");
  CompressArgs a;
  std::string err = http::readJSON(r, [&](const json::Value& v, std::string* e) {
    const bool ok = json::Get(v, "src", a.src) && json::Get(v, "out", a.out) && json::Get(v, "format", a.format) &&
                    json::Get(v, "quality", a.quality) && json::Get(v, "max_width", a.maxWidth) &&
                    json::Get(v, "overwrite", a.overwrite);
    // The generic text fills in only when no more specific message is already there.
    if (!ok && e->empty()) *e = "字段类型不匹配";
    return ok;
  });
  if (!err.empty()) return fail(w, 400, "请求体不是合法 JSON: " + err);
  // Trimming serves this test only; the paths go on to the run as they were sent.
  if (TrimSpace(a.src).empty() || TrimSpace(a.out).empty())
    return fail(w, 400, "src（输入路径）与 out（输出目录）均不能为空");
  auto res = runCompress(a);
  // The error alternative is ruled out first, since std::get below would throw on it.
  if (auto* e = std::get_if<CompressError>(&res)) return fail(w, 400, e->msg);
  http::JSONReply o;
  o.status = 200;
  http::writeJSON(w, resultJSON(std::get<CompressResult>(res)), o);
}

namespace {

// A decimal integer with an optional sign, as the flags take it.
bool parseInt(const std::string& s, int64_t* out) {
  size_t i = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
  // Rejects "" and a lone "-", where nothing follows the sign, as well as "12px", which strtoll
  // would read as 12.
  if (i == s.size() || !AllDigits(std::string_view(s).substr(i))) return false;
  // strtoll sets errno on overflow but never clears it, so a stale ERANGE would reject a good
  // number.
  errno = 0;
  long long v = std::strtoll(s.c_str(), nullptr, 10);
  if (errno == ERANGE) return false;
  *out = v;
  return true;
}

}  // namespace

int aiCompress(const std::vector<std::string>& rest) {
  const AiFlags f = aiFlags(rest);
  CompressArgs a;
  a.src = TrimSpace(AiFlag(f, "src")), a.out = TrimSpace(AiFlag(f, "out"));
  if (a.src.empty()) return aiFail("compress 需要 --src 参数（图片文件或目录）");
  if (a.out.empty()) return aiFail("compress 需要 --out 参数（输出根目录）");
  const std::string q(TrimSpace(AiFlag(f, "quality"))), mw(TrimSpace(AiFlag(f, "max-width")));
  // An absent flag leaves 0, which the run turns into quality 82; 500 parses here and is later
  // capped at 100.
  if (!q.empty() && !parseInt(q, &a.quality)) return aiFail("quality 不是有效数字: %s", q);
  if (!mw.empty() && !parseInt(mw, &a.maxWidth)) return aiFail("max-width 不是有效数字: %s", mw);
  // Named before a bad --format, as the command always did; the run asks
  // again in the same words.
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::path(Widen(a.src)), ec)) return aiFail("输入路径不存在: %s", a.src);
  a.format = AiFlag(f, "format"), a.overwrite = AiFlag(f, "overwrite") == "true";
  auto res = runCompress(a);
  if (auto* e = std::get_if<CompressError>(&res)) return AiFailText(e->msg);
  aiOut(resultJSON(std::get<CompressResult>(res)));
  return 0;
}

}  // namespace hx::img
