#pragma once
// Local wall-clock time for the reminder engine. Every rule here is stated in
// local dates and times; the clock is injected so tests can pin both the
// moment and the zone.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace hx::remind {

using TimePoint = std::chrono::system_clock::time_point;
using Duration = std::chrono::nanoseconds;

// A local calendar time. wday: 0 = Sunday … 6 = Saturday (filled by toLocal).
struct Civil {
  int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  int wday = 4;
};

struct Clock {
  std::function<TimePoint()> now;
  std::function<Civil(TimePoint)> toLocal;
  // The instant of a local calendar time (wday ignored).
  std::function<TimePoint(const Civil&)> fromLocal;

  Civil localNow() const { return toLocal(now()); }
  // Seconds east of UTC at that instant.
  int offsetAt(TimePoint t) const;
};

// The machine's clock and zone.
Clock SystemClock();
// A zone with a fixed offset east of UTC and the given source of "now".
Clock FixedZoneClock(int offsetSec, std::function<TimePoint()> now);

// Pure calendar arithmetic (proleptic Gregorian).
int64_t DaysFromCivil(int y, int m, int d);
Civil CivilFromDays(int64_t days);  // time fields 0, wday set
int DaysInMonth(int year, int month);

// Text forms: "YYYY-MM-DD", "HH:MM", "YYYY-MM-DD HH:MM", "YYYY-MM-DD HH:MM:SS".
std::string FmtDate(const Civil& c);
std::string FmtHM(const Civil& c);
std::string FmtDateHM(const Civil& c);
std::string FmtDateHMS(const Civil& c);

// "HH:MM" read the lenient way a 24-hour clock layout reads it: one or two
// hour digits, a colon, exactly two minute digits, nothing else; hour 0-23,
// minute 0-59.
bool ParseHM(std::string_view s, int* hour, int* minute);
// Exactly "YYYY-MM-DD HH:MM" with a real date; wday is filled in.
bool ParseDateHM(std::string_view s, Civil* out);
// Exactly "YYYY-MM-DD" with a real date.
bool ParseDate(std::string_view s, Civil* out);

}  // namespace hx::remind
