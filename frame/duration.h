#pragma once
// The duration grammar of the pomodoro flags and the display form of a
// duration (pure, no Win32).
#include <chrono>
#include <string>
#include <string_view>
#include "frame/error.h"

namespace hx {

using Duration = std::chrono::nanoseconds;

// "25" → 25 minutes, "0.5" → 30 s, "90s", "25m"/"25M", "1.5h"; a number before
// the unit may be 0 or negative and text after it is ignored; a bare number
// must be above 0. Empty (after trimming) gives def. Returns the error text,
// or success (then *out is set).
Error parseDurFlag(std::string_view text, Duration def, Duration* out);

// Whole seconds (halves up): "25 分钟", "1 分 30 秒", "6 秒".
std::string fmtDur(Duration d);

}  // namespace hx
