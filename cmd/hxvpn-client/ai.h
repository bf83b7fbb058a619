#pragma once
#include <string>
#include <vector>

namespace hx::vpn {
class Client;

// The words after "ai"; the exit code. Read from the table of actions.
int aiMain(const std::vector<std::string>& args, Client& c);

// The machine commands, given the words after their own; each reads the
// settings in force and its flags.
int aiStatus(Client& c, const std::vector<std::string>& rest);
int aiMode(Client& c, const std::vector<std::string>& rest);
int aiWhitelist(Client& c, const std::vector<std::string>& rest);
}  // namespace hx::vpn
