#pragma once
// The owner-drawn push button (class "HXUI_BUTTON") and the chip, its smaller
// form. Six looks, hover/pressed/disabled looks and a busy state that shows
// three dots and a busy text and ignores presses. A completed click calls
// onClick on the UI thread; no WM_COMMAND, no keyboard input.
#include <windows.h>

#include <functional>
#include <string>
#include <string_view>

#include "hxui/theme.h"

namespace hxui {

enum ButtonVariant : int {
  BtnPrimary = 0,      // accent fill
  BtnGhost = 1,        // surface fill with an outline; the chip's look
  BtnDanger = 2,       // red fill
  BtnDangerGhost = 3,  // surface fill, red text and outline
  BtnOutline = 4,      // surface fill with a stronger outline (hub looks only)
  BtnText = 5,         // text only (hub looks only)
};

enum class ButtonState { Normal, Hover, Pressed, Disabled };

struct ButtonColors {
  COLORREF fill, txt, line;
  bool outline;
};

// The look a variant takes in the current profile: BtnOutline and BtnText
// exist with hub looks only; every unknown value draws as BtnGhost.
ButtonVariant effectiveVariant(int v);
ButtonColors buttonColors(int variant, ButtonState state, COLORREF surface);

struct Button {
  HWND Hwnd = nullptr;
  std::string text;
  ButtonVariant variant = BtnPrimary;
  std::function<void()> onClick;
  bool hover = false;     // pointer over the window
  bool pressed = false;   // pressed look shown
  bool down = false;      // a press that began here is in progress
  bool tracking = false;  // mouse-leave notification requested
  bool focused = false;   // keyboard focus: a ring inside the face; Enter and Space press it
  std::string Icon;       // glyph before the label; empty = none
  COLORREF Surface = BG;  // around the rounded face; CARD for buttons on cards
  bool loading = false;
  std::string loadingLabel;  // empty = "处理中…"
  bool compact = false;      // chip: half the corner radius
  bool ellipsis = false;     // cut the label with an end ellipsis

  void SetText(std::string_view s);
  void SetEnabled(bool on);
  void SetLoading(bool on, std::string_view label);
  // Starts the busy state; the returned function ends it. Run that on the UI thread.
  std::function<void()> Busy(std::string_view label);
  void SetVariant(int v);
  bool Loading() const { return loading; }
  const std::string& Text() const { return text; }
  bool isEnabled() const;
  void Invalidate() const;
};

struct ButtonArgs {
  HWND parent = nullptr;
  HINSTANCE inst = nullptr;
  int x = 0, y = 0, w = 0, h = 0;  // window pixels, used as given
  std::string text;
  int variant = BtnPrimary;
  std::function<void()> onClick;
  bool compact = false;
  bool ellipsis = false;
};

// The one constructor behind the three below. The object lives until the
// process ends; Hwnd stays 0 when the window could not be created.
Button* CreateButton(const ButtonArgs& a);

// Width max(w, natural width), height Scale(36); hgt is not used.
Button* NewButton(HWND parent, HINSTANCE h, int x, int y, int w, int hgt, std::string_view text, int variant,
                  std::function<void()> onClick);
// Keeps the given size (natural width when w < 1, Scale(36) when hgt < 1); ellipsis on.
Button* NewButtonFit(HWND parent, HINSTANCE h, int x, int y, int w, int hgt, std::string_view text, int variant,
                     std::function<void()> onClick);
// Ghost look, ChipWidth of the label, Scale(30) high, half corner radius.
Button* NewChip(HWND parent, HINSTANCE h, int x, int y, std::string_view text, std::function<void()> onClick);

// The button's face as WM_PAINT draws it, into a canvas of w x h.
void drawButton(HDC dc, int w, int h, const Button& b);

// Finds the button of a window (nullptr for other windows).
Button* ButtonOf(HWND hwnd);

inline constexpr char kBusyLabel[] = "处理中…";

}  // namespace hxui
