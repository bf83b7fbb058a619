/*
 * Converts text by a conversion code, either line by line or as one document. convInputLines turns
 * a JSON string or array into views, convertRun checks the code against the table kGroups and
 * drives the work, and convJSON turns the outcome into the reply. Line codes go through
 * convertLine to the time, number base, naming or encoding helpers, while whole-document codes
 * have their lines joined again and handed to convertDocument. A line that fails is recorded in
 * the result and does not stop the others. Since lines travel as views, the input value must
 * outlive the call to convertRun.
 */
#include "convert.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <emmintrin.h>
#include <unordered_set>

#include "engine_time.h"
#include "frame/base64.h"
#include "frame/html_entities.h"
#include "frame/unicode.h"

namespace hx::tool {
namespace {

// ---------------------------------------------------------------- table

const std::vector<ConvGroup> kGroups = {
    {"时间戳",
     {"时间 → 秒级时间戳", "时间 → 毫秒时间戳", "时间 → UTC 文本", "时间戳 → 本地时间", "时间戳 → UTC 时间"},
     {"ts_sec", "ts_ms", "ts_utc", "from_ts_local", "from_ts_utc"}},
    {"进制",
     {"自动识别 → 十进制", "自动识别 → 十六进制", "自动识别 → 二进制", "自动识别 → 八进制"},
     {"base_10", "base_16", "base_2", "base_8"}},
    {"编码",
     {"Base64 编码", "Base64 解码", "URL 编码", "URL 解码", "HTML 实体编码", "HTML 实体解码"},
     {"b64_enc", "b64_dec", "url_enc", "url_dec", "html_enc", "html_dec"}},
    {"命名",
     {"camelCase", "snake_case", "kebab-case", "PascalCase", "全大写 UPPER"},
     {"camel", "snake", "kebab", "pascal", "upper"}},
    {"文本",
     {"去重（保序）", "排序（升序）", "行数统计", "JSON 压缩", "JSON 美化"},
     {"dedupe", "sort_lines", "line_count", "json_min", "json_pretty"}},
};

// Must agree with the table: a document code left out here would be sent to convertLine and end in
// the last branch of convCodec, as HTML decoding.
bool IsWholeDocument(std::string_view code) {
  return code == "dedupe" || code == "sort_lines" || code == "line_count" || code == "json_min" ||
         code == "json_pretty";
}

// This is the gate for codes. The dispatchers further down treat their last case as a default, so
// an unknown code that got past here would be converted as something else instead of being
// refused.
bool Known(std::string_view code) {
  for (const ConvGroup& g : kGroups) {
    if (std::find(g.codes.begin(), g.codes.end(), code) != g.codes.end()) return true;
  }
  return false;
}

std::string JoinCodes() {
  std::string s;
  for (const std::string& c : convTypeAll()) {
    if (!s.empty()) s += " | ";
    s += c;
  }
  return s;
}

std::string JoinCRLF(const std::vector<std::string_view>& parts) {
  std::string s;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) s += "\r\n";
    s += parts[i];
  }
  return s;
}

// ---------------------------------------------------------------- big integers

// A non-negative integer of any size: little-endian 32-bit limbs, no high zeros.
class BigNat {
 public:
  bool Zero() const { return limbs_.empty(); }

  // Sets the number to number * mul + add. The carry fits because (2^32-1)^2 + (2^32-1) is below
  // 2^64. With the one limb 0xFFFFFFFF, mul 10 and add 5, v is 0x9FFFFFFFB: the limb becomes
  // 0xFFFFFFFB and the carry 9 is pushed as a new high limb. Zero plus zero pushes nothing and
  // stays empty.
  void MulAdd(uint32_t mul, uint32_t add) {
    uint64_t carry = add;
    for (uint32_t& l : limbs_) {
      const uint64_t v = static_cast<uint64_t>(l) * mul + carry;
      l = static_cast<uint32_t>(v);
      carry = v >> 32;
    }
    if (carry) limbs_.push_back(static_cast<uint32_t>(carry));
  }

  // Divides in place; returns the remainder.
  uint32_t DivMod(uint32_t div) {
    uint64_t rem = 0;
    // Long division from the top limb down. rem is below div at each step, so v / div fits in 32
    // bits and the cast loses nothing. div must not be zero.
    for (std::size_t i = limbs_.size(); i-- > 0;) {
      const uint64_t v = (rem << 32) | limbs_[i];
      limbs_[i] = static_cast<uint32_t>(v / div);
      rem = v % div;
    }
    while (!limbs_.empty() && limbs_.back() == 0) limbs_.pop_back();
    return static_cast<uint32_t>(rem);
  }

  // digits: values 0..base-1, most significant first.
  static BigNat FromDigits(const std::vector<uint8_t>& digits, uint32_t base) {
    BigNat n;
    if (base == 10) {
      // Nine decimal digits at a time.
      std::size_t i = 0;
      // The odd digits go first so that the later chunks are full: eleven digits are taken as 2 +
      // 9. A short chunk at the end would work too, but this way the loop below needs no length
      // check.
      const std::size_t head = digits.size() % 9;
      auto chunk = [&](std::size_t len) {
        // Nine digits is the most that fits: mul reaches 10^9, which a 32-bit value holds, while
        // 10^10 would overflow.
        uint32_t v = 0, mul = 1;
        for (std::size_t k = 0; k < len; ++k, ++i) {
          v = v * 10 + digits[i];
          mul *= 10;
        }
        n.MulAdd(mul, v);
      };
      if (head) chunk(head);
      while (i < digits.size()) chunk(9);
    } else {
      // A power of two: the bits go straight into the limbs.
      const int bits = base == 16 ? 4 : base == 8 ? 3 : 1;
      // Digits are fed in from the least significant end. An octal digit can straddle two limbs:
      // eleven of them make 33 bits, so one limb is pushed and one bit stays in acc for the next.
      // That is why acc is wider than a limb.
      uint64_t acc = 0;
      int accBits = 0;
      for (std::size_t i = digits.size(); i-- > 0;) {
        acc |= static_cast<uint64_t>(digits[i]) << accBits;
        accBits += bits;
        if (accBits >= 32) {
          n.limbs_.push_back(static_cast<uint32_t>(acc));
          acc >>= 32;
          accBits -= 32;
        }
      }
      // The bits left over form the top limb. Leading zero digits can make it zero, which the loop
      // below strips, because Zero() and ToString take an empty vector to mean zero.
      if (accBits > 0) n.limbs_.push_back(static_cast<uint32_t>(acc));
    }
    while (!n.limbs_.empty() && n.limbs_.back() == 0) n.limbs_.pop_back();
    return n;
  }

  std::string ToString(uint32_t base) const {
    if (limbs_.empty()) return "0";
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    if (base == 10) {
      // DivMod consumes the number, so the division runs on a copy.
      BigNat n = *this;
      while (!n.Zero()) {
        uint32_t chunk = n.DivMod(1000000000u);
        // Each chunk writes nine digits, lowest first, so zeros inside the number survive.
        // 1000000005 gives chunk 5 as "500000000" and chunk 1 as "100000000"; trimming the zeros
        // at the end and reversing leaves "1000000005".
        for (int k = 0; k < 9; ++k) {
          out += static_cast<char>('0' + chunk % 10);
          chunk /= 10;
        }
      }
    } else {
      const int bits = base == 16 ? 4 : base == 8 ? 3 : 1;
      const uint32_t mask = base - 1;
      const std::size_t total = limbs_.size() * 32;
      for (std::size_t bit = 0; bit < total; bit += bits) {
        uint32_t v = 0;
        // Bits are gathered one by one because three does not divide 32, so an octal digit may
        // span two limbs. The bound on total cuts the topmost digit short when fewer bits remain.
        for (int b = 0; b < bits && bit + b < total; ++b) {
          v |= ((limbs_[(bit + b) / 32] >> ((bit + b) % 32)) & 1u) << b;
        }
        out += kDigits[v & mask];
      }
    }
    while (out.size() > 1 && out.back() == '0') out.pop_back();
    std::reverse(out.begin(), out.end());
    return out;
  }

 private:
  std::vector<uint32_t> limbs_;
};

const char* BaseName(uint32_t base) {
  switch (base) {
    case 2: return "二";
    case 8: return "八";
    case 16: return "十六";
    default: return "十";
  }
}

int DigitValue(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  // 99 is above any base in use, so the caller's single test against the base rejects letters,
  // signs and non-ASCII characters too.
  return 99;
}

// ---------------------------------------------------------------- time

constexpr TimeLayout kConvTimeLayouts[] = {
    {"Y-M-D h:m:s", true}, {"Y-M-DTh:m:s", true},   {"Y-M-D h:m", false},    {"Y-M-D", false},
    {"Y/M/D h:m:s", true}, {"Y-M-D h:m:sf", false}, {"Y-M-DTh:m:sf", false},
};

Result<Instant> convTimeParse(std::string_view line, const Zone& z) {
  std::string_view s = TrimSpace(line);
  if (s.empty()) return Error{"内容为空"};
  // RFC 3339 is tried first because such text carries its own offset; the layouts after it are
  // read in zone z. The first layout that matches wins.
  if (auto t = ParseRFC3339(s)) return *t;
  for (const TimeLayout& l : kConvTimeLayouts) {
    if (auto t = ParseLayout(s, l, z)) return *t;
  }
  return Error{"无法识别的时间格式「" + std::string(s) + "」（支持 2006-01-02 15:04:05 / 2006-01-02 / RFC3339）"};
}

Result<std::string> convTimeFromText(std::string_view code, std::string_view line, const Zone& z) {
  auto t = convTimeParse(line, z);
  if (!t.ok()) return Error{t.error()};
  if (code == "ts_sec") return std::to_string(t->sec);
  if (code == "ts_ms") return std::to_string(t->UnixMilli());
  // Reached for ts_utc: the text is read in zone z and written in UTC.
  return FormatTime(*t, UTC());
}

// A decimal floating-point number: sign, digits with an optional point (at
// least one digit in all), an optional exponent. No infinities, NaNs or hex.
bool IsDecimalFloat(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t mant = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++mant;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++mant;
  }
  // One digit on either side of the point is enough: ".5" and "5." pass, "." and "+" do not.
  if (mant == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exp = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++exp;
    if (exp == 0) return false;
  }
  // The whole text must be used up, so "0x10" fails at the x and "1.5s" at the s.
  return i == s.size();
}

Result<std::string> convTimeFromTS(std::string_view code, std::string_view line, const Zone& z) {
  std::string_view s = TrimSpace(line);
  if (s.empty()) return Error{"内容为空"};
  const Zone& zone = code == "from_ts_utc" ? UTC() : z;
  if (auto n = ParseInt64(s)) {
    // The size of an integer decides its unit. 1700000000 is below 10^11 and taken as seconds;
    // 1700000000000 is not, so it is taken as milliseconds and divided to 1700000000, without its
    // sub-second part. Millisecond stamps less than 10^11 from the epoch, up to early March 1973,
    // are therefore read as seconds.
    if (*n > -100000000000LL && *n < 100000000000LL) return FormatTime(Instant{*n, 0}, zone);
    return FormatTime(Instant{FloorDiv(*n, 1000), 0}, zone);
  }
  if (IsDecimalFloat(s)) {
    // from_chars does not accept a leading plus, which IsDecimalFloat lets through. Numbers that
    // get here are seconds whatever their size; the rule for integers above does not apply.
    std::string_view num = s[0] == '+' ? s.substr(1) : s;
    double f = 0;
    auto [end, ec] = std::from_chars(num.data(), num.data() + num.size(), f);
    // Seconds beyond the 64-bit range name no instant.
    if (ec == std::errc() && end == num.data() + num.size() && std::fabs(f) < 9.2e18) {
      // For -1.5, whole is -1 and nsec is -500000000; the borrow below makes that -2 and
      // 500000000, so nsec ends up in 0..999999999.
      const double whole = std::trunc(f);
      auto sec = static_cast<int64_t>(whole);
      auto nsec = static_cast<int64_t>(std::trunc((f - whole) * 1e9));
      if (nsec < 0) {  // the fraction keeps the number's sign: -1.5 is 1.5 s before the epoch
        sec -= 1;
        nsec += 1000000000;
      }
      return FormatTime(Instant{sec, static_cast<int32_t>(nsec)}, zone);
    }
  }
  return Error{"「" + std::string(s) + "」不是合法的时间戳（应为整数秒/毫秒，或带小数点的秒）"};
}

// ---------------------------------------------------------------- encodings

Result<std::string> convCodec(std::string_view code, std::string_view line) {
  if (code == "b64_enc") return Base64Encode(line);
  if (code == "b64_dec") {
    std::string compact;
    // Blanks and line breaks are dropped first, so Base64 wrapped over lines or spaced out still
    // decodes.
    for (char c : line) {
      if (c != '\t' && c != '\n' && c != '\r' && c != ' ') compact += c;
    }
    if (compact.empty()) return Error{"内容为空"};
    // The pairs are (url, padded): the standard alphabet is tried before the URL one, and padded
    // before unpadded. The first variant that decodes gives the result.
    for (auto [url, padded] : {std::pair{false, true}, {false, false}, {true, true}, {true, false}}) {
      if (auto d = Base64Decode(compact, url, padded)) return *d;
    }
    return Error{"不是合法的 Base64 字符串"};
  }
  if (code == "url_enc") {
    // In form encoding a plus stands for a space, and a literal plus is already escaped as %2B.
    // Turning each plus into %20 thus gives "a%20b" for "a b" and leaves literal pluses intact.
    std::string e = QueryEscape(line), out;
    for (char c : e) {
      if (c == '+') {
        out += "%20";
      } else {
        out += c;
      }
    }
    return out;
  }
  if (code == "url_dec") {
    auto r = QueryUnescape(line);
    if (!r.ok()) return Error{"URL 解码失败：含非法的 %xx 转义"};
    return r;
  }
  if (code == "html_enc") return HtmlEscape(line);
  return HtmlUnescape(line);
}

// ---------------------------------------------------------------- naming

bool IsAsciiDigit(char32_t c) { return c >= '0' && c <= '9'; }

// Cuts where digits meet non-digits, where upper follows lower, and before the last capital of a
// run that a lower-case letter follows. "HTTPServer2" becomes "HTTP", "Server", "2": the S is
// split off because an e comes after it.
std::vector<std::string> convSplitCamel(const std::u32string& run) {
  std::vector<std::string> words;
  std::string cur;
  for (std::size_t i = 0; i < run.size(); ++i) {
    if (i >= 1) {
      const char32_t a = run[i - 1], b = run[i];
      const bool cut = (IsAsciiDigit(a) != IsAsciiDigit(b)) || (IsUpper(b) && IsLower(a)) ||
                       (IsUpper(a) && IsUpper(b) && i + 1 < run.size() && IsLower(run[i + 1]));
      // clear() gives cur a known empty state after the move, before the next word is built in it.
      if (cut) words.push_back(std::move(cur)), cur.clear();
    }
    AppendUtf8(cur, run[i]);
  }
  if (!cur.empty()) words.push_back(std::move(cur));
  return words;
}

std::string TitleFirst(std::string_view word) {
  if (word.empty()) return "";
  // Decodes one whole character, so a first letter of several bytes is not torn apart. The rest is
  // copied as it is; convCase has lower-cased it beforehand.
  Decoded d = DecodeUtf8(word);
  return Utf8(ToUpper(d.cp)) + std::string(word.substr(d.width));
}

}  // namespace

// ---------------------------------------------------------------- public

const std::vector<ConvGroup>& convGroups() { return kGroups; }

std::vector<std::string> convTypeAll() {
  std::vector<std::string> all;
  for (const ConvGroup& g : kGroups) {
    for (std::string_view c : g.codes) all.emplace_back(c);
  }
  return all;
}

std::string convTypeLabel(std::string_view code) {
  for (const ConvGroup& g : kGroups) {
    // ops and codes are parallel lists: the label at index i belongs to the code at index i, so
    // both must be edited together. An unknown code gives an empty label.
    for (std::size_t i = 0; i < g.codes.size(); ++i) {
      if (g.codes[i] == code) return std::string(g.label) + " / " + std::string(g.ops[i]);
    }
  }
  return "";
}

json::Value convGroupsJSON() {
  json::Value list = json::Value::array();
  for (const ConvGroup& g : kGroups) {
    json::Value ops = json::Value::array(), types = json::Value::array();
    for (std::string_view o : g.ops) ops.push_back(std::string(o));
    for (std::string_view c : g.codes) types.push_back(std::string(c));
    list.push_back(json::Map({{"label", std::string(g.label)}, {"ops", ops}, {"types", types}}));
  }
  return list;
}

// Where the next CR or LF is, sixteen bytes at a time: a pasted or read
// input can be one line of tens of megabytes.
std::size_t NextBreak(std::string_view text, std::size_t i) {
  const char* p = text.data();
  const std::size_t n = text.size();
  const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
  // A block is loaded only when sixteen bytes remain, so no read passes the end. Bit k of the mask
  // stands for byte k, and the lowest set bit is the first break in the block.
  for (; i + 16 <= n; i += 16) {
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    if (const int m = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(w, cr), _mm_cmpeq_epi8(w, lf))))
      return i + std::size_t(__builtin_ctz(unsigned(m)));
  }
  // Handles the tail of fewer than sixteen bytes.
  for (; i < n; ++i) {
    if (p[i] == '\r' || p[i] == '\n') return i;
  }
  return std::string_view::npos;
}

std::vector<std::string_view> splitLines(std::string_view text) {
  // CR LF, a lone CR and a lone LF each end a line; a break at the very end
  // ends the last line instead of starting an empty one.
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t brk = NextBreak(text, start);
    if (brk == std::string_view::npos) break;
    lines.emplace_back(text.substr(start, brk - start));
    // Steps over CR LF as one break: "a\r\nb" resumes at b, with no empty line between.
    start = brk + (text[brk] == '\r' && brk + 1 < text.size() && text[brk + 1] == '\n' ? 2 : 1);
  }
  // Text after the last break is a line of its own, and empty text still yields one empty line, so
  // the result is never empty. "a\n" gives just "a".
  if (start < text.size() || lines.empty()) lines.emplace_back(text.substr(start));
  return lines;
}

Result<std::vector<std::string_view>> convInputLines(const json::Value* input) {
  if (!input || input->is_null()) return Error{"缺少 input"};
  if (input->is_string()) {
    // Taken by reference, since the returned views point into this string. A copy would die on
    // return and leave them dangling.
    const std::string& s = input->get_ref<const std::string&>();
    if (TrimSpace(s).empty()) return Error{"input 为空"};
    return splitLines(s);
  }
  if (input->is_array()) {
    if (input->empty()) return Error{"input 为空"};
    std::vector<std::string_view> lines;
    lines.reserve(input->size());
    // Items are not split or trimmed: one with a line break inside stays one line, and an empty
    // item is accepted here.
    for (std::size_t i = 0; i < input->size(); ++i) {
      const json::Value& item = (*input)[i];
      if (!item.is_string()) return Error{"input 第 " + std::to_string(i + 1) + " 项不是字符串"};
      lines.push_back(item.get_ref<const std::string&>());
    }
    return lines;
  }
  return Error{"input 应为字符串或字符串数组"};
}

Result<std::string> convBase(std::string_view code, std::string_view line) {
  std::string_view s = TrimSpace(line);
  if (s.empty()) return Error{"内容为空"};
  std::size_t pos = 0;
  bool negative = false;
  if (s[0] == '-' || s[0] == '+') {
    negative = s[0] == '-';
    pos = 1;
  }
  uint32_t base = 10;
  // A prefix needs a character after the zero, so a plain "0" is decimal. A leading zero alone
  // does not mean octal: "017" is read as 17.
  if (pos + 1 < s.size() && s[pos] == '0') {
    const char p = s[pos + 1];
    base = (p == 'x' || p == 'X') ? 16 : (p == 'b' || p == 'B') ? 2 : (p == 'o' || p == 'O') ? 8 : 10;
    if (base != 10) pos += 2;
  }
  // Catches a bare sign and a bare prefix such as "0x".
  if (pos == s.size()) return Error{"缺少数字部分"};
  std::vector<uint8_t> digits;
  digits.reserve(s.size() - pos);
  std::size_t charNo = pos;  // sign and prefix are ASCII: one character per byte
  for (std::string_view rest = s.substr(pos); !rest.empty();) {
    const Decoded d = DecodeUtf8(rest);
    ++charNo;
    // Underscores may stand anywhere and are skipped, yet they count towards the position reported
    // in an error: in "1_00z" the z is character 5. Text made of underscores alone is refused
    // after the loop.
    if (d.cp != '_') {
      const int v = DigitValue(d.cp);
      if (v >= static_cast<int>(base) || (d.width == 1 && d.cp == kReplacementChar)) {
        return Error{"字符「" + Utf8(d.cp) + "」不是" + BaseName(base) + "进制数字（第 " + std::to_string(charNo) +
                     " 个字符）"};
      }
      digits.push_back(static_cast<uint8_t>(v));
    }
    rest.remove_prefix(d.width);
  }
  if (digits.empty()) return Error{"数字解析失败"};
  const BigNat n = BigNat::FromDigits(digits, base);
  // Zero takes no sign, so "-0" gives "0". Otherwise the sign goes before the prefix: "-255"
  // becomes "-0xff" for base_16.
  const std::string sign = negative && !n.Zero() ? "-" : "";
  if (code == "base_10") return sign + n.ToString(10);
  if (code == "base_16") return sign + "0x" + n.ToString(16);
  if (code == "base_2") return sign + "0b" + n.ToString(2);
  return sign + "0o" + n.ToString(8);
}

// Words are first separated at whatever is not a letter or a decimal digit, then each run is cut
// by convSplitCamel. Separators are lost, and runs of them produce no empty words because flush
// skips an empty run.
std::vector<std::string> convSplitWords(std::string_view line) {
  std::vector<std::string> words;
  std::u32string run;
  auto flush = [&] {
    if (run.empty()) return;
    for (std::string& w : convSplitCamel(run)) words.push_back(std::move(w));
    run.clear();
  };
  while (!line.empty()) {
    const Decoded d = DecodeUtf8(line);
    // A malformed byte decodes to the replacement character with width 1; it ends the word like
    // any separator.
    const bool bad = d.width == 1 && d.cp == kReplacementChar;
    if (!bad && (IsLetter(d.cp) || IsDecimalDigit(d.cp))) {
      run += d.cp;
    } else {
      flush();
    }
    line.remove_prefix(d.width);
  }
  flush();
  return words;
}

Result<std::string> convCase(std::string_view code, std::string_view line) {
  if (TrimSpace(line).empty()) return Error{"内容为空"};
  std::vector<std::string> words = convSplitWords(line);
  if (words.empty()) return Error{"没有可转换的字母/数字"};
  // Lower-casing comes after the split, which needs the original case, and before the joining, so
  // each style starts from the same words. "HTTPServer2" gives "http_server_2" for snake and
  // "httpServer2" for camel.
  for (std::string& w : words) w = ToLowerText(w);
  std::string out;
  auto join = [&](std::string_view sep) {
    for (std::size_t i = 0; i < words.size(); ++i) {
      if (i) out += sep;
      out += words[i];
    }
  };
  if (code == "snake") {
    join("_");
  } else if (code == "kebab") {
    join("-");
  } else if (code == "upper") {
    join("_");
    out = ToUpperText(out);
  } else {
    for (std::size_t i = 0; i < words.size(); ++i) {
      // camel and pascal differ only in the first word, which camel leaves in lower case.
      out += (i == 0 && code == "camel") ? words[i] : TitleFirst(words[i]);
    }
  }
  return out;
}

// Expects a code that convertRun has accepted and that is not a whole-document one; whatever
// matches no test here goes to convCodec.
Result<std::string> convertLine(std::string_view code, std::string_view line, const Zone& z) {
  if (code == "camel" || code == "snake" || code == "kebab" || code == "pascal" || code == "upper") {
    return convCase(code, line);
  }
  if (code == "ts_sec" || code == "ts_ms" || code == "ts_utc") return convTimeFromText(code, line, z);
  if (code == "from_ts_local" || code == "from_ts_utc") return convTimeFromTS(code, line, z);
  if (code.substr(0, 5) == "base_") return convBase(code, line);
  return convCodec(code, line);
}

Result<std::string> convertDocument(std::string_view code, std::string_view text) {
  // The JSON codes return before the split because they need the text in one piece.
  if (code == "json_min") return jsonMinify(text);
  if (code == "json_pretty") return jsonFormat(text, 2);
  std::vector<std::string_view> lines = splitLines(text);
  if (code == "dedupe") {
    // The set holds views into text, so no line is copied. insert reports whether the line is new,
    // which keeps the first of each and the order: b, a, b becomes b, a. Lines must match byte for
    // byte, blanks and case included.
    std::unordered_set<std::string_view> seen;
    std::vector<std::string_view> kept;
    for (std::string_view l : lines) {
      if (seen.insert(l).second) kept.push_back(l);
    }
    return JoinCRLF(kept);
  }
  if (code == "sort_lines") {
    // Compares bytes, not language or numeric order: "B" sorts before "a", and "10" before "9".
    std::sort(lines.begin(), lines.end());
    return JoinCRLF(lines);
  }
  // What remains is line_count. Line breaks are not among the characters counted, and a line of
  // blanks counts as a line but not as a non-empty one.
  std::size_t nonEmpty = 0, chars = 0;
  for (std::string_view l : lines) {
    nonEmpty += !TrimSpace(l).empty();
    chars += RuneCount(l);
  }
  return "共 " + std::to_string(lines.size()) + " 行（非空 " + std::to_string(nonEmpty) + " 行，字符 " +
         std::to_string(chars) + " 个）";
}

Result<ConvResult> convertRun(std::string_view code, const std::vector<std::string_view>& lines, const Zone& z) {
  // This is the one error returned as such. Conversion failures come back inside a ConvResult, so
  // callers must look at failCount as well.
  if (!Known(code)) return Error{"未知转换类型 " + Quote(code) + "（可用：" + JoinCodes() + "）"};
  ConvResult r;
  r.type = std::string(code);
  if (IsWholeDocument(code)) {
    // The document is rebuilt with LF and split again in convertDocument, so an array item
    // containing a line break becomes several lines here, unlike in the line codes.
    std::string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (i) joined += '\n';
      joined += lines[i];
    }
    auto d = convertDocument(code, joined);
    if (d.ok()) {
      // A document yields a single entry numbered 1, however many lines went in.
      r.lines.push_back(ConvLine{1, true, *d, ""});
      r.okCount = 1;
      r.text = *d;
    } else {
      r.lines.push_back(ConvLine{1, false, "", d.error()});
      r.failCount = 1;
      r.firstErr = d.error();
      r.text = "✗ " + d.error().text();
    }
    return r;
  }
  r.lines.reserve(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto no = static_cast<int64_t>(i + 1);
    auto out = convertLine(code, lines[i], z);
    if (out.ok()) {
      r.lines.push_back(ConvLine{no, true, std::move(out).value(), ""});
      ++r.okCount;
    } else {
      std::string msg = "第 " + std::to_string(no) + " 行：" + out.error().text();
      // firstErr must be copied before msg is moved into the line below; swapped, it would take an
      // emptied string.
      if (r.firstErr.empty()) r.firstErr = msg;
      r.lines.push_back(ConvLine{no, false, "", std::move(msg)});
      ++r.failCount;
    }
  }
  // The joined text, sized first: outputs can be tens of megabytes.
  static constexpr std::string_view kFailMark = "✗ ";
  std::size_t total = 0;
  // Two bytes are counted for a line break on each line. The first line has none, so the sum is
  // slightly high and the appends below never outgrow the reservation.
  for (const ConvLine& l : r.lines) total += 2 + (l.ok ? l.output.size() : kFailMark.size() + l.error.size());
  r.text.reserve(total);
  for (const ConvLine& l : r.lines) {
    // Comparing addresses tells the first line apart, so an empty first output still gets its
    // break after it.
    if (&l != &r.lines.front()) r.text += "\r\n";
    if (l.ok) {
      r.text += l.output;
    } else {
      r.text += kFailMark;
      r.text += l.error;
    }
  }
  return r;
}

// Empties the strings of the line it is given, so the caller must not use them afterwards.
json::Value ConvLineJSON(ConvLine&& l) {
  json::Value v = json::Value::object();
  v["line"] = l.line;
  v["ok"] = l.ok;
  v["output"] = std::move(l.output);
  v["error"] = std::move(l.error);
  return v;
}

// Takes the result by value so that callers can move it in. The two null members hold the places
// of results and text until those are filled, and ok is true only when no line failed.
json::Value convJSON(ConvResult r) {
  // Outputs and text are moved in after the small members: a Map's pairs
  // are copied, and these strings can be tens of megabytes.
  json::Value v = json::Map({
      {"ok", r.failCount == 0},
      {"type", r.type},
      {"ok_count", r.okCount},
      {"fail_count", r.failCount},
      {"results", nullptr},
      {"error", r.firstErr},
      {"label", convTypeLabel(r.type)},
      {"text", nullptr},
  });
  json::Value results = json::Value::array();
  for (ConvLine& l : r.lines) results.push_back(ConvLineJSON(std::move(l)));
  v["results"] = std::move(results);
  v["text"] = std::move(r.text);
  return v;
}

}  // namespace hx::tool
