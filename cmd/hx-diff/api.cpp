// The request handler every comparison goes through, its JSON forms, the
// control channel and the capability document.
#include "api.h"

#include <cstdlib>
#include <mutex>
#include <thread>

#include "codec.h"
#include "frame/ai.h"
#include "frame/capability.h"
#include "frame/http/api.h"
#include "frame/program.h"
#include "frame/text.h"

namespace hx::diff {
namespace {

// Process-wide: what the one channel of the process says about itself, set
// by start-up and read by the window and the `ai` help on any thread.
struct ChannelLine {
  // Guards text, which start-up may replace while another thread reads it.
  std::mutex mu;
  // What getHTTPInfo returns until setHTTPInfo is first called.
  std::string text = "AI 控制服务未启动（--no-http）";
} channelLine;

void errBody(http::Response& w, int status, const std::string& msg) {
  http::JSONReply o;
  o.status = status;
  http::writeJSON(w, json::Map({{"error", msg}, {"ok", false}}), o);
}

}  // namespace

// A wrong method gets 405; an unreadable body and a comparison that runDiff refuses both get 400,
// told apart by their words. Success bypasses writeJSON, so the content type is set by hand.
void apiDiff(const http::Request& r, http::Response& w) {
  if (r.method != "POST") return errBody(w, 405, "仅支持 POST 请求");
  diffRequest req;
  std::string derr = http::readJSON(r, [&](const json::Value& v, std::string* e) { return decodeRequest(v, &req, e); });
  if (!derr.empty()) return errBody(w, 400, "请求体不是合法 JSON: " + derr);
  diffResult res;
  if (Error e = runDiff(req, &res)) return errBody(w, 400, e.text());
  w.Header("Content-Type", "application/json; charset=utf-8");
  w.Body(resultBytes(res));
}

// Stops at the first value of the wrong kind, with the fields before it already filled, so the
// caller has to drop the request on false. It writes no error words itself.
bool decodeRequest(const json::Value& v, diffRequest* r, std::string*) {
  return json::Get(v, "a_text", r->AText) && json::Get(v, "b_text", r->BText) && json::Get(v, "a_file", r->AFile) &&
         json::Get(v, "b_file", r->BFile) && json::Get(v, "ignore_ws", r->IgnoreWS) &&
         json::Get(v, "ignore_blank", r->IgnoreBlank) && json::Get(v, "truncate", r->Truncate) &&
         json::Get(v, "max_rows", r->MaxRows);
}

// Picks the texts, splits them into lines, cuts them if asked and aligns them. The work goes into
// a local result that is moved out only at the end, which keeps *out empty on each failure return.
Error runDiff(const diffRequest& req, diffResult* out) {
  *out = {};
  std::string err;
  // On the heap because the rows are views into these strings: moving or copying the result leaves
  // the pair where it is, while a short string held directly in the result would move its
  // characters with it.
  auto texts = std::make_shared<std::pair<std::string, std::string>>();
  diffResult res;
  // One path is enough to choose file mode, and a_text and b_text are then ignored.
  if (!req.AFile.empty() || !req.BFile.empty()) {
    if (req.AFile.empty() || req.BFile.empty()) return "文件模式需要同时提供 a_file 与 b_file";
    textFile fa, fb;
    // The right file is not read when the left one fails, so err holds the words of the first
    // failure.
    if (!readTextFile(req.AFile, &fa, &err) || !readTextFile(req.BFile, &fb, &err)) return err;
    texts->first = std::move(fa.Text);
    texts->second = std::move(fb.Text);
    res.EncodingA = fa.Encoding;
    res.EncodingB = fb.Encoding;
  } else if (req.AText.empty() && req.BText.empty()) {
    return "缺少比对内容：请提供 a_text/b_text（文本模式）或 a_file/b_file（文件模式）";
  } else {
    // One side may be empty here: it splits into no lines, and the other side's lines come out as
    // added or deleted rows.
    texts->first = req.AText;
    texts->second = req.BText;
  }
  auto la = SplitLines(texts->first), lb = SplitLines(texts->second);
  if (req.Truncate) {
    // Has to be worked out before the cut, after which neither side exceeds kMaxLines. Without
    // Truncate, DiffLineViews refuses the longer texts instead.
    res.LinesTruncated = la.size() > kMaxLines || lb.size() > kMaxLines;
    la = TruncateLines(std::move(la), kMaxLines);
    lb = TruncateLines(std::move(lb), kMaxLines);
  }
  // Zero or a negative max_rows means the default. The limit caps only the rows made, not the
  // counts: 6000 aligned rows under the default give 5000 in Rows, 6000 in TotalRows, and
  // Truncated set.
  size_t limit = size_t(req.MaxRows > 0 ? req.MaxRows : kDefaultMaxRows);
  if (!DiffLineViews(la, lb, {req.IgnoreWS, req.IgnoreBlank}, &res.Rows, &res.Stat, &res.TotalRows, &err, limit))
    return err;
  res.Truncated = size_t(res.TotalRows) > limit;
  res.texts = std::move(texts);
  res.OK = true;
  *out = std::move(res);
  return {};
}

json::Value statJSON(const DiffStat& s) {
  json::Value v = json::Value::object();
  v["add"] = s.Add;
  v["del"] = s.Del;
  v["mod"] = s.Mod;
  v["same"] = s.Same;
  return v;
}

// A count past the end is cut to the rows there are. The texts are copied, so the value does not
// depend on the result's strings.
json::Value rowsJSON(const std::vector<RowView>& rows, size_t count) {
  json::Value list = json::Value::array();
  for (size_t i = 0; i < count && i < rows.size(); ++i) {
    const RowView& r = rows[i];
    json::Value v = json::Value::object();
    v["type"] = r.Type;
    v["l_no"] = r.LNo;
    v["l_text"] = std::string(r.LText);
    v["r_no"] = r.RNo;
    v["r_text"] = std::string(r.RText);
    list.push_back(std::move(v));
  }
  return list;
}

// resultBytes writes the same keys by hand, so a key added, renamed or moved here must change
// there too.
json::Value resultJSON(const diffResult& r) {
  json::Value v = json::Value::object();
  v["ok"] = r.OK;
  v["stat"] = statJSON(r.Stat);
  v["total_rows"] = r.TotalRows;
  v["rows"] = rowsJSON(r.Rows, r.Rows.size());
  v["truncated"] = r.Truncated;
  v["lines_truncated"] = r.LinesTruncated;
  if (!r.EncodingA.empty()) v["encoding_a"] = r.EncodingA;
  if (!r.EncodingB.empty()) v["encoding_b"] = r.EncodingB;
  return v;
}

std::string resultBytes(const diffResult& r) {
  std::string out;
  // Only a reservation; escaping can outgrow it. Of the 64 per row, an "eq" row uses 50 for keys,
  // type and braces and 4 for the quotes around its texts, which leaves 10 for the two line
  // numbers.
  size_t guess = 160;
  for (const RowView& row : r.Rows) guess += 64 + row.LText.size() + row.RText.size();
  out.reserve(guess);
  auto num = [&](int64_t v) { out += std::to_string(v); };
  auto flag = [&](bool b) { out += b ? "true" : "false"; };
  out += "{\"ok\":";
  flag(r.OK);
  out += ",\"stat\":{\"add\":";
  num(r.Stat.Add);
  out += ",\"del\":";
  num(r.Stat.Del);
  out += ",\"mod\":";
  num(r.Stat.Mod);
  out += ",\"same\":";
  num(r.Stat.Same);
  out += "},\"total_rows\":";
  num(r.TotalRows);
  out += ",\"rows\":";
  // With rows, the opening bracket comes with the first row's prefix and the closing one after the
  // loop; an empty list needs both here.
  if (r.Rows.empty()) out += "[]";
  for (size_t i = 0; i < r.Rows.size(); ++i) {
    const RowView& row = r.Rows[i];
    out += i == 0 ? "[{\"type\":" : ",{\"type\":";
    json::AppendString(out, row.Type);
    out += ",\"l_no\":";
    num(row.LNo);
    out += ",\"l_text\":";
    json::AppendString(out, row.LText);
    out += ",\"r_no\":";
    num(row.RNo);
    out += ",\"r_text\":";
    json::AppendString(out, row.RText);
    out += '}';
  }
  if (!r.Rows.empty()) out += ']';
  out += ",\"truncated\":";
  flag(r.Truncated);
  out += ",\"lines_truncated\":";
  flag(r.LinesTruncated);
  // Text mode leaves both encodings empty, so its reply lacks these keys.
  if (!r.EncodingA.empty()) {
    out += ",\"encoding_a\":";
    json::AppendString(out, r.EncodingA);
  }
  if (!r.EncodingB.empty()) {
    out += ",\"encoding_b\":";
    json::AppendString(out, r.EncodingB);
  }
  out += "}\n";
  return out;
}

void setHTTPInfo(const std::string& s) {
  std::lock_guard<std::mutex> lk(channelLine.mu);
  channelLine.text = s;
}

// Returns a copy made under the lock, so the caller can keep it while the line changes.
std::string getHTTPInfo() {
  std::lock_guard<std::mutex> lk(channelLine.mu);
  return channelLine.text;
}

}  // namespace hx::diff
