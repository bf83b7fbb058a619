/*
 * Converts between date text, Unix timestamps and calendar fields with its own calendar
 * arithmetic. Parsing matches a layout into fields, counts their seconds as if they were UTC and
 * then takes off the zone's offset; formatting adds the offset first and splits the sum into a
 * date. The parsers report failure as an empty optional, which the action functions reached
 * through timeRun turn into an error text.
 */
#include "engine_time.h"

#include <charconv>
#include <cstdio>
#include <string>

#include "frame/unicode.h"

namespace hx::tool {

// Rounds toward negative infinity where plain division rounds toward zero, so that times before
// 1970 keep a remainder of zero or more: FloorDiv(-1, 86400) is -1, not 0. b must not be zero.
int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

namespace {

bool IsLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// m must be 1 to 12, as it indexes the table; Valid() tests the month before it calls this.
int DaysIn(int64_t y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

bool Digit(char c) { return c >= '0' && c <= '9'; }

// Reads n digits at text[pos]; advances pos.
std::optional<int> Digits(std::string_view text, std::size_t& pos, int n) {
  // On failure pos stays where it was, here and in the loop below.
  if (pos + n > text.size()) return std::nullopt;
  int v = 0;
  for (int i = 0; i < n; ++i) {
    char c = text[pos + i];
    if (!Digit(c)) return std::nullopt;
    v = v * 10 + (c - '0');
  }
  pos += n;
  return v;
}

// "." or "," and at least one digit: the nanoseconds (digits past the ninth
// are read and dropped).
std::optional<int32_t> Fraction(std::string_view text, std::size_t& pos) {
  if (pos + 1 >= text.size() || (text[pos] != '.' && text[pos] != ',') || !Digit(text[pos + 1])) return std::nullopt;
  ++pos;
  int32_t ns = 0;
  int n = 0;
  while (pos < text.size() && Digit(text[pos])) {
    if (n < 9) ns = ns * 10 + (text[pos] - '0');
    ++n;
    ++pos;
  }
  // Pads to nine digits: ".25" gives 25, then seven more factors of ten make 250000000.
  for (; n < 9; ++n) ns *= 10;
  return ns;
}

// The defaults stand in for whatever a layout leaves out, so a bare date means midnight.
struct Fields {
  int64_t year = 1970;
  int month = 1, day = 1, hour = 0, minute = 0, second = 0;
  int32_t nsec = 0;
  // No lower bound is needed for the time of day, since Digits never yields a negative number. A
  // leap second written as 60 is refused.
  bool Valid() const {
    return month >= 1 && month <= 12 && day >= 1 && day <= DaysIn(year, month) && hour <= 23 && minute <= 59 &&
           second <= 59;
  }
  int64_t Wall() const { return DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second; }
};

// Matches the layout against text from pos; on success pos is past the match.
std::optional<Fields> MatchLayout(std::string_view text, std::size_t& pos, const TimeLayout& layout) {
  Fields f;
  // Letters with a case below read a fixed number of digits; any other pattern character, such as
  // the T between date and time, must appear in the text as itself.
  for (char p : layout.pattern) {
    std::optional<int> v;
    switch (p) {
      case 'Y':
        if (!(v = Digits(text, pos, 4))) return std::nullopt;
        f.year = *v;
        break;
      case 'M':
        if (!(v = Digits(text, pos, 2))) return std::nullopt;
        f.month = *v;
        break;
      case 'D':
        if (!(v = Digits(text, pos, 2))) return std::nullopt;
        f.day = *v;
        break;
      case 'h':
        if (!(v = Digits(text, pos, 2))) return std::nullopt;
        f.hour = *v;
        break;
      case 'm':
        if (!(v = Digits(text, pos, 2))) return std::nullopt;
        f.minute = *v;
        break;
      case 's':
        if (!(v = Digits(text, pos, 2))) return std::nullopt;
        f.second = *v;
        if (layout.fractionAfterSeconds) {
          std::size_t save = pos;
          if (auto ns = Fraction(text, pos)) {
            f.nsec = *ns;
          } else {
            pos = save;
          }
        }
        break;
      // Unlike the fraction after 's', this one is required and has exactly three digits: ".123"
      // gives 123000000 ns.
      case 'f': {
        if (pos >= text.size() || text[pos] != '.') return std::nullopt;
        ++pos;
        if (!(v = Digits(text, pos, 3))) return std::nullopt;
        f.nsec = *v * 1000000;
        break;
      }
      default:
        if (pos >= text.size() || text[pos] != p) return std::nullopt;
        ++pos;
    }
  }
  // Ranges are checked only once all fields are read, because the last valid day depends on both
  // year and month.
  if (!f.Valid()) return std::nullopt;
  return f;
}

}  // namespace

int64_t Zone::FromWall(int64_t wallSec) const {
  // The offset in force at the wall reading taken as UTC is right except
  // near a change of offset; then the offset at the first guess decides.
  const int64_t o1 = OffsetAt(wallSec);
  // Example: the offset rises from 3600 to 7200 at second 1000000. For wall reading 1003000, o1 is
  // 7200, the guess 995800 lies before the change, so o2 is 3600 and the result is 999400.
  const int64_t o2 = OffsetAt(wallSec - o1);
  return wallSec - (o1 == o2 ? o1 : o2);
}

const Zone& UTC() {
  static const FixedZone utc(0);
  return utc;
}

std::optional<int64_t> ParseInt64(std::string_view s) {
  std::string_view digits = s;
  if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);  // from_chars knows only "-"
  // With the plus removed, "+-5" would otherwise be read as -5.
  if (digits.empty() || (digits[0] == '-' && s[0] == '+')) return std::nullopt;
  int64_t n = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // Rejects values outside 64 bits as well as text left over after the number.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return n;
}

int64_t DaysFromCivil(int64_t y, int m, int d) {
  // Years are counted from March, which puts the leap day last; January and February belong to the
  // year before. 1970-01-01 becomes year 1969, era 4, yoe 369, doy 306, doe 135080, and 4 * 146097
  // + 135080 - 719468 is 0.
  y -= m <= 2;
  const int64_t era = FloorDiv(y, 400);
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

Civil CivilFromSeconds(int64_t sec) {
  const int64_t days = FloorDiv(sec, 86400);
  const int64_t rem = sec - days * 86400;
  const int64_t z = days + 719468;
  const int64_t era = FloorDiv(z, 146097);
  const int64_t doe = z - era * 146097;
  // Takes the leap days out before dividing by 365, so that the last day of a leap year does not
  // spill into the next year.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  // mp counts months from March as 0, so 10 and 11 are January and February, and the next line
  // moves them into the following calendar year.
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  const int64_t y = yoe + era * 400 + (m <= 2);
  return Civil{y, m, d, static_cast<int>(rem / 3600), static_cast<int>(rem / 60 % 60), static_cast<int>(rem % 60)};
}

std::string FormatTime(Instant t, const Zone& z) {
  const Civil c = CivilFromSeconds(t.sec + z.OffsetAt(t.sec));
  char year[32];
  if (c.year < 0) {
    std::snprintf(year, sizeof year, "-%04lld", static_cast<long long>(-c.year));
  } else {
    std::snprintf(year, sizeof year, "%04lld", static_cast<long long>(c.year));
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s-%02d-%02d %02d:%02d:%02d", year, c.month, c.day, c.hour, c.minute, c.second);
  return buf;
}

std::optional<Instant> ParseLayout(std::string_view text, const TimeLayout& layout, const Zone& z) {
  std::size_t pos = 0;
  auto f = MatchLayout(text, pos, layout);
  // Text left after the match is a failure, so a date-only layout cannot accept the head of a
  // longer string.
  if (!f || pos != text.size()) return std::nullopt;
  return Instant{z.FromWall(f->Wall()), f->nsec};
}

std::optional<Instant> ParseRFC3339(std::string_view text) {
  std::size_t pos = 0;
  auto f = MatchLayout(text, pos, TimeLayout{"Y-M-DTh:m:s", true});
  if (!f || pos >= text.size()) return std::nullopt;
  int64_t offset = 0;
  if (text[pos] == 'Z') {
    ++pos;
  } else if (text[pos] == '+' || text[pos] == '-') {
    const int sign = text[pos] == '-' ? -1 : 1;
    ++pos;
    auto hh = Digits(text, pos, 2);
    if (!hh || pos >= text.size() || text[pos] != ':') return std::nullopt;
    ++pos;
    auto mm = Digits(text, pos, 2);
    if (!mm || *hh > 23 || *mm > 59) return std::nullopt;
    // The offset is local time minus UTC and is therefore subtracted below: 08:00:00+08:00 on
    // 1970-01-01 gives 28800 - 28800 = 0.
    offset = sign * (*hh * 3600 + *mm * 60);
  } else {
    return std::nullopt;
  }
  if (pos != text.size()) return std::nullopt;
  return Instant{f->Wall() - offset, f->nsec};
}

namespace {

constexpr TimeLayout kTimeStrLayouts[] = {
    {"Y-M-D h:m:s", true},
    {"Y-M-DTh:m:s", true},
    {"Y-M-D h:m", false},
    {"Y-M-D", false},
};

TimeResult ResultOf(Instant t, const Zone& z) { return TimeResult{t.sec, t.UnixMilli(), FormatTime(t, z)}; }

}  // namespace

Result<Instant> parseTimeStr(std::string_view text, const Zone& z) {
  for (const TimeLayout& l : kTimeStrLayouts) {
    if (auto t = ParseLayout(text, l, z)) return *t;
  }
  return Error{"无法解析时间字符串 " + Quote(text) + "（支持 YYYY-MM-DD HH:MM:SS 等格式，按本地时区）"};
}

Result<TimeResult> timeToTS(std::string_view value, const Zone& z) {
  std::string_view v = TrimSpace(value);
  if (v.empty()) return Error{"缺少时间字符串（--value）"};
  auto t = parseTimeStr(v, z);
  if (!t.ok()) return Error{t.error()};
  return ResultOf(*t, z);
}

Result<TimeResult> timeFromTS(std::string_view value, const Zone& z) {
  std::string_view v = TrimSpace(value);
  if (v.empty()) return Error{"缺少时间戳（--value）"};
  std::optional<int64_t> parsed = ParseInt64(v);
  if (!parsed) return Error{"时间戳必须是整数，收到 " + Quote(v)};
  const int64_t n = *parsed;
  // Magnitudes below 100000000000 are seconds, all others milliseconds: 1700000000 and
  // 1700000000000 name the same instant. Millisecond values within about three years of 1970 are
  // thus read as seconds.
  if (n > -100000000000LL && n < 100000000000LL) return ResultOf(Instant{n, 0}, z);
  // Floor division keeps the nanoseconds non-negative: -100000000001 ms becomes second -100000001
  // plus 999000000 ns.
  const int64_t sec = FloorDiv(n, 1000);
  const Instant t{sec, static_cast<int32_t>((n - sec * 1000) * 1000000)};
  return TimeResult{t.sec, n, FormatTime(t, z)};
}

TimeResult timeNow(const Zone& z, Instant now) { return ResultOf(now, z); }

// Action names must match exactly, and "now" ignores value.
Result<TimeResult> timeRun(std::string_view action, std::string_view value, const Zone& z) {
  if (action == "to_ts") return timeToTS(value, z);
  if (action == "from_ts") return timeFromTS(value, z);
  if (action == "now") return timeNow(z);
  return Error{"action 仅支持 to_ts | from_ts | now，收到 " + Quote(action)};
}

}  // namespace hx::tool
