#pragma once
// The command line split into arguments by the rules of the system's own
// splitter (CommandLineToArgvW), without loading shell32: that DLL drags in
// user32 and gdi32, which an `ai` command never needs.
#include <string>
#include <string_view>
#include <vector>

namespace hx {

// argv[0] first. The program name ends at the first blank unless it starts
// with a quote (then at the next quote, backslashes taken as they are); the
// other arguments follow the backslash-and-quote rules of the C runtime.
std::vector<std::wstring> SplitCommandLine(std::wstring_view line);

// The process's own command line, split.
std::vector<std::wstring> ProcessArgs();

}  // namespace hx
