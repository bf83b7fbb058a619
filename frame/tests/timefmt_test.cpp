/*
 * Checks conversion between nanoseconds since 1970 with an offset in seconds and RFC 3339 text, in
 * both directions, then the texts the parser must refuse.
 */
#include "frame/timefmt.h"

#include <gtest/gtest.h>

// The offset shifts only the displayed clock: 01:30 UTC shows as 09:30 at +08:00 and as 20:00 the
// day before at -05:30. One nanosecond before 1970 must borrow from the second, giving
// 23:59:59.999999999.
TEST(RFC3339, FormatAndReadBack) {
  struct Case {
    int64_t ns;
    int off;
    const char* text;
  } cases[] = {
      {0, 0, "1970-01-01T00:00:00Z"},
      {1714527000LL * 1000000000, 8 * 3600, "2024-05-01T09:30:00+08:00"},
      {1714527000LL * 1000000000 + 500000000, 8 * 3600, "2024-05-01T09:30:00.5+08:00"},
      {1714527000LL * 1000000000 + 123456789, -(5 * 3600 + 30 * 60), "2024-04-30T20:00:00.123456789-05:30"},
      {-1, 0, "1969-12-31T23:59:59.999999999Z"},
      {951782400LL * 1000000000, 0, "2000-02-29T00:00:00Z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hx::FormatRFC3339Nano(c.ns, c.off), c.text);
    // Starting at 7, a value no row expects, shows that the parser really wrote both outputs.
    int64_t ns = 7;
    int off = 7;
    ASSERT_TRUE(hx::ParseRFC3339(c.text, &ns, &off)) << c.text;
    EXPECT_EQ(ns, c.ns) << c.text;
    EXPECT_EQ(off, c.off) << c.text;
  }
}

// Dates must exist in the calendar, and a fraction needs one to nine digits. A refusal must leave
// ns unchanged.
TEST(RFC3339, Refused) {
  for (const char* bad :
       {"", "2024-05-01", "2024-05-01 09:30:00Z", "2024-13-01T00:00:00Z", "2023-02-29T00:00:00Z",
        "2024-05-01T24:00:00Z", "2024-05-01T09:30:00", "2024-05-01T09:30:00.Z", "2024-05-01T09:30:00.1234567891Z",
        "2024-05-01T09:30:00+0800", "2024-05-01T09:30:00Zx", "2024-05-01T09:30:00z", "2024-04-31T00:00:00Z"}) {
    int64_t ns = 7;
    int off = 7;
    EXPECT_FALSE(hx::ParseRFC3339(bad, &ns, &off)) << bad;
    EXPECT_EQ(ns, 7);
  }
}
