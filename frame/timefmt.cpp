/*
 * Turns nanosecond timestamps into RFC 3339 text and back using integer arithmetic alone, without
 * the system's calendar or time zone. Formatting shifts the instant by the offset, splits it into
 * days and seconds, and turns the days into a date; parsing checks the text from left to right,
 * then reverses those steps. Both directions count days within 400-year eras of 146097 days.
 */
#include "frame/timefmt.h"

namespace hx {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // comes last.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the number of days from 0000-03-01 to 1970-01-01. For 1970-01-01 the era is 4 and
  // doe is 135080, so 584388 + 135080 - 719468 = 0.
  return era * 146097 + int64_t(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = unsigned(z - era * 146097);
  // Takes out the leap days passed so far, so that dividing by 365 cannot land in the wrong year.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = int64_t(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

void Pad(std::string& out, int64_t v, int width) {
  std::string s = std::to_string(v);
  if (int(s.size()) < width) out.append(size_t(width) - s.size(), '0');
  out += s;
}

// Rounds down where C++ rounds towards zero: -1 over 86400 gives -1, which keeps the remainder
// non-negative for times before 1970.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

bool Digits(std::string_view s, size_t at, size_t n, int& v) {
  if (at + n > s.size()) return false;
  v = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  return true;
}

}  // namespace

std::string FormatRFC3339Nano(int64_t unixNanos, int offsetSec) {
  int64_t local = FloorDiv(unixNanos, 1000000000) + offsetSec;
  // Taken from the unshifted instant, as an offset in whole seconds cannot change the fraction.
  // For -1 this is 999999999, in the second before 1970.
  int64_t nanos = unixNanos - FloorDiv(unixNanos, 1000000000) * 1000000000;
  int64_t days = FloorDiv(local, 86400);
  int64_t secs = local - days * 86400;
  int64_t y;
  unsigned m, d;
  CivilFromDays(days, y, m, d);
  std::string out;
  Pad(out, y, 4);
  out += '-';
  Pad(out, m, 2);
  out += '-';
  Pad(out, d, 2);
  out += 'T';
  Pad(out, secs / 3600, 2);
  out += ':';
  Pad(out, secs / 60 % 60, 2);
  out += ':';
  Pad(out, secs % 60, 2);
  if (nanos) {
    std::string frac;
    Pad(frac, nanos, 9);
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    out += '.';
    out += frac;
  }
  if (offsetSec == 0) {
    out += 'Z';
  } else {
    int o = offsetSec < 0 ? -offsetSec : offsetSec;
    out += offsetSec < 0 ? '-' : '+';
    Pad(out, o / 3600, 2);
    out += ':';
    Pad(out, o / 60 % 60, 2);
  }
  return out;
}

bool ParseRFC3339(std::string_view s, int64_t* unixNanos, int* offsetSec) {
  int y, mo, d, h, mi, se;
  // The length test comes before any direct index; 20 is the shortest valid text, 19 characters
  // and "Z".
  if (!Digits(s, 0, 4, y) || s.size() < 20 || s[4] != '-' || !Digits(s, 5, 2, mo) || s[7] != '-' ||
      !Digits(s, 8, 2, d) || s[10] != 'T' || !Digits(s, 11, 2, h) || s[13] != ':' || !Digits(s, 14, 2, mi) ||
      s[16] != ':' || !Digits(s, 17, 2, se))
    return false;
  if (mo < 1 || mo > 12 || h > 23 || mi > 59 || se > 59) return false;
  static const int mdays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (d < 1 || d > mdays[mo - 1] || (mo == 2 && d == 29 && !leap)) return false;
  size_t i = 19;
  int64_t nanos = 0;
  if (i < s.size() && (s[i] == '.' || s[i] == ',')) {
    size_t start = ++i;
    // The first fraction digit is worth 100000000 ns, so ".5" gives 500000000. After nine digits
    // scale is 0, and a longer fraction is refused below.
    int64_t scale = 100000000;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      nanos += (s[i] - '0') * scale;
      scale /= 10;
      ++i;
    }
    if (i == start || i - start > 9) return false;
  }
  int off;
  if (i < s.size() && s[i] == 'Z') {
    off = 0;
    ++i;
  } else {
    int oh, om;
    if (i >= s.size() || (s[i] != '+' && s[i] != '-') || !Digits(s, i + 1, 2, oh) || i + 3 >= s.size() ||
        s[i + 3] != ':' || !Digits(s, i + 4, 2, om) || oh > 23 || om > 59)
      return false;
    off = (oh * 3600 + om * 60) * (s[i] == '-' ? -1 : 1);
    i += 6;
  }
  if (i != s.size()) return false;
  // Local time minus the offset is UTC: 09:30 at +08:00 (28800 s) becomes 01:30.
  int64_t secs = DaysFromCivil(y, unsigned(mo), unsigned(d)) * 86400 + h * 3600 + mi * 60 + se - off;
  *unixNanos = secs * 1000000000 + nanos;
  *offsetSec = off;
  return true;
}

}  // namespace hx
