/*
 * Removes the stray spaces recognition leaves between Chinese characters and folds fullwidth
 * punctuation in lines that have none of them. A line is decoded to code points, so that a
 * surrogate pair counts as one character, rebuilt in a second string, trimmed and encoded again.
 * One Han character anywhere in the line selects the first rule set for all of it; the two are
 * never mixed.
 */
#include <cstring>

#include "frame/text.h"
#include "ocr.h"

namespace hx::ocr {

namespace {

// Joins UTF-16 pairs: D840 DC00 becomes 0x10000 + (0x40 << 10) + 0 = 0x20000. An unpaired
// surrogate goes through as it is.
std::u32string decode(const std::string& s) {
  std::u32string out;
  const std::wstring w = Widen(s);
  for (size_t i = 0; i < w.size(); ++i) {
    char32_t c = char32_t(w[i]);
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < w.size() && w[i + 1] >= 0xDC00 && w[i + 1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(w[++i]) - 0xDC00);
    out.push_back(c);
  }
  return out;
}

// The inverse of decode: 0x20000 splits back into D840 and DC00.
std::string encode(const std::u32string& s) {
  std::wstring w;
  for (char32_t c : s) {
    if (c >= 0x10000) {
      w.push_back(wchar_t(0xD800 + ((c - 0x10000) >> 10)));
      w.push_back(wchar_t(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      w.push_back(wchar_t(c));
    }
  }
  return Narrow(w);
}

bool isDigit(char32_t c) { return c >= '0' && c <= '9'; }

// Wider than the two spaces tidyLine drops inside a line, so tabs and no-break spaces go only at
// the ends.
bool isSpace(char32_t c) {
  return c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::u32string trim(const std::u32string& s) {
  size_t a = 0, b = s.size();
  while (a < b && isSpace(s[a])) ++a;
  while (b > a && isSpace(s[b - 1])) --b;
  return s.substr(a, b - a);
}

}  // namespace

// Covers radicals, 々, 〇 and the extension blocks besides the common range; kana are not Han.
bool isHan(char32_t c) {
  return (c >= 0x2E80 && c <= 0x2E99) || (c >= 0x2E9B && c <= 0x2EF3) || (c >= 0x2F00 && c <= 0x2FD5) || c == 0x3005 ||
         c == 0x3007 || (c >= 0x3021 && c <= 0x3029) || (c >= 0x3038 && c <= 0x303B) || (c >= 0x3400 && c <= 0x4DBF) ||
         (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFA6D) || (c >= 0xFA70 && c <= 0xFAD9) ||
         (c >= 0x20000 && c <= 0x2A6DF) || (c >= 0x2A700 && c <= 0x2EBE0) || (c >= 0x2F800 && c <= 0x2FA1D) ||
         (c >= 0x30000 && c <= 0x323AF);
}

bool isCJKPunct(char32_t c) {
  if (c >= 0x3000 && c <= 0x303F) {
    // Punctuation and symbols of the block; spaces, letters, numbers and
    // marks are not.
    return (c >= 0x3001 && c <= 0x3004) || (c >= 0x3008 && c <= 0x3020) || c == 0x3030 || c == 0x3036 || c == 0x3037 ||
           c == 0x303D || c == 0x303E || c == 0x303F;
  }
  if (c >= 0xFF00 && c <= 0xFFEF) {
    return (c >= 0xFF01 && c <= 0xFF0F) || (c >= 0xFF1A && c <= 0xFF20) || (c >= 0xFF3B && c <= 0xFF40) ||
           (c >= 0xFF5B && c <= 0xFF65) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0xFFE8 && c <= 0xFFEE);
  }
  return false;
}

// The rule is not symmetric: "。 7" closes up, while "7 。" keeps its space because punctuation does
// not follow a digit here.
bool dropCJKSpace(char32_t prev, char32_t next) {
  if (!prev || !next) return false;
  if ((isHan(prev) || isCJKPunct(prev)) && (isHan(next) || isCJKPunct(next) || isDigit(next))) return true;
  return isDigit(prev) && (isHan(next) || isDigit(next));
}

std::string tidyLine(const std::string& line) {
  const std::u32string s = decode(line);
  bool han = false;
  for (char32_t c : s) han = han || isHan(c);
  std::u32string out;
  if (han) {
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] == 0x20 || s[i] == 0x3000) {
        // prev comes from the output, so a space that was kept counts as the neighbour of the next
        // one; next comes from the untouched input.
        const char32_t prev = out.empty() ? 0 : out.back(), next = i + 1 < s.size() ? s[i + 1] : 0;
        if (dropCJKSpace(prev, next)) continue;
      }
      out.push_back(s[i]);
    }
    return encode(trim(out));
  }
  static const std::pair<char32_t, char32_t> kFull[] = {{U'：', ':'}, {U'，', ','}, {U'。', '.'}, {U'；', ';'},
                                                        {U'！', '!'}, {U'？', '?'}, {U'（', '('}, {U'）', ')'}};
  for (char32_t c : s) {
    for (const auto& [f, a] : kFull)
      if (c == f) c = a;
    // Runs after the folding, so "Hello ，" loses its space too. Only one space is taken: "a  ,"
    // becomes "a ,". strchr also finds the terminating zero, hence the test for c != 0.
    if (c != 0 && c < 0x80 && std::strchr("!),.:;?", int(c)) && !out.empty() && out.back() == ' ') out.pop_back();
    out.push_back(c);
  }
  return encode(trim(out));
}

std::string langHint(const std::string& tag) {
  if (ToLowerASCII(tag).rfind("zh", 0) == 0)
    return "系统未安装中文 OCR 语言包，请在“设置 → 时间和语言 → 语言”中添加“中文（简体）”并安装语言功能后重试";
  if (tag.empty()) return "系统未安装可用的 OCR 语言包，请在“设置 → 时间和语言 → 语言”中添加需要的语言后重试";
  return "系统未安装 " + tag + " 的 OCR 语言包，请在“设置 → 时间和语言 → 语言”中添加该语言后重试";
}

}  // namespace hx::ocr
