#include "pet/geom.h"

#include <gtest/gtest.h>

#include <array>
#include <tuple>
#include <vector>

namespace hx::pet {
namespace {

TEST(PetGeom, ClampBringsAPetMoreThanHalfOffBack) {
  struct Case {
    int x, y, wantX, wantY;
  } cases[] = {
      {-93, 10, 0, 10},   {-92, 10, -92, 10}, {1829, 10, 1736, 10}, {1828, 10, 1828, 10},
      {10, 989, 10, 896}, {10, 988, 10, 988}, {10, -1, 10, 0},      {1696, 806, 1696, 806},
  };
  for (const auto& c : cases) {
    Point p = clampPetPos(c.x, c.y, 184, 1, 1920, 1080);
    EXPECT_EQ(p.x, c.wantX) << c.x << "," << c.y;
    EXPECT_EQ(p.y, c.wantY) << c.x << "," << c.y;
  }
  // The standalone pet's 168-pixel canvas in plain pixels: back on screen
  // once more than 84 pixels have left it.
  for (auto [x, y, wx, wy] : {std::array{-85, 5, 0, 5}, {-84, 5, -84, 5}, {1837, 5, 1752, 5}, {5, 997, 5, 912}}) {
    Point p = clampPetPos(x, y, 168, 1, 1920, 1080);
    EXPECT_EQ(p.x, wx) << x;
    EXPECT_EQ(p.y, wy) << y;
  }
  // At twice the density the same design position stays, the screen being
  // twice as many pixels.
  Point p = clampPetPos(1829, 10, 184, 2, 3840, 2160);
  EXPECT_EQ(p.x, 1736);
}

TEST(PetGeom, FreeSpotBesideTheOtherPets) {
  // A 1920 × 1080 screen; the hub's pet at its default place, hx-remind's
  // simpler pet at its own, a 160 × 180 hx-todo pet wanting its default.
  const Rect screen{0, 0, 1920, 1080}, hub{1696, 806, 1880, 990}, remind{1712, 822, 1880, 990};
  const Point todo{1744, 860};
  struct Case {
    const char* what;
    std::vector<Rect> taken;
    Point want, got;
  } cases[] = {
      {"nobody there", {}, todo, todo},
      {"a pet elsewhere", {{100, 100, 284, 284}}, todo, todo},
      {"the hub's pet: just left of it", {hub}, todo, {1696 - 8 - 160, 860}},
      {"two pets in a row: left of both", {hub, {1500, 860, 1660, 1040}}, todo, {1500 - 8 - 160, 860}},
      {"overlapping pets: left of the leftmost", {remind, hub}, todo, {1528, 860}},
      {"a pet just the gap away", {{1912, 860, 1920, 1040}}, todo, todo},
      {"a pet closer than the gap", {{1911, 860, 1920, 1040}}, todo, {1911 - 8 - 160, 860}},
      {"a full row: the row above", {{0, 860, 1920, 1040}}, todo, {1744, 860 - 180 - 8}},
      {"the whole screen taken: the wanted place", {screen}, todo, todo},
  };
  for (const Case& c : cases) {
    Point p = freePetSpot(c.want, 160, 180, c.taken, screen, 8);
    EXPECT_EQ(p.x, c.got.x) << c.what;
    EXPECT_EQ(p.y, c.got.y) << c.what;
  }
  // The three pets one after another all stand apart.
  std::vector<Rect> placed;
  for (auto [w, h, want] : {std::tuple{184, 184, Point{1696, 806}}, {168, 168, Point{1712, 822}}, {160, 180, todo}}) {
    Point p = freePetSpot(want, w, h, placed, screen, 8);
    Rect r{p.x, p.y, p.x + w, p.y + h};
    for (const Rect& o : placed)
      EXPECT_TRUE(r.right <= o.left || o.right <= r.left || r.bottom <= o.top || o.bottom <= r.top);
    EXPECT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= 1920 && r.bottom <= 1080);
    placed.push_back(r);
  }
}

int fixedBody(void* ctx, int) { return *static_cast<int*>(ctx); }

TEST(PetGeom, BubbleCardFromTitleBodyAndButtons) {
  BubbleMetrics m;
  m.titleW = 100, m.titleH = 21;
  BubbleLayout l = bubbleCompute(1, m, nullptr, nullptr);
  EXPECT_EQ(l.cardW, 168 + 32);  // max(168, min(328, title + 32)) + 32
  EXPECT_EQ(l.cardH, 21 + 24);
  EXPECT_EQ(l.closeRel.right, 200 - 16);
  m.titleW = 250;
  EXPECT_EQ(bubbleCompute(1, m, nullptr, nullptr).cardW, 250 + 32 + 32);

  // A body of five lines keeps two.
  m.titleW = 100, m.hasBody = true, m.bodyMaxLineW = 150, m.lineH = 18;
  int full = 5 * 18;
  l = bubbleCompute(1, m, fixedBody, &full);
  EXPECT_EQ(l.bodyLines, 5);
  EXPECT_TRUE(l.overflow);
  EXPECT_EQ(l.bodyH, 36);
  EXPECT_EQ(l.cardH, 21 + 24 + 36 + 8);

  // Three wide buttons wrap at the content width; one too wide is narrowed.
  m.hasBody = false;
  m.labelW = {60, 100, 400};
  l = bubbleCompute(1, m, nullptr, nullptr);
  EXPECT_EQ(l.innerW, 168);
  ASSERT_EQ(l.btnRel.size(), 3u);
  EXPECT_EQ(l.btnRows, 3);
  EXPECT_EQ(l.btnCut, 1);
  EXPECT_EQ(l.btnRel[2].width(), 168);
  EXPECT_EQ(l.btnRel[0].top, 21 + 12 + 12);
  EXPECT_EQ(l.btnRel[1].top, 21 + 12 + 12 + 42);
  EXPECT_EQ(l.cardH, 21 + 24 + 12 + 3 * 34 + 2 * 8);
  // Buttons that fit side by side widen the card.
  m.labelW = {60, 60, 60};
  l = bubbleCompute(1, m, nullptr, nullptr);
  EXPECT_EQ(l.innerW, 3 * 84 + 2 * 8);
  EXPECT_EQ(l.btnRows, 1);
}

TEST(PetGeom, BubbleSidesInOrderOfRoom) {
  Rect work{0, 0, 1920, 1040};
  // A pet at the right edge: to its left.
  BubblePlace b = bubblePlace(1, 200, 60, work, 1696, 806, 184);
  EXPECT_EQ(b.tail, 3);
  EXPECT_EQ(b.win.right, 1696 + 92 - 45);
  EXPECT_EQ(b.tipGap, 0);
  b = bubblePlace(1, 200, 60, work, 500, 500, 184);
  EXPECT_EQ(b.tail, 2);
  EXPECT_EQ(b.win.left, 500 + 92 + 45);
  EXPECT_EQ(b.win.width(), 212);
  // A narrow screen: neither side has room, above has.
  Rect narrow{0, 0, 300, 1040};
  b = bubblePlace(1, 200, 60, narrow, 50, 500, 184);
  EXPECT_EQ(b.tail, 0);
  EXPECT_EQ(b.win.bottom, 500 + 92 - 45);
  // At the top: below.
  b = bubblePlace(1, 200, 60, narrow, 50, 0, 184);
  EXPECT_EQ(b.tail, 1);
  EXPECT_EQ(b.win.top, 92 + 45);
  // No room anywhere: to the right anyway, squeezed into the work area.
  Rect tiny{0, 0, 300, 200};
  b = bubblePlace(1, 200, 150, tiny, 50, 10, 184);
  EXPECT_EQ(b.tail, 2);
  EXPECT_EQ(b.win.left, 300 - 8 - 200 - 12);
  // The tail keeps 16 from the card's ends even when the pet is beyond them.
  b = bubblePlace(1, 200, 60, work, 500, 960, 184);
  EXPECT_EQ(b.tail, 2);
  EXPECT_EQ(b.tailPos, 60 - 16);
}

TEST(PetGeom, TailTriangles) {
  EXPECT_EQ(bubbleTailTri(1, 0, 50, 200, 60)[1].y, 72);
  EXPECT_EQ(bubbleTailTri(1, 2, 30, 200, 60)[1].x, 0);
  EXPECT_EQ(bubbleTailTri(1, 3, 30, 200, 60)[1].x, 212);
  EXPECT_EQ(bubbleCardOffset(1, 2).x, 12);
  EXPECT_EQ(bubbleCardOffset(1, 1).y, 12);
}

TEST(PetGeom, CropViewSelectionAndPhotoRectangle) {
  CropView v = cropView(4000, 3000);
  EXPECT_NEAR(v.scale, 520.0 / 3000, 1e-12);
  EXPECT_EQ(v.dispW, 693);
  EXPECT_EQ(v.dispH, 520);
  EXPECT_EQ(v.imgX, 63);
  EXPECT_EQ(v.imgY, 40);
  EXPECT_EQ(v.sel.left, 149);
  EXPECT_EQ(v.sel.width(), 520);
  v = cropView(300, 200);
  EXPECT_EQ(v.imgX, 260);
  EXPECT_EQ(v.imgY, 200);
  EXPECT_EQ(v.sel.left, 310);
  EXPECT_EQ(v.sel.width(), 200);
  // From the bottom-right corner up and left: limited by the top edge.
  Rect s = squareSel(v, 560, 400, 100, 150);
  EXPECT_EQ(s.left, 560 - 200);
  EXPECT_EQ(s.top, 200);
  EXPECT_EQ(s.width(), 200);
  // A click without a drag is one pixel.
  EXPECT_EQ(squareSel(v, 300, 300, 300, 300).width(), 1);
  // Photo pixels at half scale.
  CropView half = cropView(1520, 1000);
  ASSERT_DOUBLE_EQ(half.scale, 0.5);
  Rect r = cropPhotoRect(half, {half.imgX + 10, half.imgY + 5, half.imgX + 210, half.imgY + 205});
  EXPECT_EQ(r.left, 20);
  EXPECT_EQ(r.top, 10);
  EXPECT_EQ(r.width(), 400);
}

}  // namespace
}  // namespace hx::pet
