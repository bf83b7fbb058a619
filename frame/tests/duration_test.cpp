/*
 * Checks how flag text becomes a hx::Duration and how a duration is written out for a person. Each
 * test walks a table and calls one function per row, with the input printed on a failure so the
 * row can be found. Parsing reports through its return text, empty for success, and through an out
 * parameter that is written on success.
 */
#include "frame/duration.h"

#include <gtest/gtest.h>

using namespace std::chrono;
using hx::Duration;

TEST(ParseDurFlag, Grammar) {
  const Duration def = minutes(25);
  struct Case {
    const char* in;
    Duration want;
  } ok[] = {
      {"", def},
      {"   ", def},
      {"25", minutes(25)},
      {"0.5", seconds(30)},
      {"90s", seconds(90)},
      {" 90S ", seconds(90)},
      {"25m", minutes(25)},
      {"25M", minutes(25)},
      {"1.5h", minutes(90)},
      {"2x", minutes(2)},
      {"0s", Duration(0)},
      {"-5s", seconds(-5)},
      {"6s", seconds(6)},
      {"1e1s", seconds(10)},
      {"2.5xs", Duration(2'500'000'000)},
      {"0.0000000015s", Duration(1)},
      {"1e300h", Duration(INT64_MAX)},
  };
  for (const auto& c : ok) {
    // No row expects -1, so a match proves that the parser wrote the result.
    Duration got{-1};
    EXPECT_EQ(hx::parseDurFlag(c.in, def, &got), "") << c.in;
    EXPECT_EQ(got.count(), c.want.count()) << c.in;
  }
  // A bare number must be above zero: "0" and "-3" are refused here, while "0s" and "-5s" pass
  // above. The message quotes the input trimmed, in its own case and with inner quotes escaped.
  struct Bad {
    const char* in;
    const char* msg;
  } bad[] = {
      {"m", "时长应为分钟数或带 s/m/h 后缀，收到: \"m\""},
      {" h ", "时长应为分钟数或带 s/m/h 后缀，收到: \"h\""},
      {"abc", "时长应为分钟数或带 s/m/h 后缀，收到: \"abc\""},
      {"0", "时长应为分钟数或带 s/m/h 后缀，收到: \"0\""},
      {"-3", "时长应为分钟数或带 s/m/h 后缀，收到: \"-3\""},
      {"Ab\"c", "时长应为分钟数或带 s/m/h 后缀，收到: \"Ab\\\"c\""},
  };
  for (const auto& c : bad) {
    Duration got{-1};
    EXPECT_EQ(hx::parseDurFlag(c.in, def, &got), c.msg) << c.in;
    // A refused input leaves the caller's value untouched.
    EXPECT_EQ(got.count(), -1) << c.in;
  }
}

TEST(FmtDur, Forms) {
  struct Case {
    Duration d;
    const char* want;
  } cases[] = {
      {minutes(25), "25 分钟"}, {seconds(90), "1 分 30 秒"},    {milliseconds(59600), "1 分钟"},
      {seconds(6), "6 秒"},     {milliseconds(59400), "59 秒"}, {milliseconds(59500), "1 分钟"},
      {seconds(60), "1 分钟"},  {Duration(0), "0 秒"},          {hours(2) + seconds(1), "120 分 1 秒"},
  };
  // Rounding to whole seconds comes before the split into minutes: 59.5 s becomes 60 and reads "1
  // 分钟", while 59.4 s stays "59 秒".
  for (const auto& c : cases) EXPECT_EQ(hx::fmtDur(c.d), c.want) << c.d.count();
}
