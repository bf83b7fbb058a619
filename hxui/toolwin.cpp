#include "hxui/toolwin.h"

#include <algorithm>
#include <string>
#include <tuple>

#include "frame/win.h"

namespace hxui {

Button* ToolButton(HWND parent, HINSTANCE inst, ToolButtonArgs a) {
  int w = a.w;
  if (a.fitLabel) w = std::max(w, ButtonWidth(a.text, ""));
  Button* b = CreateButton({parent, inst, a.x, a.y, w, Scale(BtnHeightD), std::string(a.text), a.variant, std::move(a.onClick),
                            false, false});
  b->Surface = a.surface;
  return b;
}

ToolWindow CreateToolWindow(const ToolWindowArgs& a) {
  ToolWindow t;
  std::tie(t.big, t.small) = hx::winIconPair(a.icon);
  if (hx::registerWindowClass({a.cls, a.proc, t.big, t.small, CS_HREDRAW | CS_VREDRAW}) != 0) return t;
  t.hwnd = hx::createSizedWindow(a.cls, a.title, a.style, a.clientW, a.clientH);
  if (!t.hwnd) return t;
  hx::enableDarkTitleBar(t.hwnd);
  hx::winIconApply(t.hwnd, t.big, t.small);
  return t;
}

}  // namespace hxui
