#pragma once
// The `ai` machine commands: one action on the notes folder, one JSON
// document printed, exit code 0 or 1. No window, no channel, no lock against
// a running window (the store's writes are whole-file renames).
#include <string>
#include <vector>

namespace hx::notes {

int aiMain(const std::vector<std::string>& args);

// The commands, given the words after the command's own.
int aiList(const std::vector<std::string>& rest);
int aiRead(const std::vector<std::string>& rest);
int aiWrite(const std::vector<std::string>& rest);
int aiSearch(const std::vector<std::string>& rest);
int aiDelete(const std::vector<std::string>& rest);
int aiImport(const std::vector<std::string>& rest);
int aiExport(const std::vector<std::string>& rest);

}  // namespace hx::notes
