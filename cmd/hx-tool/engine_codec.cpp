// Base64, URL query escaping and HTML character references.
#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

#include "engine.h"
#include "engine_text.h"

namespace hx::tool {
namespace {

constexpr char kStdAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrlAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::array<int8_t, 256> DecodeMap(const char* alphabet) {
  std::array<int8_t, 256> m;
  m.fill(-1);
  for (int i = 0; i < 64; ++i) m[static_cast<unsigned char>(alphabet[i])] = static_cast<int8_t>(i);
  return m;
}

int HexVal(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr char kUpperHex[] = "0123456789ABCDEF";

struct HtmlEntity {
  const char* name;
  char32_t cp1, cp2;
};

#include "engine_html_entities.inc"

const HtmlEntity* FindEntity(std::string_view name) {
  auto it = std::lower_bound(std::begin(kHtmlEntities), std::end(kHtmlEntities), name,
                             [](const HtmlEntity& e, std::string_view n) { return std::string_view(e.name) < n; });
  if (it == std::end(kHtmlEntities) || std::string_view(it->name) != name) return nullptr;
  return it;
}

// Numeric references from 0x80 to 0x9F name the Windows-1252 characters.
constexpr char32_t kWin1252[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

bool IsAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Decodes the reference that starts with the "&" at s[0]; appends the result
// and returns the number of bytes used (1 when there is no reference: the
// ampersand is copied as it is).
std::size_t UnescapeOne(std::string_view s, std::string& out) {
  if (s.size() > 1 && s[1] == '#') {
    std::size_t i = 2;
    bool hex = false;
    if (i < s.size() && (s[i] == 'x' || s[i] == 'X')) {
      hex = true;
      ++i;
    }
    const std::size_t digitsStart = i;
    uint32_t x = 0;
    for (; i < s.size(); ++i) {
      const int d = hex ? HexVal(s[i]) : (s[i] >= '0' && s[i] <= '9' ? s[i] - '0' : -1);
      if (d < 0) break;
      // Past the last code point the value only has to stay invalid.
      x = std::min<uint32_t>(x * (hex ? 16 : 10) + static_cast<uint32_t>(d), 0x110000);
    }
    if (i == digitsStart) {
      out += '&';
      return 1;
    }
    if (i < s.size() && s[i] == ';') ++i;
    char32_t cp = x;
    if (x >= 0x80 && x <= 0x9F) {
      cp = kWin1252[x - 0x80];
    } else if (x == 0 || (x >= 0xD800 && x <= 0xDFFF) || x > 0x10FFFF) {
      cp = kReplacementChar;
    }
    AppendUtf8(out, cp);
    return i;
  }
  std::size_t i = 1;
  while (i < s.size() && IsAlnum(s[i])) ++i;
  if (i < s.size() && s[i] == ';') ++i;
  std::string_view name = s.substr(1, i - 1);
  if (!name.empty()) {
    if (const HtmlEntity* e = FindEntity(name)) {
      AppendUtf8(out, e->cp1);
      if (e->cp2) AppendUtf8(out, e->cp2);
      return i;
    }
    // The longest legacy name (written without ";") that starts the text.
    std::size_t maxLen = std::min(name.size() - 1, kLongestEntityWithoutSemicolon);
    for (std::size_t j = maxLen; j > 1; --j) {
      const HtmlEntity* e = FindEntity(name.substr(0, j));
      if (e && !e->cp2) {
        AppendUtf8(out, e->cp1);
        return j + 1;
      }
    }
  }
  out.append(s.substr(0, i));
  return i;
}

}  // namespace

std::string Base64Encode(std::string_view bytes) {
  // Written in place into a buffer of the final size, two characters per
  // table look-up: inputs run to tens of megabytes.
  static const auto kPairs = [] {
    std::array<uint16_t, 4096> t{};
    for (std::size_t v = 0; v < t.size(); ++v) {
      t[v] = uint16_t(uint8_t(kStdAlphabet[v >> 6]) | uint8_t(kStdAlphabet[v & 0x3F]) << 8);
    }
    return t;
  }();
  std::string out((bytes.size() + 2) / 3 * 4, '\0');
  char* o = out.data();
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t i = 0;
  // Six bytes a round, read as one big-endian word (eight bytes loaded).
  for (; i + 8 <= bytes.size(); i += 6, o += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    w = __builtin_bswap64(w);
    const uint16_t q[4] = {kPairs[(w >> 52) & 0xFFF], kPairs[(w >> 40) & 0xFFF], kPairs[(w >> 28) & 0xFFF],
                           kPairs[(w >> 16) & 0xFFF]};
    std::memcpy(o, q, 8);
  }
  for (; i + 3 <= bytes.size(); i += 3, o += 4) {
    const uint32_t v = uint32_t(p[i]) << 16 | uint32_t(p[i + 1]) << 8 | p[i + 2];
    o[0] = kStdAlphabet[v >> 18];
    o[1] = kStdAlphabet[(v >> 12) & 0x3F];
    o[2] = kStdAlphabet[(v >> 6) & 0x3F];
    o[3] = kStdAlphabet[v & 0x3F];
  }
  if (const std::size_t rest = bytes.size() - i; rest > 0) {
    const uint32_t v = uint32_t(p[i]) << 16 | (rest == 2 ? uint32_t(p[i + 1]) << 8 : 0);
    o[0] = kStdAlphabet[(v >> 18) & 0x3F];
    o[1] = kStdAlphabet[(v >> 12) & 0x3F];
    o[2] = rest == 2 ? kStdAlphabet[(v >> 6) & 0x3F] : '=';
    o[3] = '=';
  }
  return out;
}

std::optional<std::string> Base64Decode(std::string_view text, bool urlSafe, bool padded) {
  static const auto kStd = DecodeMap(kStdAlphabet);
  static const auto kUrl = DecodeMap(kUrlAlphabet);
  const auto& map = urlSafe ? kUrl : kStd;
  std::string out;
  out.reserve(text.size() / 4 * 3 + 3);
  std::size_t i = 0;
  // Whole quanta of four alphabet characters, the bulk of any long input.
  while (i + 4 <= text.size()) {
    const auto* q = reinterpret_cast<const unsigned char*>(text.data() + i);
    const int8_t a = map[q[0]], b = map[q[1]], c = map[q[2]], d = map[q[3]];
    if ((a | b | c | d) < 0) break;
    const uint32_t v = uint32_t(a) << 18 | uint32_t(b) << 12 | uint32_t(c) << 6 | uint32_t(d);
    const char three[3] = {static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
    out.append(three, 3);
    i += 4;
  }
  while (i < text.size()) {
    uint32_t v = 0;
    int n = 0;  // characters of this quantum
    while (n < 4 && i < text.size() && text[i] != '=') {
      const int8_t d = map[static_cast<unsigned char>(text[i])];
      if (d < 0) return std::nullopt;
      v = v << 6 | static_cast<uint32_t>(d);
      ++n;
      ++i;
    }
    if (n == 4) {
      out += static_cast<char>(v >> 16);
      out += static_cast<char>(v >> 8);
      out += static_cast<char>(v);
      continue;
    }
    // A short last quantum: two or three characters, then exactly the
    // padding that completes it (padded form) or the end (unpadded form).
    if (n < 2) return std::nullopt;
    if (padded) {
      const std::size_t pads = static_cast<std::size_t>(4 - n);
      if (text.size() - i != pads) return std::nullopt;
      for (std::size_t k = i; k < text.size(); ++k) {
        if (text[k] != '=') return std::nullopt;
      }
    } else if (i != text.size()) {
      return std::nullopt;
    }
    v <<= 6 * (4 - n);
    out += static_cast<char>(v >> 16);
    if (n == 3) out += static_cast<char>(v >> 8);
    break;
  }
  return out;
}

std::string QueryEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size() * 3);
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (IsAlnum(ch) || ch == '-' || ch == '_' || ch == '.' || ch == '~') {
      out += ch;
    } else if (ch == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kUpperHex[c >> 4];
      out += kUpperHex[c & 0xF];
    }
  }
  return out;
}

Result<std::string> QueryUnescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    if (s[i] == '%') {
      if (i + 2 >= s.size() || HexVal(s[i + 1]) < 0 || HexVal(s[i + 2]) < 0) {
        return Error{"invalid URL escape " + Quote(s.substr(i, 3))};
      }
      out += static_cast<char>(HexVal(s[i + 1]) << 4 | HexVal(s[i + 2]));
      i += 3;
    } else {
      out += s[i] == '+' ? ' ' : s[i];
      ++i;
    }
  }
  return out;
}

std::string HtmlEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '\'': out += "&#39;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&#34;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string HtmlUnescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t amp = s.find('&', i);
    if (amp == std::string_view::npos) {
      out.append(s.substr(i));
      break;
    }
    out.append(s.substr(i, amp - i));
    i = amp + UnescapeOne(s.substr(amp), out);
  }
  return out;
}

std::size_t HtmlEntityNames() { return std::size(kHtmlEntities); }

Result<std::string> codecRun(std::string_view action, std::string_view text) {
  if (text.empty()) return Error{"输入为空"};
  if (action == "b64enc") return Base64Encode(text);
  if (action == "b64dec") {
    std::string compact;
    compact.reserve(text.size());
    for (char c : text) {
      if (c != '\t' && c != '\n' && c != '\r' && c != ' ') compact += c;
    }
    for (auto [url, padded] : {std::pair{false, true}, {true, true}, {false, false}, {true, false}}) {
      if (auto d = Base64Decode(compact, url, padded)) return *d;
    }
    return Error{"Base64 解码失败：不是合法的 Base64 字符串"};
  }
  if (action == "urlenc") return QueryEscape(text);
  if (action == "urldec") {
    auto r = QueryUnescape(text);
    if (!r) return Error{"URL 解码失败：" + r.error()};
    return r;
  }
  return Error{"action 仅支持 b64enc | b64dec | urlenc | urldec，收到 " + Quote(action)};
}

}  // namespace hx::tool
