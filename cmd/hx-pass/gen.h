#pragma once
// Random passwords and the strength meter: pure functions apart from the
// random source, which tests may replace.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/error.h"

namespace hx::pass {

// A uniform integer in 0 .. n-1; 0 when n is not positive or the source fails.
int64_t randInt(int64_t n);
using RandFn = std::function<int64_t(int64_t)>;

// Each switch true, false or absent.
Result<std::string> genPassword(int64_t length, std::optional<bool> upper, std::optional<bool> lower,
                                std::optional<bool> digits, std::optional<bool> symbols, const RandFn& rnd = randInt);

struct StrengthResult {
  int score = 0;
  std::string level;
  std::vector<std::string> tips;
};
StrengthResult scorePassword(std::string_view pwd);

// Number of characters (code points; a bad byte counts as one).
size_t charCount(std::string_view s);

}  // namespace hx::pass
