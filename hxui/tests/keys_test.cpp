#include "hxui/keys.h"

#include <gtest/gtest.h>

#include <vector>

#include "hxui/button.h"
#include "hxui/check.h"
#include "hxui/edit.h"
#include "hxui/list.h"
#include "hxui/tests/controls_support.h"

namespace hxui {
namespace {

using testing::HostWindow;
using testing::moduleInstance;

TEST(Keys, ReadingOrderMainButtonAndTheKeys) {
  HostWindow host(500, 300);
  ShowWindow(host.hwnd, SW_SHOWNA);
  HINSTANCE inst = moduleInstance();
  int ok = 0, cancel = 0;
  // Created out of reading order; the hidden and the disabled button never get the focus.
  Button* okBtn = NewButton(host.hwnd, inst, 300, 200, 100, 36, "确定", BtnPrimary, [&] { ok++; });
  Edit* right = NewEdit(host.hwnd, inst, 200, 12, 150, 36, {});
  Check* check = NewCheck(host.hwnd, inst, 10, 60, 120, 30, "记住", false, nullptr);
  Button* cancelBtn = NewButton(host.hwnd, inst, 150, 200, 100, 36, "取消", BtnGhost, [&] { cancel++; });
  Edit* left = NewEdit(host.hwnd, inst, 10, 10, 150, 36, {});  // 2 pixels higher: the same row
  ShowWindow(NewButton(host.hwnd, inst, 10, 250, 60, 36, "隐", BtnGhost, nullptr)->Hwnd, SW_HIDE);
  NewButton(host.hwnd, inst, 80, 250, 60, 36, "禁", BtnGhost, nullptr)->SetEnabled(false);

  EXPECT_EQ(TabOrder(host.hwnd), (std::vector<HWND>{left->Box, right->Box, check->Hwnd, cancelBtn->Hwnd, okBtn->Hwnd}));
  EXPECT_EQ(MainButton(host.hwnd), okBtn->Hwnd);  // the primary one, not the first

  // Enter in a single-line box presses the main button; on a button, that button.
  HWND in = left->HwndEdit();
  EXPECT_TRUE(HandleWindowKey(in, WM_KEYDOWN, VK_RETURN));
  EXPECT_TRUE(HandleWindowKey(cancelBtn->Hwnd, WM_KEYDOWN, VK_RETURN));
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(cancel, 1);
  SetMainButton(host.hwnd, nullptr);  // a window without a main button
  EXPECT_FALSE(HandleWindowKey(in, WM_KEYDOWN, VK_RETURN));
  EXPECT_EQ(ok, 1);

  // Ctrl+A selects the whole text; Ctrl+Z takes the last change back.
  left->SetText("禾岫工具");
  SendMessageW(in, EM_SETSEL, 1, 1);
  EXPECT_TRUE(HandleWindowKey(in, WM_CHAR, 0x01));
  DWORD a = 0, b = 0;
  SendMessageW(in, EM_GETSEL, WPARAM(&a), LPARAM(&b));
  EXPECT_EQ(a, 0u);
  EXPECT_EQ(b, 4u);
  SendMessageW(in, EM_REPLACESEL, TRUE, LPARAM(L"x"));
  EXPECT_TRUE(HandleWindowKey(in, WM_CHAR, 0x1A));
  EXPECT_EQ(left->Text(), "禾岫工具");

  // Esc closes owned windows only; the host here has no owner.
  EXPECT_FALSE(HandleWindowKey(in, WM_KEYDOWN, VK_ESCAPE));
  EXPECT_FALSE(ClosesOnEsc(host.hwnd));
}

TEST(Keys, ATallListBesideAFormKeepsTheFormsRows) {
  // A list down the left beside a form of two columns: the list stands in
  // the row of the form's first field, and each later pair is a row of its
  // own, so Tab goes name, user, password, address, category.
  HostWindow host(520, 420);
  ShowWindow(host.hwnd, SW_SHOWNA);
  HINSTANCE inst = moduleInstance();
  List* list = NewList(host.hwnd, inst, 10, 10, 150, 380, 7);
  Edit* name = NewEdit(host.hwnd, inst, 200, 26, 300, 36, {});
  Edit* user = NewEdit(host.hwnd, inst, 200, 96, 140, 36, {});
  Edit* url = NewEdit(host.hwnd, inst, 200, 166, 140, 36, {});
  Edit* pass = NewEdit(host.hwnd, inst, 360, 96, 140, 36, {});
  Edit* cat = NewEdit(host.hwnd, inst, 360, 166, 140, 36, {});
  EXPECT_EQ(TabOrder(host.hwnd), (std::vector<HWND>{list->Hwnd, name->Box, user->Box, pass->Box, url->Box, cat->Box}));
}

TEST(Keys, ADisabledButtonTakesNoKeyAndHandsItsFocusOn) {
  HostWindow host(500, 300);
  ShowWindow(host.hwnd, SW_SHOWNA);
  SetForegroundWindow(host.hwnd);
  HINSTANCE inst = moduleInstance();
  int deleted = 0;
  Button* del = NewButton(host.hwnd, inst, 10, 10, 100, 36, "删除", BtnDanger, [&] { deleted++; });
  Button* next = NewButton(host.hwnd, inst, 120, 10, 100, 36, "关闭", BtnGhost, nullptr);
  SetFocus(del->Hwnd);
  ASSERT_EQ(GetFocus(), del->Hwnd);

  del->SetEnabled(false);
  EXPECT_EQ(GetFocus(), next->Hwnd);  // not lost: Tab and Enter still reach a control
  EXPECT_FALSE(HandleWindowKey(del->Hwnd, WM_KEYDOWN, VK_RETURN));
  EXPECT_FALSE(HandleWindowKey(del->Hwnd, WM_KEYDOWN, VK_SPACE));
  EXPECT_EQ(deleted, 0);

  del->SetEnabled(true);  // enabling takes no focus
  EXPECT_EQ(GetFocus(), next->Hwnd);
  EXPECT_TRUE(HandleWindowKey(del->Hwnd, WM_KEYDOWN, VK_RETURN));
  EXPECT_EQ(deleted, 1);
}

// The first field takes the focus when the window becomes active with the
// focus on the window itself; a window gone inactive gets its control back,
// a window hidden and shown again starts at the first field.
TEST(Keys, FirstFieldOnActivationAndEscCancels) {
  HostWindow host(500, 300);
  ShowWindow(host.hwnd, SW_SHOW);
  HINSTANCE inst = moduleInstance();
  int cancel = 0;
  Button* ok = NewButton(host.hwnd, inst, 10, 10, 100, 36, "确定", BtnPrimary, nullptr);
  Edit* second = NewEdit(host.hwnd, inst, 10, 120, 150, 36, {});
  Edit* first = NewEdit(host.hwnd, inst, 10, 60, 150, 36, {});
  Button* cancelBtn = NewButton(host.hwnd, inst, 200, 200, 100, 36, "取消", BtnGhost, [&] { cancel++; });
  auto activate = [&] {
    SetFocus(host.hwnd);
    FollowActivation(host.hwnd, WM_ACTIVATE, WA_ACTIVE);
    return GetFocus();
  };
  // A button comes first in reading order: no field to start at.
  EXPECT_EQ(InitialFocus(host.hwnd), nullptr);
  EXPECT_EQ(activate(), host.hwnd);
  MoveWindow(ok->Hwnd, 300, 200, 100, 36, TRUE);
  EXPECT_EQ(InitialFocus(host.hwnd), first->Box);
  first->SetText("禾岫");
  EXPECT_EQ(activate(), first->HwndEdit());
  DWORD a = 9, b = 9;
  SendMessageW(first->HwndEdit(), EM_GETSEL, WPARAM(&a), LPARAM(&b));
  EXPECT_EQ(a, 0u);  // its text selected, as Tab leaves it
  EXPECT_EQ(b, 2u);

  SetFocus(second->HwndEdit());
  FollowActivation(host.hwnd, WM_ACTIVATE, WA_INACTIVE);
  EXPECT_EQ(activate(), second->HwndEdit());
  FollowActivation(host.hwnd, WM_ACTIVATE, WA_INACTIVE);
  FollowActivation(host.hwnd, WM_SHOWWINDOW, FALSE);
  EXPECT_EQ(activate(), first->HwndEdit());
  // The window itself had the focus: it keeps it.
  SetFocus(host.hwnd);
  FollowActivation(host.hwnd, WM_ACTIVATE, WA_INACTIVE);
  EXPECT_EQ(activate(), host.hwnd);
  // A read-only box is no field to type into; a named control wins.
  SendMessageW(first->HwndEdit(), EM_SETREADONLY, TRUE, 0);
  EXPECT_EQ(InitialFocus(host.hwnd), nullptr);
  SetInitialFocus(host.hwnd, second->Box);
  EXPECT_EQ(activate(), second->HwndEdit());
  SetInitialFocus(host.hwnd, nullptr);
  EXPECT_EQ(InitialFocus(host.hwnd), nullptr);

  // Esc presses the named cancel button while it shows; hidden, Esc closes
  // only a window that asked for it.
  HWND in = second->HwndEdit();
  SetCancelButton(host.hwnd, cancelBtn->Hwnd);
  EXPECT_TRUE(HandleWindowKey(in, WM_KEYDOWN, VK_ESCAPE));
  EXPECT_EQ(cancel, 1);
  ShowWindow(cancelBtn->Hwnd, SW_HIDE);
  EXPECT_FALSE(HandleWindowKey(in, WM_KEYDOWN, VK_ESCAPE));
  EXPECT_EQ(cancel, 1);
  SetClosesOnEsc(host.hwnd, true);
  EXPECT_TRUE(ClosesOnEsc(host.hwnd));
  EXPECT_TRUE(HandleWindowKey(in, WM_KEYDOWN, VK_ESCAPE));
  MSG m;
  EXPECT_TRUE(PeekMessageW(&m, host.hwnd, WM_CLOSE, WM_CLOSE, PM_REMOVE));
}

}  // namespace
}  // namespace hxui
