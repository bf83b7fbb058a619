// The generated Unicode tables checked against facts taken apart from the
// generator: class sizes counted from UnicodeData.txt by a separate script,
// and values looked up by hand.
#include <gtest/gtest.h>

#include "frame/unicode.h"

namespace hx {
namespace {

TEST(UnicodeTables, ClassSizes) {
  std::size_t letters = 0, digits = 0, upper = 0, lower = 0;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    letters += IsLetter(c);
    digits += IsDecimalDigit(c);
    upper += IsUpper(c);
    lower += IsLower(c);
  }
  // Unicode 15.0 (Debian 12's unicode-data).
  EXPECT_EQ(letters, 136104u);
  EXPECT_EQ(digits, 680u);
  EXPECT_EQ(upper, 1831u);
  EXPECT_EQ(lower, 2233u);
}

TEST(UnicodeTables, SpotValues) {
  struct Case {
    char32_t c;
    bool letter, digit, up, low;
    char32_t toUpper, toLower;
  };
  const Case cases[] = {
      {U'A', true, false, true, false, U'A', U'a'},
      {U'ǅ', true, false, false, false, U'Ǆ', U'ǆ'},  // title case
      {U'ß', true, false, false, true, U'ß', U'ß'},   // no one-to-one upper case
      {U'İ', true, false, true, false, U'İ', U'i'},
      {U'ſ', true, false, false, true, U'S', U'ſ'},
      {U'Σ', true, false, true, false, U'Σ', U'σ'},
      {U'中', true, false, false, false, U'中', U'中'},
      {U'٣', false, true, false, false, U'٣', U'٣'},
      {U'Ⅻ', false, false, false, false, U'Ⅻ', U'ⅻ'},  // a number letter, not a letter
      {U'𝟘', false, true, false, false, U'𝟘', U'𝟘'},
      {0x00A0, false, false, false, false, 0x00A0, 0x00A0},
      {0x00AD, false, false, false, false, 0x00AD, 0x00AD},
      {0xFFFD, false, false, false, false, 0xFFFD, 0xFFFD},
      {0x10FFFF, false, false, false, false, 0x10FFFF, 0x10FFFF},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsLetter(c.c), c.letter) << std::hex << static_cast<uint32_t>(c.c);
    EXPECT_EQ(IsDecimalDigit(c.c), c.digit) << std::hex << static_cast<uint32_t>(c.c);
    EXPECT_EQ(IsUpper(c.c), c.up) << std::hex << static_cast<uint32_t>(c.c);
    EXPECT_EQ(IsLower(c.c), c.low) << std::hex << static_cast<uint32_t>(c.c);
    EXPECT_EQ(static_cast<uint32_t>(ToUpper(c.c)), static_cast<uint32_t>(c.toUpper))
        << std::hex << static_cast<uint32_t>(c.c);
    EXPECT_EQ(static_cast<uint32_t>(ToLower(c.c)), static_cast<uint32_t>(c.toLower))
        << std::hex << static_cast<uint32_t>(c.c);
  }
}

TEST(Text, CountAndCaseOfWholeTexts) {
  EXPECT_EQ(RuneCount("禾a\xe7\xa6"), 4u);  // each byte of a cut character counts
  EXPECT_EQ(ToLowerText("ÀB\xffΣ"), "àb\xffσ");
}

}  // namespace
}  // namespace hx
