#pragma once
// The main window's layout for a client size; no window headers, so it is
// table-tested. The log and byte texts it shares with the tunnel client.
#include <cstdint>
#include <string>
#include <string_view>

#include "internal/vpnui/logview.h"

namespace hx::vpn {

struct Box {
  int x = 0, y = 0, w = 0, h = 0;
};
struct VpnLayout {
  Box status, button, nodeCard, nodeList, listenCard, logCard, logList;
  int nodeLabelY = 0, listenLabelY = 0, logLabelY = 0, footerY = 0;
};
VpnLayout computeVpnLayout(int w, int h);

// The line under the start button tells the system proxy as the registry has
// it (the footer reads the same value), or, before a connection that will
// switch it on, that the connection will: never "on" while the footer says
// it is not taken. warn: drawn in the warning colour.
struct SysProxyLine {
  std::string text;
  bool warn = false;
};
SysProxyLine sysProxyLine(bool taken, bool autoProxy, bool running);

using vpnui::classifyLog;
using vpnui::fmtBytes;
using vpnui::fmtDur;
using vpnui::LogClass;
using vpnui::logClassLabel;
using vpnui::splitLogLine;

}  // namespace hx::vpn
