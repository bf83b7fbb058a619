#pragma once
// hx-ocr's settings (config.json in the roaming folder, one copy in memory
// under its own lock), its folders and its log. No <windows.h>.
#include <string>

#include "frame/error.h"

namespace hx::ocr {

struct appConfig {
  std::string language = "auto";
  bool with_blocks = true;
  std::string shot_dir;
};

std::string appDataDir();    // %APPDATA%\Hexiu\HxOcr
std::string localDataDir();  // %LOCALAPPDATA%\Hexiu\HxOcr
std::string configPath();
std::string logPath();

// Reads config.json; a missing or unreadable file keeps the defaults, and so
// does one that does not decode (it is left untouched until the first change,
// which keeps a copy of it as config.json.bad first).
void loadConfig();
appConfig getConfig();
// Merges the patch (an empty language or folder keeps the saved one) and
// writes the file; "" or the write's message. Memory keeps the change even
// when the write fails.
Error updateConfig(const appConfig& patch);

// The settings file's text for a record: two-space indent, keys in order,
// <, > and & escaped, no newline at the end.
std::string configText(const appConfig& c);
// Decodes a settings file; false when it does not decode as the record.
bool parseConfig(const std::string& text, appConfig* out);

// Opens the log in the local folder (created first); a failure discards the
// lines.
void initLog();

}  // namespace hx::ocr
