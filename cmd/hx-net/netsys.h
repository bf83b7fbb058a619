#pragma once
// hx-net's operations that ask the system: folders, settings file, daily log,
// host facts, the diagnosis probes, the adapter snapshot, the listening-port
// tables, ending a process and the speed test. Each hands rows to the pure
// rules of netcore.h.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "frame/error.h"
#include "frame/text.h"
#include "netcore.h"

namespace hx::net {

// A system error code as an error value with the system's text.
Error sysErr(unsigned long code, std::string_view what = "");

// ---- folders, settings, log ----
std::string dataDir();
std::string logDir();
std::string configPath();
Config loadConfig(int port);
// Written whole through a temp file beside it; saves never interleave. A file
// that did not decode at load time is first kept as "config.json.bad".
Error saveConfig(const Config& c);

void logLine(std::string_view level, std::string_view msg);
template <typename... A>
void logf(std::string_view level, std::string_view format, const A&... args) {
  logLine(level, Sprintf(format, {FmtArg(args)...}));
}

// Closes the day's file; the next line opens it again.
void closeLog();

LocalTime localNow();
std::string nowText();
std::string hostName();
bool isAdmin();
std::string userName();  // USERNAME, or "未知用户"

// ---- diagnosis ----
DiagProbes systemProbes();
PingResult pingHost(const std::string& ipv4, int count, int timeoutMs);
[[nodiscard]] std::optional<DiagReport> RunDiag(std::string_view target, const std::vector<int>& ports, int echoes,
                                                std::string* err);

// ---- adapters ----
NetSnapshot GetNetworkSnapshot();

// ---- listening ports and process end ----
// The report, and *err for a bad filter or when no table could be read.
[[nodiscard]] PortReport ListPorts(std::string_view filter, std::string* err);
ProcInfo portProcessInfo(uint32_t pid);
bool canTerminate(uint32_t pid);
bool processAlive(uint32_t pid);
// "" on success, else the error text; *name gets the name read before the
// attempt (empty when the PID was refused at once).
Error KillProcess(uint32_t pid, std::string* name);
bool isKillRefusal(std::string_view err);

// Writes an exported report, making its folder (and parents) first.
Error writeReportFile(const std::string& path, std::string_view bytes);

// ---- speed test ----
SpeedResult RunSpeedTest(std::string_view typed, std::string_view fallback);

}  // namespace hx::net
