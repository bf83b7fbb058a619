#include "frame/cmdline.h"

#include <windows.h>

namespace hx {

namespace {
bool Blank(wchar_t c) { return c == L' ' || c == L'\t'; }
}  // namespace

std::vector<std::wstring> SplitCommandLine(std::wstring_view s) {
  std::vector<std::wstring> out;
  size_t i = 0;
  // The program name: no escapes at all, a quote only opens or closes it.
  std::wstring name;
  if (i < s.size() && s[i] == L'"') {
    ++i;
    while (i < s.size() && s[i] != L'"') name.push_back(s[i++]);
    if (i < s.size()) ++i;
  } else {
    while (i < s.size() && !Blank(s[i])) name.push_back(s[i++]);
  }
  out.push_back(std::move(name));

  for (;;) {
    while (i < s.size() && Blank(s[i])) ++i;
    if (i >= s.size()) break;
    std::wstring arg;
    bool quoted = false;
    while (i < s.size()) {
      wchar_t c = s[i];
      if (c == L'\\') {
        size_t n = 0;
        while (i < s.size() && s[i] == L'\\') ++n, ++i;
        if (i < s.size() && s[i] == L'"') {
          arg.append(n / 2, L'\\');
          if (n % 2 == 1) {
            arg.push_back(L'"');
            ++i;
          }
          // An even run leaves the quote to the code below.
        } else {
          arg.append(n, L'\\');
        }
        continue;
      }
      if (c == L'"') {
        ++i;
        if (quoted && i < s.size() && s[i] == L'"') {
          // A doubled quote inside quotes is one literal quote.
          arg.push_back(L'"');
          ++i;
          continue;
        }
        quoted = !quoted;
        continue;
      }
      if (!quoted && Blank(c)) break;
      arg.push_back(c);
      ++i;
    }
    out.push_back(std::move(arg));
  }
  return out;
}

std::vector<std::wstring> ProcessArgs() { return SplitCommandLine(GetCommandLineW()); }

}  // namespace hx
