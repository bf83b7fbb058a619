#pragma once
// The confirmation popup: an owner-drawn window with an icon, a title, a
// message, an optional detail line and two buttons. One popup per process,
// created on first use and hidden (not destroyed) after each answer. While it
// is shown the requesting window is disabled, so it acts as a modal dialog
// without a nested message loop: Confirm returns at once and the action runs
// later, from the OK button.
#include <windows.h>

#include <functional>
#include <string>
#include <string_view>

#include "hxui/button.h"

namespace hxui {

struct ConfirmOptions {
  std::string Title;  // empty = "请确认"
  std::string Message;
  std::string Detail;   // empty = no detail line
  std::string Confirm;  // OK label; empty = "确定"
  std::string Cancel;   // cancel label; empty = "取消"
  bool Danger = false;  // red OK button and red icon
};

// How a program lays the popup out: the hub measures its texts and grows the
// popup; the network tool keeps a fixed height; the clipboard and password
// programs use fixed bands computed from the fonts' line heights.
enum class ConfirmForm { Measured, Fixed, Banded };
ConfirmForm confirmFormFor(std::string_view program);

// Shows the popup for one request and returns at once: true when the popup is
// shown (onOK then runs once if the user confirms), false when no popup could
// be shown, in which case nothing is disabled and onOK does not run. A request
// made while the popup is shown replaces the pending one and gives a different
// earlier owner its input back. owner may be 0.
bool Confirm(HWND owner, const ConfirmOptions& opt, std::function<void()> onOK);

// The popup window (0 until created) and its two buttons (nullptr until then).
HWND ConfirmWindow();
Button* ConfirmOKButton();
Button* ConfirmCancelButton();

// Bands of the banded form, in window pixels.
struct ConfirmMetrics {
  int titleTop, titleH, msgTop, msgH, detailTop, detailH, btnY, h;
};
ConfirmMetrics confirmMetrics();

// Creates the popup window; tests replace it to see a failure. An empty
// function puts the real one back.
using ConfirmWindowFactory = std::function<HWND(HWND owner, int w, int h)>;
void setConfirmWindowFactory(ConfirmWindowFactory f);

}  // namespace hxui
