#include "pet/render.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace hx::pet {
namespace {

std::array<int, 4> px(const std::vector<uint8_t>& b, int w, int x, int y) {
  const uint8_t* p = b.data() + (size_t(y) * w + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

TEST(PetRender, DefaultCreatureGoldenPixels) {
  std::vector<uint8_t> buf(184 * 184 * 4, 0xAB);
  renderPet(buf.data(), 184, 184, nullptr, {});
  EXPECT_EQ(px(buf, 184, 0, 0), (std::array<int, 4>{0, 0, 0, 0}));            // cleared
  EXPECT_EQ(px(buf, 184, 92, 167), (std::array<int, 4>{0, 0, 0, 104}));       // three shadow layers
  EXPECT_EQ(px(buf, 184, 92, 88), (std::array<int, 4>{255, 114, 146, 255}));  // body centre
}

TEST(PetRender, BlendClampsCoverageAndRoundsEachLayer) {
  std::array<uint8_t, 4> p{10, 20, 30, 40};
  blendPx(p.data(), 0, 0, petWhite);  // no coverage: untouched
  EXPECT_EQ(p, (std::array<uint8_t, 4>{10, 20, 30, 40}));
  blendPx(p.data(), 0, 7.5, petPink);  // above 1 counts as 1
  EXPECT_EQ(p, (std::array<uint8_t, 4>{162, 122, 255, 255}));
  std::array<uint8_t, 4> q{0, 0, 0, 0};
  blendPx(q.data(), 0, 0.5, Color{1, 1, 1});  // 0.5 rounds up
  EXPECT_EQ(q, (std::array<uint8_t, 4>{1, 1, 1, 128}));
}

TEST(PetRender, ShapesClipAtTheEdgesAndEmptyShapesDrawNothing) {
  std::vector<uint8_t> buf(8 * 8 * 4, 0);
  blendDisc(buf.data(), 8, 8, -1, -1, 0, 1, petWhite);
  blendEllipse(buf.data(), 8, 8, 4, 4, 0, 3, 1, petWhite);
  blendEllipse(buf.data(), 8, 8, 4, 4, 3, -1, 1, petWhite);
  EXPECT_EQ(buf, std::vector<uint8_t>(8 * 8 * 4, 0));
  blendDisc(buf.data(), 8, 8, 0, 0, 50, 1, petWhite);  // reaches far past every edge
  EXPECT_EQ(px(buf, 8, 7, 7), (std::array<int, 4>{255, 255, 255, 255}));
}

TEST(PetRender, BlinkAtHalfStillDrawsOpenEyes) {
  // Just above the left eye's centre (76.5, 81): white while open, body
  // colour with a dark edge once closed.
  auto eye = [](double blink) {
    std::vector<uint8_t> buf(184 * 184 * 4);
    renderPet(buf.data(), 184, 184, nullptr, {1, 0, 0, blink});
    return px(buf, 184, 76, 79)[2];  // red
  };
  EXPECT_EQ(eye(0.5), 255);
  EXPECT_LT(eye(0.51), 200);
}

TEST(PetRender, AvatarSamplesEdgesAndIgnoresItsAlpha) {
  Image one = Image::blank(1, 1);
  one.pix = {10, 20, 30, 0};
  Color c;
  for (auto [u, v] : {std::pair{0.0, 0.0}, {1.0, 1.0}, {0.3, 0.9}}) {
    ASSERT_TRUE(sampleAvatar(&one, u, v, &c));
    EXPECT_EQ((std::array<double, 3>{c.r, c.g, c.b}), (std::array<double, 3>{10, 20, 30}));
  }
  EXPECT_FALSE(sampleAvatar(&one, -0.01, 0.5, &c));
  EXPECT_FALSE(sampleAvatar(&one, 0.5, 1.01, &c));
  EXPECT_FALSE(sampleAvatar(nullptr, 0.5, 0.5, &c));

  Image two = Image::blank(2, 1);
  two.pix = {0, 0, 0, 255, 200, 100, 50, 255};
  ASSERT_TRUE(sampleAvatar(&two, 1, 0, &c));
  EXPECT_EQ(c.r, 200);
  ASSERT_TRUE(sampleAvatar(&two, 0.25, 0, &c));
  EXPECT_DOUBLE_EQ(c.g, 25);

  // A fully transparent photo still shows its colour, under the veil.
  Image clear = Image::blank(4, 4);
  for (size_t i = 0; i < clear.pix.size(); i += 4) clear.pix[i] = 255;
  std::vector<uint8_t> buf(184 * 184 * 4);
  renderPet(buf.data(), 184, 184, &clear, {});
  auto centre = px(buf, 184, 92, 88);
  EXPECT_EQ(centre[3], 255);
  EXPECT_GT(centre[2], 200);  // red
  EXPECT_GT(centre[0], 60);   // the purple veil's blue
}

TEST(PetRender, HopLiftsThePetThreeTimesInTwoSeconds) {
  EXPECT_DOUBLE_EQ(petFrameAt(0, 1, 0).bob, 0);
  Frame top = petFrameAt(0, 1, 5.0 / 3);  // the top of the first hop
  EXPECT_NEAR(top.bob, -14, 1e-9);
  EXPECT_NEAR(petFrameAt(0, 2, 5.0 / 3).bob, -28, 1e-9);
  EXPECT_DOUBLE_EQ(petFrameAt(3.45, 1, 0).blink, 1);
  EXPECT_DOUBLE_EQ(petFrameAt(3.2, 1, 0).blink, 0);
  EXPECT_NEAR(petFrameAt(2.25, 1, 0).scale, 1.03, 1e-12);
}

TEST(PetRender, FramesRunFullRateForHopsAndEveryBlinkIsSeenClosed) {
  EXPECT_EQ(petFramePeriodMs(1.0, 0), kBreathFrameMs);
  EXPECT_EQ(petFramePeriodMs(1.0, 0.5), kFrameMs);  // a hop runs
  EXPECT_EQ(petFramePeriodMs(1.0, 2), kFrameMs);

  // Walking the clock by the periods it asks for, from any start: every
  // blink of the default creature shows its eyes closed on some frame.
  for (double start : {0.0, 0.01, 0.05, 0.07, 0.11, 0.149}) {
    int closed = 0, blinks = 0;
    bool was = false;
    for (double t = start; t < 40; t += petFramePeriodMs(t, 0) / 1000.0) {
      bool shut = petFrameAt(t, 1, 0).blink > 0.5;
      if (shut && !was) closed++;
      was = shut;
    }
    for (double b = 3.3; b < 40; b += 3.6) blinks += b + 0.3 < 40;
    EXPECT_GE(closed, blinks) << "from " << start;
  }
}

}  // namespace
}  // namespace hx::pet

namespace hx::pet {
namespace {

// Whole frames as the shape-by-shape drawing made them before the discs
// around the body's centre were drawn in one pass: any byte that moves
// changes the frame's hash. A 64 × 64 photo of known colours stands in for
// the avatar.
TEST(PetRender, WholeFramesKeepEveryByte) {
  Image av;
  av.w = av.h = 64;
  av.stride = 256;
  av.pix.resize(64 * 256);
  for (int y = 0; y < 64; y++)
    for (int x = 0; x < 64; x++) {
      uint8_t* p = av.at(x, y);
      p[0] = uint8_t(x * 4), p[1] = uint8_t(y * 4), p[2] = uint8_t((x * y) & 255), p[3] = 7;
    }
  struct Case {
    int side;
    double P, t, hop;
    bool avatar;
    uint64_t hash;
  } cases[] = {
      {184, 1, 0.8, 0, false, 0xed69affefb50186aull},       {184, 1, 3.45, 0, false, 0x675c03a28f0dcf2bull},
      {184, 1, 7.3, 1.3, false, 0xf7b175c0953f4cfaull},     {168, 1, 2.2, 0, false, 0x5580e47858a58692ull},
      {230, 1.25, 5.05, 0.4, false, 0xee72ede76f3a83b8ull}, {368, 2, 11.9, 0, false, 0x01da50adab3b2f46ull},
      {184, 1, 0.8, 0, true, 0xe764e083bf25d791ull},        {168, 1, 6.1, 1.7, true, 0xda2dbcc546eeddc4ull},
      {276, 1.5, 9.3, 0, true, 0xab7625228a6609d4ull},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> buf(size_t(c.side) * c.side * 4, 0xCD);
    renderPet(buf.data(), c.side, c.side, c.avatar ? &av : nullptr, petFrameAt(c.t, c.P, c.hop));
    uint64_t h = 1469598103934665603ull;
    for (uint8_t b : buf) h = (h ^ b) * 1099511628211ull;
    EXPECT_EQ(h, c.hash) << c.side << " t=" << c.t << " avatar=" << c.avatar;
  }
}

}  // namespace
}  // namespace hx::pet
