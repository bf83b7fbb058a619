#pragma once
// How the window's configuration boxes turn into configuration changes: the
// box texts are read here without any window, so the rules stay testable.
#include <string>

#include "engine.h"

namespace hx::salary {

struct FormTexts {
  std::string pay, hours, overtime, days, otPay, lunch;
};

// The boxes, as bits of a set: only the boxes the user changed are applied,
// so a box still showing an old value never undoes a change made meanwhile
// through the control channel.
enum FormBox : unsigned {
  kBoxPay = 1u << 0,
  kBoxHours = 1u << 1,
  kBoxOvertime = 1u << 2,
  kBoxDays = 1u << 3,
  kBoxOTPay = 1u << 4,
  kBoxLunch = 1u << 5,
  kAllBoxes = (1u << 6) - 1,
};

// Applies every box of the set that reads to the configuration; a box that
// does not read leaves its field alone. The mode is never changed here.
void applyForm(const FormTexts& t, SalaryConfig& c, unsigned boxes = kAllBoxes);

// The shortest decimal form of a number without exponent (8, 21.75, 0).
std::string formNumber(double v);

}  // namespace hx::salary
