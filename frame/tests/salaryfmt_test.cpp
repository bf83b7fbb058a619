/*
 * Checks how salary amounts and durations are written as text, mostly around rounding edges.
 */
#include "frame/salaryfmt.h"

#include <gtest/gtest.h>

namespace {

// The signed value picks the decimals before rounding, so 0.99995 still gets four and gives
// 1.0000, and -250.5 gets four as well.
TEST(SalaryFormat, Money) {
  struct {
    double v;
    const char* want;
  } cases[] = {
      {0.5, "0.5000"},     {0, "0.0000"},         {0.99995, "1.0000"},   {1, "1.000"},
      {12.3456, "12.346"}, {99.9, "99.900"},      {100, "100.00"},       {1234.5, "1234.50"},
      {-3, "-3.0000"},     {-250.5, "-250.5000"}, {0.0138889, "0.0139"}, {50, "50.000"},
  };
  for (const auto& c : cases) EXPECT_EQ(hx::salaryFormatMoney(c.v), c.want) << c.v;
}

// Minutes are rounded before they are split: 59.5 becomes 60, hence one hour, and -0.4 becomes a
// zero without a sign.
TEST(SalaryFormat, Duration) {
  struct {
    double m;
    const char* want;
  } cases[] = {
      {0, "0分钟"},      {0.4, "0分钟"},     {0.5, "1分钟"},         {59.4, "59分钟"},      {59.5, "1小时00分"},
      {60, "1小时00分"}, {125, "2小时05分"}, {1439.6, "24小时00分"}, {600.2, "10小时00分"}, {-0.4, "0分钟"},
  };
  for (const auto& c : cases) EXPECT_EQ(hx::salaryFormatDur(c.m), c.want) << c.m;
}

}  // namespace
