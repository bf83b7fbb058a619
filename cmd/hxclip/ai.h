#pragma once
// The `ai` machine command: reads the history files directly (no running
// instance needed), prints one JSON document and gives the exit code.
#include <string>
#include <vector>

#include "store.h"

#include "frame/error.h"

namespace hx::clip {

// The words after `ai` (actions.cpp).
int aiMain(const std::vector<std::string>& args);
// One machine command from the words after the action word.
int aiCommand(const std::string& action, const std::vector<std::string>& rest);

// The entry with number n (1-based over the whole ordered list); "" or the
// error text.
Error aiEntryByIndex(Store& st, int64_t n, Entry* out);
std::string aiPreview(const Entry& e);

// The default data folder: %APPDATA%\HexiuClip, else .\HexiuClip.
std::string defaultDataDir();
// The program's file name as it runs ("hxclip.exe" when unknown).
std::string exeFileName();

}  // namespace hx::clip
