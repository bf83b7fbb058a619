#include "frame/text.h"

#include <windows.h>

namespace hx {

std::wstring Widen(std::string_view s) {
  if (s.empty()) return {};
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
    if (!piece.empty()) out.emplace_back(piece);
    if (semi == std::string_view::npos) return out;
    start = semi + 1;
  }
}

std::string humanSizeCompact(int64_t n) {
  if (n >= 1048576) return Format("%.1fMB", double(n) / 1048576);
  if (n < 1024) return Format("%dB", n);
  return Format("%.0fKB", double(n) / 1024);
}

std::string humanSizeMB(int64_t n) {
  if (n >= 1048576) return Format("%.2f MB", double(n) / 1048576);
  if (n < 1024) return Format("%d B", n);
  return Format("%.2f KB", double(n) / 1024);
}

}  // namespace hx
