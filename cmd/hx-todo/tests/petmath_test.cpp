#include "petmath.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace hx::todo;

TEST(PetMath, DockSideAfterADrag) {
  struct Case {
    int left;
    std::string want;
  } cases[] = {
      {10, "left"}, {-30, "left"}, {24, "left"}, {25, ""}, {700, ""}, {1600 - 160 - 24, "right"}, {1600 - 160 - 25, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(dockSide(c.left, c.left + 160, 1600), c.want) << c.left;
}

TEST(PetMath, SlideOutAndBack) {
  EXPECT_EQ(slideTarget("left", 1600, false), 0);
  EXPECT_EQ(slideTarget("left", 1600, true), -112);
  EXPECT_EQ(slideTarget("right", 1600, false), 1440);
  EXPECT_EQ(slideTarget("right", 1600, true), 1552);
  // From 0 to -112: the first step is a sixth, the last ones 3 pixels.
  double x = slideStep(0, -112);
  EXPECT_NEAR(x, -112.0 / 6, 1e-9);
  std::vector<double> steps;
  double prev = x;
  while (std::fabs(x + 112) > 0.5) {  // the slide stops within half a pixel
    x = slideStep(x, -112);
    steps.push_back(prev - x);
    prev = x;
  }
  ASSERT_GE(steps.size(), 3u);
  EXPECT_NEAR(steps[steps.size() - 2], 3, 1e-9);
  EXPECT_LE(steps.back(), 3);
  EXPECT_LE(steps.size(), 40u);
  EXPECT_EQ(slideStep(10, 10.4), 10);  // within half a pixel nothing moves
  EXPECT_EQ(slideStep(10, 12), 12);    // a 3-pixel step would pass it
}

TEST(PetMath, DrawingShiftsTowardsTheEdge) {
  EXPECT_EQ(drawShiftFor("left", -112, 1600), 56);
  EXPECT_EQ(drawShiftFor("left", -56, 1600), 28);
  EXPECT_EQ(drawShiftFor("right", 1552, 1600), -56);
  EXPECT_EQ(drawShiftFor("", 500, 1600), 0);
  EXPECT_EQ(80 + drawShiftFor("left", -112, 1600), 136);  // the body's centre
  EXPECT_EQ(80 + drawShiftFor("right", 1552, 1600), 24);
}

TEST(PetMath, EatingPhases) {
  EatFrame f = eatFrame(0);
  EXPECT_EQ(f.offset, -24);
  EXPECT_TRUE(f.food && !f.mouthOpen);
  EXPECT_NEAR(eatFrame(0.499).offset, 21.908, 1e-9);
  f = eatFrame(0.6125);  // a quarter into the chewing: the deepest squash
  EXPECT_TRUE(f.mouthOpen && f.food);
  EXPECT_EQ(f.offset, 30);
  EXPECT_NEAR(f.squash, 0.85, 1e-9);
  f = eatFrame(0.95);
  EXPECT_TRUE(f.done && !f.food && !f.mouthOpen);
  EXPECT_EQ(f.squash, 1);
}
