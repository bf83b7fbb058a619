// The AI help window: the generated help text in a read-only box, a button
// that copies it and one that closes the window.
#include <windows.h>

#include "channel.h"
#include "frame/errmsg.h"
#include "frame/log.h"
#include "hxui/button.h"
#include "hxui/canvas.h"
#include "hxui/edit.h"
#include "hxui/layout_audit.h"
#include "hxui/panel.h"
#include "hxui/theme.h"
#include "window.h"

namespace hx::tool {

namespace {

constexpr wchar_t kHelpClass[] = L"HexiuToolHelp";

HWND helpHwnd = nullptr;
hxui::Edit* helpEdit = nullptr;

void uiCopyHelp() {
  if (!helpEdit) return;
  SendMessageW(helpEdit->HwndEdit(), EM_SETSEL, 0, -1);
  SendMessageW(helpEdit->HwndEdit(), WM_COPY, 0, 0);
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
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      if (hwnd == helpHwnd) {
        helpHwnd = nullptr;
        helpEdit = nullptr;
      }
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
  if (helpHwnd) {
    if (helpEdit) helpEdit->SetText(aiHelpText(port));
    raise(helpHwnd);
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
  helpHwnd = h;

  hxui::EditOptions o;
  o.Multiline = true;
  o.ReadOnly = true;
  helpEdit = hxui::NewEdit(h, inst, 20, 60, 720, 380, o);
  helpEdit->SetText(aiHelpText(port));
  SendMessageW(helpEdit->HwndEdit(), EM_LIMITTEXT, 1048576, 0);
  hxui::NewButton(h, inst, 20, 456, 120, 0, "复制说明", hxui::BtnGhost, uiCopyHelp);
  hxui::NewButton(h, inst, 624, 456, 96, 0, "关闭", hxui::BtnPrimary, [h] { DestroyWindow(h); });

  raise(h);
  if (hxui::AuditEnabled()) hxui::AuditHost(h);
}

}  // namespace hx::tool
