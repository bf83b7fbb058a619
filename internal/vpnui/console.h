#pragma once
// Console output of the two window programs: a program started from a
// console writes there; redirected streams stay as they are.
#include <string_view>

namespace hx::vpnui {

void setupConsoleOut();
// The bytes to standard output (as UTF-16 on a console), nothing when there
// is none.
void writeOut(std::string_view text);

}  // namespace hx::vpnui
