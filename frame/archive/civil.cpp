/*
 * Turns Unix seconds into calendar fields through the C runtime, in local time or UTC, and turns
 * UTC fields back by plain day arithmetic that involves no time zone. The fields then become
 * listing text or packed MS-DOS words. A time the runtime rejects comes out as 1970-01-01
 * 00:00:00.
 */
#include "frame/archive/civil.h"

#include <ctime>

#include "frame/text.h"

namespace hx::archive {

Civil localOf(int64_t unix) {
  __time64_t t = unix;
  struct tm tmv {};
  if (_localtime64_s(&tmv, &t) != 0) return {1970, 1, 1, 0, 0, 0};
  return {tmv.tm_year + 1900, tmv.tm_mon + 1, tmv.tm_mday, tmv.tm_hour, tmv.tm_min, tmv.tm_sec};
}

Civil utcOf(int64_t unix) {
  __time64_t t = unix;
  struct tm tmv {};
  if (_gmtime64_s(&tmv, &t) != 0) return {1970, 1, 1, 0, 0, 0};
  return {tmv.tm_year + 1900, tmv.tm_mon + 1, tmv.tm_mday, tmv.tm_hour, tmv.tm_min, tmv.tm_sec};
}

namespace {
// Days from 1970-01-01 of a proleptic Gregorian date.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  // The year is counted from March, so a leap day is its last day; January and February belong to
  // the year before.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1970-01-01: y 1969, era 4, yoe 369, doy 306, doe 135080, and 4 * 146097 + 135080 - 719468
  // = 0.
  return era * 146097 + int64_t(doe) - 719468;
}
}  // namespace

int64_t unixOfUTC(const Civil& c) {
  return daysFromCivil(c.y, unsigned(c.mo), unsigned(c.d)) * 86400 + c.h * 3600 + c.mi * 60 + c.s;
}

std::string stamp(const Civil& c) { return Format("%04d-%02d-%02d %02d:%02d:%02d", c.y, c.mo, c.d, c.h, c.mi, c.s); }

void dosStamp(int64_t unix, uint16_t* t, uint16_t* d) {
  Civil c = localOf(unix);
  if (c.y < 1980) c = {1980, 1, 1, 0, 0, 0};
  *d = uint16_t(((c.y - 1980) << 9) | (c.mo << 5) | c.d);
  *t = uint16_t((c.h << 11) | (c.mi << 5) | (c.s / 2));
}

}  // namespace hx::archive
