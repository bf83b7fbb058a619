// The values a handler sees and fills: the request's headers, query and
// body, the answer's status, headers and body or stream; and the request
// target's parsing. The server that carries them is frame/http/http.cpp.
#include <algorithm>
#include <cstring>

#include "frame/http/http.h"
#include "frame/http/target.h"
#include "frame/text.h"

namespace hx::http {

namespace {

// "content-type" → "Content-Type", the form clients expect to see.
std::string Canonical(std::string_view s) {
  std::string r(s);
  bool up = true;
  // Only ASCII letters change case, and each one after the first character or a '-' goes up:
  // "x-CONTENT-type" becomes "X-Content-Type". Setting, looking up and deleting a reply header all
  // pass through here, so the three agree on one key.
  for (char& c : r) {
    if (up && c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    else if (!up && c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    up = (c == '-');
  }
  return r;
}

int HexVal(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decoding; '+' turns into a blank only in query components.
bool Unescape(std::string_view in, bool plusIsSpace, std::string& out) {
  out.clear();
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (c == '%') {
      // Both hex digits must lie inside the input: "%41" (size 3, i = 0) passes, while "%4" (size
      // 2) fails here before in[i + 2] is read.
      if (i + 2 >= in.size()) return false;
      int h = HexVal(in[i + 1]), l = HexVal(in[i + 2]);
      if (h < 0 || l < 0) return false;
      out.push_back(char(h * 16 + l));
      i += 2;
    } else if (c == '+' && plusIsSpace) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return true;
}

}  // namespace

// ---- Request / Response ----------------------------------------------------

std::string Request::Header(std::string_view name) const {
  // The map's keys are lower-cased, so the name has to be lowered too before an exact lookup can
  // match.
  auto it = headers.find(ToLowerASCII(name));
  return it == headers.end() ? std::string() : it->second;
}

std::string Request::QueryParam(std::string_view name) const {
  // The first value of the name; pairs with a broken escape are skipped.
  std::string_view q = query;
  // The raw query is cut at '&' and '=' before anything is decoded, so an escaped separator stays
  // in its value: "a=1%262&b=3" yields "1&2" for a.
  while (!q.empty()) {
    size_t amp = q.find('&');
    std::string_view pair = q.substr(0, amp);
    q = amp == std::string_view::npos ? std::string_view() : q.substr(amp + 1);
    if (pair.empty()) continue;
    size_t eq = pair.find('=');
    std::string key, val;
    if (!Unescape(pair.substr(0, eq), true, key)) continue;
    // A name without '=' leaves val empty, which the caller can't tell from an absent name.
    if (eq != std::string_view::npos && !Unescape(pair.substr(eq + 1), true, val)) continue;
    if (key == name) return val;
  }
  return {};
}

bool Request::FromLoopback() const {
  std::string_view a = remoteAddr;
  return a.rfind("127.", 0) == 0 || a.rfind("[::1]:", 0) == 0;
}

int64_t Request::ContentLength() const {
  // A transfer coding takes precedence over any Content-Length sent beside it; the length is then
  // unknown.
  if (!Header("transfer-encoding").empty()) return -1;
  std::string v = Header("content-length");
  // Eighteen digits are at most 999999999999999999, which fits int64_t, so stoll can't throw out
  // of range.
  if (v.empty() || !AllDigits(v) || v.size() > 18) return -1;
  return std::stoll(v);
}

ptrdiff_t Request::ReadBody(char* buf, size_t n, std::string* err) const {
  if (bodyReader) return bodyReader(buf, n, err);
  // The inner min keeps the subtraction from wrapping should bodyPos ever lie past the end; k is
  // then 0, which reads as the end of the body.
  size_t k = std::min(n, body.size() - std::min(bodyPos, body.size()));
  if (k) std::memcpy(buf, body.data() + bodyPos, k);
  bodyPos += k;
  return ptrdiff_t(k);
}

bool RefuseForeign(const Request& r, Response& w) {
  if (r.foreignRefusal.empty()) return false;
  WriteText(w, 403, r.foreignRefusal);
  return true;
}

bool Response::StartStream(int64_t length) {
  if (!writer_ || streaming_) return false;
  // Set before Start and kept even when it fails, so a reply can be started only once.
  streaming_ = true;
  return writer_->Start(status_, headers_, length);
}

// streaming_ becomes true only when a writer is present, so testing it first also guards the
// pointer.
bool Response::Write(std::string_view piece) { return streaming_ && writer_->Write(piece); }

void Response::Abort() {
  if (streaming_) writer_->Abort();
}

void Response::Header(std::string name, std::string value) { headers_[Canonical(name)] = std::move(value); }

std::string Response::GetHeader(std::string_view name) const {
  auto it = headers_.find(Canonical(name));
  return it == headers_.end() ? std::string() : it->second;
}

bool Response::HasHeader(std::string_view name) const { return headers_.count(Canonical(name)) > 0; }

void Response::DelHeader(std::string_view name) { headers_.erase(Canonical(name)); }

void WriteText(Response& w, int status, std::string_view msg) {
  w.Header("Content-Type", "text/plain; charset=utf-8");
  w.Header("X-Content-Type-Options", "nosniff");
  w.Status(status);
  std::string b(msg);
  b.push_back('\n');
  w.Body(std::move(b));
}

// ---- request target -------------------------------------------------------

namespace detail {

// Splits the request target into decoded path and raw query. Absolute-form
// targets ("http://host/path") are accepted as HTTP/1.1 requires.
bool SplitTarget(std::string_view target, std::string& path, std::string& query) {
  std::string_view raw = target;
  if (raw == "*") {
    path = "*";
    query.clear();
    return true;
  }
  if (raw.empty()) return false;
  if (raw.front() != '/') {
    size_t scheme = raw.find("://");
    if (scheme == std::string_view::npos) return false;
    size_t slash = raw.find('/', scheme + 3);
    size_t qm = raw.find('?', scheme + 3);
    if (slash == std::string_view::npos || (qm != std::string_view::npos && qm < slash)) {
      raw = qm == std::string_view::npos ? std::string_view("/") : raw.substr(qm);
      if (raw.front() == '?') {
        query = std::string(raw.substr(1));
        path = "/";
        return true;
      }
    } else {
      raw = raw.substr(slash);
    }
  }
  size_t q = raw.find('?');
  query = q == std::string_view::npos ? std::string() : std::string(raw.substr(q + 1));
  // Decoding follows the split, so "%3F" becomes a '?' within the path and starts no query; '+'
  // stays a plus. On a broken escape this returns false with query already filled in.
  return Unescape(raw.substr(0, q), false, path);
}

}  // namespace detail

}  // namespace hx::http
