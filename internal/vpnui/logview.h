#pragma once
// The main windows' texts that need no window: log classes, byte counts and
// durations, and a ring line split into its time and message.
#include <cstdint>
#include <string>
#include <string_view>

namespace hx::vpnui {

enum class LogClass { Error, Success, Info };
LogClass classifyLog(std::string_view msg);
const char* logClassLabel(LogClass c);

std::string fmtBytes(int64_t n);
std::string fmtDur(int64_t nanoseconds);

// A ring line "HH:MM:SS  message" split into its time and message; a line
// without a time gives an empty time and the whole line.
void splitLogLine(std::string_view line, std::string* time, std::string* msg);

}  // namespace hx::vpnui
