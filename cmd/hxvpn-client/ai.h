#pragma once
#include <string>
#include <vector>

namespace hx::vpn {
// The words after "ai"; the exit code. Read from the table of actions.
int aiMain(const std::vector<std::string>& args);

// The machine commands, given the words after their own; each reads the
// settings in force and its flags.
int aiStatus(const std::vector<std::string>& rest);
int aiMode(const std::vector<std::string>& rest);
int aiWhitelist(const std::vector<std::string>& rest);
}  // namespace hx::vpn
