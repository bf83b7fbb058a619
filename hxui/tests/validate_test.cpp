#include "hxui/validate.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "hxui/canvas.h"
#include "hxui/dpi.h"
#include "hxui/tests/controls_support.h"
#include "hxui/theme.h"

namespace hxui {
namespace {

using testing::HostWindow;
using testing::moduleInstance;

Edit* box(HWND host, int y) { return NewEdit(host, moduleInstance(), 20, y, 200, 36, {}); }

TEST(Form, NotEmptyRule) {
  const struct {
    const char* text;
    bool ok;
  } cases[] = {
      {"", false}, {"   ", false}, {"\t\r\n", false}, {"\xE3\x80\x80", false},  // U+3000 ideographic space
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
  ok = f.Submit(nullptr, "", nullptr, {[] { return RuleResult{false, nullptr, "总体错误"}; },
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
  EXPECT_TRUE(f.Submit(btn, "导出中…", [&] {
    busyInside = btn->Loading();
    labelInside = btn->loadingLabel;
  }, {CheckNotEmpty(name, "名称")}));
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

  direct->SetInvalid(true);
  f.Register(direct, "直接");
  f.ClearError(direct);  // no message: the mark set directly stays
  EXPECT_TRUE(direct->Invalid());

  SendMessageW(stray->HwndEdit(), WM_CHAR, L'x', 1);  // typing drops the frame, not the message
  EXPECT_FALSE(stray->Invalid());
  EXPECT_EQ(f.find(stray)->msg, "格式不对");
  f.ClearError(stray);
  EXPECT_EQ(f.find(stray)->msg, "");
  EXPECT_FALSE(f.HasError());

  f.Register(stray, "名称");  // registering again only renames
  EXPECT_EQ(f.fields.size(), 2u);
  EXPECT_EQ(f.find(stray)->Label, "名称");
}

TEST(Form, DrawPutsTheMessageJustUnderItsBox) {
  HostWindow host(300, 200);
  Edit* e = box(host.hwnd, 20);  // frame rows 20 .. 20 + Scale(36)
  Form f = NewForm(host.hwnd);
  f.Register(e, "名称");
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
  int top = 20 + Scale(36) + Scale(2);
  EXPECT_EQ(inkRows(0, 200), 0);
  f.Fail(e, "请填写名称");
  EXPECT_GT(inkRows(top, top + Scale(16)), 0);
  EXPECT_EQ(inkRows(0, top) + inkRows(top + Scale(16), 200), 0);
}

}  // namespace
}  // namespace hxui
