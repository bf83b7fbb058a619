/*
 * Checks the popup's texts, size and place as plain numbers, with no window and no real font.
 * kFixed answers the measuring calls from the count of code points, so each expected pixel can be
 * worked out by hand. The tests feed texts and button widths to the layout, which settles the
 * width first because the room for title and detail depends on it, and then stacks the rows
 * downwards. Placing the popup on the screen and taking the taskbar off the screen are checked
 * apart from that, on bare rectangles.
 */
#include "remind/alert_model.h"

#include <gtest/gtest.h>

namespace hx::remind {
namespace {

// Counts code points by skipping UTF-8 continuation bytes, which have the form 10xxxxxx: "喝水" is
// six bytes but counts 2.
size_t points(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// Every code point 10 px wide (8 in the small font); lines 25 px (22 small);
// wrapping breaks anywhere, as CJK text does.
const AlertMeasure kFixed{
    [](AlertFont f, const std::string& s) { return int(points(s)) * (f == AlertFont::Small ? 8 : 10); },
    [](AlertFont f, const std::string& s, int width) {
      // At least one character per line, so a width below one character does not divide by zero.
      int per = std::max(1, width / (f == AlertFont::Small ? 8 : 10));
      int n = int(points(s));
      // Rounds the line count up: at 256 px 25 body characters fit, so 26 take two lines, 50 px.
      // Empty text takes no line and has height 0.
      return ((n + per - 1) / per) * (f == AlertFont::Small ? 22 : 25);
    },
    [](AlertFont f) { return f == AlertFont::Small ? 22 : 25; }};

// The width is the largest need, held between 360 and 520. Buttons need their widths plus two gaps
// of 8 and margins of 24: 100 + 140 + 150 + 16 + 48 = 454. Texts need 104 px beside them: 300 +
// 104 = 404, while 42 characters need 524 and are cut at 520.
TEST(AlertLayout, WidthFollowsTheTextsAndButtons) {
  struct Case {
    std::string title, detail, when;
    std::array<int, 3> buttons;
    int w;
    bool titleTrim;
  } cases[] = {
      {"喝水", "", "", {80, 96, 104}, 360, false},                               // the narrowest popup
      {"喝水", "", "", {100, 140, 150}, 454, false},                             // the button row needs more
      {std::string(30, 'x'), "", "", {80, 96, 104}, 404, false},                 // 300 px of title
      {std::string(42, 'x'), "", "", {80, 96, 104}, 520, true},                  // above 416 px: the widest, cut
      {"t", std::string(40, 'b'), "触发时间 09:00", {80, 96, 104}, 504, false},  // one line of detail
      {"t", std::string(48, 'b'), "", {80, 96, 104}, 360, false},                // a wrapping detail does not widen it
      {"t", "", "", {0, 0, 0}, 360, false},                                      // no buttons: a row of 300
  };
  for (const Case& c : cases) {
    AlertLayout l = computeAlertLayout(c.title, c.detail, c.when, c.buttons, kFixed);
    EXPECT_EQ(l.w, c.w) << c.title << "|" << c.detail;
    // The title starts at x 80 and ends 24 px before the right edge, which makes the 104.
    EXPECT_EQ(l.titleAvail, c.w - 104);
    EXPECT_EQ(l.titleTrim, c.titleTrim) << c.title;
  }
}

TEST(AlertLayout, ALongDetailIsCutToTwoLinesAndTheButtonsMoveUp) {
  std::string detail;
  for (int i = 0; i < 3 * 26; ++i) detail += "长";  // three lines at 256 px
  AlertLayout l = computeAlertLayout("t", detail, "触发时间 09:00", {80, 96, 104}, kFixed);
  ASSERT_EQ(l.w, 360);
  EXPECT_TRUE(l.bodyTrim);
  // "长" takes three bytes, so 49 characters are a prefix of 147 bytes.
  EXPECT_EQ(l.bodyText, std::string(detail, 0, 3 * 49) + "…");  // 49 + "…" fill two lines of 25
  EXPECT_EQ(l.body, (AlertRect{80, 72, 336, 72 + 50}));
  // The when line starts 8 px under the detail's bottom at 122 and is one small line of 22 high.
  EXPECT_EQ(l.when, (AlertRect{80, 130, 336, 152}));
  EXPECT_EQ(l.btnY, 96 + 50 + 22);
  // Each button starts 8 px after the one before it: 24 + 80 + 8 = 112, then 112 + 96 + 8 = 216.
  EXPECT_EQ(l.btnX, (std::array<int, 3>{24, 112, 216}));
  EXPECT_EQ(l.card, (AlertRect{8, 8, 352, l.btnY + 50}));
  EXPECT_EQ(l.h, l.btnY + 58);
  EXPECT_EQ(l.title, (AlertRect{80, 31, 336, 56}));  // centred on the badge

  AlertLayout shortOne = computeAlertLayout("t", "", "", {80, 96, 104}, kFixed);
  EXPECT_FALSE(shortOne.bodyTrim);
  EXPECT_EQ(shortOne.btnY, 96 + 22);  // the when line keeps its room
}

TEST(AlertLayout, ClampTextLinesKeepsAtLeastOneCharacter) {
  // Starts as true, so the false expected below can only come from the call.
  bool cut = true;
  EXPECT_EQ(clampTextLines("", 100, AlertFont::Body, 2, kFixed, &cut), "");
  EXPECT_FALSE(cut);
  // A width of zero gives no text at all, not even the single character.
  EXPECT_EQ(clampTextLines("abc", 0, AlertFont::Body, 2, kFixed, &cut), "");
  // Three characters fit in 30 px, and the ellipsis takes the place of one of them.
  EXPECT_EQ(clampTextLines("abcd", 30, AlertFont::Body, 1, kFixed, &cut), "ab…");
  EXPECT_TRUE(cut);
  // Not even one character fits in 5 px, yet the first one stays, with the ellipsis after it.
  EXPECT_EQ(clampTextLines("abcd", 5, AlertFont::Body, 1, kFixed, &cut), "a…");
}

// Only the "reminder" kind gets buttons and a later label, where a snooze of 0 is shown as 10
// minutes. An empty time leaves the when line empty instead of showing a bare caption.
TEST(AlertLayout, FacesByKind) {
  struct Case {
    remind::AlertItem a;
    std::string title, when, later;
    bool actions;
  } cases[] = {
      {{"reminder", 3, "喝水", "一杯", "09:00", 25}, "喝水", "触发时间 09:00", "稍后25分钟", true},
      {{"reminder", 3, "喝水", "", "09:00", 0}, "喝水", "触发时间 09:00", "稍后10分钟", true},
      {{"test", 3, "喝水", "", "09:01", 10}, "测试提醒：喝水", "触发时间 09:01", "", false},
      {{"pomodoro", 0, "番茄钟", "工作结束", "", 0}, "番茄钟", "", "", false},
      {{"weather", 0, "天气", "有雨", "17:30", 0}, "天气", "判定时间 17:30", "", false},
  };
  for (const Case& c : cases) {
    AlertFace f = alertFace(c.a);
    EXPECT_EQ(f.title, c.title) << c.a.kind;
    EXPECT_EQ(f.detail, c.a.detail);
    EXPECT_EQ(f.when, c.when) << c.a.kind;
    EXPECT_EQ(f.laterLabel, c.later) << c.a.kind;
    EXPECT_EQ(f.actions, c.actions) << c.a.kind;
  }
}

// For a popup of 400 x 300 the corner is also the largest spot that fits: x 1192 and y 652, 8 px
// from the edges. Each coordinate is judged by itself, so x 1300 becomes 1192 while y stays 200.
TEST(AlertLayout, PlaceIsTheCornerOrTheRememberedSpotWhileItFits) {
  const AlertRect work{0, 0, 1600, 960};
  struct Case {
    bool custom;
    int x, y, wantX, wantY;
  } cases[] = {
      {false, 0, 0, 1600 - 400 - 8, 960 - 300 - 8},
      {true, 100, 200, 100, 200},
      {true, 1300, 200, 1192, 200},  // past the right edge: that coordinate falls back
      {true, 100, 700, 100, 652},
      {true, -50, 3, 8, 8},  // never left of or above the work area
  };
  for (const Case& c : cases) {
    AlertPlace p = placeAlert(work, 400, 300, c.custom, c.x, c.y);
    EXPECT_EQ(p.x, c.wantX) << c.x;
    EXPECT_EQ(p.y, c.wantY) << c.y;
  }
}

// A bar along an edge takes its strip off that side. With no bar, or one that touches no edge, the
// whole screen is left.
TEST(AlertPlace, ScreenLessTaskbar) {
  struct Case {
    const char* where;
    bool known;
    AlertRect bar, want;
  };
  const Case cases[] = {
      {"none", false, {}, {0, 0, 1600, 1000}},
      {"bottom", true, {0, 960, 1600, 1000}, {0, 0, 1600, 960}},
      {"top", true, {0, 0, 1600, 40}, {0, 40, 1600, 1000}},
      {"right", true, {1540, 0, 1600, 1000}, {0, 0, 1540, 1000}},
      {"left", true, {0, 0, 60, 1000}, {60, 0, 1600, 1000}},
      {"across the middle", true, {700, 400, 900, 600}, {0, 0, 1600, 1000}},
  };
  for (const Case& c : cases) EXPECT_EQ(screenLessTaskbar(1600, 1000, c.known ? &c.bar : nullptr), c.want) << c.where;
}

TEST(AlertLayout, LogLine) {
  AlertLayout l = computeAlertLayout("喝水", "", "触发时间 09:00", {80, 96, 104}, kFixed);
  // The window rectangle is the one passed in, not one derived from the layout, so its 408 x 308
  // differs from the client size here. A button reads as width@x.
  EXPECT_EQ(alertLayoutLog(l, {1192, 652, 1600, 960}),
            "弹窗布局: 客户区=360x176 窗口=(1192,652,1600,960) 卡片=344x160 标题实测=20px 可用=256px 省略=false "
            "正文行数截断=false 按钮=[80@24,96@112,104@216]");
}

}  // namespace
}  // namespace hx::remind
