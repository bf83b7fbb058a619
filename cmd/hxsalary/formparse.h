#pragma once
// How the window's configuration boxes turn into configuration changes: the
// box texts are read here without any window, so the rules stay testable.
#include <string>

#include "engine.h"

namespace hx::salary {

struct FormTexts {
  std::string pay, hours, overtime, days, otPay, lunch;
};

// Applies every box that reads to the configuration; a box that does not
// read leaves its field alone. The mode is never changed here.
void applyForm(const FormTexts& t, SalaryConfig& c);

// The shortest decimal form of a number without exponent (8, 21.75, 0).
std::string formNumber(double v);

}  // namespace hx::salary
