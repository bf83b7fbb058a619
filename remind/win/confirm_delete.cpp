#include "remind/win/confirm_delete.h"

#include <algorithm>

#include "frame/errmsg.h"
#include "frame/log.h"
#include "frame/text.h"
#include "frame/win/win.h"
#include "hxui/button.h"
#include "hxui/canvas.h"
#include "hxui/dpi.h"
#include "hxui/layout_audit.h"
#include "hxui/scale_forced.h"
#include "hxui/text_measure.h"
#include "hxui/theme.h"

namespace hx::remind::ui {

using namespace hxui;

namespace {

constexpr wchar_t kClass[] = L"HexiuConfirm";
constexpr char kTitle[] = "删除确认";
constexpr char kHint[] = "删除后可在「最近删除」中恢复（保留 7 天）";

// Process-wide: the process has one delete confirmation; its window procedure,
// which the system calls without our context, reaches its state here.
struct ConfirmState {
  HWND hwnd = nullptr;
  Button *cancel = nullptr, *ok = nullptr;
  std::string msg;
  bool open = false, done = false, answer = false;
  ConfirmLayout l;
} cf;

HFONT bodyFont() {
  return FontAt(-19, 400, kFaceUI);  // the toolkit keeps one font per face and size
}
HFONT titleFont() { return FontAt(-27, 600, kFaceUI); }
HFONT smallFont() { return FontAt(-17, 400, kFaceUI); }

void answer(bool ok) {
  cf.answer = ok;
  cf.done = true;
}

void layoutNow() {
  int msgH = cf.msg.empty() ? 0 : TextHeight(cf.msg, cf.l.w - 48, bodyFont(), DTWordBreak | DTNoPrefix);
  cf.l = confirmLayoutFor(TextLineHeight(titleFont()), TextLineHeight(bodyFont()), TextLineHeight(smallFont()), msgH);
}

void paintConfirm(HWND h) {
  PaintPass p = BeginPaintB(h);
  if (p.dc) {
    const ConfirmLayout& l = cf.l;
    MemDC mem = NewMemDC(p.dc, l.w, l.h);
    HDC dc = mem.DC;
    FillSolid(dc, BG, Rect(0, 0, l.w, l.h));
    FillRounded(dc, CARD, 0, 0, l.w, l.h, 14);
    StrokeRounded(dc, BORDER, 1, 0, 0, l.w, l.h, 14);
    FillRounded(dc, RED, 24, 24, 4, 22, 2);
    Text(dc, kTitle, rectT{40, l.titleY, l.w - 24, l.titleY + l.titleH}, DTSingle | DTVCenter | DTNoPrefix, TEXT,
         titleFont());
    Text(dc, cf.msg, rectT{28, l.msgY, l.w - 28, l.msgY + l.msgH}, DTWordBreak | DTNoPrefix, TEXT, bodyFont());
    Text(dc, kHint, rectT{28, l.hintY, l.w - 28, l.hintY + l.hintH}, DTSingle | DTVCenter | DTNoPrefix, MUTED,
         smallFont());
    mem.BlitTo(p.dc, 0, 0);
    mem.Free();
  }
  EndPaintB(h, p);
}

LRESULT CALLBACK confirmProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT: paintConfirm(h); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_CLOSE: answer(false); return 0;
    case WM_KEYDOWN:
      if (wp == VK_RETURN) return answer(true), 0;
      if (wp == VK_ESCAPE) return answer(false), 0;
      break;
  }
  return DefWindowProcW(h, msg, wp, lp);
}

void placeButtons() {
  const int y = Scale(cf.l.btnY), w = Scale(100), h = Scale(36);
  if (cf.cancel && cf.cancel->Hwnd)
    SetWindowPos(cf.cancel->Hwnd, nullptr, Scale(cf.l.w - 236), y, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
  if (cf.ok && cf.ok->Hwnd)
    SetWindowPos(cf.ok->Hwnd, nullptr, Scale(cf.l.w - 124), y, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
}

void createConfirmWindow(HWND owner) {
  HINSTANCE inst = GetModuleHandleW(nullptr);
  WindowClass wc{.name = kClass, .proc = confirmProc};
  // The program's icon, as its owner wears it, not the system's default.
  if (owner) {
    wc.icon = HICON(GetClassLongPtrW(owner, GCLP_HICON));
    wc.iconSm = HICON(GetClassLongPtrW(owner, GCLP_HICONSM));
  }
  if (DWORD e = registerWindowClass(wc); e != 0 && e != ERROR_CLASS_ALREADY_EXISTS) {
    logInfo("确认框窗口类注册失败: %v", SysErrText(e));
    return;
  }
  cf.hwnd = CreateWindowExW(WS_EX_TOOLWINDOW, kClass, L"删除确认", WS_POPUP, 200, 160, Scale(cf.l.w), Scale(cf.l.h),
                            owner, nullptr, inst, nullptr);
  if (!cf.hwnd) {
    logInfo("确认框创建失败: %v", SysErrText(GetLastError()));
    return;
  }
  // The running program's own icon at both sizes, as its main window wears it.
  auto [big, small] = hx::winIconPair(wc.icon);
  hx::winIconApply(cf.hwnd, big, small);
  auto button = [&](const char* text, int variant, bool ok) {
    ButtonArgs a;
    a.parent = cf.hwnd;
    a.inst = inst;
    a.w = Scale(100);
    a.h = Scale(36);
    a.text = text;
    a.variant = variant;
    a.onClick = [ok] { answer(ok); };
    Button* b = CreateButton(a);
    if (b) b->Surface = CARD;
    return b;
  };
  cf.cancel = button("取消", BtnGhost, false);
  cf.ok = button("删除", BtnDanger, true);
  placeButtons();
  if (AuditEnabled()) auditHost(cf.hwnd, true);
}

}  // namespace

ConfirmLayout confirmLayoutFor(int titleLineH, int bodyLineH, int smallLineH, int wrappedMsgH) {
  ConfirmLayout l;
  l.titleH = titleLineH + Scale(2);
  l.msgY = l.titleY + l.titleH + Scale(12);
  l.msgH = wrappedMsgH + Scale(2);
  if (l.msgH <= Scale(2)) l.msgH = Scale(4) + 2 * (bodyLineH + Scale(2));
  l.hintY = l.msgY + l.msgH + Scale(8);
  l.hintH = smallLineH + Scale(2);
  l.btnY = l.hintY + l.hintH + Scale(12);
  l.h = l.btnY + Scale(36) + Scale(16);
  return l;
}

HWND confirmWindow() { return cf.hwnd; }

bool confirmDelete(HWND owner, const std::string& message) {
  if (cf.open) return false;
  cf.msg = message;
  layoutNow();
  if (!cf.hwnd) createConfirmWindow(owner);
  if (!cf.hwnd) return false;
  cf.done = false;
  cf.answer = false;
  cf.open = true;

  // Shown again once enlarged, the pop-up keeps its enlarged size and its
  // buttons their enlarged places: sized at the layout's units it would show
  // a frame of the small window round the enlarged buttons until the toolkit
  // fits it again.
  const double f = hxui::forcedScaleOf(cf.hwnd);
  auto px = [f](int n) { return f > 1 ? hxui::RoundHalfAway(n * f) : n; };
  const int w = px(Scale(cf.l.w)), h = px(Scale(cf.l.h));
  int x = 200, y = 160;
  RECT r;
  if (owner && GetWindowRect(owner, &r)) {
    x = std::max(0, int(r.left + (r.right - r.left - w) / 2));
    y = std::max(0, int(r.top + (r.bottom - r.top - h) / 2));
  }
  HWND before = GetFocus();
  SetWindowPos(cf.hwnd, nullptr, x, y, w, h, SWP_NOZORDER);
  placeButtons();
  if (hxui::isForcedHost(cf.hwnd)) hxui::enforceForcedChildren(cf.hwnd);
  ShowWindow(cf.hwnd, SW_SHOW);
  SetForegroundWindow(cf.hwnd);
  // Keys go to the pop-up itself, so Enter and Escape answer at once.
  SetFocus(cf.hwnd);
  RedrawWindow(cf.hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  GdiFlush();

  bool quit = false;
  WPARAM quitCode = 0;
  while (!cf.done) {
    MSG m;
    while (!cf.done && PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      if (m.message == WM_QUIT) {
        quit = true;
        quitCode = m.wParam;
        cf.done = true;
        break;
      }
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
    // Asleep until the next message (the answer comes by one): a message
    // wait also lets the system put what was drawn on the screen (Wine does
    // that only in message waits).
    if (!cf.done) MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  }
  ShowWindow(cf.hwnd, SW_HIDE);
  cf.open = false;
  // The keyboard goes back where it was, as after any dialog.
  if (before && IsWindow(before)) SetFocus(before);
  // The quit was meant for the program's own loop: hand it back.
  if (quit) PostQuitMessage(int(quitCode));
  return quit ? false : cf.answer;
}

}  // namespace hx::remind::ui
