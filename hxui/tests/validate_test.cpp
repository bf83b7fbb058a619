/*
 * Exercises form validation on real edit boxes in a host window. Submit clears the old errors,
 * runs the rules, marks each failing box and keeps its message in the form; only when the rules
 * pass does it run the action, with the button busy meanwhile. The red mark belongs to the box and
 * the message to the form, so the two can part, and several tests check just that. The drawing
 * tests paint the messages into a memory bitmap filled with BG and look for pixels of another
 * colour.
 */
#include "hxui/validate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "hxui/canvas.h"
#include "hxui/dpi.h"
#include "hxui/panel.h"
#include "hxui/scale_forced.h"
#include "hxui/tests/controls_support.h"
#include "hxui/tests/test_support.h"
#include "hxui/theme.h"

namespace hxui {
namespace {

using testing::HostWindow;
using testing::moduleInstance;

// The rows used below, 20, 90 and 160, are 70 apart, which leaves room for a message under a box
// 36 high.
Edit* box(HWND host, int y) { return NewEdit(host, moduleInstance(), 20, y, 200, 36, {}); }

TEST(Form, NotEmptyRule) {
  const struct {
    const char* text;
    bool ok;
  } cases[] = {
      {"", false}, {"   ", false},     {"\t\r\n", false}, {"\xE3\x80\x80", false},  // U+3000 ideographic space
      {"a", true}, {"  名称  ", true}, {"0", true},
  };
  HostWindow host(300, 200);
  Edit* e = box(host.hwnd, 20);
  for (const auto& c : cases) {
    e->SetText(c.text);
    RuleResult r = CheckNotEmpty(e, "名称")();
    EXPECT_EQ(r.ok, c.ok) << c.text;
    if (!c.ok) {
      EXPECT_EQ(r.at, e);
      EXPECT_EQ(r.msg, "请填写名称");
    }
  }
  // A missing box counts as a failure and must not crash the rule.
  EXPECT_FALSE(CheckNotEmpty(nullptr, "名称")().ok);
}

TEST(Form, SubmitMarksEveryFailureAndFocusesTheFirst) {
  HostWindow host(300, 300);
  Edit* name = box(host.hwnd, 20);
  Edit* path = box(host.hwnd, 90);
  Edit* note = box(host.hwnd, 160);
  Form f = NewForm(host.hwnd);
  f.Register(name, "名称");
  f.Register(path, "路径");
  f.Register(note, "备注");
  note->SetText("有内容");
  int runs = 0;
  // Neither a button nor a busy label is needed. All the rules run even after the first has
  // failed, so that both empty boxes get their marks in one go.
  bool ok = f.Submit(nullptr, "", [&] { runs++; },
                     {CheckNotEmpty(name, "名称"), CheckNotEmpty(path, "路径"), CheckNotEmpty(note, "备注")});
  EXPECT_FALSE(ok);
  EXPECT_EQ(runs, 0);
  EXPECT_TRUE(name->Invalid());
  EXPECT_TRUE(path->Invalid());
  EXPECT_FALSE(note->Invalid());
  EXPECT_EQ(f.find(name)->msg, "请填写名称");
  EXPECT_EQ(f.find(path)->msg, "请填写路径");
  EXPECT_EQ(GetFocus(), name->HwndEdit());

  // A failing rule without a box takes the first place: nothing is focused for the later one.
  SetFocus(note->HwndEdit());
  ok = f.Submit(nullptr, "", nullptr,
                {[] {
                   // The null box means the error belongs to no field, so there is nothing to mark
                   // or focus.
                   return RuleResult{false, nullptr, "总体错误"};
                 },
                 CheckNotEmpty(path, "路径")});
  EXPECT_FALSE(ok);
  EXPECT_FALSE(name->Invalid());  // cleared by the new submit
  EXPECT_TRUE(path->Invalid());
  EXPECT_EQ(GetFocus(), note->HwndEdit());
}

TEST(Form, PassingSubmitRunsTheActionWhileTheButtonIsBusy) {
  HostWindow host(300, 200);
  Edit* name = box(host.hwnd, 20);
  name->SetText("报告");
  Button* btn = NewButton(host.hwnd, moduleInstance(), 20, 120, 0, 0, "导出", BtnPrimary, nullptr);
  Form f = NewForm(host.hwnd);
  f.Register(name, "名称");
  bool busyInside = false;
  std::string labelInside;
  EXPECT_TRUE(f.Submit(btn, "导出中…",
                       [&] {
                         // Read inside the action, because the busy state has ended by the time
                         // Submit returns.
                         busyInside = btn->Loading();
                         labelInside = btn->loadingLabel;
                       },
                       {CheckNotEmpty(name, "名称")}));
  EXPECT_TRUE(busyInside);
  EXPECT_EQ(labelInside, "导出中…");
  EXPECT_FALSE(btn->Loading());

  // An action that fails unexpectedly still ends the busy look.
  EXPECT_THROW(f.Submit(btn, "", [] { throw std::runtime_error("boom"); }, {}), std::runtime_error);
  EXPECT_FALSE(btn->Loading());
}

TEST(Form, MarksAndMessagesLiveTogether) {
  HostWindow host(300, 200);
  Edit* stray = box(host.hwnd, 20);
  Edit* direct = box(host.hwnd, 90);
  Form f = NewForm(host.hwnd);
  f.Fail(stray, "格式不对");  // never registered: added with an empty label
  ASSERT_NE(f.find(stray), nullptr);
  EXPECT_EQ(f.find(stray)->Label, "");
  EXPECT_TRUE(stray->Invalid());
  EXPECT_TRUE(f.HasError());

  // Marked before it is registered, so the form holds a field whose box is marked but which has no
  // message.
  direct->SetInvalid(true);
  f.Register(direct, "直接");
  f.ClearError(direct);  // no message: the mark set directly stays
  EXPECT_TRUE(direct->Invalid());

  SendMessageW(stray->HwndEdit(), WM_CHAR, L'x', 1);  // typing drops the frame, not the message
  EXPECT_FALSE(stray->Invalid());
  EXPECT_EQ(f.find(stray)->msg, "格式不对");
  f.ClearError(stray);
  EXPECT_EQ(f.find(stray)->msg, "");
  // HasError goes by the messages: the box marked directly does not count.
  EXPECT_FALSE(f.HasError());

  f.Register(stray, "名称");  // registering again only renames
  // The two entries are stray, added by Fail, and direct; a second entry for the same box would
  // leave find with two candidates.
  EXPECT_EQ(f.fields.size(), 2u);
  EXPECT_EQ(f.find(stray)->Label, "名称");
}

TEST(Form, DrawPutsTheMessageJustUnderItsBox) {
  HostWindow host(300, 200);
  Edit* e = box(host.hwnd, 20);  // frame rows 20 .. 20 + Scale(36)
  Form f = NewForm(host.hwnd);
  f.Register(e, "名称");
  // Counts the rows in from .. to - 1 that hold any ink; the break makes a row count once. Only
  // the form draws into the bitmap, so the edit box itself adds nothing.
  auto inkRows = [&](int from, int to) {
    HDC screen = GetDC(nullptr);
    MemDC m = NewMemDC(screen, 300, 200);
    ReleaseDC(nullptr, screen);
    FillSolid(m.DC, BG, Rect(0, 0, 300, 200));
    f.Draw(m.DC);
    int n = 0;
    for (int y = from; y < to; y++)
      for (int x = 0; x < 300; x++)
        if (GetPixel(m.DC, x, y) != BG) {
          n++;
          break;
        }
    return n;
  };
  // At scale 1.0 this is 20 + 36 + 2 = 58, and the message may use rows 58 to 73.
  int top = 20 + Scale(36) + Scale(2);
  EXPECT_EQ(inkRows(0, 200), 0);
  f.Fail(e, "请填写名称");
  EXPECT_GT(inkRows(top, top + Scale(16)), 0);
  EXPECT_EQ(inkRows(0, top) + inkRows(top + Scale(16), 200), 0);
}

TEST(Form, RoomUnderABoxFollowsItsMessageAndTellsTheWindow) {
  HostWindow host(300, 300);
  Edit* name = box(host.hwnd, 20);
  Edit* path = box(host.hwnd, 90);
  Form f = NewForm(host.hwnd);
  f.Register(name, "名称");
  f.Register(path, "路径");
  int changes = 0;
  f.OnChange = [&] { changes++; };
  EXPECT_EQ(f.Room(name), 0);
  EXPECT_GE(MessageRoom(), Scale(2) + FieldErrorHeight());

  // (step, room under name, room under path, changes so far)
  const struct {
    std::function<void()> step;
    int name, path, changes;
  } steps[] = {
      {[&] { f.Fail(name, "请填写名称"); }, MessageRoom(), 0, 1},
      {[&] { f.Fail(name, "请填写名称"); }, MessageRoom(), 0, 1},  // the same message again changes nothing
      {[&] { f.Fail(name, "名称太长"); }, MessageRoom(), 0, 2},
      {[&] { f.ClearError(path); }, MessageRoom(), 0, 2},  // no message there
      {[&] { f.Fail(path, "请填写路径"); }, MessageRoom(), MessageRoom(), 3},
      {[&] { f.ClearError(name); }, 0, MessageRoom(), 4},
      {[&] { f.ClearAll(); }, 0, 0, 5},
      {[&] { f.ClearAll(); }, 0, 0, 5},
      {[&] { f.Submit(nullptr, "", nullptr, {CheckNotEmpty(name, "名称")}); }, MessageRoom(), 0, 6},
  };
  int i = 0;
  for (const auto& s : steps) {
    s.step();
    EXPECT_EQ(f.Room(name), s.name) << i;
    EXPECT_EQ(f.Room(path), s.path) << i;
    EXPECT_EQ(changes, s.changes) << i;
    i++;
  }

  // The message's whole rectangle ends within the room: nothing is drawn
  // from the box's bottom plus the room on.
  HDC screen = GetDC(nullptr);
  MemDC m = NewMemDC(screen, 300, 300);
  ReleaseDC(nullptr, screen);
  FillSolid(m.DC, BG, Rect(0, 0, 300, 300));
  f.Draw(m.DC);
  // Only name still has a message after the last step, so everything below its room must be blank,
  // the area under path included.
  int from = 20 + Scale(36) + MessageRoom(), drawn = 0;
  for (int y = from; y < 300; y++)
    for (int x = 0; x < 300; x++)
      if (GetPixel(m.DC, x, y) != BG) drawn++;
  EXPECT_EQ(drawn, 0);
}

TEST(Form, AMessageMayRunWiderThanItsBox) {
  HostWindow host(400, 120);
  Edit* e = NewEdit(host.hwnd, moduleInstance(), 20, 20, 60, 36, {});
  Form f = NewForm(host.hwnd);
  f.Fail(e, "请先载入左侧文件或直接粘贴左侧文件文本");
  // The scan starts at row 56, the bottom of the box (20 + 36), and gives 0 if nothing is drawn.
  auto rightmostInk = [&] {
    HDC screen = GetDC(nullptr);
    MemDC m = NewMemDC(screen, 400, 120);
    ReleaseDC(nullptr, screen);
    FillSolid(m.DC, BG, Rect(0, 0, 400, 120));
    f.Draw(m.DC);
    int right = 0;
    for (int y = 56; y < 120; y++)
      for (int x = 0; x < 400; x++)
        if (GetPixel(m.DC, x, y) != BG) right = std::max(right, x);
    return right;
  };
  // Without a width of its own the message is held to the box, which ends at 20 + 60 = 80.
  EXPECT_LT(rightmostInk(), 80);
  // The limit moves to 20 + 360 = 380; ink beyond 200 shows that the text really uses it.
  f.SetMessageWidth(e, 360);
  int right = rightmostInk();
  EXPECT_GT(right, 200);
  EXPECT_LT(right, 380);
}

TEST(Form, MessagesOfAnEnlargedHostAreDrawnInItsLogicalUnits) {
  hxui::testing::ScaleState guard;
  HostWindow host(300, 200);
  Edit* e = box(host.hwnd, 20);
  SetForcedScale(1.5);
  // The left edge goes from 20 to 30 and the width from 200 to 300; editRect must divide by 1.5
  // again to give the 20 and 200 expected below.
  scaleHostForced(host.hwnd);  // the box is now 1.5 times as far from the corner and as large
  EditRect r = editRect(host.hwnd, e);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.x, 20);
  EXPECT_EQ(r.y, 20);
  EXPECT_EQ(r.w, 200);
  EXPECT_EQ(r.h, Scale(36));
}

}  // namespace
}  // namespace hxui
