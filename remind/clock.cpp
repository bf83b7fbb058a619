/*
 * Converts between instants and local calendar times, and reads and writes their text forms. The
 * base is a pair of inverse day-count functions; seconds within the day are added on top of them.
 * A Clock is a set of three callbacks, filled either from the Windows runtime's zone or from a
 * fixed offset. The parsers write their outputs only after the whole text has passed.
 */
#include "remind/clock.h"

#include <cstdio>
#include <ctime>

namespace hx::remind {
namespace {

bool Digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Expects text that passed Digits; the callers here pass at most four digits, so the int cannot
// overflow.
int Num(std::string_view s) {
  int v = 0;
  for (char c : s) v = v * 10 + (c - '0');
  return v;
}

// Reads the fields as if they were UTC; callers correct for the zone themselves.
int64_t SecondsOfCivil(const Civil& c) {
  return DaysFromCivil(c.year, c.month, c.day) * 86400 + c.hour * 3600 + c.minute * 60 + c.second;
}

Civil CivilFromSeconds(int64_t secs) {
  // Rounds down for times before 1970, so the remainder stays within 0 to 86399. Second -1 gives
  // day -1 and remainder 86399, which is 23:59:59 on 1969-12-31.
  int64_t days = secs >= 0 ? secs / 86400 : -((-secs + 86399) / 86400);
  int64_t rem = secs - days * 86400;
  Civil c = CivilFromDays(days);
  c.hour = int(rem / 3600);
  c.minute = int(rem % 3600 / 60);
  c.second = int(rem % 60);
  return c;
}

int64_t UnixSeconds(TimePoint t) { return std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count(); }

}  // namespace

int64_t DaysFromCivil(int y, int m, int d) {
  // The year is counted from March, so January and February belong to the year before and a leap
  // day falls at its end.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 400 years have 146097 days, and 719468 is the count from 0000-03-01 to 1970-01-01. For
  // 1970-01-01 era is 4 and doe is 135080, so 584388 + 135080 - 719468 = 0.
  return era * 146097 + doe - 719468;
}

Civil CivilFromDays(int64_t z) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // Takes out the leap days before dividing by 365, so the last day of a leap year does not spill
  // into the next year.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  Civil c;
  c.day = int(doy - (153 * mp + 2) / 5 + 1);
  c.month = int(mp < 10 ? mp + 3 : mp - 9);
  c.year = int(yoe + era * 400 + (c.month <= 2));
  // z was shifted above, so the shift is undone first. The remainder is negative before 1970: day
  // -5 gives -1, which becomes 6, a Saturday.
  int64_t w = (z - 719468 + 4) % 7;  // 1970-01-01 was a Thursday
  c.wday = int(w < 0 ? w + 7 : w);
  return c;
}

int DaysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  if (month == 2 && (year % 4 == 0 && (year % 100 != 0 || year % 400 == 0))) return 29;
  return kDays[month - 1];
}

// Reading the local fields as UTC and subtracting the true seconds leaves the offset: eight hours
// east gives 28800.
int Clock::offsetAt(TimePoint t) const { return int(SecondsOfCivil(toLocal(t)) - UnixSeconds(t)); }

Clock FixedZoneClock(int offsetSec, std::function<TimePoint()> now) {
  Clock c;
  c.now = std::move(now);
  c.toLocal = [offsetSec](TimePoint t) { return CivilFromSeconds(UnixSeconds(t) + offsetSec); };
  c.fromLocal = [offsetSec](const Civil& l) { return TimePoint(std::chrono::seconds(SecondsOfCivil(l) - offsetSec)); };
  return c;
}

Clock SystemClock() {
  Clock c;
  c.now = [] { return std::chrono::system_clock::now(); };
  c.toLocal = [](TimePoint t) {
    __time64_t secs = UnixSeconds(t);
    struct tm tm {};
    // When the runtime cannot convert the instant, the fields are those of UTC.
    if (_localtime64_s(&tm, &secs) != 0) return CivilFromSeconds(secs);
    Civil l;
    l.year = tm.tm_year + 1900;
    l.month = tm.tm_mon + 1;
    l.day = tm.tm_mday;
    l.hour = tm.tm_hour;
    l.minute = tm.tm_min;
    l.second = tm.tm_sec;
    l.wday = tm.tm_wday;
    return l;
  };
  c.fromLocal = [](const Civil& l) {
    struct tm tm {};
    tm.tm_year = l.year - 1900;
    tm.tm_mon = l.month - 1;
    tm.tm_mday = l.day;
    tm.tm_hour = l.hour;
    tm.tm_min = l.minute;
    tm.tm_sec = l.second;
    // -1 lets the runtime decide whether daylight saving time applies on that date.
    tm.tm_isdst = -1;
    __time64_t secs = _mktime64(&tm);
    // Outside the runtime's range the zone is unknown: read it as UTC.
    if (secs == -1) secs = SecondsOfCivil(l);
    return TimePoint(std::chrono::seconds(secs));
  };
  return c;
}

std::string FmtDate(const Civil& c) {
  char b[32];
  std::snprintf(b, sizeof b, "%04d-%02d-%02d", c.year, c.month, c.day);
  return b;
}
std::string FmtHM(const Civil& c) {
  char b[16];
  std::snprintf(b, sizeof b, "%02d:%02d", c.hour, c.minute);
  return b;
}
std::string FmtDateHM(const Civil& c) { return FmtDate(c) + " " + FmtHM(c); }
std::string FmtDateHMS(const Civil& c) {
  char b[16];
  std::snprintf(b, sizeof b, ":%02d", c.second);
  return FmtDateHM(c) + b;
}

bool ParseHM(std::string_view s, int* hour, int* minute) {
  size_t colon = s.find(':');
  if (colon == std::string_view::npos || colon < 1 || colon > 2) return false;
  std::string_view h = s.substr(0, colon), m = s.substr(colon + 1);
  // "9:05" passes, while "9:5" and "009:05" do not.
  if (!Digits(h) || m.size() != 2 || !Digits(m)) return false;
  int hv = Num(h), mv = Num(m);
  if (hv > 23 || mv > 59) return false;
  *hour = hv;
  *minute = mv;
  return true;
}

bool ParseDate(std::string_view s, Civil* out) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  std::string_view y = s.substr(0, 4), mo = s.substr(5, 2), d = s.substr(8, 2);
  if (!Digits(y) || !Digits(mo) || !Digits(d)) return false;
  int yv = Num(y), mv = Num(mo), dv = Num(d);
  if (mv < 1 || mv > 12 || dv < 1 || dv > DaysInMonth(yv, mv)) return false;
  // The trip through the day number fills in wday and leaves the time fields at 0.
  Civil c = CivilFromDays(DaysFromCivil(yv, mv, dv));
  *out = c;
  return true;
}

bool ParseDateHM(std::string_view s, Civil* out) {
  // The shortest valid form has 15 characters: ten for the date, a space and four for a time such
  // as "9:05".
  if (s.size() < 15 || s[10] != ' ') return false;
  Civil c;
  int h = 0, m = 0;
  if (!ParseDate(s.substr(0, 10), &c) || !ParseHM(s.substr(11), &h, &m)) return false;
  c.hour = h;
  c.minute = m;
  *out = c;
  return true;
}

}  // namespace hx::remind
