#pragma once
// Stand-ins for frame helpers that have not landed in frame/ yet (console
// writer, fallback icon, flag parser). Each is to be replaced by the frame's form when it lands; keep them
// here only, so the swap is one file.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace hx::box::stopgap {

void aiWriteLine(const std::string& text);
void* createAppIcon(void* module);

// Go-style command-line flags: -name / --name, value as next word or after
// "=", switches without a value; stops at the first non-flag word or "--".
struct FlagSpec {
  std::string name;
  bool isSwitch = false;
  std::string usage;
};
struct FlagResult {
  std::map<std::string, std::string> values;  // given flags only
  bool help = false;
  std::string error;  // non-empty: malformed or undefined flag
};
FlagResult parseFlags(const std::vector<std::string>& args, const std::vector<FlagSpec>& specs);
std::string flagUsage(const std::string& prog, const std::vector<FlagSpec>& specs);

}  // namespace hx::box::stopgap
