#pragma once
// hx-pass's machine commands: one action per process against a vault file
// named on the command line, one JSON document on standard output.
#include <string>
#include <vector>

namespace hx::pass {

// The words after "ai"; returns the exit code.
int aiMain(const std::vector<std::string>& words);

// A secret flag's value: "-" reads standard input (one trailing line break
// dropped), anything else is the value itself.
std::string secretArg(const std::string& value);

}  // namespace hx::pass
