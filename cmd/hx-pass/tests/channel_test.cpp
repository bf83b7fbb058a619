// Session tokens with a moved clock, and the id reader of the channel.
#include "channel.h"

#include <gtest/gtest.h>

#include <memory>

namespace hx::pass {
namespace {

TEST(Sessions, SlidingExpiryAndDropAll) {
  auto now = std::make_shared<int64_t>(1000);
  Sessions s([now] { return *now; });
  std::string a = s.create().value();
  ASSERT_EQ(a.size(), 64u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_FALSE(s.check(""));
  EXPECT_FALSE(s.check("nope"));
  *now += 840;  // a minute before expiry: renewed for 15 more minutes
  EXPECT_TRUE(s.check(a));
  *now += 900;
  EXPECT_TRUE(s.check(a));
  *now += 901;  // past it: refused and forgotten
  EXPECT_FALSE(s.check(a));
  EXPECT_EQ(s.size(), 0u);
  std::string b = s.create().value(), c = s.create().value();
  EXPECT_NE(b, c);
  s.dropAll();
  EXPECT_FALSE(s.check(b));
  EXPECT_FALSE(s.check(c));
}

TEST(Sessions, CapKeepsTheFreshest) {
  auto now = std::make_shared<int64_t>(0);
  Sessions s([now] { return *now; }, 3);
  std::string t[4];
  for (int i = 0; i < 3; i++) {
    t[i] = s.create().value();
    *now += 10;
  }
  EXPECT_TRUE(s.check(t[0]));  // renewed: now the freshest
  t[3] = s.create().value();
  EXPECT_EQ(s.size(), 3u);
  EXPECT_FALSE(s.check(t[1]));  // the one closest to expiry gave way
  EXPECT_TRUE(s.check(t[0]));
  EXPECT_TRUE(s.check(t[2]));
  EXPECT_TRUE(s.check(t[3]));
}

TEST(Channel, FmtAny) {
  struct Case {
    const char* json;
    std::string want;
  } cases[] = {
      {"null", ""},   {"\"2\"", "2"},   {"2", "2"},     {"2.9", "2"},
      {"-2.9", "-2"}, {"true", "true"}, {"[1]", "[1]"}, {"\"abc\"", "abc"},
  };
  for (const Case& c : cases) {
    auto v = json::Parse(c.json);
    ASSERT_TRUE(v) << c.json;
    EXPECT_EQ(fmtAny(&*v), c.want) << c.json;
  }
  EXPECT_EQ(fmtAny(nullptr), "");
}

}  // namespace
}  // namespace hx::pass
