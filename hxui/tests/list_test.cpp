/*
 * Drives list windows with mouse messages and direct calls, then compares selection, scroll
 * offset, check marks and drawn pixels with expected values. Commands the list sends to its parent
 * collect in host.commands, while OnEmptyClick and OnCheck report straight to the test.
 * SendMessageW returns only after the list has handled the message, so results can be checked at
 * once. Where geometry matters, the list is created with height 0 and then sized in multiples of
 * its own ItemHeight.
 */
#include "hxui/list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hxui/canvas.h"
#include "hxui/dpi.h"
#include "hxui/tests/controls_support.h"
#include "hxui/theme.h"

namespace hxui {
namespace {

using testing::Command;
using testing::HostWindow;
using testing::moduleInstance;

constexpr int kId = 0x1234;
constexpr int kW = 300;

std::vector<ListItem> rows(int n) {
  std::vector<ListItem> v;
  for (int i = 0; i < n; i++) v.push_back({.Title = "第" + std::to_string(i) + "项", .Sub = "说明"});
  return v;
}

void press(List* l, int x, int y) { SendMessageW(l->Hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y)); }
void release(List* l, int x, int y) { SendMessageW(l->Hwnd, WM_LBUTTONUP, 0, MAKELPARAM(x, y)); }
// Windows delivers the second press of a double click as WM_LBUTTONDBLCLK, so the sequence is
// down, up, double click, up. The first press is what selects the row.
void dblclick(List* l, int x, int y) {
  press(l, x, y);
  release(l, x, y);
  SendMessageW(l->Hwnd, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(x, y));
  release(l, x, y);
}
// The delta travels in the high word of wParam; the casts keep the bits of a negative value, so
// -120 is sent as 0xFF88.
void wheel(List* l, int delta) { SendMessageW(l->Hwnd, WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(SHORT(delta))), 0); }

TEST(List, NotifiesItsParentOfClicks) {
  // Rows: 0, separator, 2; a list as high as ten rows, so it cannot scroll.
  std::vector<ListItem> items = rows(3);
  items[1] = {.Sep = "更早"};
  struct Step {
    enum { Click, Double } kind;
    int row;  // -1 = below the last row
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<WORD> codes;
    int sel;
  };
  // Clicking the selected row again is silent, so two clicks give one ListSelChanged. A separator
  // cannot be selected, yet a double click on it sends ListDblClick, so a parent handling that
  // code can meet a selection of -1.
  const Case cases[] = {
      {"click a row", {{Step::Click, 2}}, {ListSelChanged}, 2},
      {"click the selected row again", {{Step::Click, 2}, {Step::Click, 2}}, {ListSelChanged}, 2},
      {"click a separator", {{Step::Click, 1}}, {}, -1},
      {"click below the last row", {{Step::Click, -1}}, {}, -1},
      {"double click", {{Step::Double, 0}}, {ListSelChanged, ListDblClick}, 0},
      {"double click on a separator", {{Step::Double, 1}}, {ListDblClick}, -1},
  };
  for (const Case& c : cases) {
    HostWindow host(400, 600);
    List* l = NewList(host.hwnd, moduleInstance(), 0, 0, kW, 0, kId);
    MoveWindow(l->Hwnd, 0, 0, kW, 10 * l->ItemHeight(), FALSE);
    l->Reset(items);
    for (const Step& s : c.steps) {
      // Nothing is scrolled here, so content offsets serve as window coordinates; 5 pixels past
      // totalHeight() is blank area below the rows.
      int y = s.row < 0 ? l->totalHeight() + 5 : l->rowTop(s.row) + 5;
      if (s.kind == Step::Click) {
        press(l, 20, y);
        release(l, 20, y);
      } else {
        dblclick(l, 20, y);
      }
    }
    std::vector<WORD> codes;
    for (const Command& cmd : host.commands) {
      EXPECT_EQ(cmd.id, kId) << c.name;
      EXPECT_EQ(cmd.from, l->Hwnd) << c.name;
      codes.push_back(cmd.code);
    }
    EXPECT_EQ(codes, c.codes) << c.name;
    EXPECT_EQ(l->Selected(), c.sel) << c.name;
  }
}

// Commands report mouse input, not calls made by the program, so a parent can change the list from
// a command handler without setting off another command. ResetKeep's 1 replaces the 3 selected
// before it.
TEST(List, OperationsSendNothing) {
  HostWindow host(400, 600);
  List* l = NewList(host.hwnd, moduleInstance(), 0, 0, kW, 200, kId);
  l->Reset(rows(5));
  l->Select(3);
  l->ResetKeep(rows(6), 1);
  l->SetAllChecked(true);
  EXPECT_TRUE(host.commands.empty());
  EXPECT_EQ(l->Selected(), 1);
}

TEST(List, EmptyListClicks) {
  HostWindow host(400, 600);
  List* l = NewList(host.hwnd, moduleInstance(), 0, 0, kW, 200, kId);
  int emptyClicks = 0;
  l->OnEmptyClick = [&] { emptyClicks++; };
  // The press alone fires OnEmptyClick, without a release, and sends no command. A double click
  // does reach the parent, even with no rows.
  press(l, 20, 20);
  EXPECT_EQ(emptyClicks, 1);
  EXPECT_TRUE(host.commands.empty());
  SendMessageW(l->Hwnd, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(20, 20));
  ASSERT_EQ(host.commands.size(), 1u);
  EXPECT_EQ(host.commands[0].code, ListDblClick);
}

TEST(List, WheelScrollsThreeRowsPerNotchWithinRange) {
  HostWindow host(400, 600);
  List* l = NewList(host.hwnd, moduleInstance(), 0, 0, kW, 0, kId);
  int ih = l->ItemHeight();
  MoveWindow(l->Hwnd, 0, 0, kW, 4 * ih, FALSE);
  l->Reset(rows(20));  // 16 rows more than fit
  // The steps share one list, each starting where the last one stopped. -240 is two notches, so 6
  // rows down; 120 goes back to 3; -1200 asks for 30 more rows and is held at 16; 2400 asks for 60
  // up and is held at 0.
  struct {
    int delta, scrollY;
  } steps[] = {{60, 0}, {-60, 0}, {-240, 6 * ih}, {120, 3 * ih}, {-1200, 16 * ih}, {-120, 16 * ih}, {2400, 0}};
  for (const auto& s : steps) {
    wheel(l, s.delta);
    EXPECT_EQ(l->scrollY, s.scrollY) << s.delta;
  }
}

TEST(List, ScrollBarDrag) {
  HostWindow host(400, 600);
  List* l = NewList(host.hwnd, moduleInstance(), 0, 0, kW, 0, kId);
  int ch = 4 * l->ItemHeight();
  MoveWindow(l->Hwnd, 0, 0, kW, ch, FALSE);
  l->Reset(rows(20));
  int strip = kW - Scale(12) / 2;
  List::Thumb g = l->thumbGeom();
  ASSERT_GT(g.h, 0);
  EXPECT_EQ(g.top, Scale(2));

  // A press on the track below the thumb centres the thumb under the pointer.
  int y = ch / 2 + g.h;
  press(l, strip, y);
  EXPECT_TRUE(l->dragging);
  // The capture keeps mouse moves coming after the pointer leaves the list. The moves to ch + 50
  // and -100 below stand for such positions, and the offset must stop at its ends.
  EXPECT_EQ(GetCapture(), l->Hwnd);
  g = l->thumbGeom();
  EXPECT_NEAR(g.top + g.h / 2, y, 2);
  EXPECT_TRUE(host.commands.empty());
  // Dragging to the bottom reaches the end; releasing stops the drag.
  SendMessageW(l->Hwnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(strip, ch + 50));
  EXPECT_EQ(l->scrollY, l->maxScroll());
  release(l, strip, ch + 50);
  EXPECT_FALSE(l->dragging);
  SendMessageW(l->Hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(strip, 0));
  EXPECT_EQ(l->scrollY, l->maxScroll());
  // A press on the thumb keeps the pointer's place on it.
  g = l->thumbGeom();
  press(l, strip, g.top + 3);
  // dragOff is the distance from the thumb's top to the pointer, so a grabbed thumb does not jump.
  EXPECT_EQ(l->dragOff, 3);
  SendMessageW(l->Hwnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(strip, -100));
  EXPECT_EQ(l->scrollY, 0);
  // Losing the capture ends a drag with no button release; otherwise the list would keep following
  // the pointer.
  SendMessageW(l->Hwnd, WM_CAPTURECHANGED, 0, 0);
  EXPECT_FALSE(l->dragging);
  // A double click in the strip is not a double click on the list.
  SendMessageW(l->Hwnd, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(strip, 20));
  release(l, strip, 20);
  EXPECT_TRUE(host.commands.empty());
}

TEST(List, StripIsARowWhenTheListCannotScroll) {
  HostWindow host(400, 600);
  List* l = NewList(host.hwnd, moduleInstance(), 0, 0, kW, 0, kId);
  MoveWindow(l->Hwnd, 0, 0, kW, 10 * l->ItemHeight(), FALSE);
  l->Reset(rows(3));
  // This x would hit the scroll bar in a longer list. Three rows in a list ten rows high leave
  // nothing to scroll, so the press selects the row.
  press(l, kW - 2, l->rowTop(1) + 5);
  EXPECT_FALSE(l->dragging);
  EXPECT_EQ(l->Selected(), 1);
  ASSERT_EQ(host.commands.size(), 1u);
  EXPECT_EQ(host.commands[0].code, ListSelChanged);
}

TEST(List, SelectScrollsTheRowIntoView) {
  HostWindow host(400, 600);
  List* l = NewList(host.hwnd, moduleInstance(), 0, 0, kW, 0, kId);
  // The half row tells the two alignments apart: row 10 ends at 11 * ih, so aligning it to the
  // bottom gives an offset of about 6.5 rows, not a whole number.
  int ih = l->ItemHeight(), ch = 4 * ih + ih / 2;
  MoveWindow(l->Hwnd, 0, 0, kW, ch, FALSE);
  l->Reset(rows(20));
  l->Select(10);  // below: to the bottom edge
  EXPECT_EQ(l->scrollY, 11 * ih - ch);
  l->Select(2);  // above: to the top edge
  EXPECT_EQ(l->scrollY, 2 * ih);
  l->Select(3);  // visible: stays
  EXPECT_EQ(l->scrollY, 2 * ih);
  // Valid indexes are 0 to 19, and both calls are ignored. Select(-1) does not clear the
  // selection; ResetKeep with -1 does.
  l->Select(20);
  l->Select(-1);
  EXPECT_EQ(l->Selected(), 3);
}

TEST(List, ResetAndRowAccess) {
  HostWindow host(400, 600);
  List* l = NewList(host.hwnd, moduleInstance(), 0, 0, kW, 100, kId);
  l->Reset(rows(10));
  l->Select(4);
  wheel(l, -120);
  l->Reset(rows(8));  // a larger count keeps the index, the scroll goes back to the top
  EXPECT_EQ(l->Selected(), 4);
  EXPECT_EQ(l->scrollY, 0);
  l->Reset(rows(4));  // not above the selection: cleared
  EXPECT_EQ(l->Selected(), -1);
  l->ResetKeep(rows(4), 2);
  EXPECT_EQ(l->Selected(), 2);
  l->ResetKeep(rows(2), -1);
  EXPECT_EQ(l->Selected(), -1);

  l->Reset({{.Title = "甲", .SubColor = RED, .Sep = ""}, {.Sep = "分组"}});
  // Three items for two rows: the surplus one is dropped. Texts, badge and progress are replaced,
  // while SubColor and Sep stay as Reset set them, so an update cannot turn a row into a
  // separator.
  l->UpdateTexts({{.Title = "乙", .Sub = "新", .Badge = "3", .Progress = 0.5, .Sep = "不改"}, {}, {.Title = "多余"}});
  EXPECT_EQ(l->Count(), 2);
  ListItem a = l->ItemAt(0);
  EXPECT_EQ(a.Title, "乙");
  EXPECT_EQ(a.Sub, "新");
  EXPECT_EQ(a.Badge, "3");
  EXPECT_EQ(a.Progress, 0.5);
  EXPECT_EQ(a.SubColor, RED);
  EXPECT_EQ(a.Sep, "");
  EXPECT_EQ(l->ItemAt(1).Sep, "分组");
  EXPECT_EQ(l->ItemAt(2).Title, "");
  EXPECT_EQ(l->ItemAt(-1).Title, "");
  l->Append({});
  EXPECT_EQ(l->Count(), 2);
  l->SetSkeleton(true);
  l->Append(rows(1));
  EXPECT_EQ(l->Count(), 3);
  EXPECT_FALSE(l->skeleton);
}

TEST(List, CheckBoxMode) {
  HostWindow host(400, 600);
  List* l = NewList(host.hwnd, moduleInstance(), 0, 0, kW, 0, kId);
  MoveWindow(l->Hwnd, 0, 0, kW, 10 * l->ItemHeight(), FALSE);
  std::vector<ListItem> items = rows(4);
  items[2] = {.Sep = "其他"};
  l->Reset(items);
  int checks = 0;
  l->OnCheck = [&] { checks++; };
  l->SetMulti(true);
  press(l, 20, l->rowTop(1) + 5);
  EXPECT_TRUE(l->IsChecked(1));
  EXPECT_EQ(l->Selected(), 1);
  EXPECT_EQ(checks, 1);
  press(l, 20, l->rowTop(1) + 5);
  EXPECT_FALSE(l->IsChecked(1));
  press(l, 20, l->rowTop(2) + 5);  // separators are not ticked
  EXPECT_EQ(checks, 2);
  EXPECT_TRUE(host.commands.empty());

  // OnCheck fires once for the whole batch, not per row, and the separator at index 2 gets no
  // mark.
  l->SetAllChecked(true);
  EXPECT_EQ(l->CheckedIndexes(), (std::vector<int>{0, 1, 3}));
  EXPECT_EQ(checks, 3);
  // Marks are kept by index: 0 and 1 survive although the items are new, and 3 is dropped.
  l->ResetKeep(rows(2), -1);  // marks of rows that are gone go with them
  EXPECT_EQ(l->CheckedIndexes(), (std::vector<int>{0, 1}));
  l->SetMulti(false);
  EXPECT_EQ(l->CheckedCount(), 0);
}

TEST(List, PaintsRowsAndTheEmptyState) {
  // Every form paints without touching outside its canvas; the selected row
  // and the scroll-bar thumb show in their colours.
  HostWindow host(400, 600);
  for (ListForm form : {ListForm::Standard, ListForm::Disk}) {
    List* l = CreateList({host.hwnd, moduleInstance(), 0, 0, kW, 200, kId, form});
    HDC screen = GetDC(nullptr);
    MemDC m = NewMemDC(screen, kW, 200);
    ReleaseDC(nullptr, screen);
    drawList(m.DC, kW, 200, *l);  // the empty state
    l->SetSkeleton(true);
    drawList(m.DC, kW, 200, *l);
    std::vector<ListItem> items = rows(12);
    items[0] = {.Title = std::string(200, 'W'), .Sub = "很长", .Badge = std::string(80, 'B'), .Progress = 0.4};
    items[1] = {.Sep = "一个很长很长很长很长的分组标题"};
    l->Reset(items);
    l->Select(2);
    // Standard is painted with check boxes and Disk without, so the loop covers both row layouts.
    l->SetMulti(form == ListForm::Standard);
    drawList(m.DC, kW, 200, *l);
    int selY = l->rowTop(2) + l->ItemHeight() / 2;
    EXPECT_EQ(GetPixel(m.DC, Scale(6) + Scale(6) + 1, selY), ACCENT);  // the accent bar
    List::Thumb g = l->thumbGeom();
    EXPECT_EQ(GetPixel(m.DC, g.x + Scale(6) / 2, g.top + g.h / 2), CARDHover);
  }
}

}  // namespace
}  // namespace hxui
