#pragma once
// hxvault's machine commands: seal or open one file, or rate a password.
#include <string>
#include <vector>

namespace hx::vault {

// The words after "ai"; returns the exit code.
int aiMain(const std::vector<std::string>& words);

// The commands, given the words after the command's own.
int aiEncrypt(const std::vector<std::string>& words);
int aiDecrypt(const std::vector<std::string>& words);
int aiStrength(const std::vector<std::string>& words);

}  // namespace hx::vault
