#pragma once
// The `ai` machine command: reads the history files directly (no running
// instance needed), prints one JSON document and gives the exit code.
#include <string>
#include <vector>

#include "store.h"

namespace hx::clip {

int runAI(const std::vector<std::string>& args);

// The entry with number n (1-based over the whole ordered list); "" or the
// error text.
std::string aiEntryByIndex(Store& st, int64_t n, Entry* out);
std::string aiPreview(const Entry& e);

// The default data folder: %APPDATA%\HexiuClip, else .\HexiuClip.
std::string defaultDataDir();

}  // namespace hx::clip
