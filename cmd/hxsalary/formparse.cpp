/*
 * Reads the texts of the configuration boxes into a SalaryConfig and turns numbers back into box
 * text. applyForm handles each box on its own, so one that does not read never holds back the
 * others. Lunch times are stored as typed, without a check here.
 */
#include "formparse.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "frame/text.h"

namespace hx::salary {

namespace {

// A finite decimal number making up the whole (trimmed) text. Infinities are
// refused: the file cannot hold them, so every later save would fail.
bool readNumber(std::string_view s, double* out) {
  s = TrimSpace(s);
  if (s.empty()) return false;
  std::string t(s);
  char* end = nullptr;
  double v = std::strtod(t.c_str(), &end);
  // Leftover text fails, as in "8h", and so does 1e999, which strtod returns as infinity.
  if (end != t.c_str() + t.size() || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

}  // namespace

void applyForm(const FormTexts& t, SalaryConfig& c, unsigned boxes) {
  double v = 0;
  if ((boxes & kBoxPay) && readNumber(t.pay, &v)) c.MonthlyPay = v;
  if ((boxes & kBoxHours) && readNumber(t.hours, &v) && v > 0) c.DailyHours = v;
  if ((boxes & kBoxOvertime) && readNumber(t.overtime, &v)) c.OvertimeH = v;
  if ((boxes & kBoxDays) && readNumber(t.days, &v)) c.MonthDays = v;
  if ((boxes & kBoxOTPay) && readNumber(t.otPay, &v)) {
    c.OTPay = v;
    // A 0 reads as a number and clears the flag; unreadable text leaves both fields alone.
    c.HasOTPay = v > 0;
  }
  if (!(boxes & kBoxLunch)) return;
  std::string_view lunch = TrimSpace(t.lunch);
  if (lunch.empty()) {
    c.LunchOn = false;
  } else if (size_t dash = lunch.find('-'); dash != std::string_view::npos) {
    // "11:30-13:00" splits at the first dash; text without one changes nothing.
    c.LunchOn = true;
    c.LunchStart = std::string(lunch.substr(0, dash));
    c.LunchEnd = std::string(lunch.substr(dash + 1));
  }
}

std::string formNumber(double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  if (r.ec != std::errc()) return "0";
  return std::string(buf, r.ptr);
}

}  // namespace hx::salary
