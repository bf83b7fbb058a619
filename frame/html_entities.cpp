/*
 * Decodes and writes HTML character references. HtmlUnescape copies the text between ampersands
 * and hands each ampersand to UnescapeOne, which appends what it stands for and tells how many
 * bytes to skip. Numeric references are computed; named ones are found by binary search in a
 * generated table. HtmlEscape goes the other way, one character at a time, without the table.
 */
#include "frame/html_entities.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "frame/utf8.h"

namespace hx {
namespace {

int HexVal(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

struct HtmlEntity {
  const char* name;
  char32_t cp1, cp2;
};

#include "frame/html_entities.inc"

// The search needs kHtmlEntities sorted by name in byte order. Names are case-sensitive, and a
// closing semicolon is part of the name.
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
    // Without digits, as in "&#x;", only the ampersand is used up and the caller copies the rest
    // as plain text.
    if (i == digitsStart) {
      out += '&';
      return 1;
    }
    if (i < s.size() && s[i] == ';') ++i;
    char32_t cp = x;
    // "&#128;" gives 0x80, so index 0 and U+20AC.
    if (x >= 0x80 && x <= 0x9F) {
      cp = kWin1252[x - 0x80];
    } else if (x == 0 || (x >= 0xD800 && x <= 0xDFFF) || x > 0x10FFFF) {
      cp = 0xFFFD;
    }
    AppendRune(out, cp);
    return i;
  }
  std::size_t i = 1;
  while (i < s.size() && IsAlnum(s[i])) ++i;
  if (i < s.size() && s[i] == ';') ++i;
  std::string_view name = s.substr(1, i - 1);
  if (!name.empty()) {
    if (const HtmlEntity* e = FindEntity(name)) {
      AppendRune(out, e->cp1);
      if (e->cp2) AppendRune(out, e->cp2);
      return i;
    }
    // The longest legacy name (written without ";") that starts the text.
    std::size_t maxLen = std::min(name.size() - 1, kLongestEntityWithoutSemicolon);
    // Longest first: "&notit;" has no entry of its own, so the name is shortened until "not"
    // matches; 4 bytes are used and "it;" stays as text.
    for (std::size_t j = maxLen; j > 1; --j) {
      const HtmlEntity* e = FindEntity(name.substr(0, j));
      if (e && !e->cp2) {
        AppendRune(out, e->cp1);
        return j + 1;
      }
    }
  }
  // The scanned run holds no second ampersand, so copying it whole skips no reference.
  out.append(s.substr(0, i));
  return i;
}

}  // namespace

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
    // At least 1 is returned, so the loop moves on. Decoded output is not scanned again:
    // "&amp;lt;" becomes "&lt;".
    i = amp + UnescapeOne(s.substr(amp), out);
  }
  return out;
}

std::string HtmlEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size() + s.size() / 8);
  // Only input characters are tested, so the ampersands written here are not escaped a second
  // time.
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

std::size_t HtmlEntityNames() { return std::size(kHtmlEntities); }

}  // namespace hx
