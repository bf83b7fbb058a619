#include "naming.h"

#include <array>

#include "frame/text.h"

namespace hx::xport {

std::string fileURL(std::string_view path) {
  std::string p(path);
  for (char& c : p)
    if (c == '\\') c = '/';
  if (p.empty() || p[0] != '/') p.insert(p.begin(), '/');
  static const char hex[] = "0123456789ABCDEF";
  std::string out = "file://";
  for (unsigned char c : p) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                std::string_view("-._~/:!$&'()*+,;=@").find(char(c)) != std::string_view::npos;
    if (keep) {
      out += char(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string sanitizeName(std::string_view name) {
  std::string s(TrimSpace(name));
  for (char& c : s)
    if (std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos || static_cast<unsigned char>(c) < 0x20)
      c = '_';
  if (s.size() > 80) {
    size_t cut = 80;
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) cut--;
    s.resize(cut);
  }
  while (!s.empty() && (s.back() == '.' || s.back() == ' ')) s.pop_back();
  if (s.empty()) return "导出文档";
  // CON, NUL, COM1... name devices whatever extension follows.
  std::string stem = ToLowerASCII(s.substr(0, s.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  static const std::array<std::string_view, 4> devices = {"con", "prn", "aux", "nul"};
  bool device = false;
  for (auto d : devices) device = device || stem == d;
  if (stem.size() == 4 && (stem.compare(0, 3, "com") == 0 || stem.compare(0, 3, "lpt") == 0) && stem[3] >= '0' &&
      stem[3] <= '9')
    device = true;
  if (device) s.insert(s.begin(), '_');
  return s;
}

std::string baseName(std::string_view path) {
  size_t sep = path.find_last_of("\\/");
  return std::string(sep == std::string_view::npos ? path : path.substr(sep + 1));
}

std::string extOf(std::string_view path) {
  std::string b = baseName(path);
  size_t dot = b.rfind('.');
  return dot == std::string::npos ? "" : ToLowerASCII(b.substr(dot));
}

bool mdExt(std::string_view ext) { return ext == ".md" || ext == ".markdown" || ext == ".txt"; }

std::string titleOf(std::string_view path) {
  std::string b = baseName(path);
  size_t dot = b.rfind('.');
  return dot == std::string::npos ? b : b.substr(0, dot);
}

bool isPathLike(std::string_view text) {
  if (text.find_first_of("\r\n") != std::string_view::npos || text.size() > 300 ||
      text.find_first_of("\\/:") == std::string_view::npos)
    return false;
  return mdExt(extOf(text));
}

}  // namespace hx::xport
