// Base64, URL query escaping and HTML character references (decoded by the
// shared table in frame/).
#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

#include "engine.h"
#include "frame/html_entities.h"
#include "frame/unicode.h"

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

bool IsAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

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

std::string HtmlUnescape(std::string_view s) { return hx::HtmlUnescape(s); }

std::size_t HtmlEntityNames() { return hx::HtmlEntityNames(); }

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
