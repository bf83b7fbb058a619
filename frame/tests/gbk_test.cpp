#include "frame/gbk.h"

#include <gtest/gtest.h>

using namespace std::string_literals;

// The whole table is checked pair by pair against glibc's CP936 converter by
// the end-to-end suite; these cases pin the decoder's walk over the bytes.
TEST(DecodeGBK, Walk) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", ""},
      {"abc\r\n\x01", "abc\r\n\x01"},
      {"\xc4\xe3\xba\xc3", "你好"},
      {"\x80", "€"},
      {"\xa1\xa1|\xa3\xa1", "\u3000|！"},  // ideographic space, full-width !
      {"\x81\x40", "丂"},                  // first pair of the table
      {"\xfe\x4f", "\uFA29"},              // last lead byte
      {"\xff"
       "a",
       "\uFFFD"
       "a"},               // 0xFF never leads
      {"\xc4", "\uFFFD"},  // lead byte at the end
      {"\xc4"
       "0",
       "\uFFFD"
       "0"},  // unmapped pair: one byte, then go on
      {"\xc4"
       "a",
       "腶"},                          // second bytes reach into ASCII
      {"\xa2@\xc4\xe3", "\uFFFD@你"},  // a hole in the table
      {"\xc4\x7f"
       "b",
       "\uFFFD\x7f"
       "b"},
  };
  for (const auto& c : cases) EXPECT_EQ(hx::decodeGBK(c.in), c.want) << c.in;
}

TEST(DecodeGBK, PairLookup) {
  EXPECT_EQ(hx::gbkPair(0xC4, 0xE3), u'你');
  EXPECT_EQ(hx::gbkPair(0x80, 0x40), 0);
  EXPECT_EQ(hx::gbkPair(0x81, 0x3F), 0);
  EXPECT_EQ(hx::gbkPair(0x81, 0xFF), 0);
  EXPECT_EQ(hx::gbkPair(0xFF, 0x40), 0);
}

// The pairs the code page leaves unassigned read as private-use characters,
// four runs in code order; everything else decodes as decodeGBK does.
TEST(DecodeGBKFull, PrivateUseRuns) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", ""},
      {"\x80", "€"},
      {"a\xb0\xa1z", "a\u554Az"},
      {"\xd6\xd0\xce\xc4", "中文"},
      {"\xa1\xa4\xa1\xaa", "\u00B7\u2014"},
      {"\xaa\xa1", "\uE000"},  // first of the first run
      {"\xaf\xfe", "\uE233"},  // its last
      {"\xf8\xa1", "\uE234"},
      {"\xfe\xfe", "\uE4C5"},  // the table's last code
      {"\xa1\x40", "\uE4C6"},
      {"\xa7\xa0", "\uE765"},
      {"\xa2\xab", "\uE766"},  // the other unassigned pairs
      {"\xa2\xe3", "\uE76C"},
      {"\xfe\xa0", "\uE864"},
      {"\xa2@\xc4\xe3", "\uE526你"},  // A240, a hole of decodeGBK
      {"\xc4", "\uFFFD"},
      {"\x81\x30",
       "\uFFFD"
       "0"},
      {"\x81\x7f", "\uFFFD\x7f"},
      {"\xff\xff", "\uFFFD\uFFFD"},
  };
  for (const auto& c : cases) EXPECT_EQ(hx::decodeGBKFull(c.in), c.want) << c.in;
}

TEST(DecodeGBKFull, RunSizes) {
  int runs[4] = {};
  for (int lead = 0x81; lead <= 0xFE; ++lead)
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
      char32_t c = hx::gbkPrivatePair((unsigned char)lead, (unsigned char)trail);
      if (trail == 0x7F) EXPECT_EQ(c, 0u);
      if (c == 0) continue;
      runs[c < 0xE234 ? 0 : c < 0xE4C6 ? 1 : c < 0xE766 ? 2 : 3]++;
      EXPECT_EQ(hx::gbkPair((unsigned char)lead, (unsigned char)trail), 0) << lead << " " << trail;
    }
  EXPECT_EQ(runs[0], 564);
  EXPECT_EQ(runs[1], 658);
  EXPECT_EQ(runs[2], 672);
  EXPECT_EQ(runs[3], 255);
}
