#include "frame/entry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

namespace {

int lineCount(const std::string& s) { return int(std::count(s.begin(), s.end(), '\n')); }

// Two calls deep on purpose, so a skipped frame has something to drop.
__attribute__((noinline)) std::string framesFrom(int skip) { return hx::stackFrames(skip); }

TEST(StackFrames, NumberedAddressLinesAndSkippedFramesLeftOut) {
  std::string all = framesFrom(0);
  ASSERT_GT(lineCount(all), 1) << all;
  EXPECT_TRUE(std::regex_match(all, std::regex(R"((  #\d+ (0x)?[0-9A-Fa-f]+\n)+)"))) << all;
  EXPECT_EQ(all.rfind("  #0 ", 0), 0u);
  std::string fewer = framesFrom(1);
  EXPECT_EQ(lineCount(fewer), lineCount(all) - 1) << all << "--\n" << fewer;
}

}  // namespace
