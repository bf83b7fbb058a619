/*
 * Turns a Unix second into local calendar fields and formats them through a fixed 64-byte stack
 * buffer.
 */
#include "frame/localtime.h"

#include <ctime>

namespace hx {

std::string localTimeText(int64_t unix, const char* form) {
  std::time_t t = static_cast<std::time_t>(unix);
  std::tm tm{};
  if (localtime_s(&tm, &t) != 0) return "";
  char buf[64];
  size_t n = std::strftime(buf, sizeof buf, form, &tm);
  return std::string(buf, n);
}

}  // namespace hx
