/*
 * Tests conversion between time text and timestamps on two levels: timeRun with its actions, and
 * the time codes of convertLine, which accept more formats. Beneath them come zone offsets and the
 * calendar arithmetic on days since 1970. Fixed zones make the expected values independent of the
 * machine; only the round-trip test uses the machine's own zone.
 */
#include <gtest/gtest.h>

#include "convert.h"
#include "engine.h"
#include "engine_time.h"

namespace hx::tool {
namespace {

// UTC+8 without daylight saving: local midnight is 16:00 UTC on the day before.
const FixedZone kBeijing(8 * 3600);

struct TimeCase {
  const char* action;
  const char* value;
  int64_t sec;
  int64_t ms;
  // Null in a row that succeeds means the text isn't compared, only the two numbers.
  const char* time;
  const char* error;  // nullptr: success
};

// The size of an integer decides its unit: 99999999999 is read as seconds, and 100000000000, one
// more, as milliseconds. Seconds are rounded down, also below zero: -100000000001 ms is second
// -100000001. Fractions finer than a millisecond are cut off, not rounded, so .6789 gives 678.
TEST(TimeRun, ConvertsBothWaysInTheGivenZone) {
  const TimeCase cases[] = {
      {"to_ts", "2026-10-28 15:30:00", 1793172600, 1793172600000, "2026-10-28 15:30:00", nullptr},
      {"to_ts", " 2024-02-29 ", 1709136000, 1709136000000, "2024-02-29 00:00:00", nullptr},  // local midnight
      {"to_ts", "2024-01-02T03:04:05.6789", 1704135845, 1704135845678, "2024-01-02 03:04:05", nullptr},
      {"to_ts", "2024-01-02 03:04", 1704135840, 1704135840000, "2024-01-02 03:04:00", nullptr},
      {"to_ts", "2024-02-30", 0, 0, nullptr,
       "无法解析时间字符串 \"2024-02-30\"（支持 YYYY-MM-DD HH:MM:SS 等格式，按本地时区）"},
      {"to_ts", "2024-1-2", 0, 0, nullptr,
       "无法解析时间字符串 \"2024-1-2\"（支持 YYYY-MM-DD HH:MM:SS 等格式，按本地时区）"},
      {"to_ts", "2024-01-02 03:04.5", 0, 0, nullptr,  // a fraction only after seconds
       "无法解析时间字符串 \"2024-01-02 03:04.5\"（支持 YYYY-MM-DD HH:MM:SS 等格式，按本地时区）"},
      {"to_ts", " \t", 0, 0, nullptr, "缺少时间字符串（--value）"},
      {"from_ts", "99999999999", 99999999999, 99999999999000, "5138-11-16 17:46:39", nullptr},
      {"from_ts", "100000000000", 100000000, 100000000000, "1973-03-03 17:46:40", nullptr},
      {"from_ts", "-99999999999", -99999999999, -99999999999000, nullptr, nullptr},
      {"from_ts", "-100000000001", -100000001, -100000000001, "1966-10-31 22:13:19", nullptr},
      {"from_ts", "+1700000000", 1700000000, 1700000000000, "2023-11-15 06:13:20", nullptr},
      {"from_ts", "1.5", 0, 0, nullptr, "时间戳必须是整数，收到 \"1.5\""},
      {"from_ts", "99999999999999999999", 0, 0, nullptr, "时间戳必须是整数，收到 \"99999999999999999999\""},
      {"from_ts", "", 0, 0, nullptr, "缺少时间戳（--value）"},
      {"later", "1", 0, 0, nullptr, "action 仅支持 to_ts | from_ts | now，收到 \"later\""},
  };
  for (const auto& c : cases) {
    auto r = timeRun(c.action, c.value, kBeijing);
    if (c.error) {
      ASSERT_FALSE(r.ok()) << c.action << " " << c.value;
      EXPECT_EQ(r.error(), c.error);
      // A failed result has no value to compare.
      continue;
    }
    ASSERT_TRUE(r.ok()) << c.action << " " << c.value << ": " << r.error().text();
    EXPECT_EQ(r->sec, c.sec) << c.value;
    EXPECT_EQ(r->ms, c.ms) << c.value;
    if (c.time) EXPECT_EQ(r->time, c.time) << c.value;
  }
}

// The given instant has seconds and nanoseconds; 123456789 ns add 123 to the milliseconds.
TEST(TimeRun, NowIgnoresTheValue) {
  const Instant t{1700000000, 123456789};
  const TimeResult r = timeNow(kBeijing, t);
  EXPECT_EQ(r.sec, 1700000000);
  EXPECT_EQ(r.ms, 1700000000123);
  EXPECT_EQ(r.time, "2023-11-15 06:13:20");
  auto viaRun = timeRun("now", "garbage", kBeijing);
  ASSERT_TRUE(viaRun.ok());
  // The clock is read twice, once in each call, so a few seconds of difference are allowed.
  EXPECT_NEAR(static_cast<double>(viaRun->sec), static_cast<double>(Now().sec), 5.0);
}

// A zone with a daylight-saving hour from 2024-03-10 02:00 local (UTC-5 → UTC-4).
class DstZone final : public Zone {
 public:
  static constexpr int64_t kSwitch = 1710054000;  // 2024-03-10 07:00 UTC
  // The offset depends on the UTC instant, and at kSwitch itself the new one already holds.
  int64_t OffsetAt(int64_t utc) const override { return utc < kSwitch ? -5 * 3600 : -4 * 3600; }
};

// The parser starts from local time although a zone gives offsets by UTC time, so it has to find
// the right side of the change. 01:30 at UTC-5 is 06:30 UTC, half an hour before the switch; 03:30
// at UTC-4 is 07:30 UTC, half an hour after. The clock shows two hours between them, but only one
// has passed.
TEST(Zone, WallClockAroundAChangeOfOffset) {
  const DstZone z;
  auto before = parseTimeStr("2024-03-10 01:30:00", z);
  auto after = parseTimeStr("2024-03-10 03:30:00", z);
  ASSERT_TRUE(before.ok() && after.ok());
  EXPECT_EQ(before->sec, DstZone::kSwitch - 1800);
  EXPECT_EQ(after->sec, DstZone::kSwitch + 1800);
  EXPECT_EQ(FormatTime(*after, z), "2024-03-10 03:30:00");
}

TEST(Zone, MachineZoneRoundTrips) {
  // Whatever the machine's zone, text → instant → text is the identity.
  for (const char* text :
       {"2024-01-15 12:00:00", "2024-07-15 12:00:00", "1969-12-31 23:59:59", "2100-06-01 08:09:10"}) {
    auto t = timeToTS(text);
    ASSERT_TRUE(t.ok()) << t.error().text();
    EXPECT_EQ(t->time, text);
    // These dates stay far below the size at which an integer is read as milliseconds, so the
    // value goes back in as seconds.
    auto back = timeFromTS(std::to_string(t->sec));
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back->time, text);
  }
}

// Years count through zero: -1-12-31 is the day before 0000-01-01. 1600-02-29 exists because a
// century year divisible by 400 is a leap year.
TEST(Calendar, CivilDaysBothWays) {
  struct Case {
    int64_t y;
    int m, d;
    int64_t days;
  };
  const Case cases[] = {{1970, 1, 1, 0},        {2000, 3, 1, 11017},   {1969, 12, 31, -1},
                        {1600, 2, 29, -135081}, {-1, 12, 31, -719529}, {9999, 12, 31, 2932896}};
  for (const auto& c : cases) {
    EXPECT_EQ(DaysFromCivil(c.y, c.m, c.d), c.days) << c.y;
    // 3723 seconds are 01:02:03. For days before 1970 the total is negative, -82677 for day -1,
    // and division must round down: rounding towards zero would give day 0.
    const Civil civ = CivilFromSeconds(c.days * 86400 + 3723);
    EXPECT_EQ(civ.year, c.y);
    EXPECT_EQ(civ.month, c.m);
    EXPECT_EQ(civ.day, c.d);
    EXPECT_EQ(civ.hour * 3600 + civ.minute * 60 + civ.second, 3723);
  }
  EXPECT_EQ(FormatTime(Instant{DaysFromCivil(-1, 12, 31) * 86400, 0}, UTC()), "-0001-12-31 00:00:00");
}

// A zone in the text wins over the one passed in: 07:08:09Z is 28800 seconds later than the same
// clock time at +08:00. An integer may be seconds or milliseconds, but a decimal point always
// means seconds, so 200000000000.0 lies in the year 8307. Fractions round down in time: -1.5 falls
// within the second that begins 2 s before the epoch.
TEST(ConvTime, TextToTimestampsAndBack) {
  struct Case {
    const char* code;
    const char* line;
    const char* want;  // nullptr: fails with err
    const char* err;
  };
  const Case cases[] = {
      {"ts_sec", "2024-05-06T07:08:09+08:00", "1714950489", nullptr},
      {"ts_sec", "2024-05-06T07:08:09-05:30", "1714999089", nullptr},
      {"ts_sec", "2024-05-06T07:08:09Z", "1714979289", nullptr},
      {"ts_sec", "2024-05-06 07:08:09", "1714950489", nullptr},  // no zone: local
      {"ts_ms", "2024-05-06T07:08:09.1239Z", "1714979289123", nullptr},
      {"ts_ms", "2024/05/06 07:08:09.5", "1714950489500", nullptr},
      {"ts_utc", "2024-05-06 07:08:09", "2024-05-05 23:08:09", nullptr},
      {"ts_utc", "2024-05-06", "2024-05-05 16:00:00", nullptr},
      {"ts_sec", "  ", nullptr, "内容为空"},
      {"ts_sec", "06/05/2024", nullptr,
       "无法识别的时间格式「06/05/2024」（支持 2006-01-02 15:04:05 / 2006-01-02 / RFC3339）"},
      {"ts_sec", "2024-05-06T07:08:09+24:00", nullptr,
       "无法识别的时间格式「2024-05-06T07:08:09+24:00」（支持 2006-01-02 15:04:05 / 2006-01-02 / RFC3339）"},
      {"from_ts_utc", "0", "1970-01-01 00:00:00", nullptr},
      {"from_ts_utc", "1.5", "1970-01-01 00:00:01", nullptr},
      {"from_ts_utc", "1e3", "1970-01-01 00:16:40", nullptr},
      {"from_ts_utc", "-1.5", "1969-12-31 23:59:58", nullptr},  // 1.5 s before the epoch
      {"from_ts_utc", "99999999999999999999", nullptr,
       "「99999999999999999999」不是合法的时间戳（应为整数秒/毫秒，或带小数点的秒）"},
      {"from_ts_utc", "200000000000.0", "8307-10-01 19:33:20", nullptr},  // a fraction means seconds
      {"from_ts_local", "1700000000000", "2023-11-15 06:13:20", nullptr},
      {"from_ts_local", "1700000000", "2023-11-15 06:13:20", nullptr},
      {"from_ts_local", "abc", nullptr, "「abc」不是合法的时间戳（应为整数秒/毫秒，或带小数点的秒）"},
      {"from_ts_local", "inf", nullptr, "「inf」不是合法的时间戳（应为整数秒/毫秒，或带小数点的秒）"},
      {"from_ts_local", "", nullptr, "内容为空"},
  };
  for (const auto& c : cases) {
    auto r = convertLine(c.code, c.line, kBeijing);
    if (c.want) {
      ASSERT_TRUE(r.ok()) << c.code << " " << c.line << ": " << r.error().text();
      EXPECT_EQ(*r, c.want) << c.code << " " << c.line;
    } else {
      ASSERT_FALSE(r.ok()) << c.code << " " << c.line << " gave " << *r;
      EXPECT_EQ(r.error(), c.err);
    }
  }
}

}  // namespace
}  // namespace hx::tool
