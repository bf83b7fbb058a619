/*
 * Checks decodeText's text and encoding name on byte strings, from marked UTF-8 and UTF-16 down to
 * GBK as the last resort, then readTextFile's error messages and one decoded file read back from a
 * temporary directory.
 */
#include "codec.h"

#include <gtest/gtest.h>

#include <fstream>

#include "frame/tests/testdir.h"

using namespace std::string_literals;
using hx::diff::decodeText;

TEST(DecodeText, EncodingsInOrder) {
  // The inputs are std::string because several hold NUL bytes; only the s suffix on their literals
  // keeps what follows the first NUL.
  struct Case {
    std::string in, text, enc;
  } cases[] = {
      {"", "", "utf-8"},
      {"\xEF\xBB\xBF", "", "utf-8-sig"},
      {"\xEF\xBB\xBF"
       "a\xff",
       "a\xff", "utf-8-sig"},  // not validated after the mark
      {"\xFF\xFE", "", "utf-16le"},
      {"\xFF\xFE"
       "a\0\x2d\x4e"
       "b"s,
       "a中", "utf-16le"},  // odd trailing byte dropped
      {"\xFE\xFF"
       "\0a\xd8\x3d\xde\x00"s,
       "a😀", "utf-16be"},  // surrogate pair
      {"\xFE\xFF"
       "\xdc\x00\0a\xd8\x00"s,
       "\uFFFD"
       "a\uFFFD",
       "utf-16be"},                     // lone surrogates
      {"h\0i\0"s, "h\0i\0"s, "utf-8"},  // UTF-16 without a mark, ASCII only
      {"中文\n", "中文\n", "utf-8"},
      {"中文\xff", "涓\uFFFD鏂\uFFFD\uFFFD", "gbk"},  // one stray byte: all of it as GBK
      {"\xc4\xe3\xba\xc3\r\n", "你好\r\n", "gbk"},
      {"\xFE", "\uFFFD", "gbk"},
  };
  for (const auto& c : cases) {
    auto got = decodeText(c.in);
    EXPECT_EQ(got.Text, c.text) << c.in;
    EXPECT_EQ(got.Encoding, c.enc) << c.in;
  }
}

TEST(ReadTextFile, Errors) {
  hx::testing::TempDir dir;
  hx::diff::textFile f;
  std::string err;
  EXPECT_FALSE(hx::diff::readTextFile("", &f, &err));
  EXPECT_EQ(err, "文件路径为空");
  std::string missing = dir.str() + "\\nope.txt";
  EXPECT_FALSE(hx::diff::readTextFile(missing, &f, &err));
  // Matching at position 0 only makes this a prefix test, leaving the reason after the colon open.
  EXPECT_EQ(err.rfind("无法读取文件 " + missing + ": ", 0), 0u) << err;

  std::string p = dir.str() + "\\a.txt";
  // The temporary stream closes at the semicolon, so the four bytes FF FE 78 00 are on disk before
  // the read below.
  std::ofstream(std::filesystem::path(hx::Widen(p)), std::ios::binary) << "\xFF\xFE"
                                                                          "x\0"s;
  ASSERT_TRUE(hx::diff::readTextFile(p, &f, &err)) << err;
  EXPECT_EQ(f.Text, "x");
  EXPECT_EQ(f.Encoding, "utf-16le");
}
