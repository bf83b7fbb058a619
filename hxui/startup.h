#pragma once
// The toolkit's start-up, run first in every program's main: the program's
// profile, then forced enlargement from HXUI_SCALE or "-scale". Returns the
// arguments (program path first) without the scale arguments, for the
// program's own flag parsing. A machine command (`ai` as the first word) or a
// run with "-headless" makes no window and starts without the window DLLs.
#include <string>
#include <string_view>
#include <vector>

namespace hxui {

std::vector<std::wstring> CommandLineArgs();  // the process's arguments, program path first
std::vector<std::wstring> Start(std::string_view program, const std::vector<std::wstring>& args);
inline std::vector<std::wstring> Start(std::string_view program) { return Start(program, CommandLineArgs()); }

}  // namespace hxui
