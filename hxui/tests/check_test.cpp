/*
 * Feeds check boxes sequences of mouse and key messages and compares the values their callback
 * reported with the expected list. The messages are sent synchronously to a child of a host
 * window, so the state can be read as soon as a sequence ends. Other tests cover the initial
 * state, changes made by the program, which are not reported, and hover.
 */
#include "hxui/check.h"

#include <gtest/gtest.h>

#include <vector>

#include "hxui/tests/controls_support.h"

namespace hxui {
namespace {

using testing::HostWindow;
using testing::moduleInstance;

struct Input {
  UINT msg;  // mouse messages at (x, 10), or WM_KEYDOWN with key x
  int x;
};

TEST(Check, MouseAndSpaceToggle) {
  // The box is 160 x 30: x = 10 is inside, 200 and -4 outside.
  struct Case {
    const char* name;
    bool enabled;
    std::vector<Input> inputs;
    // The values passed to the callback, in order; an empty list means it was not called. Since
    // each toggle reports the new state, the last value is also the final state.
    std::vector<bool> reported;
  };
  const Case cases[] = {
      {"click", true, {{WM_LBUTTONDOWN, 10}, {WM_LBUTTONUP, 10}}, {true}},
      {"two clicks",
       true,
       {{WM_LBUTTONDOWN, 10}, {WM_LBUTTONUP, 10}, {WM_LBUTTONDOWN, 10}, {WM_LBUTTONUP, 10}},
       {true, false}},
      {"released outside", true, {{WM_LBUTTONDOWN, 10}, {WM_MOUSEMOVE, 200}, {WM_LBUTTONUP, 200}}, {}},
      {"released outside without a move", true, {{WM_LBUTTONDOWN, 10}, {WM_LBUTTONUP, -4}}, {}},
      {"out and back while held",
       true,
       {{WM_LBUTTONDOWN, 10}, {WM_MOUSEMOVE, 200}, {WM_MOUSEMOVE, 10}, {WM_LBUTTONUP, 10}},
       {true}},
      {"release without a press", true, {{WM_LBUTTONUP, 10}}, {}},
      {"capture lost", true, {{WM_LBUTTONDOWN, 10}, {WM_CAPTURECHANGED, 0}, {WM_LBUTTONUP, 10}}, {}},
      {"space", true, {{WM_KEYDOWN, VK_SPACE}}, {true}},
      {"other keys", true, {{WM_KEYDOWN, VK_RETURN}, {WM_KEYDOWN, 'A'}}, {}},
      {"disabled: space", false, {{WM_KEYDOWN, VK_SPACE}}, {}},
      {"disabled: click", false, {{WM_LBUTTONDOWN, 10}, {WM_LBUTTONUP, 10}}, {}},
  };
  HostWindow host(300, 100);
  for (const Case& c : cases) {
    std::vector<bool> got;
    // Starts unchecked, so the first toggle reports true and a second one false.
    Check* ch =
        NewCheck(host.hwnd, moduleInstance(), 0, 0, 160, 30, "自动刷新", false, [&](bool on) { got.push_back(on); });
    ASSERT_NE(ch->Hwnd, nullptr) << c.name;
    if (!c.enabled) ch->SetEnabled(false);
    for (const Input& in : c.inputs) {
      // For a key, `x` is the virtual key code and belongs in wParam. For the mouse it is packed
      // into lParam with y = 10, within the 30 pixels of height; -4 travels as 0xFFFC and needs
      // sign extension to stay outside.
      if (in.msg == WM_KEYDOWN) SendMessageW(ch->Hwnd, WM_KEYDOWN, WPARAM(in.x), 0);
      else SendMessageW(ch->Hwnd, in.msg, in.msg == WM_LBUTTONDOWN ? MK_LBUTTON : 0, MAKELPARAM(in.x, 10));
    }
    EXPECT_EQ(got, c.reported) << c.name;
    // With nothing reported the box must still be unchecked. The empty() test comes first because
    // back() on an empty vector is undefined.
    EXPECT_EQ(ch->Checked(), !c.reported.empty() && c.reported.back()) << c.name;
    EXPECT_FALSE(ch->pressed) << c.name;
    EXPECT_FALSE(ch->down) << c.name;
    EXPECT_NE(GetCapture(), ch->Hwnd) << c.name;
    // The callback holds a reference to this round's `got`, so the box goes before the vector
    // does.
    DestroyWindow(ch->Hwnd);
  }
}

TEST(Check, StartsCheckedWithoutCallbackAndLabelIsWindowText) {
  HostWindow host(300, 100);
  int calls = 0;
  Check* ch = NewCheck(host.hwnd, moduleInstance(), 0, 0, 160, 30, "隐藏文件", true, [&](bool) { calls++; });
  EXPECT_TRUE(ch->Checked());
  wchar_t buf[32];
  GetWindowTextW(ch->Hwnd, buf, 32);
  EXPECT_STREQ(buf, L"隐藏文件");
  // Space reaches the box only while it has the focus, and the tab stop is how the keyboard gets
  // there.
  EXPECT_TRUE(GetWindowLongPtrW(ch->Hwnd, GWL_STYLE) & WS_TABSTOP);
  ch->SetChecked(false);  // programs set the state without hearing it back
  EXPECT_FALSE(ch->Checked());
  EXPECT_EQ(calls, 0);
  // A check box without a callback toggles all the same.
  ch->onChange = nullptr;
  SendMessageW(ch->Hwnd, WM_KEYDOWN, VK_SPACE, 0);
  EXPECT_TRUE(ch->Checked());
}

TEST(Check, HoverFollowsMoveAndLeave) {
  HostWindow host(300, 100);
  Check* ch = NewCheck(host.hwnd, moduleInstance(), 0, 0, 160, 30, "悬停", false, nullptr);
  SendMessageW(ch->Hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
  EXPECT_TRUE(ch->hover);
  EXPECT_TRUE(ch->tracking);
  // `tracking` must fall with `hover`, so that the next entry asks for a leave message again.
  SendMessageW(ch->Hwnd, WM_MOUSELEAVE, 0, 0);
  EXPECT_FALSE(ch->hover);
  EXPECT_FALSE(ch->tracking);
}

}  // namespace
}  // namespace hxui
