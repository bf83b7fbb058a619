#include <gtest/gtest.h>
#include <windows.h>
#include <nlohmann/json.hpp>
#include <boost/version.hpp>
#include <re2/re2.h>
TEST(Smoke, Toolchain) {
  EXPECT_TRUE(RE2::FullMatch("汉字", "\\p{Han}+"));
  EXPECT_EQ(nlohmann::json::parse("[1]").size(), 1u);
  EXPECT_GE(BOOST_VERSION, 108100);
  // The Win32 side of the toolchain: UTF-8 to UTF-16 through the system.
  wchar_t buf[16] = {};
  ASSERT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xe7\xa6\xbe", -1, buf, 16), 2);
  EXPECT_EQ(buf[0], L'\u79be');
}
