#include "hxui/select.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hxui/canvas.h"
#include "hxui/tests/controls_support.h"
#include "hxui/theme.h"

namespace hxui {
namespace {

using testing::HostWindow;
using testing::moduleInstance;
using testing::rectInParent;

const std::vector<std::string> kThree = {"全部", "进行中", "已完成"};

// The host stays hidden, so a child's own WS_VISIBLE is what counts.
bool shown(HWND h) { return GetWindowLongPtrW(h, GWL_STYLE) & WS_VISIBLE; }

void press(Select* s, int y) { SendMessageW(s->Hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, y)); }

TEST(Select, OpensWhereTheListFits) {
  // Three options need 3 x 28 + 8 = 92 pixels besides the 30-pixel box.
  struct Case {
    const char* name;
    int parentH, y;
    bool up;
    int top;  // window top in the parent while open
    bool preferBelow = false;
  };
  const Case cases[] = {
      {"room above", 400, 100, true, 8},
      {"exactly room above", 400, 92, true, 0},
      {"no room above", 400, 50, false, 50},
      {"no room either way", 150, 50, true, 0},
      {"below asked for, room below", 400, 100, false, 100, true},
      {"below asked for, exactly room below", 222, 100, false, 100, true},
      {"below asked for, room above only", 200, 100, true, 8, true},
  };
  for (const Case& c : cases) {
    HostWindow host(300, c.parentH);
    Select* s = NewSelect(host.hwnd, moduleInstance(), 10, c.y, 200, 30, kThree, 0, nullptr);
    s->preferBelow = c.preferBelow;
    press(s, 10);
    ASSERT_TRUE(s->expanded) << c.name;
    EXPECT_EQ(s->up, c.up) << c.name;
    RECT r = rectInParent(s->Hwnd);
    EXPECT_EQ(r.top, c.top) << c.name;
    EXPECT_EQ(r.left, 10) << c.name;
    EXPECT_EQ(r.bottom - r.top, 30 + 92) << c.name;
    EXPECT_EQ(r.right - r.left, 200) << c.name;
    s->Collapse();
    r = rectInParent(s->Hwnd);
    EXPECT_EQ(r.top, c.y) << c.name;
    EXPECT_EQ(r.bottom - r.top, 30) << c.name;
  }
}

TEST(Select, ClicksWhileOpen) {
  // Opened downward at y = 50: the box is rows 0..29, the list starts at 30,
  // option i spans 34 + 28i .. 62 + 28i, the list ends at 122.
  struct Case {
    const char* name;
    int y;
    int sel;    // selection afterwards
    bool open;  // still open afterwards
    std::vector<int> reported;
  };
  const Case cases[] = {
      {"pick another option", 34 + 2 * 28 + 5, 2, false, {2}},
      {"pick the selected option", 34 + 5, 0, false, {}},
      {"top padding", 31, 0, true, {}},
      {"bottom padding", 34 + 3 * 28 + 1, 0, true, {}},
      {"on the box", 10, 0, false, {}},
      {"below the list", 125, 0, false, {}},
  };
  for (const Case& c : cases) {
    HostWindow host(300, 400);
    std::vector<int> got;
    Select* s = NewSelect(host.hwnd, moduleInstance(), 10, 50, 200, 30, kThree, 0, [&](int i) { got.push_back(i); });
    press(s, 10);
    ASSERT_TRUE(s->expanded && !s->up) << c.name;
    press(s, c.y);
    EXPECT_EQ(s->SelIndex(), c.sel) << c.name;
    EXPECT_EQ(s->expanded, c.open) << c.name;
    EXPECT_EQ(got, c.reported) << c.name;
  }
}

TEST(Select, UpwardListHoverAndPick) {
  HostWindow host(300, 400);
  int picked = -1;
  Select* s = NewSelect(host.hwnd, moduleInstance(), 10, 200, 200, 30, kThree, 0, [&](int i) { picked = i; });
  press(s, 100);  // opens upward: the list is rows 0..91, the box below it
  ASSERT_TRUE(s->up);
  SendMessageW(s->Hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(20, 4 + 28 + 3));
  EXPECT_EQ(s->hover, 1);
  SendMessageW(s->Hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(20, 100));  // over the box
  EXPECT_EQ(s->hover, -1);
  press(s, 4 + 28 + 3);
  EXPECT_EQ(picked, 1);
  EXPECT_FALSE(s->expanded);
  EXPECT_EQ(rectInParent(s->Hwnd).top, 200);
}

TEST(Select, EscAndLostFocusClose) {
  HostWindow host(300, 400);
  Select* s = NewSelect(host.hwnd, moduleInstance(), 10, 200, 200, 30, kThree, 1, nullptr);
  press(s, 10);
  SendMessageW(s->Hwnd, WM_KEYDOWN, VK_RETURN, 0);
  EXPECT_TRUE(s->expanded);
  SendMessageW(s->Hwnd, WM_KEYDOWN, VK_ESCAPE, 0);
  EXPECT_FALSE(s->expanded);
  press(s, 10);
  SendMessageW(s->Hwnd, WM_KILLFOCUS, 0, 0);
  EXPECT_FALSE(s->expanded);
  EXPECT_EQ(s->SelIndex(), 1);
}

TEST(Select, IndexAndItemRules) {
  HostWindow host(300, 400);
  int calls = 0;
  Select* s = NewSelect(host.hwnd, moduleInstance(), 10, 200, 200, 30, kThree, 7, [&](int) { calls++; });
  EXPECT_EQ(s->SelIndex(), 0);  // out of range at creation shows the first option
  s->SetIndex(3);
  s->SetIndex(-1);
  EXPECT_EQ(s->SelIndex(), 0);
  s->SetIndex(2);
  EXPECT_EQ(s->SelIndex(), 2);
  press(s, 10);
  s->SetItems({"甲", "乙"}, 5);
  EXPECT_FALSE(s->expanded);
  EXPECT_EQ(s->SelIndex(), 0);
  s->SetItems({}, 0);
  EXPECT_EQ(s->SelIndex(), -1);
  press(s, 10);  // an empty list opens as padding only; nothing to pick
  press(s, 5);
  EXPECT_EQ(s->SelIndex(), -1);
  EXPECT_EQ(calls, 0);
}

TEST(Select, OpenListHidesCoveredSiblingsUntilItCloses) {
  HostWindow host(300, 400);
  auto child = [&](int y, bool visible) {
    return CreateWindowExW(0, L"STATIC", L"", WS_CHILD | (visible ? WS_VISIBLE : 0), 10, y, 100, 30, host.hwnd, nullptr,
                           moduleInstance(), nullptr);
  };
  HWND a = child(150, true), b = child(170, true), hiddenOne = child(160, false), distant = child(20, true);
  Select* s = NewSelect(host.hwnd, moduleInstance(), 10, 200, 200, 30, kThree, 0, nullptr);
  press(s, 10);  // the open select spans 108..230
  EXPECT_FALSE(shown(a));
  EXPECT_FALSE(shown(b));
  EXPECT_TRUE(shown(distant));
  EXPECT_EQ(s->hidden.size(), 2u);
  press(s, 4 + 5);  // pick option 0, which closes the list
  EXPECT_TRUE(shown(a));
  EXPECT_TRUE(shown(b));
  EXPECT_FALSE(shown(hiddenOne));
  EXPECT_TRUE(s->hidden.empty());
}

// The border in the middle of the left edge: the accent only while the
// select has the keyboard focus, the plain border otherwise (an edit box's
// habit), so of two fields only the focused one looks it.
TEST(Select, OnlyTheFocusedSelectWearsTheAccent) {
  HostWindow host(400, 300);
  ShowWindow(host.hwnd, SW_SHOWNA);
  Select* a = NewSelect(host.hwnd, moduleInstance(), 10, 10, 150, 30, kThree, 0, nullptr);
  Select* b = NewSelect(host.hwnd, moduleInstance(), 10, 60, 150, 30, kThree, 0, nullptr);
  auto edge = [](const Select* s) {
    HDC screen = GetDC(nullptr);
    MemDC m = NewMemDC(screen, 150, 30);
    ReleaseDC(nullptr, screen);
    drawSelect(m.DC, 150, 30, *s);
    COLORREF c = GetPixel(m.DC, 0, 15);
    m.Free();
    return c;
  };
  SetFocus(a->Hwnd);
  ASSERT_EQ(GetFocus(), a->Hwnd);
  EXPECT_EQ(edge(a), ACCENT);
  EXPECT_EQ(edge(b), BORDER);
  SetFocus(b->Hwnd);
  ASSERT_EQ(GetFocus(), b->Hwnd);
  EXPECT_EQ(edge(a), BORDER);
  EXPECT_EQ(edge(b), ACCENT);
}

}  // namespace
}  // namespace hxui
