/*
 * Stacks the window's boxes downward, each y built from the heights above it as literals, so a
 * changed height must also be changed in the offsets that repeat it.
 */
#include "winlogic.h"

#include <algorithm>
#include <cstdio>

#include "frame/text.h"

namespace hx::vpn {

VpnLayout computeVpnLayout(int w, int h) {
  int cw = std::max(w - 48, 240);
  VpnLayout l;
  l.status = {24, 72, cw, 124};
  l.button = {24 + cw - 168, 72 + 41, 148, 42};
  l.nodeLabelY = 72 + 124 + 18;
  l.nodeCard = {24, 72 + 124 + 40, cw, 88};
  l.nodeList = {36, l.nodeCard.y + 10, cw - 24, 68};
  l.listenLabelY = l.nodeCard.y + 88 + 18;
  l.listenCard = {24, l.nodeCard.y + 88 + 40, cw, 92};
  l.logLabelY = l.listenCard.y + 92 + 18;
  // The card starts at y 496, so h - 548 ends it 16 above footerY; below h = 640 the minimum of 92
  // takes over.
  l.logCard = {24, l.listenCard.y + 92 + 40, cw, std::max(h - 548, 92)};
  l.logList = {36, l.logCard.y + 10, cw - 24, std::max(l.logCard.h - 20, 60)};
  l.footerY = h - 36;
  return l;
}

SysProxyLine sysProxyLine(bool taken, bool autoProxy, bool running) {
  if (taken) return {"系统代理：已开启", false};
  if (autoProxy && !running) return {"连接后开启系统代理", false};
  return {"系统代理：未开启", true};
}

}  // namespace hx::vpn
