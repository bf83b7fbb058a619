/*
 * Runs and paints a push button that is its own child window. CreateButton hands a Button to the
 * window as its creation parameter, and btnWndProc gets it back for each message. Mouse, focus and
 * capture messages only change flags and ask for a repaint; on WM_PAINT drawButton turns those
 * flags into one state and buttonColors turns the state into colours. A click fires on release,
 * inside the button, after a press that began there. The New functions differ in how they choose
 * size, variant and ellipsis.
 */
#include "hxui/button.h"

#include "hxui/canvas.h"
#include "hxui/control.h"
#include "hxui/dpi.h"
#include "hxui/keys.h"
#include "hxui/pointer.h"
#include "hxui/profile.h"
#include "hxui/registry.h"

namespace hxui {
namespace {

constexpr wchar_t kClass[] = L"HXUI_BUTTON";

ControlClass<Button> buttons;  // process-wide, as every control's class and windows (registry.h)

LRESULT CALLBACK btnWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

void ensureButtonClass(HINSTANCE inst) {
  ensureControlClass(buttons.cls, inst, kClass, btnWndProc, CS_HREDRAW | CS_VREDRAW);
}

// Three dots side by side, each paler than the one before. Their sizes and gaps are repeated in
// drawButton's dotW, so change both together or the label drifts from the dots.
void drawLoadingDots(HDC dc, int x, int h, COLORREF color) {
  int d = Scale(5);
  int y = (h - d) / 2;
  const COLORREF cs[3] = {color, Mix(color, BG, 0.35), Mix(color, BG, 0.65)};
  for (int i = 0; i < 3; i++) FillRounded(dc, cs[i], x + i * (d + Scale(8)), y, d, d, d / 2 + 1);
}

void paint(Button* b) {
  paintBufferedPlain(b->Hwnd, [b](HDC dc, int w, int h) { drawButton(dc, w, h, *b); });
}

LRESULT CALLBACK btnWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  Button* b = buttons.objects.Attach(hwnd, msg, lp);
  if (!b) return DefWindowProcW(hwnd, msg, wp, lp);
  switch (msg) {
    case WM_ENABLE: b->Invalidate(); break;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      b->focused = msg == WM_SETFOCUS;
      b->Invalidate();
      break;
    case WM_KEYDOWN:
    case WM_CHAR:
      if (HandleWindowKey(hwnd, msg, wp)) return 0;
      break;
    case WM_PAINT: paint(b); return 0;
    // Nothing is erased beforehand because drawButton fills the whole client area itself; erasing
    // as well would only flicker.
    case WM_ERASEBKGND: return 1;
    case WM_MOUSEMOVE: {
      bool in = insideClient(hwnd, lp);
      // The flag stays set until WM_MOUSELEAVE, so leave tracking is requested once per visit and
      // not on every move.
      if (!b->tracking) {
        trackLeave(hwnd);
        b->tracking = b->hover = true;
        b->Invalidate();
      }
      // With the button held, capture keeps the moves coming from outside the window too: dragging
      // off lifts the pressed look, and coming back restores it.
      if (b->down && in != b->pressed) {
        b->pressed = in;
        b->Invalidate();
      }
      break;
    }
    case WM_LBUTTONDOWN:
      // The system sends no mouse input to a disabled window; a posted press
      // must not click it either.
      if (b->loading || !b->isEnabled()) return 0;
      SetCapture(hwnd);
      b->down = b->pressed = true;
      b->Invalidate();
      break;
    case WM_LBUTTONUP: {
      bool in = insideClient(hwnd, lp);
      // Kept before ReleaseCapture, which sends WM_CAPTURECHANGED at once; that handler clears the
      // flag, and read afterwards it would lose every click.
      bool wasPressed = b->pressed;
      b->down = false;
      ReleaseCapture();
      if (wasPressed) {
        b->pressed = false;
        b->Invalidate();
        if (in && b->onClick) {
          auto cb = b->onClick;  // the callback may replace onClick while it runs
          cb();
        }
      }
      break;
    }
    // Also reached when another window takes the capture in the middle of a press: the press ends
    // without a click.
    case WM_CAPTURECHANGED:
      b->down = false;
      if (b->pressed) {
        b->pressed = false;
        b->Invalidate();
      }
      break;
    case WM_MOUSELEAVE:
      b->tracking = false;
      if (b->hover) {
        b->hover = false;
        b->Invalidate();
      }
      break;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

void drawButton(HDC m, int w, int h, const Button& b) {
  bool enabled = b.isEnabled();
  // The order sets the precedence: disabled beats pressed, and pressed beats hover. A loading
  // button shows no hover, since it takes no press.
  ButtonState st = !enabled                ? ButtonState::Disabled
                   : b.pressed             ? ButtonState::Pressed
                   : b.hover && !b.loading ? ButtonState::Hover
                                           : ButtonState::Normal;
  ButtonColors c = buttonColors(b.variant, st, b.Surface);
  // The rounded face leaves the corners bare, so they are first painted in the colour of whatever
  // the button lies on.
  FillSolid(m, b.Surface, Rect(0, 0, w, h));
  int r = b.compact ? Scale(8) / 2 : Scale(8);
  FillRounded(m, c.fill, 0, 0, w, h, r);
  if (c.outline) StrokeRounded(m, c.line, Scale(1), 0, 0, w, h, r);
  if (b.focused && enabled)
    StrokeRounded(m, c.txt, Scale(1), Scale(3), Scale(3), w - Scale(6), h - Scale(6), r / 2 + 1);

  HFONT font = FontAt(-19, 400, kFaceUI);
  std::string_view label = b.text;
  if (b.loading) label = b.loadingLabel.empty() ? std::string_view(kBusyLabel) : std::string_view(b.loadingLabel);
  int labelW = TextSize(m, label, font).cx;
  int iconW = !b.Icon.empty() && !b.loading ? TextSize(m, b.Icon, font).cx : 0;
  int gap = iconW > 0 ? Scale(12) : 0;
  int dotW = b.loading ? 3 * Scale(5) + 2 * Scale(8) + Scale(12) : 0;
  // Icon, gap, dots and label are centred as one block. Unscaled, a loading button 200 wide with a
  // label of 60 has dotW 15 + 16 + 12 = 43, so the dots start at (200 - 43 - 60) / 2 = 48 and the
  // label at 91.
  int x = (w - iconW - gap - dotW - labelW) / 2;
  if (b.loading) {
    drawLoadingDots(m, x, h, c.txt);
    x += dotW;
  }
  if (iconW > 0) {
    ButtonVariant v = effectiveVariant(b.variant);
    COLORREF ic = c.txt;
    if (enabled && !b.pressed && v == BtnGhost) ic = ReadableOn(c.fill, ACCENTLight);
    if (enabled && !b.pressed && v == BtnDangerGhost) ic = ReadableOn(c.fill, RED);
    hxui::Text(m, b.Icon, rectT{x, 0, x + iconW + Scale(4), h}, DTSingle | DTVCenter | DTNoPrefix, ic, font);
  }
  UINT fmt = DTLeft | DTSingle | DTVCenter | DTNoPrefix | (b.ellipsis ? DTEllipsis : 0);
  hxui::Text(m, label, rectT{x + iconW + gap, 0, w, h}, fmt, c.txt, font);
}

// Buttons store the variant number as given and it is checked here at each use, against the range
// the current profile allows. A number outside that range is drawn as BtnGhost.
ButtonVariant effectiveVariant(int v) {
  int last = CurrentProfile().hubLooks ? BtnText : BtnDangerGhost;
  return v >= 0 && v <= last ? ButtonVariant(v) : BtnGhost;
}

// Each result lists face, text colour, line colour and whether the line is drawn; the 0 given as
// line colour goes with false and is never used. Variants without a face of their own take the
// surface, so they blend into what lies behind them.
ButtonColors buttonColors(int variant, ButtonState st, COLORREF surface) {
  using S = ButtonState;
  switch (effectiveVariant(variant)) {
    // TEXT on the plain accent reads at 3.6:1 and no lighter accent does
    // better, so the face is the accent taken a little toward the
    // background, a step further at each state: 4.8, 5.6 and 6.3:1.
    case BtnPrimary:
      switch (st) {
        case S::Hover: return {Mix(ACCENT, BG, 0.28), TEXT, 0, false};
        case S::Pressed: return {Mix(ACCENT, BG, 0.35), TEXT, 0, false};
        case S::Disabled: return {Mix(ACCENT, BG, 0.78), MUTED, 0, false};
        default: return {Mix(ACCENT, BG, 0.18), TEXT, 0, false};
      }
    // The light red keeps its face and takes the dark text (6.8:1; 2.3:1
    // with TEXT); the darker pressed face keeps TEXT (4.5:1).
    case BtnDanger:
      switch (st) {
        case S::Hover: return {Mix(RED, TEXT, 0.15), BG, 0, false};
        case S::Pressed: return {Mix(RED, BG, 0.35), TEXT, 0, false};
        case S::Disabled: return {Mix(RED, BG, 0.78), MUTED, 0, false};
        default: return {RED, BG, 0, false};
      }
    case BtnDangerGhost: {
      COLORREF soft = Mix(RED, BORDER, 0.55);
      switch (st) {
        // The text is chosen against the tinted face, not the bare surface, so both Mix calls must
        // keep the same amount.
        case S::Hover: return {Mix(RED, surface, 0.12), ReadableOn(Mix(RED, surface, 0.12), RED), RED, true};
        case S::Pressed: return {Mix(RED, surface, 0.2), ReadableOn(Mix(RED, surface, 0.2), TEXT), RED, true};
        case S::Disabled: return {surface, MUTED, soft, true};
        default: return {surface, RED, soft, true};
      }
    }
    case BtnOutline:
      switch (st) {
        case S::Hover: return {AccentFace(surface), TEXT, ACCENT, true};
        case S::Pressed: return {CARD, TEXT, ACCENT, true};
        case S::Disabled: return {surface, MUTED, BORDER, true};
        default: return {surface, TEXT, Mix(BORDER, TEXT, 0.22), true};
      }
    // With neither face nor outline, only the text colour answers the pointer.
    case BtnText:
      switch (st) {
        case S::Hover:
        case S::Pressed: return {surface, TEXT, 0, false};
        default: return {surface, MUTED, 0, false};
      }
    default:  // BtnGhost
      switch (st) {
        case S::Hover: return {AccentFace(surface), TEXT, ACCENT, true};
        case S::Pressed: return {CARD, TEXT, ACCENT, true};
        case S::Disabled: return {surface, MUTED, BORDER, true};
        default: return {surface, TEXT, BORDER, true};
      }
  }
}

void Button::Invalidate() const { repaint(Hwnd); }

// Sets both the copy that drawButton paints and the window's own text, so that whoever asks the
// window reads the same label. The width stays as it was, even for a longer text.
void Button::SetText(std::string_view s) {
  text = std::string(s);
  SetWindowTextW(Hwnd, utf16Ptr(text));
  Invalidate();
}

void Button::SetEnabled(bool on) {
  // The system takes the focus from a window it disables and gives it to
  // none, which leaves the keyboard dead: hand it on to the next control.
  if (!on && Hwnd && GetFocus() == Hwnd) FocusNext(Hwnd, false);
  EnableWindow(Hwnd, on);
  Invalidate();
}

// The window stays enabled while loading; it is the WM_LBUTTONDOWN handler that refuses presses.
// An empty label shows kBusyLabel.
void Button::SetLoading(bool on, std::string_view label) {
  loading = on;
  loadingLabel = std::string(label);
  pressed = hover = false;
  Invalidate();
}

// The returned function ends the loading state and holds a bare pointer to this button. Calls are
// not counted: with two overlapping, the first to end clears the state for both.
std::function<void()> Button::Busy(std::string_view label) {
  SetLoading(true, label);
  return [this] { SetLoading(false, ""); };
}

void Button::SetVariant(int v) {
  if (v == variant) return;
  variant = ButtonVariant(v);
  Invalidate();
}

// Also false when there is no window, so such a button counts as disabled.
bool Button::isEnabled() const { return Hwnd && IsWindowEnabled(Hwnd); }

Button* CreateButton(const ButtonArgs& a) {
  ensureButtonClass(a.inst);
  auto* b = new Button;  // lives until the process ends, like its registry entry
  b->text = a.text;
  b->variant = ButtonVariant(a.variant);
  b->onClick = a.onClick;
  b->compact = a.compact;
  b->ellipsis = a.ellipsis;
  b->Surface = BG;
  // Every field drawing relies on is filled in before this call, because messages reach btnWndProc
  // while the window is still being created. If creation fails, the Button is still returned, with
  // a null Hwnd.
  b->Hwnd = CreateWindowExW(0, kClass, utf16Ptr(a.text), WS_CHILD | WS_VISIBLE, a.x, a.y, a.w, a.h, a.parent, nullptr,
                            a.inst, b);
  return b;
}

// The width is a minimum: asked for 50 with a text that needs 92, the button gets 92. The height
// argument is ignored in favour of the standard one.
Button* NewButton(HWND parent, HINSTANCE h, int x, int y, int w, int, std::string_view text, int variant,
                  std::function<void()> onClick) {
  int nat = ButtonWidth(text, "");
  return CreateButton({parent, h, x, y, w > nat ? w : nat, Scale(BtnHeightD), std::string(text), variant,
                       std::move(onClick), false, false});
}

// Unlike NewButton it keeps the size it is given, even one too narrow for the text, hence the
// ellipsis. A width or height below 1 means the natural one.
Button* NewButtonFit(HWND parent, HINSTANCE h, int x, int y, int w, int hgt, std::string_view text, int variant,
                     std::function<void()> onClick) {
  return CreateButton({parent, h, x, y, w < 1 ? ButtonWidth(text, "") : w, hgt < 1 ? Scale(BtnHeightD) : hgt,
                       std::string(text), variant, std::move(onClick), false, true});
}

Button* NewChip(HWND parent, HINSTANCE h, int x, int y, std::string_view text, std::function<void()> onClick) {
  return CreateButton({parent, h, x, y, ChipWidth(text), Scale(BtnChipHeight), std::string(text), BtnGhost,
                       std::move(onClick), true, false});
}

Button* ButtonOf(HWND hwnd) { return buttons.objects.Find(hwnd); }

}  // namespace hxui
