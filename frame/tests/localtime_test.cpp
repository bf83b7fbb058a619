#include "frame/localtime.h"

#include <gtest/gtest.h>

#include <string>

// 1700000000 is 2023-11-14 22:13:20 UTC: its seconds and year are the same
// in every zone, so the forms can be pinned without knowing the machine's.
TEST(LocalTimeText, Forms) {
  EXPECT_EQ(hx::localTimeText(1700000000, "%S"), "20");
  EXPECT_EQ(hx::localTimeText(1700000000, "%Y"), "2023");
  std::string full = hx::localTimeText(1700000000, "%Y-%m-%d %H:%M:%S");
  ASSERT_EQ(full.size(), 19u) << full;
  EXPECT_EQ(full.substr(0, 8), "2023-11-");
  EXPECT_EQ(full.substr(16), ":20");
  EXPECT_EQ(hx::localTimeText(1700000000, "%m-%d %H:%M:%S"), full.substr(5));
  EXPECT_EQ(hx::localTimeText(1700000000, "%Y%m%d"), full.substr(0, 4) + full.substr(5, 2) + full.substr(8, 2));
}

TEST(LocalTimeText, NoTextWhenItCannotBeShown) {
  EXPECT_EQ(hx::localTimeText(-1, "%Y"), "");
  EXPECT_EQ(hx::localTimeText(1700000000, ""), "");
  EXPECT_EQ(hx::localTimeText(1700000000, std::string(50, 'x').append("%Y-%m-%d %H:%M:%S").c_str()), "");
}
