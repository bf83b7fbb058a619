#include "remind/edit_layout.h"

#include <gtest/gtest.h>

#include <cmath>

namespace hx::remind {
namespace {

EditMetrics at(double f) {
  // Line heights of the three fonts as the suite's fonts measure them, scaled.
  auto S = [f](int n) { return int(std::lround(n * f)); };
  return {S, S(22), S(25), S(36)};
}

// A label over its box: the box starts one small gap under the label's line,
// with nothing between them.
void expectRightUnder(int labelY, int labelH, int gap, int boxY, const char* what) {
  EXPECT_EQ(boxY - (labelY + labelH), gap) << what;
}

TEST(EditLayout, EveryBoxStandsRightUnderItsOwnLabel) {
  for (double f : {1.0, 1.25, 1.5, 2.0}) {
    EditMetrics m = at(f);
    EditLayout l = computeEditLayout(m.scale(560), m);
    SCOPED_TRACE(f);
    expectRightUnder(l.titleLabelY, l.labelH, l.gap8, l.titleEditY, "title");
    expectRightUnder(l.timeLabelY, l.labelH, l.gap8, l.timeEditY, "time");
    expectRightUnder(l.noteLabelY, l.labelH, l.gap8, l.noteEditY, "note");
    expectRightUnder(l.numLabelY, l.labelH, l.gap8, l.numEditY, "lead and snooze");
    // The rule's line and its chips come after the time row, not between
    // the time label and its box.
    EXPECT_GE(l.timeHint2Y, l.timeEditY + m.scale(36) + l.gap8);
    EXPECT_GE(l.chipsY, l.timeHint2Y + l.labelH);
    EXPECT_GE(l.noteLabelY, l.chipsY + l.chipsH + l.gap8);
    // The card holds every row; the buttons close the client area.
    EXPECT_GE(l.cardY + l.cardH, l.errY + l.labelH);
    EXPECT_EQ(l.clientH, l.btnY + l.btnH + m.scale(12));
  }
}

TEST(EditLayout, TheChipOfEachRule) {
  const struct {
    const char* repeat;
    int chip;
  } cases[] = {{"daily", 0}, {"weekly", 1}, {"monthly", 2}, {"none", 3}, {"", 0}, {"yearly", 0}};
  for (const auto& c : cases) EXPECT_EQ(chipOfRule(c.repeat), c.chip) << c.repeat;
}

}  // namespace
}  // namespace hx::remind
