#include "frame/httpapi.h"

#include <cstdio>
#include <limits>

namespace hx::http {

namespace {

// Code points that Go's %q escapes although they are valid: controls, the
// blanks other than U+0020, line/paragraph separators, format characters,
// private use and the non-characters. (Unassigned code points pass as they
// are; no message of ours quotes them.)
bool NotPrintable(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  if (c == 0xA0 || c == 0xAD || c == 0x1680 || c == 0x180E || c == 0x202F || c == 0x205F || c == 0x3000 ||
      c == 0xFEFF || c == 0x061C || c == 0x06DD || c == 0x070F || c == 0x08E2)
    return true;
  if ((c >= 0x0600 && c <= 0x0605) || (c >= 0x0890 && c <= 0x0891)) return true;
  if ((c >= 0x2000 && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F)) return true;
  if ((c >= 0xE000 && c <= 0xF8FF) || (c >= 0xFDD0 && c <= 0xFDEF) || (c >= 0xFFF9 && c <= 0xFFFB)) return true;
  if ((c & 0xFFFE) == 0xFFFE) return true;
  if (c >= 0xE0000 && c <= 0xE007F) return true;
  if (c >= 0xF0000) return true;
  return false;
}

// Length of the valid UTF-8 sequence at s[i] and its code point; 0 when the
// byte there does not start one.
size_t DecodeUtf8(std::string_view s, size_t i, char32_t& cp) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  size_t n;
  char32_t min;
  if ((c & 0xE0) == 0xC0) {
    n = 2, cp = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3, cp = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

// The text in double quotes as Go's %q writes it. Local until the shared text
// helpers carry the same quoting.
std::string GoQuote(std::string_view s) {
  std::string out = "\"";
  char hex[16];
  for (size_t i = 0; i < s.size();) {
    char32_t cp;
    size_t n = DecodeUtf8(s, i, cp);
    if (n == 0) {
      std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(s[i]));
      out += hex;
      ++i;
      continue;
    }
    switch (cp) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\v': out += "\\v"; break;
      default:
        if (!NotPrintable(cp)) {
          out.append(s.substr(i, n));
        } else if (cp < 0x20 || cp == 0x7F) {
          std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned>(cp));
          out += hex;
        } else if (cp < 0x10000) {
          std::snprintf(hex, sizeof hex, "\\u%04x", static_cast<unsigned>(cp));
          out += hex;
        } else {
          std::snprintf(hex, sizeof hex, "\\U%08x", static_cast<unsigned>(cp));
          out += hex;
        }
    }
    i += n;
  }
  out += '"';
  return out;
}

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
  const uint64_t limit = neg ? uint64_t(std::numeric_limits<int64_t>::max()) + 1 : uint64_t(std::numeric_limits<int64_t>::max());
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

std::string readJSON(const Request& r, const Decoder& decode, const ReadJSONOptions& o) {
  return Decode(r, decode, o.limit, o.wholeBody);
}

int statusForErr(std::string_view errText) {
  return errText.find("不存在") != std::string_view::npos ? 404 : 400;
}

std::optional<int64_t> pathID(Response& w, const Request& r, std::string_view prefix, const PathIDOptions& o) {
  std::string_view rest = r.path;
  if (rest.substr(0, prefix.size()) == prefix) rest.remove_prefix(prefix.size());
  if (o.rejectSlash && rest.find('/') != std::string_view::npos) {
    WriteText(w, 400, o.badPathMsg + GoQuote(rest));
    return std::nullopt;
  }
  int64_t id = 0;
  if (!ParseInt64(rest, id) || (o.positiveOnly && id <= 0)) {
    WriteText(w, 400, o.badIDMsg + GoQuote(rest));
    return std::nullopt;
  }
  return id;
}

}  // namespace hx::http
