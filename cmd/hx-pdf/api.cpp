// The control channel: the six routes, the capability document and the log
// queue the window drains.
#include "api.h"

#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "frame/ai.h"
#include "frame/capability.h"
#include "frame/http/api.h"
#include "frame/program.h"
#include "frame/text.h"
#include "pdfops.h"
#include "pdfwrite.h"

namespace hx::pdf {

namespace {

// Process-wide: the channel's lines for the one window's log, queued from
// the server's threads until the window takes them.
struct UiLogQueue {
  // Guards both lines and notify. The functions below hold it only while touching those fields,
  // not while the notifier runs.
  std::mutex mu;
  std::vector<std::string> lines;
  std::function<void()> notify;
} uiLogQ;

// Gives refusals one JSON shape, ok false beside the message. It returns void so that a handler
// can refuse and leave in a single return statement.
void fail(http::Response& w, int status, const std::string& msg) {
  http::JSONReply o;
  o.status = status;
  http::writeJSON(w, json::Map({{"error", msg}, {"ok", false}}), o);
}

// POST only; the body's first JSON value (at most 64 MiB) into the record.
bool readBody(http::Response& w, const http::Request& r, const http::Decoder& decode) {
  // Rejections go through fail, so they look like the handlers' own errors. On false the handlers
  // return without writing a second reply.
  return http::readPostJSON(r, decode, {.limit = http::kDocumentBodyLimit},
                            [&](int status, const std::string& msg) { fail(w, status, msg); });
}

json::Value texts(const std::vector<std::string>& v) {
  json::Value a = json::Value::array();
  for (const auto& s : v) a.push_back(s);
  return a;
}

}  // namespace

void apiImg2PDF(const http::Request& r, http::Response& w) {
  std::vector<std::string> files;
  std::string out, page;
  std::optional<double> margin;
  if (!readBody(w, r, [&](const json::Value& v, std::string*) {
        return json::Get(v, "files", files) && json::Get(v, "out", out) && json::Get(v, "page", page) &&
               json::Get(v, "margin", margin);
      }))
    return;
  // A margin left unset becomes 36, the same value parseMargin gives for empty text; keep the two
  // in step.
  auto res = runImages2PDF(files, std::string(TrimSpace(out)), page, margin.value_or(36));
  if (!res.ok()) return fail(w, 400, res.error().text());
  http::writeJSON(w, json::Map({{"ok", true}, {"out", out}, {"pages", res->pages}, {"size", res->size}}));
}

void apiInfo(const http::Request& r, http::Response& w) {
  std::string src;
  if (!readBody(w, r, [&](const json::Value& v, std::string*) { return json::Get(v, "src", src); })) return;
  auto res = runInfo(std::string(TrimSpace(src)));
  if (!res.ok()) return fail(w, 400, res.error().text());
  http::writeJSON(w, infoJSON(*res));
}

void apiMerge(const http::Request& r, http::Response& w) {
  std::vector<std::string> srcs;
  std::string out;
  if (!readBody(w, r, [&](const json::Value& v, std::string*) {
        return json::Get(v, "srcs", srcs) && json::Get(v, "out", out);
      }))
    return;
  auto res = runMerge(srcs, std::string(TrimSpace(out)));
  if (!res.ok()) return fail(w, 400, res.error().text());
  http::writeJSON(w, json::Map({{"ok", true}, {"out", out}, {"pages", res->pages}}));
}

void apiSplit(const http::Request& r, http::Response& w) {
  std::string src, ranges, outDir;
  if (!readBody(w, r, [&](const json::Value& v, std::string*) {
        return json::Get(v, "src", src) && json::Get(v, "ranges", ranges) && json::Get(v, "out_dir", outDir);
      }))
    return;
  // A caller that hangs up gets nothing written: the split stops between
  // segments and removes what it wrote.
  auto res = runSplit(std::string(TrimSpace(src)), std::string(TrimSpace(ranges)), std::string(TrimSpace(outDir)),
                      [&r] { return r.ClientGone(); });
  if (!res.ok()) return fail(w, 400, res.error().text());
  // Files are listed in segment order: report.pdf split by "1-2,5" yields report_1.pdf and
  // report_2.pdf in the output directory.
  http::writeJSON(w, json::Map({{"files", texts(*res)}, {"ok", true}}));
}

void uiLog(std::string line) {
  std::function<void()> notify;
  {
    std::lock_guard<std::mutex> l(uiLogQ.mu);
    uiLogQ.lines.push_back(std::move(line));
    // Copied under the lock because setUiLogNotify may replace the function from another thread.
    notify = uiLogQ.notify;
  }
  // Runs after the lock is released: the mutex is not recursive, so a notifier that called
  // takeUiLog directly would deadlock. The line is already queued by now, so a woken reader can
  // find it.
  if (notify) notify();
}

std::vector<std::string> takeUiLog() {
  std::lock_guard<std::mutex> l(uiLogQ.mu);
  // Swapping in an empty vector hands each queued line to one taker only.
  return std::exchange(uiLogQ.lines, {});
}

// Returns lines that were taken but not shown. They are older than anything queued since, so they
// go in front: with a and b put back while c waits, the queue becomes a, b, c. The notifier is not
// called.
void putBackUiLog(std::vector<std::string> lines) {
  std::lock_guard<std::mutex> l(uiLogQ.mu);
  lines.insert(lines.end(), std::make_move_iterator(uiLogQ.lines.begin()), std::make_move_iterator(uiLogQ.lines.end()));
  uiLogQ.lines = std::move(lines);
}

// A uiLog call that copied the previous notifier may still run it after this returns, so whatever
// that function uses must outlive such calls.
void setUiLogNotify(std::function<void()> notify) {
  std::lock_guard<std::mutex> l(uiLogQ.mu);
  uiLogQ.notify = std::move(notify);
}

bool parseMargin(std::string_view text, double* out) {
  std::string_view t = TrimSpace(text);
  if (t.empty()) {
    *out = 36;
    return true;
  }
  std::string s(t);
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  // The whole text must be consumed, so "12pt" fails because parsing stops at the p. Writing the
  // test as !(v >= 0) also rejects NaN, which v < 0 would let through. On failure *out keeps its
  // old value.
  if (end != s.c_str() + s.size() || !(v >= 0)) return false;
  *out = v;
  return true;
}

}  // namespace hx::pdf
