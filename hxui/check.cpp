/*
 * Implements a check box as a window class whose procedure turns mouse, keyboard and focus
 * messages into flags on a Check object and repaints. Painting reads those flags and the window's
 * enabled state, so a change shows once the window is repainted. CreateCheck hands the object to
 * the window as its creation parameter, and the procedure looks it up again for each message. User
 * input goes through toggle, which reports the new state, while SetChecked changes it silently.
 */
#include "hxui/check.h"

#include "hxui/canvas.h"
#include "hxui/control.h"
#include "hxui/dpi.h"
#include "hxui/keys.h"
#include "hxui/pointer.h"
#include "hxui/registry.h"
#include "hxui/text_measure.h"
#include "hxui/theme.h"

namespace hxui {
namespace {

constexpr wchar_t kClass[] = L"HXUI_CHECK";

ControlClass<Check> checks;  // process-wide, as every control's class and windows (registry.h)

LRESULT CALLBACK checkWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

void ensureCheckClass(HINSTANCE inst) {
  // The redraw styles repaint the whole window when its size changes; the box is centred by
  // height, so a partial repaint would leave the old one visible.
  ensureControlClass(checks.cls, inst, kClass, checkWndProc, CS_HREDRAW | CS_VREDRAW);
}

void paint(Check* c) {
  paintBuffered(c->Hwnd, [c](HDC dc, int w, int h) { drawCheck(dc, w, h, *c); });
}

LRESULT CALLBACK checkWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  Check* c = checks.objects.Attach(hwnd, msg, lp);
  // Without an object for this window the message gets default handling, so the cases below can
  // use c freely.
  if (!c) return DefWindowProcW(hwnd, msg, wp, lp);
  switch (msg) {
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      c->focused = msg == WM_SETFOCUS;
      repaint(hwnd);
      break;
    case WM_ENABLE: repaint(hwnd); break;
    case WM_PAINT: paint(c); return 0;
    // Claims the background as erased, which avoids flicker; drawCheck fills the whole canvas
    // itself.
    case WM_ERASEBKGND: return 1;
    case WM_KEYDOWN:
      if (wp == VK_SPACE && IsWindowEnabled(hwnd)) c->toggle();
      if (wp != VK_SPACE && HandleWindowKey(hwnd, msg, wp)) return 0;
      break;
    case WM_CHAR:
      if (HandleWindowKey(hwnd, msg, wp)) return 0;
      break;
    case WM_MOUSEMOVE: {
      bool in = insideClient(hwnd, lp);
      // A leave request serves for one notification, so the first move after each WM_MOUSELEAVE
      // asks again.
      if (!c->tracking) {
        trackLeave(hwnd);
        c->tracking = c->hover = true;
        repaint(hwnd);
      }
      // Capture keeps moves coming from outside the window, so the pressed look goes when the
      // pointer is dragged off and returns when it comes back.
      if (c->down && in != c->pressed) {
        c->pressed = in;
        repaint(hwnd);
      }
      break;
    }
    case WM_LBUTTONDOWN:
      // A posted press must not toggle a disabled box either.
      if (!IsWindowEnabled(hwnd)) return 0;
      SetFocus(hwnd);
      SetCapture(hwnd);
      c->down = c->pressed = true;
      repaint(hwnd);
      break;
    case WM_LBUTTONUP: {
      bool in = insideClient(hwnd, lp);
      // Saved before ReleaseCapture, which sends WM_CAPTURECHANGED at once; that case clears
      // pressed, and the click would otherwise be lost.
      bool wasPressed = c->pressed;
      c->down = false;
      ReleaseCapture();
      if (wasPressed) {
        c->pressed = false;
        repaint(hwnd);
        if (in) c->toggle();
      }
      break;
    }
    // Also ends a press when another window takes the capture: a later button release finds
    // pressed false and does not toggle.
    case WM_CAPTURECHANGED:
      c->down = false;
      if (c->pressed) {
        c->pressed = false;
        repaint(hwnd);
      }
      break;
    case WM_MOUSELEAVE:
      c->tracking = false;
      if (c->hover) {
        c->hover = false;
        repaint(hwnd);
      }
      break;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

void drawCheck(HDC m, int w, int h, const Check& c) {
  bool enabled = c.Hwnd && IsWindowEnabled(c.Hwnd);
  FillSolid(m, CARD, Rect(0, 0, w, h));
  int b = Scale(16);
  // Centres the box: a height of 38 with a box of 16 gives 11.
  int by = (h - b) / 2;
  COLORREF fill, line, tick = TEXT, label = TEXT;
  if (!enabled) {
    fill = CARD;
    line = BORDER;
    tick = label = MUTED;
  } else if (c.checked) {
    fill = line = c.hover ? ACCENTLight : ACCENT;
  } else {
    fill = c.hover ? CARDHover : BG2;
    line = c.hover ? ACCENTLight : BORDER;
  }
  if (c.pressed && enabled) fill = Mix(fill, BG, 0.25);
  FillRounded(m, fill, 0, by, b, b, Scale(4));
  StrokeRounded(m, line, Scale(1), 0, by, b, b, Scale(4));
  if (c.checked) {
    HFONT small = FontAt(-17, 400, kFaceUI);
    int band = TextLineHeight(small) + Scale(2);
    // The tick's text band may be taller than the box, so it is centred on it and may start above:
    // with b 16, by 11 and band 24, ty is 7 and both centres lie at 19.
    int ty = by + (b - band) / 2;
    Text(m, "✓", rectT{0, ty, b, ty + band}, DTCenter | DTVCenter | DTSingle | DTNoPrefix, tick, small);
  }
  Text(m, c.text, rectT{b + Scale(8), 0, w, h}, DTSingle | DTVCenter | DTNoPrefix, label, FontAt(-19, 400, kFaceUI));
}

// Does not look at the enabled state; the window procedure checks that before calling. The
// callback runs last, when the new state is already stored.
void Check::toggle() {
  checked = !checked;
  repaint(Hwnd);
  if (onChange) {
    auto cb = onChange;  // the callback may replace onChange while it runs
    cb(checked);
  }
}

void Check::SetChecked(bool on) {
  if (checked == on) return;
  checked = on;
  repaint(Hwnd);
}

void Check::SetEnabled(bool on) {
  // The window holds the enabled state, and drawCheck reads it from there; Check has no flag of
  // its own.
  if (Hwnd) EnableWindow(Hwnd, on);
  repaint(Hwnd);
}

void Check::SetText(std::string_view s) {
  text = std::string(s);
  if (Hwnd) SetWindowTextW(Hwnd, utf16Ptr(text));
  repaint(Hwnd);
}

Check* CreateCheck(const CheckArgs& a) {
  ensureCheckClass(a.inst);
  auto* c = new Check;  // lives until the process ends
  c->text = a.text;
  c->checked = a.checked;
  c->onChange = a.onChange;
  // The fields are filled in first, because the window procedure already receives messages, with c
  // as creation parameter, before this call returns.
  c->Hwnd = CreateWindowExW(0, kClass, utf16Ptr(a.text), WS_CHILD | WS_VISIBLE | WS_TABSTOP, a.x, a.y, a.w, a.h,
                            a.parent, nullptr, a.inst, c);
  return c;
}

Check* NewCheck(HWND parent, HINSTANCE h, int x, int y, int w, int hgt, std::string_view text, bool checked,
                std::function<void(bool)> onChange) {
  // The values follow the member order of CheckArgs, so a member added or moved there must be
  // matched here.
  return CreateCheck({parent, h, x, y, w, hgt, std::string(text), checked, std::move(onChange)});
}

Check* CheckOf(HWND hwnd) { return checks.objects.Find(hwnd); }

}  // namespace hxui
