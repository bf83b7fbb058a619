/*
 * Exercises the one popup that asks for a confirmation. Confirm shows it, disables the owner
 * window and returns while the question is still open; the tests then answer by sending clicks,
 * Esc or WM_CLOSE, and the action runs only on OK. An answered popup is hidden and reused by later
 * requests, even for another owner, but it dies with the window that owns it. A question left open
 * would carry over into the next test, so each test answers or closes its last one.
 */
#include "hxui/confirm.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "hxui/dpi.h"
#include "hxui/tests/controls_support.h"

namespace hxui {
namespace {

using testing::click;
using testing::HostWindow;

RECT windowRect(HWND h) {
  RECT r{};
  GetWindowRect(h, &r);
  return r;
}
// The null check comes first because there is no popup before the first request or once its owner
// has been destroyed.
bool popupShown() { return ConfirmWindow() && IsWindowVisible(ConfirmWindow()); }

TEST(Confirm, AnswersAndTheOwner) {
  struct Case {
    const char* name;
    // The buttons are looked up when the answer runs, not when the table is built, as the popup
    // may not exist until Confirm has been called.
    std::function<void()> answer;
    bool runs;
  };
  const Case cases[] = {
      {"OK button", [] { click(ConfirmOKButton()->Hwnd, 5, 5); }, true},
      {"cancel button", [] { click(ConfirmCancelButton()->Hwnd, 5, 5); }, false},
      {"Esc on the popup", [] { SendMessageW(ConfirmWindow(), WM_KEYDOWN, VK_ESCAPE, 0); }, false},
      {"Esc on the focused button", [] { SendMessageW(ConfirmCancelButton()->Hwnd, WM_KEYDOWN, VK_ESCAPE, 0); }, false},
      {"Esc on the OK button", [] { SendMessageW(ConfirmOKButton()->Hwnd, WM_KEYDOWN, VK_ESCAPE, 0); }, false},
      {"closing the popup", [] { SendMessageW(ConfirmWindow(), WM_CLOSE, 0, 0); }, false},
  };
  HostWindow owner(400, 300);
  for (const Case& c : cases) {
    int runs = 0;
    bool hiddenAndEnabledFirst = false;
    ASSERT_TRUE(Confirm(owner.hwnd, {.Message = "确定要删除吗？"}, [&] {
      runs++;
      // Recorded inside the action because the order matters: the popup must be hidden and the
      // owner enabled before the action runs. Checked after the click, both would hold in either
      // order.
      hiddenAndEnabledFirst = !popupShown() && IsWindowEnabled(owner.hwnd);
    })) << c.name;
    EXPECT_TRUE(popupShown()) << c.name;
    EXPECT_FALSE(IsWindowEnabled(owner.hwnd)) << c.name;
    SendMessageW(ConfirmWindow(), WM_KEYDOWN, VK_RETURN, 0);  // Enter answers nothing
    EXPECT_TRUE(popupShown()) << c.name;
    c.answer();
    EXPECT_EQ(runs, c.runs ? 1 : 0) << c.name;
    if (c.runs) EXPECT_TRUE(hiddenAndEnabledFirst) << c.name;
    EXPECT_FALSE(popupShown()) << c.name;
    EXPECT_TRUE(IsWindowEnabled(owner.hwnd)) << c.name;
    EXPECT_TRUE(IsWindow(ConfirmWindow())) << c.name;  // hidden, kept for the next request
    click(ConfirmOKButton()->Hwnd, 5, 5);              // a late click on the hidden popup runs nothing
    EXPECT_EQ(runs, c.runs ? 1 : 0) << c.name;
  }
}

TEST(Confirm, LabelsAndLooksFollowEachRequest) {
  HostWindow owner(400, 300);
  ASSERT_TRUE(Confirm(owner.hwnd, {.Message = "删除", .Confirm = "删除", .Cancel = "再想想", .Danger = true}, nullptr));
  EXPECT_EQ(ConfirmOKButton()->Text(), "删除");
  EXPECT_EQ(ConfirmCancelButton()->Text(), "再想想");
  EXPECT_EQ(ConfirmOKButton()->variant, BtnDanger);
  click(ConfirmOKButton()->Hwnd, 5, 5);  // no action: only closes
  EXPECT_FALSE(popupShown());
  // Leaves out the labels and the danger flag. The buttons are reused, so they must return to 确定,
  // 取消 and the primary look instead of keeping those of the request before.
  ASSERT_TRUE(Confirm(owner.hwnd, {.Message = "退出"}, nullptr));
  EXPECT_EQ(ConfirmOKButton()->Text(), "确定");
  EXPECT_EQ(ConfirmCancelButton()->Text(), "取消");
  EXPECT_EQ(ConfirmOKButton()->variant, BtnPrimary);
  // The focus starts on the cancel button, so that keys typed as the popup appears do not go to
  // OK.
  EXPECT_EQ(GetFocus(), ConfirmCancelButton()->Hwnd);
  SendMessageW(ConfirmWindow(), WM_CLOSE, 0, 0);
}

TEST(Confirm, LaterRequestReplacesThePendingOneAndFreesItsOwner) {
  HostWindow a(400, 300), b(400, 300);
  int first = 0, second = 0;
  ASSERT_TRUE(Confirm(a.hwnd, {.Message = "一"}, [&] { first++; }));
  ASSERT_TRUE(Confirm(a.hwnd, {.Message = "二"}, [&] { second++; }));
  // Both requests have the same owner: giving the replaced one its input back must not leave it
  // enabled under the new question.
  EXPECT_FALSE(IsWindowEnabled(a.hwnd));
  // Adding 10 shows which actions ran: 10 is the third alone, 1 the second alone, 11 both.
  ASSERT_TRUE(Confirm(b.hwnd, {.Message = "三"}, [&] { second += 10; }));
  EXPECT_TRUE(IsWindowEnabled(a.hwnd));  // the replaced owner gets its input back
  EXPECT_FALSE(IsWindowEnabled(b.hwnd));
  click(ConfirmOKButton()->Hwnd, 5, 5);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 10);
  EXPECT_TRUE(IsWindowEnabled(a.hwnd));
  EXPECT_TRUE(IsWindowEnabled(b.hwnd));
}

TEST(Confirm, HeightFollowsTheMessageAndPositionTheOwner) {
  HostWindow owner(400, 300);
  SetWindowPos(owner.hwnd, nullptr, 100, 50, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  ASSERT_TRUE(Confirm(owner.hwnd, {.Message = "短"}, nullptr));
  RECT r = windowRect(ConfirmWindow());
  EXPECT_EQ(r.right - r.left, Scale(430));
  EXPECT_EQ(r.bottom - r.top, Scale(204));
  // The popup may be wider than its owner and then sticks out on both sides. At a scale of 1 the
  // left edge is 100 + (400 - 430) / 2 = 85 and the top is 50 + (300 - 204) / 2 = 98.
  EXPECT_EQ(r.left, 100 + (400 - Scale(430)) / 2);
  EXPECT_EQ(r.top, 50 + (300 - Scale(204)) / 2);
  RECT ok = testing::rectInParent(ConfirmOKButton()->Hwnd), cancel = testing::rectInParent(ConfirmCancelButton()->Hwnd);
  // At a scale of 1 the OK button starts at 204 - 16 - 38 = 150 and ends at x = 398; cancel ends 8
  // pixels to its left.
  EXPECT_EQ(ok.top, Scale(204) - Scale(16) - Scale(38));
  EXPECT_EQ(ok.right, Scale(430) - Scale(32));
  EXPECT_EQ(cancel.right, ok.left - Scale(8));
  EXPECT_EQ(cancel.top, ok.top);

  std::string longMsg;
  for (int i = 0; i < 40; i++) longMsg += "这是一段很长的说明文字，";
  ASSERT_TRUE(Confirm(owner.hwnd, {.Message = longMsg, .Detail = "细节"}, nullptr));
  r = windowRect(ConfirmWindow());
  int h = r.bottom - r.top;
  // Scale(204) is the height for a short message. A long one makes the popup taller, and the
  // buttons keep their distance from the bottom edge.
  EXPECT_GT(h, Scale(204));
  EXPECT_EQ(testing::rectInParent(ConfirmOKButton()->Hwnd).top, h - Scale(16) - Scale(38));
  SendMessageW(ConfirmWindow(), WM_CLOSE, 0, 0);

  ASSERT_TRUE(Confirm(nullptr, {.Message = "无主"}, nullptr));  // centred on the primary screen
  r = windowRect(ConfirmWindow());
  EXPECT_EQ(r.left, (GetSystemMetrics(SM_CXSCREEN) - Scale(430)) / 2);
  EXPECT_EQ(r.top, (GetSystemMetrics(SM_CYSCREEN) - Scale(204)) / 2);
  SendMessageW(ConfirmWindow(), WM_CLOSE, 0, 0);
}

TEST(Confirm, NoPopupMeansNotConfirmed) {
  HostWindow first(400, 300);
  ASSERT_TRUE(Confirm(first.hwnd, {.Message = "先建一个"}, nullptr));
  DestroyWindow(first.hwnd);  // takes the popup it owns along
  EXPECT_EQ(ConfirmWindow(), nullptr);

  HostWindow owner(400, 300);
  int runs = 0;
  // Simulates a failed window creation. This needs the popup to be gone already, since an existing
  // one would be reused without creating anything.
  setConfirmWindowFactory([](HWND, int, int) -> HWND { return nullptr; });
  // A question that cannot be shown counts as not confirmed: no action runs, and the owner stays
  // enabled because no popup would be there to free it.
  EXPECT_FALSE(Confirm(owner.hwnd, {.Message = "删除全部"}, [&] { runs++; }));
  EXPECT_EQ(runs, 0);
  EXPECT_TRUE(IsWindowEnabled(owner.hwnd));
  // The factory is a global setting; null brings the normal one back.
  setConfirmWindowFactory(nullptr);
  // The next request tries again and asks as usual.
  ASSERT_TRUE(Confirm(owner.hwnd, {.Message = "删除全部"}, [&] { runs++; }));
  EXPECT_TRUE(popupShown());
  EXPECT_EQ(runs, 0);
  click(ConfirmOKButton()->Hwnd, 5, 5);
  EXPECT_EQ(runs, 1);
}

TEST(Confirm, PopupGoneWithItsOwnerFreesTheWaitingWindow) {
  // On the heap so that the test can destroy it midway. It owns the popup, while the window
  // disabled by the second request is `waiting`.
  HostWindow* popupOwner = new HostWindow(400, 300);
  HostWindow waiting(400, 300);
  int runs = 0;
  ASSERT_TRUE(Confirm(popupOwner->hwnd, {.Message = "一"}, nullptr));
  ASSERT_TRUE(Confirm(waiting.hwnd, {.Message = "二"}, [&] { runs++; }));
  EXPECT_FALSE(IsWindowEnabled(waiting.hwnd));
  delete popupOwner;  // destroys the popup it owns
  // With the popup gone no answer can come any more, so its destruction has to enable the waiting
  // window. It counts as a no: the action does not run.
  EXPECT_TRUE(IsWindowEnabled(waiting.hwnd));
  EXPECT_EQ(runs, 0);
  ASSERT_TRUE(Confirm(waiting.hwnd, {.Message = "三"}, [&] { runs++; }));
  EXPECT_TRUE(popupShown());
  click(ConfirmOKButton()->Hwnd, 5, 5);
  EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace hxui
