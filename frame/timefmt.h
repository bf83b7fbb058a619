#pragma once
// RFC 3339 times as the system's JSON writes and reads them (pure).
#include <cstdint>
#include <string>
#include <string_view>

namespace hx {

// unixNanos: nanoseconds since 1970-01-01 00:00:00 UTC; offsetSec: the zone's
// offset east of UTC. "2024-05-01T09:30:00.5+08:00": up to nine fraction
// digits with trailing zeros dropped, "Z" for a zero offset.
std::string FormatRFC3339Nano(int64_t unixNanos, int offsetSec);

// Reads "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+hh:mm|-hh:mm)", checking every
// field's range. false leaves the outputs untouched.
bool ParseRFC3339(std::string_view s, int64_t* unixNanos, int* offsetSec);

}  // namespace hx
