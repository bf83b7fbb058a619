// Go-style quoting and formatting on UTF-8 buffers (no Win32 here).
#include <charconv>
#include <cmath>
#include <cstring>

#include <re2/re2.h>

#include "frame/text.h"
#include "frame/unicode.h"
#include "frame/utf8.h"

namespace hx {
namespace {

constexpr char kHexLower[] = "0123456789abcdef";
constexpr char kHexUpper[] = "0123456789ABCDEF";

// Appends r as UTF-8: U+00E9 lies below 0x800 and becomes the bytes C3 A9. Values that are no
// valid character become U+FFFD.
void AppendRune(std::string& out, char32_t r) {
  if (r < 0x80) {
    out.push_back(char(r));
  } else if (r < 0x800) {
    out.push_back(char(0xC0 | (r >> 6)));
    out.push_back(char(0x80 | (r & 0x3F)));
  } else if (r < 0x10000) {
    // Surrogate halves have no UTF-8 form; the replacement also needs three bytes, so this branch
    // still fits.
    if (r >= 0xD800 && r <= 0xDFFF) r = 0xFFFD;
    out.push_back(char(0xE0 | (r >> 12)));
    out.push_back(char(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(char(0x80 | (r & 0x3F)));
  } else if (r <= 0x10FFFF) {
    out.push_back(char(0xF0 | (r >> 18)));
    out.push_back(char(0x80 | ((r >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(char(0x80 | (r & 0x3F)));
  } else {
    out += "\xEF\xBF\xBD";
  }
}

// Printable as Go counts it: Unicode letters, marks, numbers, punctuation and
// symbols, plus the ASCII blank. The character classes come from RE2's tables.
bool IsPrint(char32_t r, std::string_view encoded) {
  // ASCII is settled without the regular expression, which keeps the common case cheap.
  if (r < 0x80) return r >= 0x20 && r < 0x7F;
  // Compiled once, on first use. Separators are not in the class, so a no-break space (U+00A0) is
  // not printable and Quote escapes it.
  static const RE2 printable("[\\p{L}\\p{M}\\p{N}\\p{P}\\p{S}]");
  return RE2::FullMatch(re2::StringPiece(encoded.data(), encoded.size()), printable);
}

// Writes exactly the given number of digits, highest first, with leading zeros: 10 in two digits
// is "0a".
void AppendHex(std::string& out, uint64_t v, int digits) {
  for (int k = digits - 1; k >= 0; --k) out.push_back(kHexLower[(v >> (4 * k)) & 0xF]);
}

// Without a precision to_chars yields the fewest digits that read back as the same double.
std::string Shortest(double f, std::chars_format fmt) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, f, fmt);
  return std::string(buf, res.ptr);
}

std::string WithPrecision(double f, std::chars_format fmt, int prec) {
  char buf[512];
  auto res = std::to_chars(buf, buf + sizeof buf, f, fmt, prec);
  if (res.ec != std::errc()) return Shortest(f, fmt);
  return std::string(buf, res.ptr);
}

// Meant for values that failed isfinite; a finite number would come out as an infinity.
std::string FloatSpecial(double f) {
  if (std::isnan(f)) return "NaN";
  return f > 0 ? "+Inf" : "-Inf";
}

// A width or precision of -1 means not given. For precision this differs from 0: "%f" prints six
// decimals, "%.0f" none.
struct Spec {
  bool minus = false, plus = false, zero = false, space = false, sharp = false;
  int width = -1;
  int prec = -1;
};

// The argument's plain text, without width, precision or sign flags. Error markers such as
// "%!d(string=x)" use it as well.
std::string Natural(const FmtArg& a) {
  switch (a.kind()) {
    case FmtArg::Kind::Str: return std::string(a.str());
    case FmtArg::Kind::Int: return std::to_string(a.i());
    case FmtArg::Kind::Uint: return std::to_string(a.u());
    case FmtArg::Kind::Float: return FormatFloatV(a.f());
    case FmtArg::Kind::Bool: return a.i() ? "true" : "false";
  }
  return {};
}

const char* KindName(const FmtArg& a) {
  switch (a.kind()) {
    case FmtArg::Kind::Str: return "string";
    case FmtArg::Kind::Int: return "int";
    case FmtArg::Kind::Uint: return "uint";
    case FmtArg::Kind::Float: return "float64";
    case FmtArg::Kind::Bool: return "bool";
  }
  return "?";
}

// Sign handling for numbers: body holds the digits without sign.
std::string Signed(bool neg, std::string body, const Spec& sp) {
  // A minus sign wins over "+", and "+" wins over the blank.
  std::string sign = neg ? "-" : sp.plus ? "+" : sp.space ? " " : "";
  // Zeros go between sign and digits: "%05d" with -42 pads "42" by 5 - 3 = 2 to give "-0042". The
  // "-" flag turns this off, and Sprintf then pads with blanks on the right.
  if (sp.zero && !sp.minus && sp.width > 0) {
    int pad = sp.width - int(sign.size() + body.size());
    if (pad > 0) body.insert(0, size_t(pad), '0');
  }
  return sign + body;
}

// Formats one argument for one verb. A case that does not suit the argument's kind breaks out of
// the switch to the error marker at the end; blank padding is left to Sprintf.
std::string FormatOne(char verb, const FmtArg& a, const Spec& sp) {
  bool isInt = a.kind() == FmtArg::Kind::Int || a.kind() == FmtArg::Kind::Uint;
  bool neg = a.kind() == FmtArg::Kind::Int && a.i() < 0;
  // The magnitude is unsigned so that the smallest int64 can be negated. It matters for integer
  // arguments only.
  uint64_t mag = a.kind() == FmtArg::Kind::Uint ? a.u() : neg ? uint64_t(0) - uint64_t(a.i()) : uint64_t(a.i());
  switch (verb) {
    case 'd':
      if (isInt) return Signed(neg, std::to_string(mag), sp);
      break;
    case 'x':
    case 'X': {
      const char* digits = verb == 'x' ? kHexLower : kHexUpper;
      if (isInt) {
        std::string body;
        // The body runs at least once, so zero prints as "0".
        do {
          body.insert(body.begin(), digits[mag & 0xF]);
          mag >>= 4;
        } while (mag);
        if (sp.sharp) body.insert(0, verb == 'x' ? "0x" : "0X");
        return Signed(neg, body, sp);
      }
      if (a.kind() == FmtArg::Kind::Str) {
        std::string out;
        // Bytes are read as unsigned, because a negative char would index outside the digit table.
        // "Hi" gives "4869".
        for (unsigned char c : a.str()) {
          out.push_back(digits[c >> 4]);
          out.push_back(digits[c & 0xF]);
        }
        return out;
      }
      break;
    }
    case 'c':
      if (isInt) {
        std::string out;
        AppendRune(out, char32_t(mag));
        return out;
      }
      break;
    case 'q': return Quote(Natural(a));
    case 's':
    case 'v':
    case 't':
      // Precision cuts a string by characters, not bytes, so a multi-byte character is not split;
      // an undecodable byte counts as one character.
      if (a.kind() == FmtArg::Kind::Str && sp.prec >= 0) {
        std::string_view s = a.str();
        size_t i = 0;
        for (int n = 0; n < sp.prec && i < s.size(); ++n) {
          char32_t r;
          size_t k = DecodeRune(s, i, r);
          i += k ? k : 1;
        }
        return std::string(s.substr(0, i));
      }
      if (a.kind() == FmtArg::Kind::Float && verb == 'v' && sp.prec < 0) {
        double f = a.f();
        if (!std::isfinite(f)) return FloatSpecial(f);
        // The sign is split off so that Signed can put zeros after it; signbit also keeps the
        // minus of -0.
        std::string t = FormatFloatV(std::fabs(f));
        return Signed(std::signbit(f), t, sp);
      }
      if (isInt && verb == 'v') return Signed(neg, std::to_string(mag), sp);
      return Natural(a);
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G': {
      if (a.kind() != FmtArg::Kind::Float && !isInt) break;
      // Integers are accepted by the float verbs and converted: "%.1f" with 3 gives "3.0".
      double f = a.kind() == FmtArg::Kind::Float ? a.f() : neg ? -double(mag) : double(mag);
      if (!std::isfinite(f)) return FloatSpecial(f);
      double m = std::fabs(f);
      std::string body;
      char lv = char(verb | 0x20);
      if (lv == 'f') body = WithPrecision(m, std::chars_format::fixed, sp.prec < 0 ? 6 : sp.prec);
      else if (lv == 'e') body = WithPrecision(m, std::chars_format::scientific, sp.prec < 0 ? 6 : sp.prec);
      else body = sp.prec < 0 ? FormatFloatV(m) : WithPrecision(m, std::chars_format::general, sp.prec);
      // Only the exponent letter needs changing, since infinities and NaN have already returned.
      if (verb == 'E' || verb == 'G')
        for (char& c : body) c = (c == 'e') ? 'E' : c;
      return Signed(std::signbit(f), body, sp);
    }
    default: break;
  }
  // A verb that does not fit the argument, written the way Go reports it.
  return std::string("%!") + verb + "(" + KindName(a) + "=" + Natural(a) + ")";
}

// Counts characters for the padding in Sprintf. A byte that does not decode counts as one, which
// also keeps the loop moving.
size_t runesIn(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size();) {
    char32_t r;
    size_t k = DecodeRune(s, i, r);
    i += k ? k : 1;
    ++n;
  }
  return n;
}

}  // namespace

std::string Quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('"');
  size_t i = 0;
  while (i < s.size()) {
    char32_t r;
    size_t n = DecodeRune(s, i, r);
    // A length of 0 marks a byte that is not valid UTF-8. It is written as \x and two digits, so
    // the result shows the exact bytes.
    if (n == 0) {
      out += "\\x";
      AppendHex(out, static_cast<unsigned char>(s[i]), 2);
      ++i;
      continue;
    }
    std::string_view enc = s.substr(i, n);
    i += n;
    // Must come before the printable test, which both characters would pass unescaped.
    if (r == '"' || r == '\\') {
      out.push_back('\\');
      out.push_back(char(r));
      continue;
    }
    if (IsPrint(r, enc)) {
      out.append(enc);
      continue;
    }
    // Each continue here goes on with the while loop, so only characters without a short escape
    // reach the hex forms below.
    switch (r) {
      case '\a': out += "\\a"; continue;
      case '\b': out += "\\b"; continue;
      case '\f': out += "\\f"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\v': out += "\\v"; continue;
      default: break;
    }
    if (r < 0x20 || r == 0x7F) {
      out += "\\x";
      AppendHex(out, r, 2);
    } else if (r < 0x10000) {
      out += "\\u";
      AppendHex(out, r, 4);
    } else {
      out += "\\U";
      AppendHex(out, r, 8);
    }
  }
  out.push_back('"');
  return out;
}

// Trims Unicode white space at both ends. The result is a view into s, so it must not outlive
// those bytes.
std::string_view TrimSpace(std::string_view s) {
  size_t b = 0;
  while (b < s.size()) {
    char32_t r;
    size_t n = DecodeRune(s, b, r);
    if (n == 0 || !IsSpaceRune(r)) break;
    b += n;
  }
  size_t e = s.size();
  while (e > b) {
    // Step back to the start of the last character.
    size_t k = e - 1;
    while (k > b && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80 && e - k < 4) --k;
    char32_t r;
    size_t n = DecodeRune(s, k, r);
    // The decoded length must reach exactly to e; otherwise the tail is broken UTF-8, which is
    // kept and ends the trimming.
    if (n != e - k || !IsSpaceRune(r)) break;
    e = k;
  }
  return s.substr(b, e - b);
}

// Bytes above 0x7F are left alone, so UTF-8 text stays intact.
std::string ToLowerASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

bool EqualFoldASCII(std::string_view a, std::string_view b) {
  // Folding ASCII letters does not change the length, so different sizes settle the answer.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool AllDigits(std::string_view s) {
  // Without this the loop would accept an empty string.
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Base 10 only: a leading zero has no meaning, so "010" is 10. A lone sign fails, and *out is
// untouched on failure.
bool ParseDecimal(std::string_view s, int64_t* out) {
  size_t i = 0;
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    i = 1;
  }
  if (i >= s.size()) return false;
  int64_t v = 0;
  for (; i < s.size(); i++) {
    if (s[i] < '0' || s[i] > '9') return false;
    // Checked before multiplying, since signed overflow is undefined. v stays at or below
    // INT64_MAX, so negating it at the end cannot overflow.
    if (v > (INT64_MAX - (s[i] - '0')) / 10) return false;
    v = v * 10 + (s[i] - '0');
  }
  *out = neg ? -v : v;
  return true;
}

// Works byte by byte, so a multi-byte character becomes several escapes: U+00E9 gives "%C3%A9". A
// "%" turns into "%25" unless keep lists it, so text that is already encoded gets encoded again.
std::string PercentEncode(std::string_view s, std::string_view keep) {
  std::string out;
  for (unsigned char c : s) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~' || keep.find(char(c)) != std::string_view::npos) {
      out += char(c);
    } else {
      out += '%';
      out += kHexUpper[c >> 4];
      out += kHexUpper[c & 15];
    }
  }
  return out;
}

std::string FormatFloatV(double f) {
  if (!std::isfinite(f)) return FloatSpecial(f);
  if (f == 0) return std::signbit(f) ? "-0" : "0";
  std::string sci = Shortest(f, std::chars_format::scientific);
  size_t e = sci.find('e');
  // The exponent picks the notation: 100000 has 5 and prints as "100000", 1000000 has 6 and prints
  // as "1e+06", 0.00001 has -5 and prints as "1e-05".
  int exp = std::atoi(sci.c_str() + e + 1);
  // Go keeps at least two exponent digits, as to_chars does.
  if (exp < -4 || exp >= 6) return sci;
  return Shortest(f, std::chars_format::fixed);
}

// Copies plain text and takes the arguments from left to right, one per verb. Mistakes in the
// format do not fail the call; they appear as "%!" markers in the result.
std::string Sprintf(std::string_view format, std::initializer_list<FmtArg> args) {
  std::string out;
  const FmtArg* next = args.begin();
  size_t i = 0;
  while (i < format.size()) {
    char c = format[i];
    if (c != '%') {
      out.push_back(c);
      ++i;
      continue;
    }
    ++i;
    if (i >= format.size()) {
      out += "%!(NOVERB)";
      break;
    }
    Spec sp;
    // Flags may come in any order. A zero here is a flag, so in "%05d" the width is 5.
    for (; i < format.size(); ++i) {
      char f = format[i];
      if (f == '-') sp.minus = true;
      else if (f == '+') sp.plus = true;
      else if (f == '0') sp.zero = true;
      else if (f == ' ') sp.space = true;
      else if (f == '#') sp.sharp = true;
      else break;
    }
    while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
      // The first digit replaces the -1 and later ones shift in: "12" goes 1, then 12. The cap
      // prevents int overflow and limits the padding.
      sp.width = (sp.width < 0 ? 0 : sp.width * 10) + (format[i] - '0');
      if (sp.width > 10000) sp.width = 10000;
      ++i;
    }
    if (i < format.size() && format[i] == '.') {
      ++i;
      // A dot without digits means precision 0.
      sp.prec = 0;
      while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
        sp.prec = sp.prec * 10 + (format[i] - '0');
        if (sp.prec > 1000) sp.prec = 1000;
        ++i;
      }
    }
    if (i >= format.size()) {
      out += "%!(NOVERB)";
      break;
    }
    char verb = format[i++];
    // "%%" uses up no argument.
    if (verb == '%') {
      out.push_back('%');
      continue;
    }
    if (next == args.end()) {
      out += std::string("%!") + verb + "(MISSING)";
      continue;
    }
    std::string piece = FormatOne(verb, *next++, sp);
    if (sp.width > 0) {
      // Width counts characters, so text with multi-byte letters still lines up. A piece that is
      // already wide enough is not cut.
      int pad = sp.width - int(runesIn(piece));
      if (pad > 0) {
        if (sp.minus) piece.append(size_t(pad), ' ');
        else piece.insert(0, size_t(pad), ' ');
      }
    }
    out += piece;
  }
  // Leftover arguments are listed with their kinds: one unused 3 adds "%!(EXTRA int=3)".
  if (next != args.end()) {
    out += "%!(EXTRA ";
    for (const FmtArg* a = next; a != args.end(); ++a) {
      if (a != next) out += ", ";
      out += KindName(*a);
      out += "=";
      out += Natural(*a);
    }
    out += ")";
  }
  return out;
}

}  // namespace hx
