// The AI help window: the generated help text in a read-only box, a button
// that copies it and one that closes the window. The box scrolls instead of
// wrapping (a wrap would break inside flags and addresses), and its two-column
// rows line up on a tab stop measured in the box's own font.
#include <windows.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "channel.h"
#include "frame/errmsg.h"
#include "frame/log.h"
#include "frame/text.h"
#include "frame/win/win.h"
#include "hxui/button.h"
#include "hxui/canvas.h"
#include "hxui/edit.h"
#include "hxui/keys.h"
#include "hxui/layout_audit.h"
#include "hxui/panel.h"
#include "hxui/theme.h"
#include "window.h"

namespace hx::tool {

namespace {

constexpr wchar_t kHelpClass[] = L"HexiuToolHelp";

// Process-wide: the one help window's state; its window procedure, a system
// callback, reaches it here; the UI thread owns it.
struct HelpWindow {
  HWND hwnd = nullptr;
  hxui::Edit* edit = nullptr;
};
HelpWindow hw;

void uiCopyHelp() {
  if (!hw.edit) return;
  SendMessageW(hw.edit->HwndEdit(), EM_SETSEL, 0, -1);
  SendMessageW(hw.edit->HwndEdit(), WM_COPY, 0, 0);
}

// Fills the box and sets its tab stops: one past the widest first column of
// each table (tables differ in indentation), as long as every row of a later
// table reaches past the earlier stops; else one stop past the widest of all.
void fillHelp(int port) {
  std::string text = helpColumns(aiHelpText(port));
  HWND e = hw.edit->HwndEdit();
  HDC dc = GetDC(e);
  HGDIOBJ old = SelectObject(dc, HFONT(SendMessageW(e, WM_GETFONT, 0, 0)));
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  std::map<size_t, std::pair<int, int>> tables;  // indentation -> narrowest and widest first column
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    size_t tab = text.find('\t', at);
    if (tab < end) {
      std::wstring first = Widen(text.substr(at, tab - at));
      SIZE sz{};
      GetTextExtentPoint32W(dc, first.c_str(), int(first.size()), &sz);
      size_t indent = text.find_first_not_of(' ', at) - at;
      auto [it, fresh] = tables.try_emplace(indent, int(sz.cx), int(sz.cx));
      it->second.first = std::min(it->second.first, int(sz.cx));
      it->second.second = std::max(it->second.second, int(sz.cx));
    }
    at = end + 1;
  }
  SelectObject(dc, old);
  ReleaseDC(e, dc);
  // How many pixels a tab-stop unit is differs between systems (dialog
  // units of the font or of the system): measure it on the first tab.
  int ave = std::max(1, int(tm.tmAveCharWidth));
  double perUnit = ave / 4.0;
  if (size_t tab = text.find('\t'); tab != std::string::npos) {
    int probe = 1000;
    SendMessageW(e, EM_SETTABSTOPS, 1, LPARAM(&probe));
    hw.edit->SetText(text);
    size_t lineStart = text.rfind('\n', tab);
    lineStart = lineStart == std::string::npos ? 0 : lineStart + 1;
    LRESULT a = SendMessageW(e, EM_POSFROMCHAR, Widen(text.substr(0, lineStart)).size(), 0);
    LRESULT b = SendMessageW(e, EM_POSFROMCHAR, Widen(text.substr(0, tab)).size() + 1, 0);
    int dx = short(LOWORD(b)) - short(LOWORD(a));
    if (a != -1 && b != -1 && dx > 0) perUnit = dx / double(probe);
  }
  auto units = [&](int px) { return int((px + 2 * ave) / perUnit) + 1; };
  std::vector<std::pair<int, int>> cols;
  for (auto& [indent, range] : tables) cols.push_back(range);
  std::sort(cols.begin(), cols.end(), [](auto& a, auto& b) { return a.second < b.second; });
  std::vector<int> stops;
  int widest = 0;
  bool apart = true;
  for (auto& [narrow, wide] : cols) {
    if (!stops.empty() && narrow < stops.back() * perUnit) apart = false;  // would stop at the earlier column
    stops.push_back(units(wide));
    widest = std::max(widest, wide);
  }
  if (!apart) stops = {units(widest)};
  if (!stops.empty()) SendMessageW(e, EM_SETTABSTOPS, WPARAM(stops.size()), LPARAM(stops.data()));
  hw.edit->SetText(text);
}

void paintHelp(HWND hwnd) {
  hxui::PaintPass pass = hxui::BeginPaintB(hwnd);
  // The canvas covers the whole client area and goes to its origin, so a
  // partial repaint still lands where it belongs.
  hxui::rectT rc = hxui::clientRect(hwnd);
  hxui::MemDC mem = hxui::NewMemDC(pass.dc, rc.W(), rc.H());
  hxui::FillSolid(mem.DC, hxui::BG, hxui::Rect(0, 0, mem.W, mem.H));
  hxui::DrawPanelTitle(mem.DC, 16, 14, "AI 说明");
  hxui::DrawBadge(mem.DC, mem.W - 86, 20, "AI", hxui::ACCENT);
  mem.BlitTo(pass.dc, 0, 0);
  mem.Free();
  hxui::EndPaintB(hwnd, pass);
}

LRESULT CALLBACK helpProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT: paintHelp(hwnd); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_KEYDOWN:
    case WM_CHAR:
      if (hxui::HandleWindowKey(hwnd, msg, wp)) return 0;  // Esc closes, Tab moves
      break;
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    case WM_DESTROY:
      if (hwnd == hw.hwnd) hw = HelpWindow{};
      return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

void raise(HWND h) {
  ShowWindow(h, SW_SHOWNA);
  UpdateWindow(h);
  SetForegroundWindow(h);
}

}  // namespace

void showHelp(int port) {
  if (hw.hwnd) {
    if (hw.edit) fillHelp(port);
    raise(hw.hwnd);
    return;
  }
  HINSTANCE inst = GetModuleHandleW(nullptr);
  // The program's own icon, as its main window wears it; made once, as the
  // window is made anew at every open.
  static const auto [big, small] = winIconPair(LoadIconW(nullptr, IDI_APPLICATION));
  (void)registerWindowClass({kHelpClass, helpProc, big, small, CS_DBLCLKS});  // a second one fails harmlessly

  HWND h = createSizedWindow(kHelpClass, "AI 说明", WS_CAPTION | WS_SYSMENU, 760, 520, mainWindow());
  if (!h) {
    logInfo("创建 AI 说明窗失败: %v", SysErrText(GetLastError()));
    return;
  }
  hw.hwnd = h;
  winIconApply(h, big, small);

  hxui::EditOptions o;
  o.Multiline = true;
  o.ReadOnly = true;
  o.Scroll = true;
  hw.edit = hxui::NewEdit(h, inst, 20, 60, 720, 380, o);
  SendMessageW(hw.edit->HwndEdit(), EM_LIMITTEXT, 1048576, 0);
  fillHelp(port);
  hxui::NewButton(h, inst, 20, 456, 120, 0, "复制说明", hxui::BtnGhost, uiCopyHelp);
  hxui::NewButton(h, inst, 624, 456, 96, 0, "关闭", hxui::BtnPrimary, [h] { DestroyWindow(h); });

  raise(h);
  if (hxui::AuditEnabled()) hxui::AuditHost(h);
}

}  // namespace hx::tool
