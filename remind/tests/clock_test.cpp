/*
 * Checks the reading and writing of clock texts, the conversion between day numbers and dates, and
 * the mapping of instants to local time and back. The last test also runs in the host's own zone,
 * so there it asserts only what does not depend on which zone that is.
 */
#include "remind/clock.h"

#include <gtest/gtest.h>

namespace hx::remind {
namespace {

TEST(RemindClock, ClockTexts) {
  struct Case {
    const char* in;
    bool ok;
    int h, m;
  } hm[] = {{"09:30", true, 9, 30}, {"9:30", true, 9, 30}, {"00:00", true, 0, 0}, {"23:59", true, 23, 59},
            {"24:00", false},       {"12:60", false},      {"9:3", false},        {"093:0", false},
            {"09:30:00", false},    {":30", false},        {"", false},           {"+9:30", false},
            {"09:3a", false}};
  for (const Case& c : hm) {
    int h = -1, m = -1;
    EXPECT_EQ(ParseHM(c.in, &h, &m), c.ok) << c.in;
    // Compares both numbers at once, 9:30 as 930.
    if (c.ok) EXPECT_EQ(h * 100 + m, c.h * 100 + c.m) << c.in;
  }
  Civil c;
  ASSERT_TRUE(ParseDateHM("2000-02-29 7:05", &c));
  EXPECT_EQ(FmtDateHM(c), "2000-02-29 07:05");
  EXPECT_EQ(c.wday, 2);  // a Tuesday
  // 1900 is divisible by 100 but not by 400, so it has no 29 February, while 2000 has one.
  EXPECT_FALSE(ParseDateHM("1900-02-29 07:05", &c));
  EXPECT_FALSE(ParseDateHM("2025-13-01 07:05", &c));
  EXPECT_FALSE(ParseDateHM("2025-1-01 07:05", &c));
}

TEST(RemindClock, CalendarRoundTrips) {
  // Day 0 is 1970-01-01. The list reaches from 0000-03-01 to 9999-12-31 and includes the leap day
  // 2000-02-29 as 11016.
  for (int64_t d : {-719468LL, -1LL, 0LL, 11016LL, 20159LL, 2932896LL}) {
    Civil c = CivilFromDays(d);
    EXPECT_EQ(DaysFromCivil(c.year, c.month, c.day), d);
  }
  Civil epoch = CivilFromDays(0);
  EXPECT_EQ(FmtDate(epoch), "1970-01-01");
  EXPECT_EQ(epoch.wday, 4);
  // Weekdays count from Sunday as 0, and days before the epoch must not give a negative one.
  EXPECT_EQ(CivilFromDays(-1).wday, 3);
}

TEST(RemindClock, ZonesMapInstantsBothWays) {
  TimePoint t = TimePoint(std::chrono::seconds(1741741200));  // 2025-03-12 01:00:00 UTC
  Clock fixed = FixedZoneClock(8 * 3600, [t] { return t; });
  EXPECT_EQ(FmtDateHMS(fixed.localNow()), "2025-03-12 09:00:00");
  EXPECT_EQ(fixed.offsetAt(t), 8 * 3600);
  Clock sys = SystemClock();
  Civil l = sys.toLocal(t);
  EXPECT_EQ(sys.fromLocal(l), t);
  // Zone offsets are whole quarter hours, 900 s, whatever the host's zone is.
  EXPECT_EQ(sys.offsetAt(t) % 900, 0);
}

}  // namespace
}  // namespace hx::remind
