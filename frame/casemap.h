#pragma once
// Letter case of file names and other user text by the system's Unicode
// tables (simple one-to-one mappings, so lengths never change): the C
// library's wide mappings know only ASCII in the "C" locale. No <windows.h>
// here, so engines that compare or change names can use it.
#include <string>
#include <string_view>

namespace hx {

std::string LowerText(std::string_view utf8);
std::string UpperText(std::string_view utf8);
std::wstring LowerWide(std::wstring_view w);
std::wstring UpperWide(std::wstring_view w);

}  // namespace hx
