// Base64 in the standard and URL-safe alphabets, padded or not.
#include "frame/base64.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace hx {
namespace {

constexpr char kStdAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrlAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::array<int8_t, 256> DecodeMap(const char* alphabet) {
  std::array<int8_t, 256> m;
  m.fill(-1);
  for (int i = 0; i < 64; ++i) m[static_cast<unsigned char>(alphabet[i])] = static_cast<int8_t>(i);
  return m;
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

}  // namespace hx
