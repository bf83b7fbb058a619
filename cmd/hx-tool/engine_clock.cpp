// The system clock and the machine's time zone, with its per-year daylight
// saving rules, for the time conversions.
#include <windows.h>

#include <algorithm>

#include "engine.h"

namespace hx::tool {
namespace {

// FILETIME counts 100 ns steps from 1601-01-01; Unix seconds start 11644473600 s later.
constexpr int64_t kEpochDelta = 11644473600LL;
// SYSTEMTIME reaches from 1601 to 30827; outside that the offset of the
// nearest edge is used.
constexpr int64_t kMinSec = -kEpochDelta + 86400 * 2;
constexpr int64_t kMaxSec = 910670428800LL;  // 30827-12-31

bool ToSystemTime(int64_t unixSec, SYSTEMTIME& st) {
  const uint64_t ticks = static_cast<uint64_t>(unixSec + kEpochDelta) * 10000000ULL;
  FILETIME ft{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  return FileTimeToSystemTime(&ft, &st) != 0;
}

bool FromSystemTime(const SYSTEMTIME& st, int64_t& unixSec) {
  FILETIME ft;
  if (!SystemTimeToFileTime(&st, &ft)) return false;
  const uint64_t ticks = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  unixSec = static_cast<int64_t>(ticks / 10000000ULL) - kEpochDelta;
  return true;
}

class WindowsZone final : public Zone {
 public:
  WindowsZone() {
    if (GetDynamicTimeZoneInformation(&tz_) == TIME_ZONE_ID_INVALID) valid_ = false;
  }

  int64_t OffsetAt(int64_t utcSec) const override {
    const int64_t t = std::clamp(utcSec, kMinSec, kMaxSec);
    SYSTEMTIME utc, local;
    int64_t wall = 0;
    if (valid_ && ToSystemTime(t, utc)) {
      // The rules of that year where the system keeps them per year, else
      // the zone's current rules.
      TIME_ZONE_INFORMATION year{};
      const bool perYear =
          GetTimeZoneInformationForYear(utc.wYear, const_cast<DYNAMIC_TIME_ZONE_INFORMATION*>(&tz_), &year) != 0;
      if (SystemTimeToTzSpecificLocalTime(perYear ? &year : nullptr, &utc, &local) && FromSystemTime(local, wall)) {
        return wall - t;
      }
    }
    return -static_cast<int64_t>(tz_.Bias) * 60;
  }

 private:
  DYNAMIC_TIME_ZONE_INFORMATION tz_{};
  bool valid_ = true;
};

}  // namespace

const Zone& LocalZone() {
  static const WindowsZone zone;
  return zone;
}

Instant Now() {
  FILETIME ft;
  GetSystemTimePreciseAsFileTime(&ft);
  const uint64_t ticks = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  const int64_t sec = static_cast<int64_t>(ticks / 10000000ULL) - kEpochDelta;
  return Instant{sec, static_cast<int32_t>(ticks % 10000000ULL) * 100};
}

}  // namespace hx::tool
