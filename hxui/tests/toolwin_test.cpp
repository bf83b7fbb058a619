/*
 * Checks the two building blocks of a tool window: the button with its size and surface colour,
 * and the window with its client area. Button sizes are compared with the label's natural width
 * under a forced scale, and the window test creates the same class twice to see the second attempt
 * fail.
 */
#include "hxui/toolwin.h"

#include <gtest/gtest.h>

#include "hxui/tests/controls_support.h"
#include "hxui/tests/test_support.h"

namespace hxui {
namespace {

TEST(ToolButton, WidthHeightAndSurface) {
  testing::ScaleState scale;
  // Set before measuring, so that the natural width and the buttons use the same factor; the guard
  // resets it.
  SetForcedScale(1.5);
  testing::HostWindow host(800, 200);
  const int nat = ButtonWidth("浏览源文件…", "");
  struct Case {
    const char* name;
    int w;
    bool fit;
    int want;
  } cases[] = {
      {"narrower than its label, exact", nat - 30, false, nat - 30},
      {"narrower than its label, fitted", nat - 30, true, nat},
      {"wider than its label, fitted", nat + 30, true, nat + 30},
  };
  for (const Case& c : cases) {
    Button* b = ToolButton(host.hwnd, testing::moduleInstance(),
                           {.x = 10, .y = 20, .w = c.w, .text = "浏览源文件…", .fitLabel = c.fit});
    // Position and width arrive as given, 10 staying 10 at factor 1.5; only the height is scaled
    // here.
    RECT r = testing::rectInParent(b->Hwnd);
    EXPECT_EQ(r.right - r.left, c.want) << c.name;
    EXPECT_EQ(r.bottom - r.top, S(BtnHeightD)) << c.name;
    EXPECT_EQ(r.left, 10) << c.name;
    EXPECT_EQ(r.top, 20) << c.name;
    EXPECT_EQ(b->Surface, CARD) << c.name;
  }
  EXPECT_EQ(ToolButton(host.hwnd, testing::moduleInstance(), {.w = 50, .text = "x", .surface = BG})->Surface, BG);
}

TEST(ToolWindow, ClientSizeAndAFailedClass) {
  const ToolWindowArgs a{
      .cls = L"HXUI_TestToolWindow", .proc = DefWindowProcW, .title = "工具", .clientW = 640, .clientH = 480};
  ToolWindow t = CreateToolWindow(a);
  ASSERT_NE(t.hwnd, nullptr);
  EXPECT_FALSE(IsWindowVisible(t.hwnd));
  RECT rc{};
  GetClientRect(t.hwnd, &rc);
  // The requested size is that of the client area, so the frame comes on top of it.
  EXPECT_EQ(rc.right, 640);
  EXPECT_EQ(rc.bottom, 480);
  EXPECT_EQ(CreateToolWindow(a).hwnd, nullptr);  // the class is taken: no second window
  DestroyWindow(t.hwnd);
}

}  // namespace
}  // namespace hxui
