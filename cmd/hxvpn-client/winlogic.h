#pragma once
// The main window's pure parts: its layout for a client size, the log
// classes, and the byte and duration texts. No window headers, so they are
// table-tested.
#include <cstdint>
#include <string>
#include <string_view>

namespace hx::vpn {

struct Box {
  int x = 0, y = 0, w = 0, h = 0;
};
struct VpnLayout {
  Box status, button, nodeCard, nodeList, listenCard, logCard, logList;
  int nodeLabelY = 0, listenLabelY = 0, logLabelY = 0, footerY = 0;
};
VpnLayout computeVpnLayout(int w, int h);

enum class LogClass { Error, Success, Info };
LogClass classifyLog(std::string_view msg);
const char* logClassLabel(LogClass c);

std::string fmtBytes(int64_t n);
std::string fmtDur(int64_t nanoseconds);

// A ring line "HH:MM:SS  message" split into its time and message; a line
// without a time gives an empty time and the whole line.
void splitLogLine(std::string_view line, std::string* time, std::string* msg);

}  // namespace hx::vpn
