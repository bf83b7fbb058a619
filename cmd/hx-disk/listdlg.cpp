#include "listdlg.h"

#include <algorithm>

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

constexpr wchar_t kClass[] = L"HexiuDiskDialog";
constexpr DWORD kStyle = WS_CAPTION | WS_SYSMENU;
constexpr int kW = 880, kH = 664, kButtonsY = 596;
// The rows written to the log when a dialog opens: enough to see what a
// confirmation showed without copying a whole journal into the log.
constexpr size_t kLoggedRows = 60;

bool dlgOpen = false, dlgClicked = false;
dialogOptions dlgOpt;
HWND dlgHwnd = nullptr;
hxui::List* dlgList = nullptr;

void paintDialog(HWND hwnd) {
  hxui::PaintPass pass = hxui::BeginPaintB(hwnd);
  SIZE cs = hxui::ClientSize(hwnd);
  int w = cs.cx, h = cs.cy;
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
    case WM_TIMER:
      if (hxui::HandleTimer(hwnd, msg, wp, lp)) return 0;
      break;
    default:
      break;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

void logRows(const dialogOptions& opt) {
  std::string hint = opt.Hint;
  for (char& ch : hint)
    if (ch == '\n' || ch == '\r') ch = ' ';
  logf("对话窗打开：%s（%d 项）｜%s", opt.Title, int(opt.Items.size()), hint);
  for (size_t i = 0; i < opt.Items.size() && i < kLoggedRows; ++i) {
    const hxui::ListItem& it = opt.Items[i];
    if (!it.Sep.empty()) logf("  ── %s", it.Sep);
    else logf("  %s｜%s｜%s", it.Title, it.Sub, it.Badge);
  }
  if (opt.Items.size() > kLoggedRows) logf("  …（另 %d 项未记入日志）", int(opt.Items.size() - kLoggedRows));
}

}  // namespace

bool showDialog(HWND owner, const dialogOptions& opt) {
  if (dlgOpen) return false;
  dlgOpen = true;
  dlgClicked = false;
  dlgOpt = opt;
  static bool registered = false;
  if (!registered) {
    registerWindowClass({kClass, dlgWndProc, nullptr, nullptr, CS_HREDRAW | CS_VREDRAW});
    registered = true;
  }
  RECT r{0, 0, kW, kH};
  AdjustWindowRect(&r, kStyle, FALSE);
  int x = CW_USEDEFAULT, y = CW_USEDEFAULT;
  RECT o{};
  if (owner && GetWindowRect(owner, &o)) {
    x = std::max<int>(0, o.left + (o.right - o.left - r.right) / 2);
    y = std::max<int>(0, o.top + (o.bottom - o.top - r.bottom) / 2);
  }
  HINSTANCE inst = GetModuleHandleW(nullptr);
  HWND hwnd = CreateWindowExW(0, kClass, Widen(opt.Title).c_str(), kStyle, x, y, r.right - r.left, r.bottom - r.top,
                              owner, nullptr, inst, nullptr);
  if (!hwnd) {
    dlgOpen = false;
    return false;
  }
  dlgHwnd = hwnd;
  enableDarkTitleBar(hwnd);
  static const std::pair<HICON, HICON> icons = winIconPair(nullptr);
  winIconApply(hwnd, icons.first, icons.second);

  int lh = hxui::TextLineHeight(hxui::FontAt(-17, 400, hxui::kFaceUI));
  int gap = hxui::Scale(2) + hxui::Scale(8);
  int listY = 127 + lh + gap;
  dlgList = hxui::NewList(hwnd, inst, 32, listY, 816, 469 - lh - gap - hxui::Scale(8), kDialogListID);
  dlgList->SetEmpty("没有条目", "该清单为空");
  dlgList->Reset(opt.Items);
  // A primary label wider than its place widens the button to the left, so
  // that both buttons keep the list's right edge.
  int primaryX = 678, closeX = 550;
  if (!opt.PrimaryLabel.empty()) {
    int w = std::max(170, hxui::ButtonWidth(opt.PrimaryLabel, ""));
    primaryX = 848 - w;
    closeX = std::min(closeX, primaryX - 8 - 120);
  }
  if (!opt.PrimaryLabel.empty())
    hxui::NewButton(hwnd, inst, primaryX, kButtonsY, 170, 36, opt.PrimaryLabel,
                    opt.PrimaryDanger ? hxui::BtnDanger : hxui::BtnPrimary, [] {
                      dlgClicked = true;
                      if (dlgHwnd) DestroyWindow(dlgHwnd);
                    });
  hxui::NewButton(hwnd, inst, closeX, kButtonsY, 120, 36, "关闭", hxui::BtnGhost, [] {
    dlgClicked = false;
    if (dlgHwnd) DestroyWindow(dlgHwnd);
  });
  logRows(opt);

  if (owner) EnableWindow(owner, FALSE);
  ShowWindow(hwnd, SW_SHOWNORMAL);
  UpdateWindow(hwnd);
  if (hxui::AuditEnabled()) hxui::AuditHost(hwnd);

  MSG m;
  while (dlgOpen) {
    BOOL got = GetMessageW(&m, nullptr, 0, 0);
    if (got == 0) {
      // The program is ending: the main loop must see the quit as well.
      PostQuitMessage(int(m.wParam));
      if (dlgHwnd && IsWindow(dlgHwnd)) DestroyWindow(dlgHwnd);
      break;
    }
    if (got == -1) break;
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
