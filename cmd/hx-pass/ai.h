#pragma once
// hx-pass's machine commands: one action per process against a vault file
// named on the command line, one JSON document on standard output.
#include <string>
#include <vector>

namespace hx::pass {

// The words after "ai"; returns the exit code.
int aiMain(const std::vector<std::string>& words);

// The machine commands, given the words after the command's own.
int aiStatus(const std::vector<std::string>& args);
int aiStrength(const std::vector<std::string>& args);
int aiGenerate(const std::vector<std::string>& args);
int aiList(const std::vector<std::string>& args);
int aiAdd(const std::vector<std::string>& args);
int aiCopy(const std::vector<std::string>& args);
int aiExport(const std::vector<std::string>& args);

// A secret flag's value: "-" reads standard input (one trailing line break
// dropped), anything else is the value itself.
std::string secretArg(const std::string& value);

}  // namespace hx::pass
