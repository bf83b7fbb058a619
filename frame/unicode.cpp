/*
 * Decodes and encodes UTF-8 and answers questions about single characters by binary search in
 * sorted tables. Text functions step through their input with DecodeUtf8, whose width is at least
 * 1 on non-empty text, so their loops always advance. Case conversion decodes a character, maps it
 * and encodes it again, while malformed bytes pass through unchanged.
 */
#include "frame/unicode.h"

#include <algorithm>
#include <iterator>

namespace hx {
namespace {

// Both ends are included. The search needs the ranges sorted by lo and not overlapping.
struct CpRange {
  char32_t lo, hi;
};
struct CpMap {
  char32_t from, to;
};

#include "frame/unicode_tables.inc"

// Finds the first range starting after c; only the one before it can hold c. When there is none
// before it, c lies below the whole table.
template <std::size_t N>
bool InRanges(const CpRange (&table)[N], char32_t c) {
  auto it =
      std::upper_bound(std::begin(table), std::end(table), c, [](char32_t v, const CpRange& r) { return v < r.lo; });
  return it != std::begin(table) && c <= std::prev(it)->hi;
}

// Needs the table sorted by `from`. A character without an entry maps to itself.
template <std::size_t N>
char32_t Mapped(const CpMap (&table)[N], char32_t c) {
  auto it =
      std::lower_bound(std::begin(table), std::end(table), c, [](const CpMap& m, char32_t v) { return m.from < v; });
  return (it != std::end(table) && it->from == c) ? it->to : c;
}

}  // namespace

Decoded DecodeUtf8(std::string_view s) {
  if (s.empty()) return {kReplacementChar, 0};
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return {b0, 1};
  auto cont = [&](std::size_t i) { return i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80; };
  auto at = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(s[i]) & 0x3F); };
  // Lead bytes C0 and C1 are left out because they could only start overlong forms of ASCII.
  if (b0 >= 0xC2 && b0 <= 0xDF && cont(1)) return {(char32_t(b0 & 0x1F) << 6) | at(1), 2};
  if (b0 >= 0xE0 && b0 <= 0xEF && cont(1) && cont(2)) {
    char32_t cp = (char32_t(b0 & 0x0F) << 12) | (at(1) << 6) | at(2);
    // Refuses overlong forms and surrogates: E0 80 80 would decode to 0, so it gives U+FFFD with
    // width 1. E7 A9 BA passes as U+7A7A.
    if (cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF)) return {cp, 3};
    return {kReplacementChar, 1};
  }
  if (b0 >= 0xF0 && b0 <= 0xF4 && cont(1) && cont(2) && cont(3)) {
    char32_t cp = (char32_t(b0 & 0x07) << 18) | (at(1) << 12) | (at(2) << 6) | at(3);
    if (cp >= 0x10000 && cp <= 0x10FFFF) return {cp, 4};
  }
  return {kReplacementChar, 1};
}

void AppendUtf8(std::string& out, char32_t cp) {
  // Surrogates and values past U+10FFFF have no UTF-8 form, so U+FFFD is written in their place.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacementChar;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    // U+00E9 becomes C3 A9: the top bits 3 go into the lead byte, the low six bits 29 into the
    // next.
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string Utf8(char32_t cp) {
  std::string s;
  AppendUtf8(s, cp);
  return s;
}

std::size_t RuneCount(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++n) {
    // ASCII skips the decoder; the count is the same either way.
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
    } else {
      i += DecodeUtf8(s.substr(i)).width;
    }
  }
  return n;
}

bool IsSpaceRune(char32_t r) {
  switch (r) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000: return true;
    default: return r >= 0x2000 && r <= 0x200A;
  }
}

bool IsLetter(char32_t c) { return InRanges(kLetter, c); }
bool IsDecimalDigit(char32_t c) { return InRanges(kDecimalDigit, c); }
bool IsUpper(char32_t c) { return InRanges(kUpper, c); }
bool IsLower(char32_t c) { return InRanges(kLower, c); }
char32_t ToUpper(char32_t c) { return Mapped(kToUpper, c); }
char32_t ToLower(char32_t c) { return Mapped(kToLower, c); }

namespace {
template <class F>
std::string MapText(std::string_view s, F f) {
  std::string out;
  // Only a first guess, as a mapped character may take more or fewer bytes than its source.
  out.reserve(s.size());
  while (!s.empty()) {
    Decoded d = DecodeUtf8(s);
    // The width tells a bad byte from a genuine U+FFFD in the text, which takes three bytes and is
    // mapped like any other character.
    if (d.width == 1 && d.cp == kReplacementChar) {
      out += s[0];  // a stray byte is kept as it is
    } else {
      AppendUtf8(out, f(d.cp));
    }
    s.remove_prefix(d.width);
  }
  return out;
}
}  // namespace

std::string ToLowerText(std::string_view s) { return MapText(s, ToLower); }
std::string ToUpperText(std::string_view s) { return MapText(s, ToUpper); }

}  // namespace hx
