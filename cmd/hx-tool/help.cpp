// The AI help window: the generated help text in a read-only box, a button
// that copies it and one that closes the window. The box scrolls instead of
// wrapping (a wrap would break inside flags and addresses), and its two-column
// rows line up on a tab stop measured in the box's own font.
#include <windows.h>

#include <algorithm>
#include <string>

#include "channel.h"
#include "frame/errmsg.h"
#include "frame/log.h"
#include "frame/text.h"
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

// The help window's state, one record; the UI thread owns it.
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

// Fills the box and puts its one tab stop past the widest first column.
void fillHelp(int port) {
  std::string text = helpColumns(aiHelpText(port));
  HWND e = hw.edit->HwndEdit();
  HDC dc = GetDC(e);
  HGDIOBJ old = SelectObject(dc, HFONT(SendMessageW(e, WM_GETFONT, 0, 0)));
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  int widest = 0;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    size_t tab = text.find('\t', at);
    if (tab < end) {
      std::wstring first = Widen(text.substr(at, tab - at));
      SIZE sz{};
      GetTextExtentPoint32W(dc, first.c_str(), int(first.size()), &sz);
      widest = std::max(widest, int(sz.cx));
    }
    at = end + 1;
  }
  SelectObject(dc, old);
  ReleaseDC(e, dc);
  // Tab stops count quarters of the font's average character width.
  int ave = std::max(1, int(tm.tmAveCharWidth));
  int stop = (widest + 2 * ave) * 4 / ave + 1;
  SendMessageW(e, EM_SETTABSTOPS, 1, LPARAM(&stop));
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
    case WM_PAINT:
      paintHelp(hwnd);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_KEYDOWN:
    case WM_CHAR:
      if (hxui::HandleWindowKey(hwnd, msg, wp)) return 0;  // Esc closes, Tab moves
      break;
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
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
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = helpProc;
  wc.hInstance = inst;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = kHelpClass;
  RegisterClassExW(&wc);  // a second registration fails harmlessly

  DWORD style = WS_CAPTION | WS_SYSMENU;
  RECT r{0, 0, 760, 520};
  AdjustWindowRect(&r, style, FALSE);
  HWND h = CreateWindowExW(0, kHelpClass, L"AI 说明", style, CW_USEDEFAULT, CW_USEDEFAULT, r.right - r.left,
                           r.bottom - r.top, mainWindow(), nullptr, inst, nullptr);
  if (!h) {
    logInfo("创建 AI 说明窗失败: %v", SysErrText(GetLastError()));
    return;
  }
  hw.hwnd = h;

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
