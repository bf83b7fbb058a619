/*
 * Maps letter case in UTF-16 with the invariant locale, so the user's language settings do not
 * change the result; the UTF-8 functions widen, map and narrow again.
 */
#include "frame/casemap.h"

#include <windows.h>

#include "frame/text.h"

namespace hx {
namespace {

std::wstring mapWide(std::wstring_view w, DWORD flag) {
  std::wstring out(w);
  // LCMapStringEx rejects a source length of zero.
  if (out.empty()) return out;
  int n = LCMapStringEx(LOCALE_NAME_INVARIANT, flag, w.data(), int(w.size()), out.data(), int(out.size()), nullptr,
                        nullptr, 0);
  if (n != int(out.size())) return std::wstring(w);  // left as it was rather than cut
  return out;
}

}  // namespace

std::wstring LowerWide(std::wstring_view w) { return mapWide(w, LCMAP_LOWERCASE); }
std::wstring UpperWide(std::wstring_view w) { return mapWide(w, LCMAP_UPPERCASE); }
std::string LowerText(std::string_view utf8) { return Narrow(LowerWide(Widen(utf8))); }
std::string UpperText(std::string_view utf8) { return Narrow(UpperWide(Widen(utf8))); }

}  // namespace hx
