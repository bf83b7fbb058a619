#pragma once
// The owner-drawn check box (class "HXUI_CHECK"): a rounded square with a tick
// and a label, drawn on the card colour. The mouse or the space bar toggles it;
// onChange then gets the new state on the UI thread.
#include <windows.h>

#include <functional>
#include <string>
#include <string_view>

namespace hxui {

struct Check {
  HWND Hwnd = nullptr;
  std::string text;
  bool checked = false;
  bool focused = false;   // the window has the keyboard focus
  bool hover = false;     // pointer over the window
  bool pressed = false;   // pressed look shown
  bool down = false;      // a left-button press that began here is in progress
  bool tracking = false;  // mouse-leave notification requested
  std::function<void(bool)> onChange;

  bool Checked() const { return checked; }
  // Inverts the state, repaints, then calls onChange with the new state.
  void toggle();
  // Sets the state without calling onChange.
  void SetChecked(bool on);
  void SetEnabled(bool on);
  void SetText(std::string_view s);
};

struct CheckArgs {
  HWND parent = nullptr;
  HINSTANCE inst = nullptr;
  int x = 0, y = 0, w = 0, h = 0;  // window pixels, used as given
  std::string text;
  bool checked = false;
  std::function<void(bool)> onChange;
};

// The object lives until the process ends; Hwnd stays 0 when the window
// could not be created.
Check* CreateCheck(const CheckArgs& a);
Check* NewCheck(HWND parent, HINSTANCE h, int x, int y, int w, int hgt, std::string_view text, bool checked,
                std::function<void(bool)> onChange);

// The check box's face as WM_PAINT draws it, into a canvas of w x h.
void drawCheck(HDC dc, int w, int h, const Check& c);

// Finds the check box of a window (nullptr for other windows).
Check* CheckOf(HWND hwnd);

}  // namespace hxui
