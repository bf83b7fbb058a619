// The generator's rules and the meter's scores, tips and levels.
#include "gen.h"

#include <gtest/gtest.h>

#include <string>

namespace hx::pass {
namespace {

// True for an empty string as well, so the length has to be checked separately.
bool allIn(const std::string& s, std::string_view set) { return s.find_first_not_of(set) == std::string::npos; }

// kSym serves to find a symbol in the result; no case restricts a password to it.
constexpr std::string_view kUp = "ABCDEFGHIJKLMNOPQRSTUVWXYZ", kLow = "abcdefghijklmnopqrstuvwxyz", kDig = "0123456789",
                           kSym = "!@#$%^&*()-_=+[]{};:,.<>?";

// With no switch given, all four pools are on. Once one switch is given, the absent ones count as
// off: digits true alone yields digits, and upper false alone leaves no pool and fails.
TEST(Generator, LengthsAndSwitches) {
  using O = std::optional<bool>;
  // A failing case has wantLen 0 because the password is left empty; an empty only means the pools
  // are not checked.
  struct Case {
    int64_t len;
    O up, low, dig, sym;
    size_t wantLen;
    std::string err, only;
  } cases[] = {
      {0, {}, {}, {}, {}, 16, "", ""},
      {-5, {}, {}, {}, {}, 16, "", ""},
      {3, {}, {}, {}, {}, 0, "密码长度至少 4 位", ""},
      {4, {}, {}, {}, {}, 4, "", ""},
      {128, {}, {}, {}, {}, 128, "", ""},
      {129, {}, {}, {}, {}, 0, "密码长度不能超过 128 位", ""},
      {12, {}, {}, true, {}, 12, "", std::string(kDig)},
      {12, true, {}, {}, {}, 12, "", std::string(kUp)},
      {12, false, {}, {}, {}, 0, "至少选择一种字符集", ""},
      {12, false, false, false, false, 0, "至少选择一种字符集", ""},
  };
  for (const Case& c : cases) {
    Result<std::string> r = genPassword(c.len, c.up, c.low, c.dig, c.sym);
    EXPECT_EQ(r.error().text(), c.err) << c.len;
    std::string p = r.ok() ? *r : std::string();
    EXPECT_EQ(p.size(), c.wantLen) << c.len;
    if (!c.only.empty()) EXPECT_TRUE(allIn(p, c.only)) << p;
  }
  // With every pool on, each appears at least once even in the shortest form.
  for (int i = 0; i < 200; i++) {
    // Four characters for four pools leave room for exactly one from each. The draw is random, so
    // it is repeated to expose a pool that is missed now and then.
    Result<std::string> r = genPassword(4, {}, {}, {}, {});
    ASSERT_TRUE(r.ok()) << r.error().text();
    const std::string& p = *r;
    for (std::string_view pool : {kUp, kLow, kDig, kSym}) ASSERT_NE(p.find_first_of(pool), std::string::npos) << p;
  }
}

TEST(Generator, RandIntStaysInRangeAndCoversIt) {
  EXPECT_EQ(randInt(0), 0);
  EXPECT_EQ(randInt(-3), 0);
  int seen[7] = {};
  for (int i = 0; i < 2000; i++) {
    int64_t v = randInt(7);
    ASSERT_GE(v, 0);
    // The range assertions must come before the count below, which uses v as an index into seven
    // slots.
    ASSERT_LT(v, 7);
    seen[v]++;
  }
  for (int n : seen) EXPECT_GT(n, 150);  // about 285 each
}

TEST(Meter, Scores) {
  // A character gives 4 points, a letter case or digits 12, symbols 14. Eight times a gives 32 +
  // 12 = 44, and the penalties for one class and for repetition bring it to 4. The common password
  // scores 5 instead of 36 + 24 = 60.
  struct Case {
    std::string pwd;
    int score;
    const char* level;
    std::vector<std::string> tips;
  } cases[] = {
      {"", 0, "极弱", {"请输入密码"}},
      {"QWERTY123",
       5,
       "极弱",
       {"这是常见弱口令，极易被字典猜中，请完全更换", "建议使用 12 位以上、混合大小写字母/数字/符号的随机密码"}},
      {"aaaaaaaa",
       4,
       "极弱",
       {"只使用了单一字符类型，建议混合大小写字母、数字与符号", "存在大量重复字符，会显著降低被破解的难度",
        "再长一些更安全，建议 12 位以上", "加入大写字母", "加入数字", "加入符号（如 !@#$%）"}},
      {"Ab1!Cd2@Ef3#Gh4$", 100, "极强", {"强度不错，请妥善保管，不要在多个站点重复使用"}},
      // Chinese characters count as symbols: 4*4 + 14 = 30, one class of 4 (no penalty).
      {"我的密码", 30, "弱", {"长度至少 8 位，建议 12 位以上", "加入大写字母", "加入小写字母", "加入数字"}},
      // A tab is in no class but counts in the length.
      {"abc\tdef1", 32 + 12 + 12, "中", {"再长一些更安全，建议 12 位以上", "加入大写字母", "加入符号（如 !@#$%）"}},
      // Non-ASCII letters take their case: 9 characters, lower and upper.
      {"ÄÖÜäöüßéÉ", 36 + 24, "中", {"再长一些更安全，建议 12 位以上", "加入数字", "加入符号（如 !@#$%）"}},
  };
  for (const Case& c : cases) {
    StrengthResult r = scorePassword(c.pwd);
    EXPECT_EQ(r.score, c.score) << c.pwd;
    EXPECT_EQ(r.level, c.level) << c.pwd;
    EXPECT_EQ(r.tips, c.tips) << c.pwd;
  }
}

TEST(Meter, LevelBounds) {
  // One password in each level's band, from lower-case, digit, symbol and length mixes.
  struct Case {
    // The length part stops at 40, with 5 more at 12 characters and 10 more at 16. The last case
    // is 40 + 50 + 10 = 100, with all four classes present.
    std::string pwd;
    int score;
    const char* level;
  } cases[] = {
      {"abcd", 28, "极弱"},            // 16 + 12
      {"abcd1", 44, "弱"},             // 20 + 24
      {"abcdefgh12", 64, "中"},        // 40 + 24
      {"abcdefgh1!", 78, "强"},        // 40 + 38
      {"abcdefghij1!", 83, "强"},      // 40 + 38 + 5
      {"abcdefghijklmn1!", 88, "强"},  // 40 + 38 + 10
      {"abcdefghijklmN1!", 100, "极强"},
  };
  for (const Case& c : cases) {
    StrengthResult r = scorePassword(c.pwd);
    EXPECT_EQ(r.score, c.score) << c.pwd;
    EXPECT_EQ(r.level, c.level) << c.pwd;
  }
}

}  // namespace
}  // namespace hx::pass
