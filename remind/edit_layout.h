#pragma once
// The reminder edit dialog's geometry as plain arithmetic over the measured
// line heights and the UI scale: the window file measures with the real
// fonts, tests with fixed ones. Every field is in screen pixels.
#include <functional>
#include <string_view>

namespace hx::remind {

struct EditMetrics {
  std::function<int(int)> scale;  // design pixels to screen pixels
  int smallLine = 0;              // line height of the small (label) font
  int bodyLine = 0;               // line height of the body font
  int titleLine = 0;              // line height of the panel title font
};

// Each box stands right under its own label: the time label over the time
// box and the repeat button, then the rule's label over the quick chips.
struct EditLayout {
  int w, h, pad, cardX, cardY, cardW, cardH, innerX, innerR, innerW, labelH, hintH, gap8, gap12, titleLabelY,
      titleEditY, timeLabelY, timeEditY, timeEditW, repW, timeHint2Y, chipsY, chipsH, noteLabelY, noteEditY, noteH,
      numLabelY, numEditY, errY, leadX, leadW, snoozeX, snoozeW, onX, onW, hint1Y, hint2Y, btnY, btnH, saveX, saveW,
      cancelX, cancelW, clientH;
};

EditLayout computeEditLayout(int w, const EditMetrics& m);

// The quick chip that names a rule ("每天", "每周", "每月", "指定日期"):
// 1 for weekly, 2 for monthly, 3 for a one-time rule, 0 for daily and for
// any other text, which the dialog saves as daily.
int chipOfRule(std::string_view repeat);

}  // namespace hx::remind
