#include "listdlg.h"

#include <algorithm>

#include "frame/win/win.h"
#include "hxui/button.h"
#include "hxui/canvas.h"
#include "hxui/dpi.h"
#include "hxui/keys.h"
#include "hxui/layout_audit.h"
#include "hxui/panel.h"
#include "hxui/scale_forced.h"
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

// Process-wide: the one dialog that may be open; the window thread's alone.
struct Dialog {
  bool registered = false;
  bool open = false, clicked = false;
  dialogOptions opt;
  HWND hwnd = nullptr;
  hxui::List* list = nullptr;
};
Dialog dlg;

void paintDialog(HWND hwnd) {
  hxui::PaintPass pass = hxui::BeginPaintB(hwnd);
  SIZE cs = hxui::ClientSize(hwnd);
  int w = cs.cx, h = cs.cy;
  hxui::MemDC mem = hxui::NewMemDC(pass.dc, w, h);
  HDC dc = mem.DC;
  hxui::FillSolid(dc, hxui::BG, hxui::Rect(0, 0, w, h));
  hxui::DrawPanelTitle(dc, 20, 16, dlg.opt.Title);
  hxui::DrawCard(dc, 20, 60, w - 40, 64, 8);
  hxui::Text(dc, dlg.opt.Hint, hxui::rectT{32, 66, w - 32, 118}, hxui::DTWordBreak | hxui::DTNoPrefix, hxui::MUTED,
             hxui::FontAt(-17, 400, hxui::kFaceUI));
  hxui::DrawLabel(dc, 32, 127, Format("明细（共 %d 项）", int(dlg.opt.Items.size())), hxui::MUTED);
  mem.BlitTo(pass.dc, 0, 0);
  mem.Free();
  hxui::EndPaintB(hwnd, pass);
}

LRESULT CALLBACK dlgWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_DESTROY: dlg.open = false; return 0;
    case WM_PAINT: paintDialog(hwnd); return 0;
    case WM_CLOSE:
      dlg.clicked = false;
      DestroyWindow(hwnd);
      return 0;
    case WM_ERASEBKGND: return 1;
    case WM_KEYDOWN:
    case WM_CHAR:
      // Nothing inside has the focus when it opens: Esc closes it as 关闭
      // does, Enter presses its main button.
      if (hxui::HandleWindowKey(hwnd, msg, wp)) return 0;
      break;
    case WM_TIMER:
      if (hxui::HandleTimer(hwnd, msg, wp, lp)) return 0;
      break;
    default: break;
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

// Centred over the owner, at the design size or the work area's when that
// is smaller.
HWND createDialogWindow(HWND owner, const std::string& title) {
  if (!dlg.registered) {
    registerWindowClass({kClass, dlgWndProc, nullptr, nullptr, CS_HREDRAW | CS_VREDRAW});
    dlg.registered = true;
  }
  RECT r{0, 0, kW, kH};
  AdjustWindowRect(&r, kStyle, FALSE);
  int x = CW_USEDEFAULT, y = CW_USEDEFAULT;
  RECT o{};
  if (owner && GetWindowRect(owner, &o)) {
    x = std::max<int>(0, o.left + (o.right - o.left - r.right) / 2);
    y = std::max<int>(0, o.top + (o.bottom - o.top - r.bottom) / 2);
  }
  HWND hwnd = CreateWindowExW(0, kClass, Widen(title).c_str(), kStyle, x, y, r.right - r.left, r.bottom - r.top, owner,
                              nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!hwnd) return nullptr;
  enableDarkTitleBar(hwnd);
  static const std::pair<HICON, HICON> icons = winIconPair(nullptr);
  winIconApply(hwnd, icons.first, icons.second);
  hxui::FitWindowToWorkArea(hwnd);
  hxui::ClampToWorkArea(hwnd);
  return hwnd;
}

void closeWith(bool clicked) {
  dlg.clicked = clicked;
  if (dlg.hwnd) DestroyWindow(dlg.hwnd);
}

// The list fills the room between the hint card and the button row, which
// keeps to the client's bottom edge whatever height the window got.
void addControls(HWND hwnd, const dialogOptions& opt) {
  HINSTANCE inst = GetModuleHandleW(nullptr);
  SIZE cs = hxui::ClientSize(hwnd);
  int k = hxui::Scale(1000);
  int clientH = k > 0 ? int(int64_t(cs.cy) * 1000 / k) : kH;
  int buttonsY = std::min(kButtonsY, clientH - (kH - kButtonsY));
  int lh = hxui::TextLineHeight(hxui::FontAt(-17, 400, hxui::kFaceUI));
  int gap = hxui::Scale(2) + hxui::Scale(8);
  int listY = 127 + lh + gap;
  dlg.list = hxui::NewList(hwnd, inst, 32, listY, 816, std::max(buttonsY - hxui::Scale(8) - listY, 68), kDialogListID);
  dlg.list->SetEmpty("没有条目", "该清单为空");
  dlg.list->Reset(opt.Items);
  // A primary label wider than its place widens the button to the left, so
  // that both buttons keep the list's right edge.
  int primaryX = 678, closeX = 550;
  if (!opt.PrimaryLabel.empty()) {
    int w = std::max(170, hxui::ButtonWidth(opt.PrimaryLabel, ""));
    primaryX = 848 - w;
    closeX = std::min(closeX, primaryX - 8 - 120);
    hxui::NewButton(hwnd, inst, primaryX, buttonsY, 170, 36, opt.PrimaryLabel,
                    opt.PrimaryDanger ? hxui::BtnDanger : hxui::BtnPrimary, [] { closeWith(true); });
  }
  hxui::NewButton(hwnd, inst, closeX, buttonsY, 120, 36, "关闭", hxui::BtnGhost, [] { closeWith(false); });
}

// The thread's messages until the dialog closes; a quit seen meanwhile is
// posted again for the main loop.
void runModal() {
  MSG m;
  while (dlg.open) {
    BOOL got = GetMessageW(&m, nullptr, 0, 0);
    if (got == 0) {
      PostQuitMessage(int(m.wParam));
      if (dlg.hwnd && IsWindow(dlg.hwnd)) DestroyWindow(dlg.hwnd);
      break;
    }
    if (got == -1) break;
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

}  // namespace

bool showDialog(HWND owner, const dialogOptions& opt) {
  if (dlg.open) return false;
  dlg.open = true;
  dlg.clicked = false;
  dlg.opt = opt;
  HWND hwnd = createDialogWindow(owner, opt.Title);
  if (!hwnd) {
    dlg.open = false;
    return false;
  }
  dlg.hwnd = hwnd;
  addControls(hwnd, opt);
  logRows(opt);
  if (owner) EnableWindow(owner, FALSE);
  ShowWindow(hwnd, SW_SHOWNORMAL);
  UpdateWindow(hwnd);
  if (hxui::AuditEnabled()) hxui::AuditHost(hwnd);
  runModal();
  if (owner) {
    EnableWindow(owner, TRUE);
    SetForegroundWindow(owner);
  }
  bool result = dlg.clicked;
  dlg.hwnd = nullptr;
  dlg.open = false;
  logf("对话窗关闭：%s（primary=%v）", opt.Title, result);
  return result;
}

}  // namespace hx::disk
