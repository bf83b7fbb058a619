#pragma once
// Calendar arithmetic and date-time text parsing shared by the time tool and
// the batch converter. Pure: the zone is passed in.
#include <cstdint>
#include <optional>
#include <string_view>

#include "engine.h"

namespace hx::tool {

// A signed decimal 64-bit integer: optional + or -, digits, nothing else.
std::optional<int64_t> ParseInt64(std::string_view s);
int64_t FloorDiv(int64_t a, int64_t b);

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
int64_t DaysFromCivil(int64_t y, int m, int d);
struct Civil {
  int64_t year;
  int month, day, hour, minute, second;
};
Civil CivilFromSeconds(int64_t sec);  // sec counted as UTC

// One date-time layout. Y is four digits, M D h m s two, f exactly ".mmm";
// a fraction of a second of any length may follow the seconds where
// fractionAfterSeconds is set. Any other character stands for itself.
struct TimeLayout {
  std::string_view pattern;
  bool fractionAfterSeconds;
};

// Reads the whole text with the layout in the zone; nullopt when it does not
// fit or names a day or time that does not exist.
std::optional<Instant> ParseLayout(std::string_view text, const TimeLayout& layout, const Zone& z);
// YYYY-MM-DDTHH:MM:SS, an optional fraction, then Z or ±hh:mm.
std::optional<Instant> ParseRFC3339(std::string_view text);

}  // namespace hx::tool
