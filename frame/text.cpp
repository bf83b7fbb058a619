/*
 * Converts text between UTF-8 and UTF-16 through the Win32 code page calls, splits path lists, and
 * gives two fixed styles of humanSize. Utf16Ptr builds on Widen and stays unset when its text
 * holds a NUL.
 */
#include "frame/text.h"

#include <windows.h>

#include "frame/humansize.h"

namespace hx {

std::wstring Widen(std::string_view s) {
  if (s.empty()) return {};
  // The first call only measures and the second fills. With an explicit length no terminator is
  // counted, and the call rejects a length of zero, hence the early return.
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0);
  std::wstring w(size_t(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), w.data(), n);
  return w;
}

std::string Narrow(std::wstring_view w) {
  if (w.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

Utf16Ptr::Utf16Ptr(std::string_view utf8) {
  if (utf8.find('\0') != std::string_view::npos) return;
  w_ = Widen(utf8);
  ok_ = true;
}

std::vector<std::string> splitPaths(std::string_view s) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t semi = s.find(';', start);
    std::string_view piece =
        TrimSpace(s.substr(start, semi == std::string_view::npos ? std::string_view::npos : semi - start));
    // "a; ;b" gives "a" and "b".
    if (!piece.empty()) out.emplace_back(piece);
    if (semi == std::string_view::npos) return out;
    start = semi + 1;
  }
}

std::string humanSizeCompact(int64_t n) { return humanSize(n, {.kbPlaces = 0, .mbPlaces = 1, .gap = ""}); }

std::string humanSizeMB(int64_t n) { return humanSize(n); }

}  // namespace hx
