#pragma once
// hx-disk's ground: where it keeps its settings and journal, the settings
// record with its in-memory copy, the daily log every part writes through
// logf, and the size and count texts of log lines and the screen.
#include <cstdint>
#include <string>
#include <string_view>

#include "frame/error.h"
#include "frame/json.h"
#include "frame/program.h"
#include "frame/text.h"

namespace hx::disk {

inline constexpr int kDefaultPort = ids::hxDisk.defaultPort;

struct Config {
  int APIPort = kDefaultPort;
  std::string DefaultPath;
  int64_t DefaultDepth = 0;
  bool IncludeSystem = false;
};

json::Value configJSON(const Config& c);
// The record from the file's bytes: a leading byte order mark is dropped,
// text that is not JSON gives the defaults, a member of the wrong kind keeps
// its default, and a port outside 1..65535 becomes the default port.
Config parseConfig(std::string_view bytes);

// %APPDATA%\Hexiu\HxDisk (the temporary folder when unset), created each time.
std::string dataDir();
// %LOCALAPPDATA%\Hexiu\HxDisk\logs, created each time.
std::string cacheDir();
std::string configPath();
// The log folder's "hx-disk-YYYYMMDD.log" for the local date of now.
std::string logPath();

Config loadConfig();
Config getConfig();
// Normalises the port, replaces the in-memory value, then writes the file
// (the value stays changed when the write fails). Empty on success.
Error setConfig(Config c);
void rememberScanPath(const std::string& path);

// One line "[YYYY-MM-DD HH:MM:SS.mmm] text" appended to the day's log; a
// file that cannot be opened loses the line silently.
void logLine(std::string_view text);
template <typename... A>
void logf(std::string_view format, const A&... args) {
  logLine(Sprintf(format, {FmtArg(args)...}));
}

// A size in the analyser's look: two places after the point, GB the largest
// unit ("1.50 KB", "3.00 GB", "1023 B").
std::string humanSize(int64_t n);
// Thousands separated by commas from 1000 up; smaller values plain.
std::string humanCount(int64_t n);

// Local time of now as "YYYY-MM-DD HH:MM:SS" and the parts logPath uses.
std::string localStamp();
std::string localStampOf(int64_t unixSeconds);

}  // namespace hx::disk
