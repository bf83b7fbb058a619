#include "hxui/labelgap.h"

#include <gtest/gtest.h>

#include "hxui/dpi.h"
#include "hxui/text_measure.h"
#include "hxui/theme.h"

namespace hxui {
namespace {

// The gap under a label follows the UI scale: font height and both gaps grow.
TEST(LabelGap, GrowsWithTheUIScale) {
  SetUIScale(UIScaleCompact);
  int compact = labelGapY(100) - 100;
  EXPECT_EQ(compact, TextLineHeight(FontSmall()) + Scale(2) + Scale(8));
  SetUIScale(UIScaleLoose);
  int loose = labelGapY(100) - 100;
  SetUIScale(UIScaleStandard);
  int standard = labelGapY(0);
  EXPECT_LT(compact, standard);
  EXPECT_LT(standard, loose);
  EXPECT_EQ(labelGapY(40) - labelGapY(0), 40);
}

}  // namespace
}  // namespace hxui
