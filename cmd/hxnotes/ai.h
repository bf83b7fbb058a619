#pragma once
// The `ai` machine commands: one action on the notes folder, one JSON
// document printed, exit code 0 or 1. No window, no channel, no lock against
// a running window (the store's writes are whole-file renames).
#include <string>
#include <vector>

namespace hx::notes {

int aiMain(const std::vector<std::string>& args);

}  // namespace hx::notes
