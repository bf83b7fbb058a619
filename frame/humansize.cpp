/*
 * Picks the unit by comparing the raw count with powers of 1,024, then divides and prints with the
 * style's places.
 */
#include "frame/humansize.h"

#include "frame/text.h"

namespace hx {

namespace {

std::string places(double v, int digits, std::string_view gap, std::string_view unit) {
  std::string fmt = "%." + std::to_string(digits) + "f";
  return Format(fmt, v) + std::string(gap) + std::string(unit);
}

}  // namespace

std::string humanSize(int64_t n, const SizeStyle& style) {
  if (style.gbPlaces >= 0 && n >= (int64_t(1) << 30))
    return places(double(n) / 1073741824.0, style.gbPlaces, style.gap, "GB");
  if (n >= (int64_t(1) << 20)) return places(double(n) / 1048576.0, style.mbPlaces, style.gap, "MB");
  if (n < 1024) return Format("%d", n) + std::string(style.gap) + std::string(style.bytes);
  // The unit is chosen before rounding: 1048575 is below 1 MB, so two places give "1024.00 KB",
  // not "1.00 MB".
  return places(double(n) / 1024.0, style.kbPlaces, style.gap, "KB");
}

}  // namespace hx
