#include "naming.h"

#include "frame/pathsafe.h"
#include "frame/text.h"

namespace hx::xport {

std::string fileURL(std::string_view path) {
  std::string p(path);
  for (char& c : p)
    if (c == '\\') c = '/';
  if (p.empty() || p[0] != '/') p.insert(p.begin(), '/');
  return "file://" + PercentEncode(p, "/:!$&'()*+,;=@");
}

std::string sanitizeName(std::string_view name) {
  std::string s = ReplaceNameBreakers(TrimSpace(name));
  if (s.size() > 80) {
    size_t cut = 80;
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) cut--;
    s.resize(cut);
  }
  s = SettleName(std::move(s));
  return s.empty() ? "导出文档" : s;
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
