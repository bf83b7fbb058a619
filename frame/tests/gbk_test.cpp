#include "frame/gbk.h"

#include <gtest/gtest.h>

using namespace std::string_literals;

// The whole table is checked pair by pair against glibc's CP936 converter by
// the end-to-end suite; these cases pin the decoder's walk over the bytes.
TEST(DecodeGBK, Walk) {
  struct Case { std::string in, want; } cases[] = {
      {"", ""},
      {"abc\r\n\x01", "abc\r\n\x01"},
      {"\xc4\xe3\xba\xc3", "你好"},
      {"\x80", "€"},
      {"\xa1\xa1|\xa3\xa1", "\u3000|！"},                     // ideographic space, full-width !
      {"\x81\x40", "丂"},                                     // first pair of the table
      {"\xfe\x4f", "\uFA29"},                                     // last lead byte
      {"\xff" "a", "\uFFFD" "a"},                             // 0xFF never leads
      {"\xc4", "\uFFFD"},                                     // lead byte at the end
      {"\xc4" "0", "\uFFFD" "0"},                             // unmapped pair: one byte, then go on
      {"\xc4" "a", "腶"},                                    // second bytes reach into ASCII
      {"\xa2@\xc4\xe3", "\uFFFD@你"},                         // a hole in the table
      {"\xc4\x7f" "b", "\uFFFD\x7f" "b"},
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
