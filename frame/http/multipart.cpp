// multipart/form-data reading and writing. The reader keeps one buffer: part
// data is handed out as soon as it cannot be the start of the next delimiter,
// so a part of any size passes through it.
#include "frame/http/multipart.h"

#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "frame/text.h"

namespace hx::multipart {

namespace {

constexpr size_t kBufSize = 64 << 10;
// A read asking for at least this much goes straight into the caller's
// buffer when nothing is buffered: a large part then passes with one copy
// fewer.
constexpr size_t kDirectRead = 16 << 10;

bool IsTSpecial(char c) { return std::strchr("()<>@,;:\\\"/[]?=", c) != nullptr && c != 0; }

bool IsTokenChar(unsigned char c) { return c > 0x20 && c < 0x7f && !IsTSpecial(char(c)); }

std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

std::string_view Token(std::string_view& s) {
  size_t i = 0;
  while (i < s.size() && IsTokenChar(static_cast<unsigned char>(s[i]))) ++i;
  std::string_view t = s.substr(0, i);
  s.remove_prefix(i);
  return t;
}

// A token or a quoted string; false when neither is there.
bool Value(std::string_view& s, std::string* out) {
  out->clear();
  if (s.empty()) return false;
  if (s.front() != '"') {
    std::string_view t = Token(s);
    *out = std::string(t);
    return !t.empty();
  }
  for (size_t i = 1; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') {
      s.remove_prefix(i + 1);
      return true;
    }
    // Browsers in some modes send a Windows path without escaping its
    // backslashes; a backslash before an ordinary character stays.
    if (c == '\\' && i + 1 < s.size() && IsTSpecial(s[i + 1])) {
      out->push_back(s[++i]);
      continue;
    }
    if (c == '\r' || c == '\n') return false;
    out->push_back(c);
  }
  return false;  // no closing quote
}

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// charset'lang'percent-encoded, UTF-8 and US-ASCII only.
bool DecodeExtended(std::string_view v, std::string* out) {
  size_t a = v.find('\'');
  if (a == std::string_view::npos) return false;
  size_t b = v.find('\'', a + 1);
  if (b == std::string_view::npos) return false;
  std::string charset = ToLowerASCII(v.substr(0, a));
  if (charset != "utf-8" && charset != "us-ascii") return false;
  out->clear();
  for (size_t i = b + 1; i < v.size(); ++i) {
    if (v[i] != '%') {
      out->push_back(v[i]);
      continue;
    }
    if (i + 2 >= v.size()) return false;
    int h = Hex(v[i + 1]), l = Hex(v[i + 2]);
    if (h < 0 || l < 0) return false;
    out->push_back(char(h * 16 + l));
    i += 2;
  }
  return true;
}

bool IsLWSP(char c) { return c == ' ' || c == '\t'; }

// Where the first CR LF pair of [p, p+n) starts; n when there is none. The
// runtime's own memchr goes a byte at a time, which would cost more than the
// rest of a large upload's path together.
size_t FindCRLF(const char* p, size_t n) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
  for (; i + 33 <= n; i += 32) {
    __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 1));
    __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16));
    __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 17));
    unsigned m0 = unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a0, cr), _mm_cmpeq_epi8(b0, lf))));
    unsigned m1 = unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a1, cr), _mm_cmpeq_epi8(b1, lf))));
    if (m0 | m1) return i + size_t(__builtin_ctz(m0 | (m1 << 16)));
  }
#endif
  for (; i + 1 < n; ++i)
    if (p[i] == '\r' && p[i + 1] == '\n') return i;
  return n;
}

// The first place of `pat` (which begins with CR LF) in d; npos when absent.
size_t FindDelimiter(std::string_view d, std::string_view pat) {
  if (d.size() < pat.size()) return std::string_view::npos;
  const size_t last = d.size() - pat.size();  // the last place it could start
  for (size_t i = 0; i <= last; ++i) {
    i += FindCRLF(d.data() + i, last - i + 2);
    if (i > last) break;
    if (std::memcmp(d.data() + i + 2, pat.data() + 2, pat.size() - 2) == 0) return i;
  }
  return std::string_view::npos;
}

// How much of d, which holds no whole delimiter, is part data whatever
// follows: all but a tail that could be the start of one.
size_t BeforeTail(std::string_view d, std::string_view pat) {
  size_t from = d.size() >= pat.size() ? d.size() - (pat.size() - 1) : 0;
  const void* cr = std::memchr(d.data() + from, '\r', d.size() - from);
  return cr ? size_t(static_cast<const char*>(cr) - d.data()) : d.size();
}

}  // namespace

bool ParseMediaType(std::string_view v, std::string* type, std::map<std::string, std::string>* params) {
  params->clear();
  v = TrimLeft(v);
  size_t semi = v.find(';');
  *type = ToLowerASCII(TrimSpace(v.substr(0, semi)));
  if (type->empty()) return false;
  v = semi == std::string_view::npos ? std::string_view() : v.substr(semi);
  std::map<std::string, std::string> extended;
  for (;;) {
    v = TrimLeft(v);
    if (v.empty()) break;
    if (v.front() != ';') return false;
    v = TrimLeft(v.substr(1));
    if (v.empty()) break;  // a trailing semicolon
    std::string key = ToLowerASCII(Token(v));
    if (key.empty()) return false;
    v = TrimLeft(v);
    if (v.empty() || v.front() != '=') return false;
    v = TrimLeft(v.substr(1));
    std::string val;
    if (!Value(v, &val)) return false;
    auto& into = !key.empty() && key.back() == '*' ? extended : *params;
    if (!into.emplace(key, std::move(val)).second) return false;  // a parameter given twice
  }
  for (auto& [k, raw] : extended) {
    std::string decoded;
    if (DecodeExtended(raw, &decoded)) (*params)[k.substr(0, k.size() - 1)] = std::move(decoded);
  }
  return true;
}

std::string BoundaryOf(std::string_view contentType, std::string* err) {
  std::string type;
  std::map<std::string, std::string> params;
  if (!ParseMediaType(contentType, &type, &params) || type != "multipart/form-data") {
    if (err) *err = "request Content-Type isn't multipart/form-data";
    return {};
  }
  auto it = params.find("boundary");
  if (it == params.end() || it->second.empty()) {
    if (err) *err = "no multipart boundary param in Content-Type";
    return {};
  }
  return it->second;
}

// ---- Reader -----------------------------------------------------------------

Reader::Reader(std::string boundary, Pull pull)
    : dash_("--" + boundary), nlDash_("\r\n--" + boundary), pull_(std::move(pull)), buf_(kBufSize) {}

bool Reader::Fail(std::string why, std::string* err) {
  if (state_ != State::Failed) error_ = std::move(why);
  state_ = State::Failed;
  if (err) *err = error_;
  return false;
}

bool Reader::Fill(std::string* err) {
  if (eof_) return false;
  if (pos_ > 0) {
    std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
  }
  if (end_ >= kBufSize) return Fail("multipart: line too long", err);
  std::string why;
  ptrdiff_t n = pull_(buf_.data() + end_, buf_.size() - end_, &why);
  if (n < 0) return Fail(why.empty() ? "multipart: read failed" : why, err);
  if (n == 0) {
    eof_ = true;
    return false;
  }
  end_ += size_t(n);
  return true;
}

// One line with its line feed; at the end of the input whatever is left
// (atEnd). The line stays valid until the next read.
bool Reader::ReadLine(std::string_view* line, bool* atEnd, std::string* err) {
  size_t scanned = 0;
  for (;;) {
    const char* nl = static_cast<const char*>(std::memchr(Data() + scanned, '\n', Avail() - scanned));
    if (nl) {
      size_t len = size_t(nl - Data()) + 1;
      *line = std::string_view(Data(), len);
      *atEnd = false;
      pos_ += len;
      return true;
    }
    scanned = Avail();
    if (!Fill(err)) {
      if (state_ == State::Failed) return false;
      *line = std::string_view(Data(), Avail());
      *atEnd = true;
      pos_ = end_;
      return true;
    }
  }
}

bool Reader::ReadHeaders(Part* p, std::string* err) {
  *p = Part();
  std::string lastKey;
  for (;;) {
    std::string_view line;
    bool atEnd = false;
    if (!ReadLine(&line, &atEnd, err)) return false;
    if (atEnd) return Fail("multipart: unexpected EOF in part headers", err);
    if (line.size() >= 2 && line[line.size() - 2] == '\r') line.remove_suffix(2);
    else line.remove_suffix(1);
    if (line.empty()) break;
    if (IsLWSP(line.front())) {  // a folded continuation of the previous field
      if (lastKey.empty()) return Fail("multipart: malformed MIME header initial line: " + Quote(line), err);
      auto& v = p->headers[lastKey];
      v += ' ';
      v += std::string(TrimSpace(line));
      continue;
    }
    size_t colon = line.find(':');
    std::string_view key = colon == std::string_view::npos ? std::string_view() : line.substr(0, colon);
    bool good = !key.empty();
    for (char c : key) good = good && IsTokenChar(static_cast<unsigned char>(c));
    if (!good) return Fail("multipart: malformed MIME header line: " + Quote(line), err);
    lastKey = ToLowerASCII(key);
    p->headers.emplace(lastKey, std::string(TrimSpace(line.substr(colon + 1))));
    if (p->headers.size() > 1000) return Fail("multipart: too many part headers", err);
  }
  auto get = [&](const char* k) {
    auto it = p->headers.find(k);
    return it == p->headers.end() ? std::string() : it->second;
  };
  p->contentType = get("content-type");
  std::string disp;
  std::map<std::string, std::string> params;
  if (ParseMediaType(get("content-disposition"), &disp, &params)) {
    if (disp == "form-data") p->name = params["name"];
    p->fileName = params["filename"];
  }
  return true;
}

bool Reader::Next(Part* p, std::string* err) {
  if (state_ == State::Failed) return Fail({}, err);
  if (state_ == State::Done) {
    if (err) err->clear();
    return false;
  }
  if (state_ == State::InPart) {
    char sink[8192];
    ptrdiff_t n;
    while ((n = Read(sink, sizeof sink, err)) > 0) {}
    if (n < 0) return false;
  }
  bool expectNewPart = false;
  for (;;) {
    std::string_view line;
    bool atEnd = false;
    if (!ReadLine(&line, &atEnd, err)) return false;
    auto rest = [&](size_t from) {
      std::string_view r = line.substr(from);
      while (!r.empty() && IsLWSP(r.front())) r.remove_prefix(1);
      return r;
    };
    bool delimiter = line.substr(0, dash_.size()) == dash_;
    if (delimiter && line.substr(dash_.size(), 2) == "--") {
      std::string_view r = rest(dash_.size() + 2);
      if (r.empty() || r == "\r\n" || r == "\n") {
        state_ = State::Done;  // the epilogue is not read
        if (err) err->clear();
        return false;
      }
    }
    if (atEnd) return Fail("multipart: NextPart: EOF", err);
    if (delimiter) {
      std::string_view r = rest(dash_.size());
      if (r == "\r\n" || r == "\n") {
        if (!ReadHeaders(p, err)) return false;
        state_ = State::InPart;
        return true;
      }
    }
    if (expectNewPart) return Fail("multipart: expecting a new Part; got line " + Quote(line), err);
    if (state_ == State::Start) continue;  // the preamble
    if (line == "\r\n" || line == "\n") {
      expectNewPart = true;  // the line break that ends the previous part's data
      continue;
    }
    return Fail("multipart: unexpected line in Next(): " + Quote(line), err);
  }
}

ptrdiff_t Reader::Read(char* out, size_t n, std::string* err) {
  if (state_ == State::Failed) return Fail({}, err), -1;
  if (state_ != State::InPart || n == 0) return 0;
  if (Avail() == 0 && !eof_ && n >= kDirectRead) {
    // Straight into the caller's buffer; what may be a delimiter, and all
    // after it, goes back into ours.
    std::string why;
    ptrdiff_t got = pull_(out, n, &why);
    if (got < 0) return Fail(why.empty() ? "multipart: read failed" : why, err), -1;
    if (got == 0) {
      eof_ = true;
      return Fail("multipart: unexpected EOF in part data", err), -1;
    }
    std::string_view in(out, size_t(got));
    size_t safe = FindDelimiter(in, nlDash_);
    if (safe == std::string_view::npos) safe = BeforeTail(in, nlDash_);
    size_t rest = size_t(got) - safe;
    if (rest > 0) {
      if (buf_.size() < rest) buf_.resize(rest);
      std::memcpy(buf_.data(), out + safe, rest);
      pos_ = 0;
      end_ = rest;
    }
    if (safe > 0) return ptrdiff_t(safe);
  }
  for (;;) {
    std::string_view data(Data(), Avail());
    size_t safe = 0;  // bytes that are part data for certain
    size_t at = FindDelimiter(data, nlDash_);
    if (at != std::string_view::npos) {
      // A delimiter only when followed by "--", white space or a line end.
      size_t after = at + nlDash_.size();
      while (after < data.size() && IsLWSP(data[after])) ++after;
      if (after < data.size()) {
        char c = data[after];
        if (c == '-' || c == '\r' || c == '\n') {
          if (at == 0) {
            state_ = State::Between;
            return 0;
          }
          safe = at;
        } else {
          safe = at + 1;
        }
      } else if (eof_) {
        return Fail("multipart: unexpected EOF in part data", err), -1;
      } else {
        safe = at;
      }
    } else {
      safe = BeforeTail(data, nlDash_);
    }
    if (safe > 0) {
      size_t k = std::min(n, safe);
      std::memcpy(out, data.data(), k);
      pos_ += k;
      return ptrdiff_t(k);
    }
    if (!Fill(err)) {
      if (state_ == State::Failed) return -1;
      return Fail("multipart: unexpected EOF in part data", err), -1;
    }
  }
}

// ---- Writer -----------------------------------------------------------------

std::string QuoteEscape(std::string_view s) {
  std::string r;
  r.reserve(s.size());
  for (char c : s) {
    if (c == '\\' || c == '"') r.push_back('\\');
    r.push_back(c);
  }
  return r;
}

std::string Writer::Open() {
  std::string r = first_ ? "--" + boundary_ + "\r\n" : "\r\n--" + boundary_ + "\r\n";
  first_ = false;
  return r;
}

std::string Writer::FieldPart(std::string_view name) {
  return Open() + "Content-Disposition: form-data; name=\"" + QuoteEscape(name) + "\"\r\n\r\n";
}

std::string Writer::FilePart(std::string_view name, std::string_view fileName, std::string_view contentType) {
  return Open() + "Content-Disposition: form-data; name=\"" + QuoteEscape(name) + "\"; filename=\"" +
         QuoteEscape(fileName) + "\"\r\nContent-Type: " + std::string(contentType) + "\r\n\r\n";
}

}  // namespace hx::multipart
