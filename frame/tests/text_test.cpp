/*
 * Pins the exact output of the shared text helpers: quoting, formatting, trimming, encoding,
 * number parsing, UTF-16 conversion and size display. Most tests walk a table of inputs and
 * expected results, so a new edge case is usually one more row. Refused input matters as much as
 * good input here, down to what a failed call leaves in its output argument.
 */
#include "frame/text.h"

#include <gtest/gtest.h>

#include <cwchar>

using namespace std::string_literals;

TEST(Quote, GoEscapes) {
  struct Case {
    // A std::string, because the row that starts with a zero byte would end at once as a C string.
    std::string in;
    const char* want;
  } cases[] = {
      {"", R"("")"},
      {"abc", R"("abc")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {"\x00\x1f\x7f"s, R"("\x00\x1f\x7f")"},
      {"中文 ok", "\"中文 ok\""},
      {"\xff"
       "a",
       R"("\xffa")"},
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},                                 // encoded surrogate: bytes
      {"\xe4\xb8", R"("\xe4\xb8")"},                                         // cut-off sequence
      {"\xc2\xa0|\xe3\x80\x80|\xe2\x80\x8b", R"("\u00a0|\u3000|\u200b")"},   // spaces, format char
      {"\xee\x80\x80", R"("\ue000")"},                                       // private use
      {"\xf3\xb0\x80\x80", R"("\U000f0000")"},                               // private use above the BMP
      {"\xcd\xb8", R"("\u0378")"},                                           // unassigned
      {"\xf0\x9f\x98\x80\xef\xbf\xbd", "\"\xf0\x9f\x98\x80\xef\xbf\xbd\""},  // symbols stay
  };
  for (const auto& c : cases) EXPECT_EQ(hx::Quote(c.in), c.want) << c.want;
}

// Width and precision count characters, not bytes: %5s pads the three-byte 中 with four spaces. A
// sign takes part of the width, so %05d turns -42 into -0042. Missing, surplus and mismatched
// arguments are reported inside the result text. 2.675 prints as 2.67 because the nearest double
// lies just below it.
TEST(Sprintf, Verbs) {
  struct Case {
    std::string got;
    const char* want;
  } cases[] = {
      {hx::Format("%d/%s/%v/%q", 5, "a", 2.5, "x y"), "5/a/2.5/\"x y\""},
      {hx::Format("%02d:%02d", 7, 5), "07:05"},
      {hx::Format("%5.1f|%-4s|", 3.14159, "ab"), "  3.1|ab  |"},
      {hx::Format("%x %X %#x", 255, 255u, 255), "ff FF 0xff"},
      {hx::Format("%v %v %v %v", 1e6, 123456.0, 1e-5, 0.0001), "1e+06 123456 1e-05 0.0001"},
      {hx::Format("%v %t", true, false), "true false"},
      {hx::Format("%+d %05d % d", 5, -42, 3), "+5 -0042  3"},
      {hx::Format("%c%c", 0x4E2D, 'A' + 0), "中A"},
      {hx::Format("%.3s|%5s|", "中文字符", "中"), "中文字|    中|"},
      {hx::Format("%.2f %e", 2.675, 1234.5), "2.67 1.234500e+03"},
      {hx::Format("%d", int64_t(-9223372036854775807LL - 1)), "-9223372036854775808"},
      {hx::Format("%d", uint64_t(18446744073709551615ULL)), "18446744073709551615"},
      {hx::Format("100%%"), "100%"},
      {hx::Format("%d"), "%!d(MISSING)"},
      {hx::Format("a", 1, "b"), "a%!(EXTRA int=1, string=b)"},
      {hx::Format("%d", "x"), "%!d(string=x)"},
      {hx::Format("%q", "提醒\n"), "\"提醒\\n\""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Text, TrimSpaceAndDigits) {
  // The ideographic space and the no-break space are multi-byte in UTF-8 and must be trimmed as
  // whole characters.
  EXPECT_EQ(hx::TrimSpace(" \t\xe3\x80\x80 a b \xc2\xa0\n"), "a b");
  EXPECT_EQ(hx::TrimSpace("   "), "");
  EXPECT_EQ(hx::TrimSpace("\xe4\xb8\xad"), "\xe4\xb8\xad");
  EXPECT_TRUE(hx::AllDigits("0098"));
  // The last entry is a full-width digit one: only ASCII digits count.
  for (const char* bad : {"", "+1", "-1", "1 ", "１"}) EXPECT_FALSE(hx::AllDigits(bad)) << bad;
}

TEST(Text, PercentEncodeKeepsTheUnreservedAndWhatItIsTold) {
  // The percent sign is encoded too, so passing text that is already encoded would encode it
  // twice.
  EXPECT_EQ(hx::PercentEncode("aZ09-._~ /?&=%"), "aZ09-._~%20%2F%3F%26%3D%25");
  EXPECT_EQ(hx::PercentEncode("\xe4\xb8\xad\x7f\xff"), "%E4%B8%AD%7F%FF");
  // The second argument lists extra characters to leave alone, here the separators of a path.
  EXPECT_EQ(hx::PercentEncode("/a b/c:d", "/:"), "/a%20b/c:d");
}

// The magnitude may not exceed INT64_MAX on either side, so -9223372036854775808 is refused
// although int64_t can hold it.
TEST(Text, ParseDecimalTakesOnlyAWholeInt64) {
  struct Case {
    const char* in;
    bool ok;
    int64_t want;
  } cases[] = {
      {"0", true, 0},
      {"+42", true, 42},
      {"-42", true, -42},
      {"007", true, 7},
      {"9223372036854775807", true, INT64_MAX},
      {"-9223372036854775807", true, -INT64_MAX},
      {"9223372036854775808", false, 0},
      {"-9223372036854775808", false, 0},
      {"", false, 0},
      {"+", false, 0},
      {"-", false, 0},
      {" 1", false, 0},
      {"1 ", false, 0},
      {"1e3", false, 0},
      {"１", false, 0},
      {"--1", false, 0},
  };
  for (const auto& c : cases) {
    // No row expects -99, so finding it afterwards shows that a refused parse left the output
    // untouched.
    int64_t got = -99;
    EXPECT_EQ(hx::ParseDecimal(c.in, &got), c.ok) << c.in;
    EXPECT_EQ(got, c.ok ? c.want : -99) << c.in;
  }
}

TEST(Text, Utf16Ptr) {
  // A zero byte inside the text would cut the UTF-16 string short, so the result is null instead.
  // Empty text is different and yields a valid pointer to a terminator.
  EXPECT_EQ(hx::utf16Ptr("a\0b"s).get(), nullptr);
  auto p = hx::utf16Ptr("中a");
  ASSERT_NE(p.get(), nullptr);
  EXPECT_EQ(std::wcscmp(p.get(), L"\u4e2da"), 0);
  auto e = hx::utf16Ptr("");
  ASSERT_NE(e.get(), nullptr);
  EXPECT_EQ(e.get()[0], L'\0');
  // The emoji lies above U+FFFF and takes two UTF-16 units, which must join again into the same
  // four bytes.
  EXPECT_EQ(hx::Narrow(hx::Widen("\xe4\xb8\xad\xf0\x9f\x98\x80")), "\xe4\xb8\xad\xf0\x9f\x98\x80");
}

TEST(Text, SplitPathsAndCompactSizes) {
  // Blank entries are dropped, while order, duplicates and inner spaces are kept.
  EXPECT_EQ(hx::splitPaths(" a.pdf ;  ;b c.pdf;a.pdf; "), (std::vector<std::string>{"a.pdf", "b c.pdf", "a.pdf"}));
  EXPECT_TRUE(hx::splitPaths("  ").empty());
  EXPECT_EQ(hx::splitPaths("a.pdf;;b.pdf").size(), 2u);
  struct Case {
    int64_t n;
    const char* out;
  } cases[] = {{-5, "-5B"},        {1023, "1023B"},    {1024, "1KB"},
               {1536, "2KB"},      {2560, "2KB"},      {1048575, "1024KB"},
               {1048576, "1.0MB"}, {5000000, "4.8MB"}, {int64_t(3) << 40, "3145728.0MB"}};
  // The unit is chosen before rounding, so 1048575 shows as 1024KB rather than 1.0MB. Ties go to
  // the even number: 1536 is 1.5 KB and gives 2, 2560 is 2.5 KB and also gives 2. MB is the
  // largest unit, however big the size.
  for (const Case& c : cases) EXPECT_EQ(hx::humanSizeCompact(c.n), c.out) << c.n;
  const Case mb[] = {{-5, "-5 B"},         {1023, "1023 B"},
                     {1024, "1.00 KB"},    {1048575, "1024.00 KB"},
                     {1048576, "1.00 MB"}, {int64_t(3) << 40, "3145728.00 MB"}};
  for (const Case& c : mb) EXPECT_EQ(hx::humanSizeMB(c.n), c.out) << c.n;
}
