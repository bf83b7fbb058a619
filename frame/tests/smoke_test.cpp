#include <gtest/gtest.h>
#include <windows.h>
#include <nlohmann/json.hpp>
#include <boost/version.hpp>
#include <re2/re2.h>
TEST(Smoke, Toolchain) {
  EXPECT_TRUE(RE2::FullMatch("汉字", "\\p{Han}+"));
  EXPECT_EQ(nlohmann::json::parse("[1]").size(), 1u);
  EXPECT_GE(BOOST_VERSION, 108100);
  EXPECT_NE(GetCurrentProcessId(), 0u);
}
