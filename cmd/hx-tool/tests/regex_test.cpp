/*
 * Tests regexTest, which lists the matches of a pattern in a text with their positions and groups.
 * The tables settle what is easily changed by accident: how empty matches are treated, positions
 * in code points, leftmost-first choice, and the syntax and running time of RE2. Groups and named
 * groups are optional in a match, and the JSON form is checked along with them.
 */
#include <gtest/gtest.h>

#include "engine.h"

namespace hx::tool {
namespace {

using Groups = std::vector<std::string>;

struct Want {
  std::string text;
  int64_t index;
};

// In "baaac" the pattern a* matches empty at 0 and "aaa" from 1 to 4. The empty match at 4 is
// dropped because it touches the previous one, and the one at 5, the end of the text, counts.
TEST(Regex, FindAllMatchesLikeRE2) {
  struct Case {
    std::string pattern, text;
    std::vector<Want> want;
  };
  const Case cases[] = {
      {"\\d+", "a1 22 333", {{"1", 1}, {"22", 3}, {"333", 6}}},
      // Empty matches: one per position, none directly after a match.
      {"a*", "baaac", {{"", 0}, {"aaa", 1}, {"", 5}}},
      {"x*", "", {{"", 0}}},
      // Positions count code points, not bytes.
      {"岫|b", "禾岫ab岫", {{"岫", 1}, {"b", 3}, {"岫", 4}}},
      {"(?:)", "禾a", {{"", 0}, {"", 1}, {"", 2}}},
      {"^\\w", "ab cd", {{"a", 0}}},  // ^ holds at the text's start only
      {"(?m)^\\w", "ab\ncd", {{"a", 0}, {"c", 3}}},
      {"\\bcat\\b", "cat concat cat", {{"cat", 0}, {"cat", 11}}},
      {"a|ab", "ab", {{"a", 0}}},  // leftmost-first, not longest
  };
  for (const auto& c : cases) {
    auto r = regexTest(c.pattern, c.text);
    ASSERT_TRUE(r.ok()) << c.pattern << ": " << r.error().text();
    // Has to be an ASSERT: the loop below indexes matches by the size of the expected list.
    ASSERT_EQ(r->count, static_cast<int64_t>(c.want.size())) << c.pattern << " on " << c.text;
    EXPECT_EQ(r->matched, !c.want.empty());
    for (std::size_t i = 0; i < c.want.size(); ++i) {
      EXPECT_EQ(r->matches[i].text, c.want[i].text) << c.pattern << " #" << i;
      EXPECT_EQ(r->matches[i].index, c.want[i].index) << c.pattern << " #" << i;
    }
  }
}

// A group that took no part in the match gives an empty string, so the list always has one entry
// per group. With no groups in the pattern the list is absent and written as null; named is set
// only if the pattern names a group, and its keys are written in alphabetical order.
TEST(Regex, GroupsAndNamedGroups) {
  auto r = regexTest("(\\d)(x)?", "1 2");
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->count, 2);
  EXPECT_EQ(*r->matches[0].groups, (Groups{"1", ""}));
  EXPECT_EQ(*r->matches[1].groups, (Groups{"2", ""}));
  EXPECT_FALSE(r->matches[0].named.has_value());

  auto plain = regexTest("\\d", "1");
  EXPECT_FALSE(plain->matches[0].groups.has_value());
  EXPECT_EQ(json::Write(RegexMatchJSON(plain->matches[0])), R"({"text":"1","index":0,"groups":null})");

  auto named = regexTest("(?P<y>\\d{4})-(\\d{2})(?P<d>-\\d\\d)?", "2026-10 abc 12");
  ASSERT_TRUE(named.ok()) << named.error().text();
  ASSERT_EQ(named->count, 1);
  const RegexMatch& m = named->matches[0];
  EXPECT_EQ(*m.groups, (Groups{"2026", "10", ""}));
  EXPECT_EQ(json::Write(RegexMatchJSON(m), {0, false}),
            R"({"text":"2026-10","index":0,"groups":["2026","10",""],"named":{"d":"","y":"2026"}})");
}

// The list of matches stops at 1000 while count goes on to the end of the text. Each repeat is 3
// characters long, so the last listed match starts at 999 * 3 = 2997.
TEST(Regex, ListsAThousandButCountsAll) {
  std::string text;
  for (int i = 0; i < 1500; ++i) text += "ab ";
  auto r = regexTest("(a)b", text);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->count, 1500);
  ASSERT_EQ(r->matches.size(), 1000u);
  EXPECT_EQ(r->matches[999].index, 999 * 3);

  auto none = regexTest("z", text);
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->matched);
  EXPECT_EQ(none->count, 0);
  EXPECT_TRUE(none->matches.empty());
}

TEST(Regex, Errors) {
  EXPECT_EQ(regexTest(" \t", "x").error(), "正则表达式为空");
  auto bad = regexTest("(a", "x");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().text().rfind("正则表达式错误：", 0), 0u) << bad.error().text();
  // Back-references are not RE2 syntax.
  EXPECT_FALSE(regexTest("(a)\\1", "aa").ok());
  // A pattern with surrounding blanks is compiled as given.
  auto spaced = regexTest(" a", "a a");
  // Had the pattern been trimmed, it would match twice, first at 0.
  ASSERT_TRUE(spaced.ok());
  EXPECT_EQ(spaced->count, 1);
  EXPECT_EQ(spaced->matches[0].index, 1);
}

// There is no b in the text, so each attempt must fail. An engine that backtracks would try the
// many ways to divide the a's between the two stars, while RE2 takes time linear in the text.
TEST(Regex, LongInputStaysLinear) {
  // A pattern that backtracking engines take exponential time on.
  std::string text(100000, 'a');
  auto r = regexTest("(a*)*b", text);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->count, 0);
}

}  // namespace
}  // namespace hx::tool
