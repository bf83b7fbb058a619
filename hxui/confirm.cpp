#include "hxui/confirm.h"

#include <commctrl.h>

#include <algorithm>

#include "hxui/adopt.h"
#include "hxui/canvas.h"
#include "hxui/control.h"
#include "hxui/dpi.h"
#include "hxui/layout_audit.h"
#include "hxui/pointer.h"
#include "hxui/profile.h"
#include "hxui/registry.h"
#include "hxui/scale_forced.h"
#include "hxui/text_measure.h"
#include "hxui/theme.h"

namespace hxui {
namespace {

constexpr wchar_t kClass[] = L"HXUI_CONFIRM";
constexpr int confirmW = 430, confirmMinH = 204;

// The popup's state: UI thread only, like the window itself. Process-wide
// because the popup is: one per process, shared by every window that asks.
struct ConfirmState {
  HWND hwnd = nullptr;   // confirmHwnd
  HWND owner = nullptr;  // confirmOwner: disabled by the current request
  Button* ok = nullptr;
  Button* cancel = nullptr;
  std::string title, msg, detail;
  bool danger = false;
  std::function<void()> onOK;  // cleared before any answer is acted on
  ConfirmForm form = ConfirmForm::Measured;
  // The measured form's layout, window pixels.
  int h = 0, msgTop = 0, msgH = 0, detailTop = 0, detailH = 0, btnTop = 0;
  ConfirmWindowFactory create;  // empty = the real window
  ClassRegistry cls;
};
ConfirmState cf;

HFONT bodyFont() { return FontAt(-19, 400, kFaceUI); }
HFONT smallFont() { return FontAt(-17, 400, kFaceUI); }
HFONT titleFont() { return FontAt(-28, 600, kFaceUI); }
int lineOf(HFONT f) { return TextLineHeight(f); }

LRESULT CALLBACK confirmProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

int popupHeight() {
  switch (cf.form) {
    case ConfirmForm::Banded: return confirmMetrics().h;
    case ConfirmForm::Fixed: return Scale(confirmMinH);
    default: return cf.h > 0 ? cf.h : Scale(confirmMinH);
  }
}

void confirmClose() {
  if (cf.hwnd) ShowWindow(cf.hwnd, SW_HIDE);
  if (HWND o = cf.owner) {
    cf.owner = nullptr;
    EnableWindow(o, TRUE);
    SetForegroundWindow(o);
  }
}

void confirmOK() {
  auto action = std::move(cf.onOK);
  cf.onOK = nullptr;
  confirmClose();
  if (action) action();
}

void confirmCancel() {
  cf.onOK = nullptr;
  confirmClose();
}

// Esc reaches the focused button, not the popup: the buttons pass it on.
LRESULT CALLBACK escToPopup(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR) {
  if (msg == WM_KEYDOWN && wp == VK_ESCAPE) {
    confirmCancel();
    return 0;
  }
  return DefSubclassProc(hwnd, msg, wp, lp);
}

HWND defaultCreate(HWND owner, int w, int h) {
  return CreateWindowExW(WS_EX_TOOLWINDOW, kClass, L"确认", WS_POPUP, CW_USEDEFAULT, CW_USEDEFAULT, w, h, owner,
                         nullptr, GetModuleHandleW(nullptr), nullptr);
}

bool createConfirmWindow(HWND owner) {
  if (cf.hwnd) return true;
  HINSTANCE inst = GetModuleHandleW(nullptr);
  ensureControlClass(cf.cls, inst, kClass, confirmProc, 0);
  WNDCLASSEXW have{};
  have.cbSize = sizeof have;
  if (!GetClassInfoExW(inst, kClass, &have)) return false;

  cf.form = confirmFormFor(CurrentProfile().name);
  int h = cf.form == ConfirmForm::Banded ? confirmMetrics().h : Scale(confirmMinH);
  // A failed creation is tried again by the next request.
  HWND hwnd = cf.create ? cf.create(owner, Scale(confirmW), h) : defaultCreate(owner, Scale(confirmW), h);
  if (!hwnd) return false;
  cf.hwnd = hwnd;
  // The program's icon as the window that asks wears it, not the system's
  // default: set per window or by the owner's class.
  if (owner) {
    for (WPARAM size : {WPARAM(ICON_BIG), WPARAM(ICON_SMALL)}) {
      auto icon = HICON(SendMessageW(owner, WM_GETICON, size, 0));
      if (!icon) icon = HICON(GetClassLongPtrW(owner, size == ICON_BIG ? GCLP_HICON : GCLP_HICONSM));
      if (icon) SendMessageW(hwnd, WM_SETICON, size, LPARAM(icon));
    }
  }
  cf.h = 0;
  cf.msgH = 0;
  int btnTop = cf.form == ConfirmForm::Banded ? confirmMetrics().btnY : Scale(152);
  cf.cancel = NewButton(hwnd, inst, Scale(190), btnTop, Scale(96), 0, "取消", BtnGhost, confirmCancel);
  cf.ok = NewButton(hwnd, inst, Scale(294), btnTop, Scale(112), 0, "确定", BtnPrimary, confirmOK);
  for (Button* b : {cf.cancel, cf.ok}) {
    b->Surface = CARD;
    if (b->Hwnd) SetWindowSubclass(b->Hwnd, escToPopup, 1, 0);
  }
  return true;
}

// Screen pixels for a length of the layout: an enlarged popup shows its
// layout that many times larger, so its window is sized in those pixels
// (its buttons, placed in the layout's units, are enlarged with it).
int screenPx(int n) {
  double f = forcedScaleOf(cf.hwnd);
  return f > 1 ? RoundHalfAway(n * f) : n;
}

void placeButtonsNow() {
  if (isForcedHost(cf.hwnd)) enforceForcedChildren(cf.hwnd);
}

void confirmLayout() {
  int w = Scale(confirmW), ix = Gap(32);
  int contentW = std::max(w - 2 * ix, Scale(60));
  constexpr UINT wrap = DTWordBreak | DTNoPrefix;
  cf.msgTop = Scale(76);
  int mh = TextHeight(cf.msg, contentW, bodyFont(), wrap);
  if (mh < 1) mh = lineOf(bodyFont());
  cf.msgH = mh + Scale(2);
  cf.detailTop = cf.msgTop + cf.msgH + Scale(10);
  cf.detailH = 0;
  if (!cf.detail.empty()) {
    int dh = TextHeight(cf.detail, contentW, smallFont(), wrap);
    if (dh < 1) dh = lineOf(smallFont());
    cf.detailH = dh + Scale(2);
  }
  int h = cf.detail.empty() ? Scale(4) + cf.detailTop + Scale(38) + Scale(16)
                            : cf.detailH + cf.detailTop + Scale(14) + Scale(38) + Scale(16);
  h = std::max(h, Scale(confirmMinH));
  cf.h = h;
  cf.btnTop = h - Scale(16) - Scale(38);
  SetWindowPos(cf.hwnd, nullptr, 0, 0, screenPx(w), screenPx(h), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  int okX = w - ix - Scale(112);
  if (cf.ok) SetWindowPos(cf.ok->Hwnd, nullptr, okX, cf.btnTop, Scale(112), Scale(38), SWP_NOZORDER | SWP_NOACTIVATE);
  if (cf.cancel)
    SetWindowPos(cf.cancel->Hwnd, nullptr, okX - Scale(8) - Scale(96), cf.btnTop, Scale(96), Scale(38),
                 SWP_NOZORDER | SWP_NOACTIVATE);
  placeButtonsNow();
}

POINT confirmCenter(HWND owner) {
  int w = screenPx(Scale(confirmW)), h = screenPx(popupHeight());
  RECT r;
  if (owner && GetWindowRect(owner, &r))
    return POINT{r.left + (r.right - r.left - w) / 2, r.top + (r.bottom - r.top - h) / 2};
  return POINT{(GetSystemMetrics(SM_CXSCREEN) - w) / 2, (GetSystemMetrics(SM_CYSCREEN) - h) / 2};
}

void confirmShowOver(HWND owner) {
  POINT p = confirmCenter(owner);
  SetWindowPos(cf.hwnd, HWND_TOPMOST, p.x, p.y, screenPx(Scale(confirmW)), screenPx(popupHeight()), 0);
  ShowWindow(cf.hwnd, SW_SHOW);
  // Under a forced scale the popup is enlarged at its first showing at the
  // latest (here, where the watch has not done it), and it is sized in
  // screen pixels from then on: sized in the layout's units it would shrink
  // back around its enlarged buttons.
  if (ForcedScale() > 1 && !isForcedHost(cf.hwnd)) FitHost(cf.hwnd);
  p = confirmCenter(owner);
  SetWindowPos(cf.hwnd, HWND_TOPMOST, p.x, p.y, screenPx(Scale(confirmW)), screenPx(popupHeight()), 0);
}

void paintConfirm(HWND hwnd) {
  if (cf.form == ConfirmForm::Measured && cf.msgH < 1) confirmLayout();
  PaintPass p = BeginPaintB(hwnd);
  rectT cr = clientRect(hwnd);
  if (!p.dc || cr.W() <= 0 || cr.H() <= 0) {
    EndPaintB(hwnd, p);
    return;
  }
  int w = cr.W(), h = cr.H();
  MemDC mem = NewMemDC(p.dc, w, h);
  HDC m = mem.DC;
  FillSolid(m, BG, Rect(0, 0, w, h));
  FillRounded(m, CARD, 0, 0, w, h, Scale(10));
  StrokeRounded(m, BORDER, Scale(1), 0, 0, w, h, Scale(10));

  int ix = Gap(32), iy = ix, ib = Scale(42);
  FillRounded(m, Mix(cf.danger ? RED : ACCENT, CARD, 0.22), ix, iy, ib, ib, Scale(10));
  Text(m, "!", Rect(ix, iy, ib, ib), DTCenter | DTVCenter | DTSingle | DTNoPrefix, cf.danger ? RED : ACCENTLight,
       FontAt(-24, 600, kFaceUI));

  constexpr UINT wrap = DTWordBreak | DTNoPrefix;
  rectT title, msg, detail;
  UINT detailFmt = wrap;
  switch (cf.form) {
    case ConfirmForm::Measured: {
      int th = textMeasure(titleFont(), cf.title).cy;
      if (th < 1) th = lineOf(titleFont());
      title = rectT{ix + Scale(56), iy + Scale(6), w - ix, iy + Scale(6) + th + Scale(4)};
      msg = rectT{ix, cf.msgTop, w - ix, cf.msgTop + cf.msgH};
      detail = rectT{ix, cf.detailTop, w - ix, cf.detailTop + cf.detailH};
      break;
    }
    case ConfirmForm::Fixed:
      title = rectT{ix + Scale(56), iy + Scale(6), w - ix, iy + Scale(36)};
      msg = rectT{ix, Scale(76), w - ix, Scale(132)};
      detail = rectT{ix, Scale(136), w - ix, Scale(150)};
      detailFmt = DTSingle | DTNoPrefix | DTEllipsis;
      break;
    case ConfirmForm::Banded: {
      ConfirmMetrics cm = confirmMetrics();
      title = rectT{ix + Scale(56), cm.titleTop, w - ix, cm.titleTop + cm.titleH};
      msg = rectT{ix, cm.msgTop, w - ix, cm.msgTop + cm.msgH};
      detail = rectT{ix, cm.detailTop, w - ix, cm.detailTop + cm.detailH};
      break;
    }
  }
  Text(m, cf.title, title, DTSingle | DTVCenter | DTNoPrefix | DTEllipsis, TEXT, titleFont());
  Text(m, cf.msg, msg, wrap, TEXT, bodyFont());
  if (!cf.detail.empty() && detail.H() > 0) Text(m, cf.detail, detail, detailFmt, MUTED, smallFont());
  mem.BlitTo(p.dc, 0, 0);
  mem.Free();
  EndPaintB(hwnd, p);
}

LRESULT CALLBACK confirmProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT: paintConfirm(hwnd); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_KEYDOWN:
      if (wp == VK_ESCAPE) confirmCancel();
      return 0;
    case WM_CLOSE: confirmCancel(); return 0;
    case WM_DESTROY:
      // The owner of the first request owns the popup and takes it along when
      // it is destroyed: forget the popup so the next request makes a new
      // one, drop the pending action and give the current owner its input back.
      if (hwnd == cf.hwnd) {
        HWND o = cf.owner;
        cf.hwnd = nullptr;
        cf.owner = nullptr;
        cf.ok = cf.cancel = nullptr;
        cf.onOK = nullptr;
        if (o) EnableWindow(o, TRUE);
      }
      break;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

ConfirmForm confirmFormFor(std::string_view program) {
  if (program == "hx-net") return ConfirmForm::Fixed;
  if (program == "hxclip" || program == "hx-pass") return ConfirmForm::Banded;
  return ConfirmForm::Measured;
}

ConfirmMetrics confirmMetrics() {
  ConfirmMetrics m{};
  m.titleTop = Gap(32) + Scale(2);
  m.titleH = lineOf(titleFont()) + Scale(2);
  m.msgTop = m.titleTop + m.titleH + Scale(12);
  m.msgH = 2 * (lineOf(bodyFont()) + Scale(2)) + Scale(4);
  m.detailTop = m.msgTop + m.msgH + Scale(8);
  m.detailH = 2 * (lineOf(smallFont()) + Scale(2)) + Scale(2);
  m.btnY = m.detailTop + m.detailH + Scale(16);
  m.h = m.btnY + Scale(38) + Scale(16);
  return m;
}

bool Confirm(HWND owner, const ConfirmOptions& opt, std::function<void()> onOK) {
  if (!createConfirmWindow(owner)) return false;
  cf.title = opt.Title.empty() ? "请确认" : opt.Title;
  cf.msg = opt.Message;
  cf.detail = opt.Detail;
  cf.danger = opt.Danger;
  cf.onOK = std::move(onOK);
  if (cf.ok) {
    cf.ok->SetVariant(opt.Danger ? BtnDanger : BtnPrimary);
    cf.ok->SetText(opt.Confirm.empty() ? "确定" : opt.Confirm);
  }
  if (cf.cancel) cf.cancel->SetText(opt.Cancel.empty() ? "取消" : opt.Cancel);
  // A request over another window's pending one: that window gets its input back.
  if (cf.owner && cf.owner != owner) EnableWindow(cf.owner, TRUE);
  cf.owner = owner;
  if (owner) EnableWindow(owner, FALSE);
  if (cf.form == ConfirmForm::Measured) confirmLayout();
  confirmShowOver(owner);
  SetForegroundWindow(cf.hwnd);
  if (cf.cancel && cf.cancel->Hwnd) SetFocus(cf.cancel->Hwnd);
  repaint(cf.hwnd);
  // The hub audits its windows only on demand and through this popup.
  if (CurrentProfile().name == "hxbox" && AuditEnabled()) AuditNow(cf.hwnd);
  return true;
}

HWND ConfirmWindow() { return cf.hwnd; }
Button* ConfirmOKButton() { return cf.ok; }
Button* ConfirmCancelButton() { return cf.cancel; }
void setConfirmWindowFactory(ConfirmWindowFactory f) { cf.create = std::move(f); }

}  // namespace hxui
