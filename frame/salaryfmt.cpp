#include "frame/salaryfmt.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace hx {

std::string salaryFormatMoney(double v) {
  const char* f = "%.2f";
  if (v < 1) f = "%.4f";
  else if (v < 100) f = "%.3f";
  char buf[512];
  std::snprintf(buf, sizeof buf, f, v);
  return buf;
}

std::string salaryFormatDur(double minutes) {
  double r = std::trunc(minutes + 0.5);
  // Out-of-range and non-finite values would make the conversion undefined;
  // clamp them to the widest count the text can carry.
  int64_t m = 0;
  if (r >= 9.2e18) m = INT64_MAX;
  else if (r <= -9.2e18) m = INT64_MIN;
  else if (!std::isnan(r)) m = int64_t(r);
  char buf[96];
  if (m < 60) std::snprintf(buf, sizeof buf, "%lld分钟", (long long)m);
  else std::snprintf(buf, sizeof buf, "%lld小时%02lld分", (long long)(m / 60), (long long)(m % 60));
  return buf;
}

}  // namespace hx
