/*
 * Checks how the texts of the configuration boxes become a SalaryConfig and how numbers are turned
 * back into box text. applyForm changes a configuration that already holds values, so each test
 * first sets values that differ from the typed ones and then looks at which were replaced. An
 * optional mask limits it to the boxes that were typed into.
 */
#include "formparse.h"

#include <gtest/gtest.h>

using namespace hx::salary;

namespace {

TEST(SalaryForm, BoxesToConfig) {
  struct Case {
    const char* name;
    // The texts stand in the order pay, hours, overtime, month days, overtime pay, lunch.
    FormTexts in;
    double pay, hours, ot, days, otPay;
    // An overtime pay of 0 also turns the overtime flag off. A blank lunch box turns lunch off but
    // keeps its times, while a lone dash leaves it on with both times empty.
    bool hasOT, lunchOn;
    const char* start;
    const char* end;
  } cases[] = {
      {"all set", {"8700", "7.5", "2", "22", "60", "11:30-12:30"}, 8700, 7.5, 2, 22, 60, true, true, "11:30", "12:30"},
      {"unreadable boxes change nothing",
       {"abc", "x", "", "1e", "inf", "11:30"},
       1,
       8,
       3,
       20,
       40,
       true,
       true,
       "12:00",
       "13:00"},
      {"hours must be above zero", {"", "0", "", "", "", "12:00-13:00"}, 1, 8, 3, 20, 40, true, true, "12:00", "13:00"},
      {"negative hours refused", {"", "-2", "", "", "", "12:00-13:00"}, 1, 8, 3, 20, 40, true, true, "12:00", "13:00"},
      {"negative pay passes on", {"-5", "", "", "", "", " "}, -5, 8, 3, 20, 40, true, false, "12:00", "13:00"},
      {"zero overtime pay turns it off", {" 9000 ", "", "", "", "0", "-"}, 9000, 8, 3, 20, 0, false, true, "", ""},
  };
  for (const auto& c : cases) {
    // The daily hours of 8 and the lunch from 12:00 to 13:00 are the defaults; the values set
    // below mark the boxes that were left alone.
    SalaryConfig cfg;
    cfg.MonthlyPay = 1;
    cfg.OvertimeH = 3;
    cfg.MonthDays = 20;
    cfg.OTPay = 40;
    cfg.HasOTPay = true;
    applyForm(c.in, cfg);
    EXPECT_EQ(cfg.MonthlyPay, c.pay) << c.name;
    EXPECT_EQ(cfg.DailyHours, c.hours) << c.name;
    EXPECT_EQ(cfg.OvertimeH, c.ot) << c.name;
    EXPECT_EQ(cfg.MonthDays, c.days) << c.name;
    EXPECT_EQ(cfg.OTPay, c.otPay) << c.name;
    EXPECT_EQ(cfg.HasOTPay, c.hasOT) << c.name;
    EXPECT_EQ(cfg.LunchOn, c.lunchOn) << c.name;
    EXPECT_EQ(cfg.LunchStart, c.start) << c.name;
    EXPECT_EQ(cfg.LunchEnd, c.end) << c.name;
    EXPECT_EQ(cfg.Mode, "work") << c.name;
  }
}

TEST(SalaryForm, OnlyTheChangedBoxesApply) {
  // The pay box still shows 1 while the channel set 9000 meanwhile; typing
  // in the hours box must not bring the 1 back, nor turn the lunch off.
  FormTexts t{"1", "6", "2", "22", "0", ""};
  struct Case {
    unsigned boxes;
    double pay, hours, ot;
    bool lunchOn;
  } cases[] = {
      {kBoxHours, 9000, 6, 3, true},
      {kBoxHours | kBoxOvertime, 9000, 6, 2, true},
      {kBoxLunch, 9000, 8, 3, false},
      {0, 9000, 8, 3, true},
  };
  for (const auto& c : cases) {
    SalaryConfig cfg;
    cfg.MonthlyPay = 9000;
    cfg.OvertimeH = 3;
    cfg.OTPay = 40;
    cfg.HasOTPay = true;
    applyForm(t, cfg, c.boxes);
    EXPECT_EQ(cfg.MonthlyPay, c.pay) << c.boxes;
    EXPECT_EQ(cfg.DailyHours, c.hours) << c.boxes;
    EXPECT_EQ(cfg.OvertimeH, c.ot) << c.boxes;
    EXPECT_EQ(cfg.LunchOn, c.lunchOn) << c.boxes;
    // The overtime pay box holds 0, which would clear this flag, but no case has its bit set.
    EXPECT_TRUE(cfg.HasOTPay) << c.boxes;
  }
}

// Whole numbers lose the decimal point, and large ones are written out in full without an
// exponent.
TEST(SalaryForm, NumbersShownShortest) {
  struct Case {
    double v;
    const char* want;
  } cases[] = {
      {8, "8"}, {21.75, "21.75"}, {0, "0"}, {0.1, "0.1"}, {1e21, "1000000000000000000000"}, {12345.5, "12345.5"}};
  for (const auto& c : cases) EXPECT_EQ(formNumber(c.v), c.want) << c.v;
}

}  // namespace
