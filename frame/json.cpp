#include "frame/json.h"

#include "frame/text.h"
#include "frame/utf8.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <emmintrin.h>
#include <limits>
#include <unordered_map>
#include <vector>

namespace hx::json {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Length of the valid UTF-8 sequence at s[i], or 0 when the byte there does
// not start one (each offending byte counts on its own).
size_t Utf8SeqLen(std::string_view s, size_t i) {
  char32_t r;
  return DecodeRune(s, i, r);
}

// Where the writer puts its text: one string kept whole, or, with a sink,
// pieces of about a megabyte handed on as they fill, long runs of a string
// passed straight through. A reply of hundreds of megabytes then never
// exists twice in memory.
class Writer {
 public:
  explicit Writer(const Sink* sink = nullptr) : sink_(sink) {}
  Writer& operator+=(std::string_view s) { return append(s); }
  void push_back(char c) { buf_.push_back(c); }
  Writer& append(const char* p, size_t n) { return append(std::string_view(p, n)); }
  Writer& append(size_t n, char c) {
    buf_.append(n, c);
    return *this;
  }
  Writer& append(std::string_view s) {
    if (sink_ && s.size() >= kDirect) {
      Flush();
      (*sink_)(s);
    } else {
      buf_.append(s);
    }
    return *this;
  }
  size_t size() const { return buf_.size(); }
  void reserve(size_t n) {
    if (!sink_) buf_.reserve(n);
  }
  // Hands the text so far to the sink once enough has gathered.
  void Spill() {
    if (sink_ && buf_.size() >= kPiece) Flush();
  }
  void Flush() {
    if (sink_ && !buf_.empty()) {
      (*sink_)(buf_);
      buf_.clear();
    }
  }
  std::string Take() { return std::move(buf_); }
  // Continues a text written elsewhere (no sink).
  void Adopt(std::string s) { buf_ = std::move(s); }

 private:
  static constexpr size_t kPiece = 1 << 20, kDirect = 1 << 16;
  const Sink* sink_;
  std::string buf_;
};

// ASCII bytes that stand for themselves inside a JSON string: the printable
// ones but the quote and the backslash (and <, >, & when HTML is escaped).
struct PlainTable {
  bool plain[2][256];
  constexpr PlainTable() : plain() {
    for (int html = 0; html < 2; ++html) {
      for (int c = 0; c < 256; ++c) {
        bool p = c >= 0x20 && c != '"' && c != '\\';
        if (html && (c == '<' || c == '>' || c == '&')) p = false;
        plain[html][c] = p;
      }
    }
  }
};
constexpr PlainTable kPlain;

// Skips plain ASCII sixteen bytes at a time (no control byte, quote,
// backslash, high bit, nor <, >, & when HTML is escaped); the byte loop
// takes over at the first byte that is anything else.
size_t PlainWords(std::string_view s, size_t i, bool escapeHTML) {
  const char* p = s.data();
  const __m128i space = _mm_set1_epi8(0x1F), quote = _mm_set1_epi8('"'), bslash = _mm_set1_epi8('\\');
  const __m128i lt = _mm_set1_epi8('<'), gt = _mm_set1_epi8('>'), amp = _mm_set1_epi8('&');
  for (; i + 16 <= s.size(); i += 16) {
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    // Signed bytes: above 0x1F is printable ASCII; high-bit bytes are negative.
    __m128i bad = _mm_or_si128(_mm_cmpeq_epi8(w, quote), _mm_cmpeq_epi8(w, bslash));
    int m = _mm_movemask_epi8(bad) | (~_mm_movemask_epi8(_mm_cmpgt_epi8(w, space)) & 0xFFFF);
    if (escapeHTML) {
      m |= _mm_movemask_epi8(
          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(w, lt), _mm_cmpeq_epi8(w, gt)), _mm_cmpeq_epi8(w, amp)));
    }
    if (m) return i + size_t(__builtin_ctz(unsigned(m)));
  }
  return i;
}

// A payload of tens of megabytes goes through here: runs of bytes that need no
// escape are copied in one piece, and the output grows once up front.
void WriteString(Writer& out, std::string_view s, bool escapeHTML) {
  const bool* plain = kPlain.plain[escapeHTML ? 1 : 0];
  if (s.size() > 4096) out.reserve(out.size() + s.size() + 2);
  out.push_back('"');
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    size_t run = i;
    for (;;) {
      run = PlainWords(s, run, escapeHTML);
      while (run < n && static_cast<unsigned char>(s[run]) < 0x80 && plain[static_cast<unsigned char>(s[run])]) ++run;
      if (run >= n || static_cast<unsigned char>(s[run]) < 0x80) break;
      // A multi-byte sequence joins the run when it is valid and is not
      // U+2028 or U+2029 (E2 80 A8 / E2 80 A9), which break JavaScript strings.
      size_t len = Utf8SeqLen(s, run);
      if (len == 0) break;
      if (len == 3 && static_cast<unsigned char>(s[run]) == 0xE2 && static_cast<unsigned char>(s[run + 1]) == 0x80 &&
          (static_cast<unsigned char>(s[run + 2]) & 0xFE) == 0xA8)
        break;
      run += len;
    }
    out.append(s.data() + i, run - i);
    out.Spill();
    i = run;
    if (i >= n) break;
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xF]);
      }
      ++i;
      continue;
    }
    size_t len = Utf8SeqLen(s, i);
    if (len == 0) {
      out += "\\ufffd";
      ++i;
      continue;
    }
    out += static_cast<unsigned char>(s[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
    i += len;
  }
  out.push_back('"');
}

void WriteFloat(Writer& out, double f) {
  if (!std::isfinite(f)) {  // JSON has no form for these; null keeps the document valid
    out += "null";
    return;
  }
  char buf[64];
  double a = std::fabs(f);
  bool sci = a != 0 && (a < 1e-6 || a >= 1e21);
  auto r = std::to_chars(buf, buf + sizeof buf, f, sci ? std::chars_format::scientific : std::chars_format::fixed);
  std::string_view t(buf, size_t(r.ptr - buf));
  if (sci) {
    // "1e-07" → "1e-7": a single exponent digit keeps no leading zero.
    size_t n = t.size();
    if (n >= 4 && t[n - 4] == 'e' && t[n - 3] == '-' && t[n - 2] == '0') {
      out.append(t.substr(0, n - 2));
      out.push_back(t[n - 1]);
      return;
    }
  }
  out.append(t);
}

void Newline(Writer& out, int indent, int depth) {
  out.push_back('\n');
  out.append(size_t(indent) * size_t(depth), ' ');
}

void WriteValue(Writer& out, const Value& v, const WriteOptions& o, int depth) {
  switch (v.type()) {
    case Value::value_t::null: out += "null"; break;
    case Value::value_t::boolean: out += v.get<bool>() ? "true" : "false"; break;
    case Value::value_t::number_integer: out += std::to_string(v.get<int64_t>()); break;
    case Value::value_t::number_unsigned: out += std::to_string(v.get<uint64_t>()); break;
    case Value::value_t::number_float: WriteFloat(out, v.get<double>()); break;
    case Value::value_t::string: WriteString(out, v.get_ref<const std::string&>(), o.escapeHTML); break;
    case Value::value_t::array: {
      if (v.empty()) {
        out += "[]";
        break;
      }
      out.push_back('[');
      bool first = true;
      for (const auto& e : v) {
        if (!first) out.push_back(',');
        first = false;
        if (o.indent > 0) Newline(out, o.indent, depth + 1);
        WriteValue(out, e, o, depth + 1);
        out.Spill();
      }
      if (o.indent > 0) Newline(out, o.indent, depth);
      out.push_back(']');
      break;
    }
    case Value::value_t::object: {
      if (v.empty()) {
        out += "{}";
        break;
      }
      out.push_back('{');
      bool first = true;
      for (const auto& [k, e] : v.items()) {
        if (!first) out.push_back(',');
        first = false;
        if (o.indent > 0) Newline(out, o.indent, depth + 1);
        WriteString(out, k, o.escapeHTML);
        out += o.indent > 0 ? ": " : ":";
        WriteValue(out, e, o, depth + 1);
        out.Spill();
      }
      if (o.indent > 0) Newline(out, o.indent, depth);
      out.push_back('}');
      break;
    }
    default: out += "null"; break;  // binary and discarded values have no JSON text
  }
}

// Replaces every byte that is not valid UTF-8 by U+FFFD, the way Go's decoder
// reads such strings instead of refusing the document.
std::string SanitizeUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    size_t n = Utf8SeqLen(s, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(s.substr(i, n));
      i += n;
    }
  }
  return out;
}

// Nesting deeper than this is refused: the writer and the destructor recurse,
// and no request or store of the system comes anywhere near it.
constexpr size_t kMaxDepth = 1000;

// Builds the document from parser events. A key given twice keeps only its
// last value, placed where the last one stood, so "the last member that
// matches" in object order is also the last one in the text. Members are
// collected with a hash index and put into the ordered object once it
// closes: ordered_json's own insert looks keys up one by one, which would
// make a large object cost the square of its size.
class Builder : public nlohmann::json_sax<Value> {
 public:
  explicit Builder(Value& root) : root_(root) {}

  bool null() override { return Put(Value(nullptr)); }
  bool boolean(bool b) override { return Put(Value(b)); }
  bool number_integer(number_integer_t n) override { return Put(Value(n)); }
  bool number_unsigned(number_unsigned_t n) override { return Put(Value(n)); }
  bool number_float(number_float_t f, const string_t&) override { return Put(Value(f)); }
  bool string(string_t& s) override { return Put(Value(std::move(s))); }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override {
    Value* slot;
    if (!Open(slot)) return false;
    stack_.push_back(Frame{slot, true, {}, {}, {}, 0});
    return true;
  }
  bool key(string_t& k) override {
    Frame& f = stack_.back();
    auto [it, fresh] = f.index.try_emplace(k, f.items.size());
    if (!fresh) {
      f.dead[it->second] = 1;
      it->second = f.items.size();
      ++f.deadCount;
    }
    f.items.emplace_back(std::move(k), Value());
    f.dead.push_back(0);
    return true;
  }
  bool end_object() override {
    Frame f = std::move(stack_.back());
    stack_.pop_back();
    Value obj = Value::object();
    auto& members = static_cast<Value::object_t::Container&>(obj.get_ref<Value::object_t&>());
    members.reserve(f.items.size() - f.deadCount);
    for (size_t i = 0; i < f.items.size(); ++i)
      if (!f.dead[i]) members.emplace_back(std::move(f.items[i].first), std::move(f.items[i].second));
    *f.slot = std::move(obj);
    return true;
  }
  bool start_array(std::size_t) override {
    Value* slot;
    if (!Open(slot)) return false;
    *slot = Value::array();
    stack_.push_back(Frame{slot, false, {}, {}, {}, 0});
    return true;
  }
  bool end_array() override {
    stack_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    error_ = ex.what();
    return false;
  }

  std::string error_;

 private:
  struct Frame {
    Value* slot;  // where the container goes (an array is built there in place)
    bool object;
    std::vector<std::pair<std::string, Value>> items;
    std::vector<char> dead;  // replaced by a later member of the same name
    std::unordered_map<std::string, size_t> index;
    size_t deadCount;
  };

  // The place for the next value: the root, a new array element, or the
  // value of the member whose key came last.
  Value* Slot() {
    if (stack_.empty()) return &root_;
    Frame& f = stack_.back();
    if (!f.object) {
      f.slot->push_back(nullptr);
      return &f.slot->back();
    }
    return &f.items.back().second;
  }
  bool Put(Value v) {
    *Slot() = std::move(v);
    return true;
  }
  bool Open(Value*& slot) {
    if (stack_.size() >= kMaxDepth) {
      error_ = "nesting too deep";
      return false;
    }
    slot = Slot();
    return true;
  }

  Value& root_;
  std::vector<Frame> stack_;
};

std::optional<Value> ParseImpl(std::string_view text, bool strict, std::string* err) {
  std::string clean = SanitizeUtf8(text);
  Value root;
  Builder b(root);
  bool ok = false;
  try {
    ok = Value::sax_parse(clean.begin(), clean.end(), &b, nlohmann::json::input_format_t::json, strict);
  } catch (const std::exception& e) {
    b.error_ = e.what();
    ok = false;
  }
  if (!ok) {
    if (err) *err = b.error_.empty() ? "invalid JSON" : b.error_;
    return std::nullopt;
  }
  return root;
}

// Looks the member up; false when obj is neither an object nor null.
bool Find(const Value& obj, std::string_view name, const Value*& v) {
  v = nullptr;
  if (obj.is_null()) return true;
  if (!obj.is_object()) return false;
  v = Member(obj, name);
  if (v && v->is_null()) v = nullptr;
  return true;
}

bool ToInt64(const Value& v, int64_t& out) {
  if (v.is_number_integer() && !v.is_number_unsigned()) {
    out = v.get<int64_t>();
    return true;
  }
  if (v.is_number_unsigned()) {
    uint64_t u = v.get<uint64_t>();
    if (u > uint64_t(std::numeric_limits<int64_t>::max())) return false;
    out = int64_t(u);
    return true;
  }
  return false;  // fractions, exponent forms and every other kind
}

}  // namespace

std::string Write(const Value& v, const WriteOptions& o) {
  Writer out;
  WriteValue(out, v, o, 0);
  return out.Take();
}

void AppendString(std::string& out, std::string_view s, bool escapeHTML) {
  Writer w;
  w.Adopt(std::move(out));
  WriteString(w, s, escapeHTML);
  out = w.Take();
}

static bool AllFinite(const Value& v) {
  if (v.is_number_float()) return std::isfinite(v.get<double>());
  if (v.is_structured())
    for (const auto& e : v)
      if (!AllFinite(e)) return false;
  return true;
}

bool TryWrite(const Value& v, std::string* out, const WriteOptions& o) {
  if (!AllFinite(v)) return false;
  *out = Write(v, o);
  return true;
}

bool TryWriteTo(const Value& v, const Sink& sink, const WriteOptions& o) {
  if (!AllFinite(v)) return false;
  Writer out(&sink);
  WriteValue(out, v, o, 0);
  out.Flush();
  return true;
}

Value SortedKeys(Value obj) {
  if (!obj.is_object()) return obj;
  std::vector<std::pair<std::string, Value>> items;
  items.reserve(obj.size());
  for (auto& [k, v] : obj.items()) items.emplace_back(k, std::move(v));
  std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  Value out = Value::object();
  for (auto& [k, v] : items) out[k] = std::move(v);
  return out;
}

Value Map(std::initializer_list<std::pair<const std::string, Value>> pairs) {
  Value out = Value::object();
  for (const auto& [k, v] : pairs) out[k] = v;
  return SortedKeys(std::move(out));
}

std::optional<Value> ParseFirst(std::string_view text, std::string* err) { return ParseImpl(text, false, err); }

std::optional<Value> Parse(std::string_view text, std::string* err) { return ParseImpl(text, true, err); }

const Value* Member(const Value& obj, std::string_view name) {
  if (!obj.is_object()) return nullptr;
  const Value* found = nullptr;
  for (const auto& [k, v] : obj.items()) {
    if (EqualFoldASCII(k, name)) found = &v;
  }
  return found;
}

bool Get(const Value& obj, std::string_view name, std::string& out) {
  const Value* v;
  if (!Find(obj, name, v)) return false;
  if (!v) return true;
  if (!v->is_string()) return false;
  out = v->get<std::string>();
  return true;
}

bool Get(const Value& obj, std::string_view name, bool& out) {
  const Value* v;
  if (!Find(obj, name, v)) return false;
  if (!v) return true;
  if (!v->is_boolean()) return false;
  out = v->get<bool>();
  return true;
}

bool Get(const Value& obj, std::string_view name, int64_t& out) {
  const Value* v;
  if (!Find(obj, name, v)) return false;
  if (!v) return true;
  int64_t n;
  if (!ToInt64(*v, n)) return false;
  out = n;
  return true;
}

bool Get(const Value& obj, std::string_view name, int& out) {
  int64_t n = 0;
  const Value* v;
  if (!Find(obj, name, v)) return false;
  if (!v) return true;
  if (!ToInt64(*v, n) || n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max()) return false;
  out = int(n);
  return true;
}

bool Get(const Value& obj, std::string_view name, double& out) {
  const Value* v;
  if (!Find(obj, name, v)) return false;
  if (!v) return true;
  if (!v->is_number()) return false;
  out = v->get<double>();
  return true;
}

bool Get(const Value& obj, std::string_view name, std::vector<std::string>& out) {
  const Value* v;
  if (!Find(obj, name, v)) return false;
  if (!v) return true;
  if (!v->is_array()) return false;
  std::vector<std::string> list;
  list.reserve(v->size());
  for (const auto& e : *v) {
    if (!e.is_string()) return false;
    list.push_back(e.get<std::string>());
  }
  out = std::move(list);
  return true;
}

template <typename T>
static bool GetOpt(const Value& obj, std::string_view name, std::optional<T>& out) {
  const Value* v;
  if (!Find(obj, name, v)) return false;
  if (!v) return true;
  T t{};
  if (!Get(obj, name, t)) return false;
  out = std::move(t);
  return true;
}

bool Get(const Value& obj, std::string_view name, std::optional<std::string>& out) { return GetOpt(obj, name, out); }
bool Get(const Value& obj, std::string_view name, std::optional<bool>& out) { return GetOpt(obj, name, out); }
bool Get(const Value& obj, std::string_view name, std::optional<int64_t>& out) { return GetOpt(obj, name, out); }
bool Get(const Value& obj, std::string_view name, std::optional<double>& out) { return GetOpt(obj, name, out); }

}  // namespace hx::json
