#include "dialog.h"

#include "frame/text.h"
#include "frame/win.h"
#include "hxui/button.h"
#include "hxui/canvas.h"
#include "hxui/dpi.h"
#include "hxui/layout_audit.h"
#include "hxui/panel.h"
#include "hxui/text_measure.h"
#include "hxui/theme.h"
#include "settings.h"

namespace hx::disk {
namespace {

constexpr wchar_t kDlgClass[] = L"HexiuDiskDialog";
constexpr DWORD kDlgStyle = WS_CAPTION | WS_SYSMENU;
constexpr int kDlgW = 880, kDlgH = 664, kDlgListID = 7002;

bool dlgOpen = false, dlgClicked = false;
dialogOptions dlgOpt;
HWND dlgHwnd = nullptr;

void paintDialog(HWND hwnd) {
  hxui::PaintPass pass = hxui::BeginPaintB(hwnd);
  hxui::rectT rc = hxui::clientRect(hwnd);
  int w = rc.W(), h = rc.H();
  hxui::MemDC mem = hxui::NewMemDC(pass.dc, w, h);
  HDC dc = mem.DC;
  hxui::FillSolid(dc, hxui::BG, hxui::Rect(0, 0, w, h));
  hxui::DrawPanelTitle(dc, 20, 16, dlgOpt.Title);
  hxui::DrawCard(dc, 20, 60, w - 40, 64, 8);
  hxui::Text(dc, dlgOpt.Hint, hxui::rectT{32, 66, w - 32, 118}, hxui::DTWordBreak | hxui::DTNoPrefix, hxui::MUTED,
             hxui::FontAt(-17, 400, hxui::kFaceUI));
  hxui::DrawLabel(dc, 32, 127, Format("明细（共 %d 项）", int(dlgOpt.Items.size())), hxui::MUTED);
  mem.BlitTo(pass.dc, 0, 0);
  mem.Free();
  hxui::EndPaintB(hwnd, pass);
}

LRESULT CALLBACK dlgWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_DESTROY:
      dlgOpen = false;
      return 0;
    case WM_PAINT:
      paintDialog(hwnd);
      return 0;
    case WM_CLOSE:
      dlgClicked = false;
      DestroyWindow(hwnd);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    default:
      return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

}  // namespace

bool showDialog(HWND owner, const dialogOptions& opt) {
  if (dlgOpen) return false;
  dlgOpen = true;
  dlgClicked = false;
  dlgOpt = opt;
  static bool registered = false;
  if (!registered) {
    registerWindowClass({kDlgClass, dlgWndProc});
    registered = true;
    logf("窗口类已注册：%s", Narrow(kDlgClass));
  }
  RECT r{0, 0, kDlgW, kDlgH};
  AdjustWindowRect(&r, kDlgStyle, FALSE);
  int x = CW_USEDEFAULT, y = CW_USEDEFAULT;
  RECT o;
  if (owner && GetWindowRect(owner, &o)) {
    x = std::max(0, int(o.left + ((o.right - o.left) - r.right) / 2));
    y = std::max(0, int(o.top + ((o.bottom - o.top) - r.bottom) / 2));
  }
  HINSTANCE inst = GetModuleHandleW(nullptr);
  HWND hwnd = CreateWindowExW(0, kDlgClass, Widen(opt.Title).c_str(), kDlgStyle, x, y, r.right - r.left,
                              r.bottom - r.top, owner, nullptr, inst, nullptr);
  if (!hwnd) {
    dlgOpen = false;
    return false;
  }
  dlgHwnd = hwnd;
  enableDarkTitleBar(hwnd);
  auto [big, small] = winIconPair(nullptr);
  winIconApply(hwnd, big, small);
  int lh = hxui::TextLineHeight(hxui::FontAt(-17, 400, hxui::kFaceUI));
  int ly = 127 + lh + hxui::Scale(2) + hxui::Scale(8);
  hxui::List* list = hxui::NewList(hwnd, inst, 32, ly, 816, 469 - lh - hxui::Scale(2) - 2 * hxui::Scale(8), kDlgListID);
  list->SetEmpty("没有条目", "该清单为空");
  list->Reset(opt.Items);
  if (!opt.PrimaryLabel.empty())
    hxui::NewButton(hwnd, inst, 678, 596, 170, 36, opt.PrimaryLabel, opt.PrimaryDanger ? hxui::BtnDanger : hxui::BtnPrimary,
                    [hwnd] {
                      dlgClicked = true;
                      DestroyWindow(hwnd);
                    });
  hxui::NewButton(hwnd, inst, 550, 596, 120, 36, "关闭", hxui::BtnGhost, [hwnd] {
    dlgClicked = false;
    DestroyWindow(hwnd);
  });
  if (owner) EnableWindow(owner, FALSE);
  ShowWindow(hwnd, SW_SHOWNORMAL);
  UpdateWindow(hwnd);
  if (hxui::AuditEnabled()) hxui::AuditHost(hwnd);
  MSG m;
  while (dlgOpen) {
    BOOL got = GetMessageW(&m, nullptr, 0, 0);
    if (got == 0 || got == -1) {
      if (got == 0) PostQuitMessage(int(m.wParam));  // the outer loop ends too
      break;
    }
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  if (owner) {
    EnableWindow(owner, TRUE);
    SetForegroundWindow(owner);
  }
  bool result = dlgClicked;
  dlgHwnd = nullptr;
  dlgOpen = false;
  logf("对话窗关闭：%s（primary=%v）", opt.Title, result);
  return result;
}

}  // namespace hx::disk
