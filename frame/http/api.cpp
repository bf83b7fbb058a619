#include "frame/http/api.h"

#include "frame/text.h"

#include <cstdio>
#include <limits>

namespace hx::http {

namespace {

// A signed decimal 64-bit integer: optional sign, digits only, in range.
bool ParseInt64(std::string_view s, int64_t& out) {
  if (s.empty()) return false;
  bool neg = false;
  size_t i = 0;
  if (s[0] == '+' || s[0] == '-') {
    neg = s[0] == '-';
    i = 1;
  }
  if (i == s.size()) return false;
  const uint64_t limit =
      neg ? uint64_t(std::numeric_limits<int64_t>::max()) + 1 : uint64_t(std::numeric_limits<int64_t>::max());
  uint64_t v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    unsigned d = unsigned(s[i] - '0');
    if (v > (limit - d) / 10) return false;
    v = v * 10 + d;
  }
  out = neg ? int64_t(0 - v) : int64_t(v);
  return true;
}

// Decodes the first value of the body (at most `limit` bytes of it when limit
// is not 0) into the record. Empty result on success.
std::string Decode(const Request& r, const Decoder& decode, size_t limit, bool whole) {
  std::string_view body = r.body;
  bool cut = r.bodyTruncated;
  if (limit && body.size() > limit) {
    body = body.substr(0, limit);
    cut = true;
  }
  std::string err;
  // Text after a first value that was cut off is unknown, so a whole-body
  // read of a cut body cannot succeed.
  auto v = whole ? json::Parse(body, &err) : json::ParseFirst(body, &err);
  if (!v) return err.empty() ? "invalid JSON" : err;
  if (whole && cut) return "request body too large";
  if (v->is_null()) return {};
  if (!v->is_object()) return std::string("cannot decode ") + v->type_name() + " into an object";
  if (!decode(*v, &err)) return err.empty() ? "a field has the wrong kind of value" : err;
  return {};
}

}  // namespace

void writeJSON(Response& w, const json::Value& v, const JSONReply& o) {
  json::WriteOptions wo;
  wo.indent = o.indent;
  wo.escapeHTML = o.escapeHTML;
  std::string text;
  try {
    text = json::Write(v, wo);
    text.push_back('\n');
  } catch (const std::exception&) {
    // The status and header go out as set; the document is left out, as a
    // failed encoder leaves it.
    text.clear();
  }
  w.Header("Content-Type", "application/json; charset=utf-8");
  if (o.status) w.Status(o.status);
  w.Body(std::move(text));
}

bool readReq(Response& w, const Request& r, const Decoder& decode, const ReadReqOptions& o) {
  if (!(r.method == "POST" || (o.allowPut && r.method == "PUT"))) {
    WriteText(w, 405, o.methodMsg);
    return false;
  }
  if (!Decode(r, decode, o.limit, false).empty()) {
    WriteText(w, 400, o.badBodyMsg);
    return false;
  }
  return true;
}

Error readJSON(const Request& r, const Decoder& decode, const ReadJSONOptions& o) {
  return Decode(r, decode, o.limit, o.wholeBody);
}

bool readPostJSON(const Request& r, const Decoder& decode, const ReadJSONOptions& o,
                  const std::function<void(int status, const std::string& msg)>& fail) {
  if (r.method != "POST") {
    fail(405, "仅支持 POST 请求");
    return false;
  }
  if (std::string err = readJSON(r, decode, o); !err.empty()) {
    fail(400, "请求体不是合法 JSON: " + err);
    return false;
  }
  return true;
}

int statusForErr(std::string_view errText) { return errText.find("不存在") != std::string_view::npos ? 404 : 400; }

std::optional<int64_t> pathID(Response& w, const Request& r, std::string_view prefix, const PathIDOptions& o) {
  std::string_view rest = r.path;
  if (rest.substr(0, prefix.size()) == prefix) rest.remove_prefix(prefix.size());
  if (o.rejectSlash && rest.find('/') != std::string_view::npos) {
    WriteText(w, 400, o.badPathMsg + Quote(rest));
    return std::nullopt;
  }
  int64_t id = 0;
  if (!ParseInt64(rest, id) || (o.positiveOnly && id <= 0)) {
    WriteText(w, 400, o.badIDMsg + Quote(rest));
    return std::nullopt;
  }
  return id;
}

}  // namespace hx::http
