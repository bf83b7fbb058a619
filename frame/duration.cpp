/*
 * Reads a duration from flag text and writes a duration as Chinese text. parseDurFlag trims and
 * lowercases its input, ScanNumber takes the leading number, and Times scales it to nanoseconds.
 * fmtDur works from a finished duration and shares no state with the parser.
 */
#include "frame/duration.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "frame/text.h"

namespace hx {
namespace {

// Reads a decimal number (sign, digits, fraction, exponent) from the start of
// s. Returns false when no digit comes before the end of the number.
bool ScanNumber(std::string_view s, double& v) {
  size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  size_t start = i;
  size_t digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    // The exponent counts only when a digit follows it: "5e" stops before the "e" and reads as 5,
    // "5e1" reads as 50.
    size_t k = i + 1;
    if (k < s.size() && (s[k] == '+' || s[k] == '-')) ++k;
    if (k < s.size() && s[k] >= '0' && s[k] <= '9') {
      while (k < s.size() && s[k] >= '0' && s[k] <= '9') ++k;
      i = k;
    }
  }
  double d = 0;
  auto r = std::from_chars(s.data() + start, s.data() + i, d);
  if (r.ec == std::errc::result_out_of_range) d = std::numeric_limits<double>::infinity();
  else if (r.ec != std::errc()) return false;
  v = neg ? -d : d;
  return true;
}

// n units in nanoseconds, truncated toward zero; held inside the 64-bit range.
Duration Times(double n, double unitNs) {
  // The bound is 2^63 as a double. It must be tested before the cast, since converting a larger
  // double to int64_t is undefined.
  double p = std::trunc(n * unitNs);
  if (!(p < 9.2233720368547748e18)) return Duration(std::numeric_limits<int64_t>::max());
  if (!(p > -9.2233720368547748e18)) return Duration(std::numeric_limits<int64_t>::min());
  return Duration(int64_t(p));
}

}  // namespace

Error parseDurFlag(std::string_view text, Duration def, Duration* out) {
  std::string_view t = TrimSpace(text);
  if (t.empty()) {
    *out = def;
    return {};
  }
  std::string low = ToLowerASCII(t);
  double n;
  if (low.size() >= 2) {
    char u = low.back();
    // The last letter picks the unit: "1.5h" gives 1.5 * 3600e9, or 5.4e12 ns. A lone "m" is too
    // short for this branch and ends in the error text.
    double unit = u == 's' ? 1e9 : u == 'm' ? 60e9 : u == 'h' ? 3600e9 : 0;
    if (unit > 0 && ScanNumber(std::string_view(low).substr(0, low.size() - 1), n)) {
      *out = Times(n, unit);
      return {};
    }
  }
  if (ScanNumber(low, n) && n > 0) {
    *out = Times(n, 60e9);
    return {};
  }
  return Format("时长应为分钟数或带 s/m/h 后缀，收到: %q", t);
}

std::string fmtDur(Duration d) {
  double secs = double(d.count()) / 1e9;
  // Rounding comes before the split, so 59.6 s becomes 60 and prints as one whole minute.
  int64_t s = int64_t(secs + 0.5);
  if (s > 59 && s % 60 == 0) return Format("%d 分钟", s / 60);
  if (s > 59) return Format("%d 分 %d 秒", s / 60, s % 60);
  return Format("%d 秒", s);
}

}  // namespace hx
