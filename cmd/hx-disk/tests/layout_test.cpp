#include <gtest/gtest.h>

#include <numeric>

#include "layout.h"

namespace hx::disk {
namespace {

// The scale function for these tests: design units and pixels are the same, so expected values are
// the design numbers.
int same(int n) { return n; }

// The result has one rectangle for each value, in input order, even where there is nothing to
// draw. For the four quarters the area per tile is 2500: one tile alone in the column would be 25
// x 100 (ratio 4), two are 50 x 50 (ratio 1), three would be 75 x 33.3 (ratio 2.25), so the column
// closes after two.
TEST(Treemap, SquarifyTable) {
  struct Case {
    const char* name;
    std::vector<double> values;
    double w, h;
    std::vector<trect> want;
  } cases[] = {
      {"single value fills the area", {7}, 300, 200, {{0, 0, 300, 200}}},
      {"zero total gives nothing", {0, 0}, 300, 200, {{}, {}}},
      {"no room gives nothing", {1}, 0, 200, {{}}},
      // Two halves of a square tie on the worst ratio: the tie keeps both in
      // one column instead of starting a second one.
      {"tie extends the row", {1, 1}, 100, 100, {{0, 0, 100, 50}, {0, 50, 100, 50}}},
      {"four quarters", {1, 1, 1, 1}, 100, 100, {{0, 0, 50, 50}, {0, 50, 50, 50}, {50, 0, 50, 50}, {50, 50, 50, 50}}},
      // Taller than wide: the first row is a band at the top.
      {"band on a tall area", {3, 1}, 100, 400, {{0, 0, 100, 300}, {0, 300, 100, 100}}},
      // A zero value ties too and ends the row with no height left.
      {"zero value after the others", {2, 2, 0}, 100, 100, {{0, 0, 100, 50}, {0, 50, 100, 50}, {0, 100, 100, 0}}},
  };
  for (const auto& c : cases) {
    auto got = squarify(c.values, 0, 0, c.w, c.h);
    ASSERT_EQ(got.size(), c.want.size()) << c.name;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i].X, c.want[i].X, 1e-9) << c.name << " #" << i;
      EXPECT_NEAR(got[i].Y, c.want[i].Y, 1e-9) << c.name << " #" << i;
      EXPECT_NEAR(got[i].W, c.want[i].W, 1e-9) << c.name << " #" << i;
      EXPECT_NEAR(got[i].H, c.want[i].H, 1e-9) << c.name << " #" << i;
    }
  }
}

// Three checks together prove the tiling: each tile lies inside the area, no two overlap, and
// their areas add up to 1016 x 300. The values are squares from 1369 down to 1, largest first,
// which gives very uneven tiles.
TEST(Treemap, TilesCoverTheAreaWithoutOverlap) {
  std::vector<double> v;
  for (int i = 37; i > 0; --i) v.push_back(i * i);
  auto r = squarify(v, 32, 40, 1016, 300);
  double area = 0;
  for (size_t i = 0; i < r.size(); ++i) {
    area += r[i].W * r[i].H;
    EXPECT_GE(r[i].X, 32 - 1e-6);
    EXPECT_LE(r[i].X + r[i].W, 32 + 1016 + 1e-6);
    EXPECT_GE(r[i].Y, 40 - 1e-6);
    EXPECT_LE(r[i].Y + r[i].H, 40 + 300 + 1e-6);
    for (size_t j = i + 1; j < r.size(); ++j) {
      double ox = std::min(r[i].X + r[i].W, r[j].X + r[j].W) - std::max(r[i].X, r[j].X);
      double oy = std::min(r[i].Y + r[i].H, r[j].Y + r[j].H) - std::max(r[i].Y, r[j].Y);
      // Two tiles overlap only if they share room in both directions; tiles that merely touch give
      // about 0 in one of them.
      EXPECT_FALSE(ox > 1e-6 && oy > 1e-6) << i << " overlaps " << j;
    }
  }
  EXPECT_NEAR(area, 1016.0 * 300.0, 1e-3);
}

TEST(Treemap, WorstAspect) {
  // A row without any area gets the worst possible ratio instead of a division by zero.
  EXPECT_EQ(worstAspect({1}, 0, 10), DBL_MAX);
  EXPECT_EQ(worstAspect({0, 0}, 5, 10), DBL_MAX);
  // The row is 100 / 10 = 10 thick, and each tile takes 50 / 10 = 5 along the side, so the ratio
  // is 10 / 5 = 2.
  EXPECT_DOUBLE_EQ(worstAspect({50, 50}, 100, 10), 2);  // two 10 x 5 tiles
}

TEST(Treemap, PickTiles) {
  std::vector<int64_t> forty;
  for (int i = 40; i >= 1; --i) forty.push_back(i * 10);
  // At most 36 folders get a tile of their own. The four smallest, 40 to 10, are added up to 100
  // in one extra tile at the end, so there are 37 values for 36 shown.
  auto p = pickTiles(forty);
  EXPECT_EQ(p.shown.size(), 36u);
  EXPECT_EQ(p.other, 40 + 30 + 20 + 10);
  EXPECT_EQ(p.otherCount, 4);
  ASSERT_EQ(p.values.size(), 37u);
  EXPECT_EQ(p.values.back(), 100);
  // Empty folders take no tile but count among those not shown.
  forty.push_back(0);
  forty.push_back(0);
  p = pickTiles(forty);
  EXPECT_EQ(p.other, 100);
  EXPECT_EQ(p.otherCount, 6);
  p = pickTiles({0, 5, 0});
  // shown holds indexes into the input, not sizes: the 5 sits at index 1. As the folders left out
  // add up to 0, no extra tile is made.
  EXPECT_EQ(p.shown, std::vector<size_t>{1});
  EXPECT_EQ(p.values, std::vector<double>{5});
  EXPECT_EQ(p.otherCount, 2);
  EXPECT_TRUE(pickTiles({0, 0}).values.empty());
  EXPECT_DOUBLE_EQ(tileShade(50, 100), 0.495);
  // A second argument of 0 must still give a usable shade.
  EXPECT_DOUBLE_EQ(tileShade(5, 0), 0.22);
}

TEST(ScanPanel, MarqueeSegments) {
  using seg = std::vector<std::pair<int, int>>;
  EXPECT_EQ(marqueeSegments(0, 500, 0, same), (seg{{100, 100}, {300, 100}}));
  // Segments are cut at the edges of the bar: the one starting at 440 keeps just 60 of its 100
  // units, up to 500. The other two follow at the same distance of 200 after wrapping round to the
  // left.
  EXPECT_EQ(marqueeSegments(0, 500, 0.9, same), (seg{{440, 60}, {40, 100}, {240, 100}}));
  EXPECT_EQ(marqueeSegments(10, 60, 0.5, same), (seg{{28, 24}, {56, 14}, {10, 13}}));  // segments at least 24 wide
  EXPECT_TRUE(marqueeSegments(0, 0, 0.3, same).empty());
}

// The clock drops fractions of a second and is held between 00:00 and 99:59. The elapsed text is
// not held: 7200000 ms shows as 99:59 on the clock but as 120 minutes in words. Below one minute
// it has two decimals, above it whole seconds.
TEST(ScanPanel, ClockAndElapsed) {
  struct {
    int64_t ms;
    const char *clock, *elapsed;
  } cases[] = {
      {-5000, "00:00", "-5.00 秒"},      {0, "00:00", "0.00 秒"},           {1500, "00:01", "1.50 秒"},
      {59990, "00:59", "59.99 秒"},      {61000, "01:01", "1 分 1 秒"},     {125400, "02:05", "2 分 5 秒"},
      {5999000, "99:59", "99 分 59 秒"}, {7200000, "99:59", "120 分 0 秒"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fmtClock(c.ms), c.clock) << c.ms;
    EXPECT_EQ(fmtElapsed(c.ms), c.elapsed) << c.ms;
  }
}

TEST(ScanPanel, MidEllipsisTable) {
  // Counting bytes replaces a font measure, so the widths are exact. "C:\…\AppData\Local" is 3 + 3
  // + 1 + 7 + 1 + 5 = 20 and just fits into 20; at 14 the folder before the last is dropped too.
  // If even the last name is too long, it is cut and gets its own ellipsis.
  auto bytes = [](const std::string& s) { return int(s.size()); };
  // "…" is three bytes wide under this measure.
  struct {
    const char* text;
    int maxW;
    const char* want;
  } cases[] = {
      {"C:\\short", 40, "C:\\short"},
      {"C:\\Users\\name\\AppData\\Local", 20, "C:\\…\\AppData\\Local"},
      {"C:\\Users\\name\\AppData\\Local", 14, "C:\\…\\Local"},
      {"C:\\Users\\name\\AppData\\LocalLow", 12, "C:\\…\\Lo…"},
      {"\\\\srv\\share\\deep\\folder", 18, "…\\deep\\folder"},
      {"C:\\a\\日本語", 13, "C:\\…\\日…"},  // cut at whole characters
      {"C:\\abc", 2, "C:\\…\\…"},           // the prefix alone does not fit
  };
  for (const auto& c : cases) EXPECT_EQ(midEllipsis(c.text, c.maxW, bytes), c.want) << c.text << " / " << c.maxW;
}

TEST(ScanPanel, CleanableEstimate) {
  auto node = [](const std::string& path, int64_t size) {
    auto n = std::make_shared<DirNode>();
    n->Path = path;
    n->Size = size;
    return n;
  };
  EXPECT_EQ(scanCleanableEstimate(nullptr).hits, 0);
  auto root = node("D:\\", 100);
  auto temp = node("D:\\a\\Temp", 10);
  temp->addChild(node("D:\\a\\Temp\\cache", 5));  // inside a hit: not counted again
  auto a = node("D:\\a", 10);
  a->addChild(temp);
  auto b = node("D:\\b", 7);
  b->addChild(node("D:\\b\\WebCache", 7));  // no separator before "cache"
  b->addChild(node("D:\\b\\Cache2", 4));
  root->addChild(a);
  root->addChild(b);
  root->addChild(node("D:\\c", 3));
  estimate e = scanCleanableEstimate(root.get());
  // Temp counts 10 and Cache2 counts 4. The match ignores case and needs a name that begins with
  // the word, so Cache2 is a hit and WebCache is not.
  EXPECT_EQ(e.bytes, 14);
  EXPECT_EQ(e.hits, 2);
}

// wanted holds the width each label needs; a box grows to it but never shrinks below its table
// width. In the third case the right edge 956 + 104 = 1060 stays, so the last button starts at
// 1060 - 107 = 953. The one before must end 8 earlier, at 945, and starts at 945 - 166 = 779. In
// the fourth, the gap is already wide enough and the neighbour stays put.
TEST(MainLayout, FitRowTable) {
  struct Case {
    const char* name;
    std::vector<box> row;
    std::vector<int> wanted;
    bool right;
    std::vector<box> want;
  } cases[] = {
      {"labels that fit keep the table",
       {{20, 0, 104, 36}, {132, 0, 92, 36}},
       {90, 80},
       false,
       {{20, 0, 104, 36}, {132, 0, 92, 36}}},
      {"a wider first tab pushes the next",
       {{20, 0, 104, 36}, {132, 0, 92, 36}, {232, 0, 112, 36}},
       {108, 0, 0},
       false,
       {{20, 0, 108, 36}, {136, 0, 92, 36}, {236, 0, 112, 36}}},
      {"a wider last button keeps its right edge",
       {{792, 0, 156, 36}, {956, 0, 104, 36}},
       {166, 107},
       true,
       {{779, 0, 166, 36}, {953, 0, 107, 36}}},
      {"a wider earlier button grows to the left",
       {{600, 0, 100, 36}, {740, 0, 100, 36}},
       {120, 0},
       true,
       {{580, 0, 120, 36}, {740, 0, 100, 36}}},
  };
  for (auto& c : cases) {
    std::vector<box*> ptrs;
    // fitRow moves the boxes through these pointers, so the result is read from c.row itself.
    for (auto& b : c.row) ptrs.push_back(&b);
    fitRow(ptrs, c.wanted, c.right, 8);
    EXPECT_EQ(c.row, c.want) << c.name;
  }
}

TEST(MainLayout, ControlsStayInsideAndApart) {
  // Boxes that share an edge still count as apart, because right and bottom edges are compared
  // with <=.
  auto apart = [](const box& a, const box& b) { return a.R() <= b.X || b.R() <= a.X || a.B() <= b.Y || b.B() <= a.Y; };
  for (auto [w, h] : {std::pair{kMinClientW, kFitClientH}, std::pair{kMinClientW, kMinClientH},
                      std::pair{kDesignW, kDesignH}, std::pair{1900, 1000}}) {
    // The overview strip above the controls has a height that depends on its text, so the layout
    // is built from it in this order: strip, top rows, then the rest.
    overviewGeom g = overviewFrom(23, 29, same);
    topLayout t = computeTopLayout(g.h, same);
    mainLayout l = layoutFor(w, h, t);
    std::vector<box> all{l.drive,    l.path,     l.browse, l.scan, l.stop,    l.ai,  l.tabRank, l.tabMap,
                         l.tabClean, l.sysCheck, l.list,   l.prev, l.restore, l.csv, l.md};
    for (const box& b : all) {
      EXPECT_GE(b.X, 20) << w;
      EXPECT_LE(b.R(), w - 20) << w;
      EXPECT_GE(b.Y, 56 + g.h) << w;
      EXPECT_LE(b.B(), h - 20) << w << "x" << h;
    }
    for (size_t i = 0; i < all.size(); ++i)
      for (size_t j = i + 1; j < all.size(); ++j)
        EXPECT_TRUE(apart(all[i], all[j])) << w << "x" << h << ": " << i << " and " << j;
    // The status line clears every control, inline between the button groups
    // where they leave a sentence's room, else on a row of its own.
    box status;
    ASSERT_TRUE(statusBox(w, h, same, &status));
    for (const box& b : all) EXPECT_TRUE(apart(status, b)) << w << "x" << h;
    EXPECT_GE(status.X, 20);
    EXPECT_LE(status.R(), w - 20);
    EXPECT_GE(status.W, 360) << w;
    // statusOwnRow and statusBox must agree: the status line lies above the bottom buttons exactly
    // when it has a row to itself.
    EXPECT_EQ(statusOwnRow(w), status.Y < l.prev.Y) << w;
  }
  EXPECT_TRUE(statusOwnRow(kMinClientW));
  EXPECT_FALSE(statusOwnRow(kDesignW));
}

}  // namespace
}  // namespace hx::disk
