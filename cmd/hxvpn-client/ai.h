#pragma once
#include <string>
#include <vector>

namespace hx::vpn {
// The words after "ai"; the exit code.
int runAI(const std::vector<std::string>& args);
}  // namespace hx::vpn
