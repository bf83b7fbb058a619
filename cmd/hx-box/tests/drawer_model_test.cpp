/*
 * Pins the tool panel's model by exact pixels and strings, with no window involved. Most tests
 * follow the same path: a small catalogue goes through drawerGroupsNow into groups,
 * drawerLayoutFor turns the groups and a width into rectangles, and drawerRowAt, drawerClickAt,
 * drawerPlace or drawerShowLog read that layout. The width comes separately, from measured text
 * sizes and the height the groups need. The expected numbers share one set of spacings (16 at the
 * edges, 56 above the content, 24 per title, 40 per row, 8 between), so changing one spacing moves
 * figures in several tests.
 */
#include "cmd/hx-box/drawer_model.h"

#include <gtest/gtest.h>

namespace hx::box {
namespace {

// Returns n + 1 entries, the salary clock first and then t0 to t(n-1). Only t0 names an icon file,
// so both the explicit icon and the fallback one can be seen in the same group.
std::vector<ToolMeta> catalogue(int n) {
  std::vector<ToolMeta> out;
  ToolMeta sal;
  sal.id = "salary";
  sal.label = "veru";
  out.push_back(sal);
  for (int i = 0; i < n; i++) {
    ToolMeta t;
    t.id = "t" + std::to_string(i);
    t.label = "工具" + std::to_string(i);
    t.desc = "d";
    if (i == 0) t.iconFile = "own.ico";
    out.push_back(t);
  }
  return out;
}

// Stands in for the filter on tool ids and lets every tool through.
auto all = [](const std::string&) { return true; };

TEST(DrawerModel, GroupsLeaveTheSalaryClockToItsBlock) {
  auto g = drawerGroupsNow(catalogue(2), all);
  ASSERT_EQ(g.size(), 3u);
  EXPECT_EQ(g[0].title, "常驻");
  EXPECT_EQ(g[0].rows[0].kind, "remind");
  ASSERT_EQ(g[1].rows.size(), 2u) << "no row for the salary clock";
  EXPECT_EQ(g[1].rows[0].iconFile, "own.ico");
  // t1 names no icon file, so the row gets one built from its id.
  EXPECT_EQ(g[1].rows[1].iconFile, "t1.ico");
  EXPECT_EQ(g[1].rows[1].status, "打开");
  EXPECT_EQ(g[2].rows[0].icon, "⚙\xEF\xB8\x8F");
  EXPECT_EQ(g[2].rows[0].name, "设 置");

  // With only the salary clock let through, the tools group has no rows left and is dropped, title
  // included. The reminder and settings rows don't depend on the filter.
  g = drawerGroupsNow(catalogue(3), [](const std::string& id) { return id == "salary"; });
  ASSERT_EQ(g.size(), 2u);
  EXPECT_EQ(g[1].title, "其他");
  // Two groups of one row each: a 24 title plus 48 for a row and its gap, so 144 in all. The
  // salary block adds 104, which is its own 96 and a gap of 8.
  EXPECT_EQ(drawerGroupsHeight(g, false), 2 * (24 + 48));
  EXPECT_EQ(drawerGroupsHeight(g, true), 2 * (24 + 48) + 104);
}

TEST(DrawerModel, WidthFromTheMeasuredTexts) {
  // The first six fields are inputs, the last three results. Column width is held between 208 and
  // 300: texts of 150 and 30 give 256, while 300 and 40 are cut to 300. Total width adds 16 at
  // each side and 8 between columns, so two columns of 300 make 640. Columns follow from the
  // needed height over the 884 available, and stop at 3 even for 884 * 3 + 1.
  struct Case {
    int name, status, title;
    bool dc;
    int needed, wx;
    int colW, cols, width;
  } cases[] = {
      {100, 30, 90, true, 500, 0, 208, 1, 240},                                             // too narrow: the floor
      {150, 30, 90, true, 500, 0, 256, 1, 288},  {300, 40, 90, true, 500, 0, 300, 1, 332},  // the ceiling
      {100, 30, 200, true, 500, 0, 256, 1, 288},                                            // the title decides
      {400, 40, 90, false, 500, 0, 208, 1, 240},                                            // no DC
      {300, 40, 90, true, 900, 0, 300, 2, 640},  {300, 40, 90, true, 884 * 3 + 1, 0, 300, 3, 948},
      {150, 30, 90, true, 884, 30, 256, 2, 552},  // the weather row takes height
  };
  for (const auto& c : cases) {
    drawerMeasureT m = drawerMeasure(c.name, c.status, c.title, c.dc, c.needed, c.wx, 8);
    EXPECT_EQ(m.colW, c.colW) << c.name << " " << c.needed;
    EXPECT_EQ(m.cols, c.cols) << c.name << " " << c.needed;
    EXPECT_EQ(m.width, c.width) << c.name << " " << c.needed;
  }
  EXPECT_EQ(drawerMeasureLog(drawerMeasure(150, 30, 90, true, 500, 0, 8)),
            "极简面板度量: 最长标签=150 状态=30 标题=90 列宽=256 需要高=500 可用高=884 列数=1 总宽=288");
  // The taller text plus 4 sets the row: 18 + 4 = 22 here, 21 + 4 = 25 below.
  EXPECT_EQ(drawerWxRowHeight(17, 18, 4, 22), 22);
  EXPECT_EQ(drawerWxRowHeight(21, 18, 4, 22), 25);
}

TEST(DrawerModel, OneColumnWithTheSalaryBlock) {
  drawerLayoutIn in{drawerGroupsNow(catalogue(2), all), true};
  drawerLayoutT l = drawerLayoutFor(288, in);
  EXPECT_EQ(l.cols, 1);
  // Anchored to the right edge: 288 - 16 = 272, and the button is 24 wide.
  EXPECT_EQ(l.close, (drawerRect{248, 16, 272, 40}));
  ASSERT_EQ(l.groups.size(), 3u);
  EXPECT_EQ(l.groups[0].titleRect, (drawerRect{16, 56, 272, 80}));
  // Content starts at 56, so the title ends at 80 and the row at 120. The 8 gap then puts the next
  // group's title at 128.
  EXPECT_EQ(l.groups[0].rows[0].rect, (drawerRect{16, 80, 272, 120}));
  EXPECT_EQ(l.groups[1].titleRect, (drawerRect{16, 128, 272, 152}));
  EXPECT_EQ(l.groups[1].rows[1].rect, (drawerRect{16, 200, 272, 240}));
  EXPECT_EQ(l.groups[2].rows[0].rect, (drawerRect{16, 272, 272, 312}));
  // The last row ends at 312 and its gap at 320. Another 8 leads to the block, which is 96 high,
  // and 16 below it gives the height of 440.
  EXPECT_EQ(l.salary, (drawerRect{16, 328, 272, 424}));
  EXPECT_EQ(l.h, 440);
  // Gaps, titles and edges.
  EXPECT_EQ(drawerRowAt(l, 16, 80), 0);
  // The right and bottom edges still belong to the row.
  EXPECT_EQ(drawerRowAt(l, 272, 120), 0);
  EXPECT_EQ(drawerRowAt(l, 100, 124), -1);
  EXPECT_EQ(drawerRowAt(l, 100, 70), -1);
  // Rows are numbered through all groups, titles not counted: reminder 0, t0 1, t1 2, settings 3.
  EXPECT_EQ(drawerRowAt(l, 100, 300), 3);

  in.salaryOn = false;
  l = drawerLayoutFor(288, in);
  EXPECT_FALSE(l.hasSalary);
  EXPECT_EQ(l.h, 320 + 16);
}

TEST(DrawerModel, WeatherRowPushesTheGroupsDown) {
  drawerLayoutIn in{drawerGroupsNow(catalogue(0), all), false, true, 22, 4, 8};
  drawerLayoutT l = drawerLayoutFor(240, in);
  // The row is inset by 4 from the content area on the left, top and right: 16 + 4, 56 + 4 and 224
  // - 4. Its height is the 22 passed in.
  EXPECT_EQ(l.wx, (drawerRect{20, 60, 220, 82}));
  EXPECT_EQ(l.groups[0].titleRect.T, 56 + 22 + 8);
  EXPECT_EQ((drawerClickAt(l, 30, 70).what), drawerClickT::Weather);
}

// A work area lower than the panel's own height (a laptop screen at a large
// scale): the rows take more columns and the panel keeps inside the room.
TEST(DrawerModel, ALowWorkAreaSpreadsTheRowsOverColumns) {
  drawerLayoutIn in{drawerGroupsNow(catalogue(24), all), true};
  // 26 rows under three titles need 3 * 24 + 26 * 48 = 1320, and the salary block brings that to
  // 1424.
  const int needed = drawerGroupsHeight(in.groups, true);
  for (int room : {0, 752, 680}) {
    // The same room has to reach both calls. The layout is handed only a width, so the check on
    // cols shows that it arrives at the column count the measuring chose. A room of 0 means no
    // limit from the work area, which leaves the panel's own 956.
    in.roomH = room;
    drawerMeasureT m = drawerMeasure(150, 30, 90, true, needed, 0, 8, room);
    drawerLayoutT l = drawerLayoutFor(m.width, in);
    EXPECT_EQ(l.cols, m.cols) << room;
    EXPECT_EQ(drawerRowCount(l), 26) << room;
    EXPECT_LE(l.h, room ? room : 956) << room;
    if (room) EXPECT_GT(m.cols, drawerMeasure(150, 30, 90, true, needed, 0, 8).cols) << room;
  }
}

TEST(DrawerModel, GroupsSplitOverColumns) {
  // 640 wide: three columns of 197. The first column's share ends after six
  // tools; the rest continue under "工具（续）", and the salary block takes
  // the emptiest column.
  drawerLayoutIn in{drawerGroupsNow(catalogue(20), all), true};
  drawerLayoutT l = drawerLayoutFor(640, in);
  EXPECT_EQ(l.cols, 3);
  // 640 less two edges of 16 and two gaps of 8 leaves 592, and a third of that is 197 with the
  // fraction dropped. Columns therefore start 205 apart.
  EXPECT_EQ(l.groups[0].titleRect.W(), 197);
  std::vector<std::string> titles;
  for (const auto& g : l.groups) titles.push_back(g.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"常驻", "工具", "工具（续）", "其他"}));
  EXPECT_EQ(l.groups[2].titleRect.L, 16 + 205);
  EXPECT_EQ(drawerRowCount(l), 22);
  for (const auto& g : l.groups)
    for (const auto& r : g.rows) EXPECT_LE(r.rect.B, 916) << r.row.name;
  EXPECT_EQ(l.groups[1].rows.size(), 6u);
  // The third column holds nothing else, so the block sits at its top, 8 below the content start
  // at 56.
  EXPECT_EQ(l.salary, (drawerRect{16 + 2 * 205, 64, 16 + 2 * 205 + 197, 160}));

  // More rows than three columns hold: the last column takes one row per block.
  in.groups = drawerGroupsNow(catalogue(60), all);
  l = drawerLayoutFor(956, in);
  // No row is dropped when space runs out. All 60 tools plus reminder and settings are placed, and
  // the panel grows past its usual height instead.
  EXPECT_EQ(drawerRowCount(l), 62);
  EXPECT_GT(l.h, 956);
  const auto& last = l.groups.back();
  EXPECT_EQ(last.title, "其他");
  EXPECT_EQ(l.groups[l.groups.size() - 2].title, "工具（续）");
  EXPECT_EQ(l.groups[l.groups.size() - 2].rows.size(), 1u);
  EXPECT_EQ(l.salary.L, last.titleRect.L) << "no column has room: the last one";
}

TEST(DrawerModel, PlacedBesideThePetInsideTheWorkArea) {
  const drawerRect work{0, 0, 1600, 960};
  // The panel is 288 by 400. It goes 8 to the right of the pet (400 + 120 + 8 = 528) and is
  // centred on it (300 + 60 - 200 = 160), then moved to stay 8 inside the work area. The scale
  // multiplies the pet's position but not its size: 200 * 1.5 = 300, plus 120 + 8.
  struct Case {
    drawerPetT pet;
    int x, y;
  } cases[] = {
      {{400, 300, 1, 120, 120}, 528, 160},              // right of the pet, centred on it
      {{1450, 300, 1, 120, 120}, 1450 - 288 - 8, 160},  // near the right edge: left of it
      {{400, 850, 1, 120, 120}, 528, 960 - 400 - 8},    // near the bottom: moved up
      {{10, 0, 1, 120, 120}, 138, 8},                   // near the top: 8 inside
      {{200, 100, 1.5, 120, 120}, 300 + 128, 10},       // hub pixels scaled
      {{200, 100, 0, 120, 120}, 328, 8},                // no scale: as they stand
  };
  for (const auto& c : cases) {
    drawerPlaceT p = drawerPlace(c.pet, 288, 400, work);
    EXPECT_EQ(p.x, c.x) << c.pet.x << "," << c.pet.y;
    EXPECT_EQ(p.y, c.y) << c.pet.x << "," << c.pet.y;
  }
  drawerLayoutIn in{drawerGroupsNow(catalogue(1), all), true};
  drawerLayoutT l = drawerLayoutFor(288, in);
  auto lines = drawerShowLog(l, drawerPlace({400, 300, 1, 120, 120}, 288, l.h, work));
  // One line for the panel, one for each of the three rows and a last one for the salary block,
  // which is listed under the tools group by its catalogue label. Rectangles are in screen
  // coordinates: the first row's 16,80 plus the panel's 528,164 gives 544,244.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "极简面板: 落点=(528,164,816,556) 桌宠物理=(400,300,520,420) 行数=3 分组=3");
  EXPECT_EQ(lines[1], "极简面板行: [常驻] \"提醒 · 番茄钟\" 屏=(544,244,800,284)");
  EXPECT_EQ(lines[4], "极简面板行: [工具] veru 屏=(544,444,800,540)");
}

TEST(DrawerModel, SlideInEasesOut) {
  // The values fit a quadratic ease over 12 steps and 36 pixels, fractions dropped. At step 6 a
  // quarter of the way remains, so the offset is 9 and alpha is 255 * 0.75 = 191. Steps past the
  // end stay at the final values.
  struct Case {
    int step, offset, alpha;
  } cases[] = {{1, 30, 40}, {6, 9, 191}, {12, 0, 255}, {13, 0, 255}};
  for (const auto& c : cases) {
    int o = -1, a = -1;
    drawerSlide(c.step, &o, &a);
    EXPECT_EQ(o, c.offset) << c.step;
    EXPECT_EQ(a, c.alpha) << c.step;
  }
}

TEST(DrawerModel, SalaryBlock) {
  const drawerRect b{16, 336, 272, 432};
  auto pills = salaryPillRects(b, {"work", "slack", "rest"});
  ASSERT_EQ(pills.size(), 3u);
  // Inside a padding of 12 the block has 232 left. Two gaps of 6 leave 220, so each of three pills
  // is 73 wide and they start 79 apart.
  EXPECT_EQ((std::vector<int>{pills[0].X, pills[0].Y, pills[0].W, pills[0].H}), (std::vector<int>{28, 402, 73, 22}));
  EXPECT_EQ(pills[2].X, 28 + 2 * 79);
  EXPECT_TRUE(salaryPillRects(b, {}).empty());
  // Lunch has no pill of its own and lights the rest one.
  EXPECT_TRUE(salaryPillActive("rest", "lunch"));
  EXPECT_FALSE(salaryPillActive("work", "lunch"));
  EXPECT_EQ(salaryPillText("studyrest"), "休息");
  // An unknown status is shown as its raw code.
  EXPECT_EQ(salaryPillText("odd"), "odd");

  SalaryToday s;
  EXPECT_EQ(salaryStatusColor(s), SalaryTone::Muted);
  s.Running = true;
  struct Tone {
    const char* st;
    SalaryTone tone;
  } tones[] = {{"work", SalaryTone::Green},
               {"study", SalaryTone::Green},
               {"lunch", SalaryTone::Blue},
               {"slack", SalaryTone::Amber},
               {"rest", SalaryTone::Muted}};
  for (const auto& t : tones) {
    s.Status = t.st;
    EXPECT_EQ(salaryStatusColor(s), t.tone) << t.st;
  }

  struct Text {
    const char* mode;
    double earned, free, rate, studied, rest;
    const char* main;
    const char* second;
  } texts[] = {
      {"work", 12.3456, 0.5, 50, 0, 0, "¥ 12.346", "时薪 ¥50.00"},
      {"work", 0.5, 61, 48.126, 0, 0, "¥ 0.5000", "白嫖 1小时01分 · 时薪 ¥48.13"},
      {"study", 0, 0, 0, 125, 30, "2小时05分", "休息 30分钟"},
  };
  for (const auto& t : texts) {
    s.Mode = t.mode;
    s.Earned = t.earned;
    s.FreeMin = t.free;
    s.Rate = t.rate;
    s.StudiedMin = t.studied;
    s.RestMin = t.rest;
    salaryTexts got = salaryBlockTexts(s);
    EXPECT_EQ(got.main, t.main);
    EXPECT_EQ(got.second, t.second);
  }
}

TEST(DrawerModel, ClicksOutsideTheBlock) {
  drawerLayoutIn in{drawerGroupsNow(catalogue(1), all), true};
  drawerLayoutT l = drawerLayoutFor(288, in);
  struct Case {
    int x, y;
    drawerClickT::Kind what;
    const char* kind;
  } cases[] = {
      {260, 28, drawerClickT::Nothing, ""},   // the header, close button included
      {100, 70, drawerClickT::Nothing, ""},   // a group title
      {100, 124, drawerClickT::Nothing, ""},  // the gap between rows
      {100, 100, drawerClickT::Row, "remind"},   {100, 180, drawerClickT::Row, "t0"},
      {100, 240, drawerClickT::Row, "settings"},
  };
  for (const auto& c : cases) {
    drawerClickT got = drawerClickAt(l, c.x, c.y);
    EXPECT_EQ(got.what, c.what) << c.x << "," << c.y;
    EXPECT_EQ(got.kind, c.kind) << c.x << "," << c.y;
  }
}

}  // namespace
}  // namespace hx::box
