#pragma once
// Text helpers: UTF-8 inside the program, UTF-16 at the Win32 boundary, and the
// Go-style quoting and formatting that the system's messages use.
#include <string>
#include <string_view>

namespace hx {

std::wstring Widen(std::string_view utf8);     // invalid sequences become U+FFFD
std::string Narrow(std::wstring_view utf16);   // lone surrogates become U+FFFD

}  // namespace hx
