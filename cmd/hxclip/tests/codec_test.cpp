#include "codec.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace hx::clip;

namespace {

std::string u16(std::initializer_list<uint16_t> units) {
  std::string s;
  for (uint16_t u : units) s.push_back(char(u)), s.push_back(char(u >> 8));
  return s;
}

void put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; i++) s.push_back(char(v >> (8 * i)));
}

// A bitmap header followed by the given pixel bytes.
std::string dib(int32_t w, int32_t h, uint16_t bits, const std::string& pixels, uint32_t hdrSize = 40) {
  std::string s;
  put32(s, hdrSize);
  put32(s, uint32_t(w));
  put32(s, uint32_t(h));
  s.push_back(1), s.push_back(0);
  s.push_back(char(bits)), s.push_back(char(bits >> 8));
  s.resize(40, '\0');
  return s + pixels;
}

std::string rgba(const Image& img, int x, int y) {
  const uint8_t* p = &img.px[size_t(4 * (y * img.w + x))];
  char buf[16];
  std::snprintf(buf, sizeof buf, "%d,%d,%d,%d", p[0], p[1], p[2], p[3]);
  return buf;
}

TEST(ClipCodec, TextUnits) {
  struct Case {
    std::string block;
    std::string want;
  } cases[] = {
      {u16({'a', 'b', 'c', 0, 0, 0}), "abc"},      {u16({'a', 0, 'b', 0}), std::string("a\0b", 3)},
      {u16({0x4E2D, 0x6587}) + "x", "中文"},  // odd last byte ignored
      {u16({0xD800, 'x'}), "\xEF\xBF\xBDx"},  // unpaired surrogate
      {u16({0xD83D, 0xDE00}), "\xF0\x9F\x98\x80"}, {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(textFromUnits(c.block), c.want);
  EXPECT_EQ(unitsFromText("中a"), u16({0x4E2D, 'a', 0}));
}

TEST(ClipCodec, DropFiles) {
  std::string wide = dropFromFiles({"C:\\a.txt", "D:\\文件\\b"});
  ASSERT_EQ(wide.substr(0, 20), std::string("\x14\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\x01\0\0\0", 20));
  EXPECT_EQ(filesFromDrop(wide), (std::vector<std::string>{"C:\\a.txt", "D:\\文件\\b"}));

  std::string head(20, '\0');
  head[0] = 20;
  std::string ansi = head;
  ansi[16] = 0;
  ansi += std::string("C:\\x\0D:\\y\0\0", 11);
  std::string cut = wide.substr(0, wide.size() - 6);  // the last path loses its end and the list its terminator
  struct Case {
    std::string block;
    std::vector<std::string> want;
  } cases[] = {
      {wide.substr(0, 19), {}},
      {head, {}},  // pFiles equals the length
      {ansi, {"C:\\x", "D:\\y"}},
      {cut, {"C:\\a.txt"}},
      {head + u16({'a', 0, 0, 'b', 0}), {"a"}},  // an empty path ends the list
  };
  for (const auto& c : cases) EXPECT_EQ(filesFromDrop(c.block), c.want);
}

TEST(ClipCodec, BitmapToImage) {
  // 24-bit, width 4: rows of 12 bytes with no padding needed, ending exactly after the last row.
  std::string px24;
  for (int i = 0; i < 8; i++) px24 += std::string{char(i), char(10 + i), char(20 + i)};
  Image a;
  ASSERT_EQ(dibToImage(dib(4, 2, 24, px24), &a), "");
  EXPECT_EQ(rgba(a, 3, 1), "23,13,3,255");  // bottom-up: image row 1 is the first stored row
  EXPECT_EQ(rgba(a, 0, 0), "24,14,4,255");

  // Top-down with 32 bits, alpha kept as it stands.
  std::string px32 = std::string{1, 2, 3, 4} + std::string{5, 6, 7, 8};
  Image b;
  ASSERT_EQ(dibToImage(dib(1, -2, 32, px32), &b), "");
  EXPECT_EQ(rgba(b, 0, 0), "3,2,1,4");
  EXPECT_EQ(rgba(b, 0, 1), "7,6,5,8");

  // Header size below 40 still reads pixels from offset 40.
  Image c;
  ASSERT_EQ(dibToImage(dib(1, 1, 32, std::string{9, 8, 7, 6}, 12), &c), "");
  EXPECT_EQ(rgba(c, 0, 0), "7,8,9,6");

  // 24-bit rows without padding to 4 bytes are accepted.
  Image d;
  ASSERT_EQ(dibToImage(dib(1, 2, 24, std::string{1, 2, 3, 4, 5, 6}), &d), "");
  EXPECT_EQ(rgba(d, 0, 0), "6,5,4,255");
}

TEST(ClipCodec, BitmapRefusals) {
  struct Case {
    std::string data;
    std::string err;
  } cases[] = {
      {std::string(39, '\0'), "DIB 过短"},
      {dib(4, 0, 24, ""), "不支持的 DIB（4x0 24bpp）"},
      {dib(0, 4, 32, ""), "不支持的 DIB（0x4 32bpp）"},
      {dib(1, 1, 16, "xx"), "不支持的 DIB（1x1 16bpp）"},
      {dib(2, 2, 32, std::string(15, '\0')), "DIB 像素数据不足"},
      // Sizes whose products overflow 32 bits, or that no picture has, are
      // refused before anything is allocated.
      {dib(0x40000000, 4, 32, std::string(64, '\0')), "不支持的 DIB（1073741824x4 32bpp）"},
      {dib(1, INT32_MIN, 24, std::string(64, '\0')), "不支持的 DIB（1x-2147483648 24bpp）"},
      {dib(65536, 65536, 32, std::string(64, '\0')), "不支持的 DIB（65536x65536 32bpp）"},
      {dib(1, 1, 32, "", 0xFFFFFFF0u), "DIB 像素数据不足"},
  };
  for (const auto& c : cases) {
    Image img;
    EXPECT_EQ(dibToImage(c.data, &img), c.err);
  }
}

TEST(ClipCodec, PngRoundTrip) {
  // Opaque pixels come back exactly; the bitmap of the decoded picture holds them bottom-up as BGRA.
  Image img{2, 2, {10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255, 100, 110, 120, 255}};
  std::string png = encodePNG(img);
  int w = 0, h = 0;
  ASSERT_TRUE(pngSize(png, &w, &h));
  EXPECT_EQ(w, 2);
  EXPECT_EQ(h, 2);
  Image back;
  ASSERT_EQ(decodePNG(png, &back), "");
  EXPECT_EQ(back.px, img.px);
  std::string bmp = dibFromImage(back);
  ASSERT_EQ(bmp.size(), 40u + 16u);
  EXPECT_EQ(bmp.substr(0, 4), std::string("\x28\0\0\0", 4));
  EXPECT_EQ(bmp.substr(14, 2), std::string("\x20\0", 2));
  EXPECT_EQ(bmp.substr(20, 4), std::string("\x10\0\0\0", 4));
  EXPECT_EQ(bmp.substr(40, 4), (std::string{90, 80, 70, char(255)}));  // bottom-left pixel first

  // Half-transparent premultiplied pixels are stored straight (64 / 128 of
  // full is 127) and come back premultiplied in 16 bits, cut to 8.
  Image half{1, 1, {64, 32, 0, 128}};
  Image back2;
  ASSERT_EQ(decodePNG(encodePNG(half), &back2), "");
  EXPECT_EQ(back2.px, (std::vector<uint8_t>{63, 31, 0, 128}));

  // All-zero alpha gives an all-zero picture.
  Image clear{1, 2, {9, 9, 9, 0, 7, 7, 7, 0}};
  Image back3;
  ASSERT_EQ(decodePNG(encodePNG(clear), &back3), "");
  EXPECT_EQ(back3.px, std::vector<uint8_t>(8, 0));
}

TEST(ClipCodec, PngRefusals) {
  Image img;
  EXPECT_NE(decodePNG("not a png at all, really", &img), "");
  // A header that claims a picture far beyond any screen is refused before decoding.
  std::string png = encodePNG(Image{1, 1, {0, 0, 0, 255}});
  png[16] = 0x7f, png[20] = 0x7f;
  EXPECT_NE(decodePNG(png, &img).text().find("too large"), std::string::npos);
}

TEST(ClipCodec, CodePoints) {
  EXPECT_EQ(codePoints("中文"), 2);
  EXPECT_EQ(codePoints(" a\n"), 3);
  EXPECT_EQ(codePoints("\xF0\x9F\x98\x80"), 1);
  EXPECT_EQ(codePoints("\xff\xfe"), 2);
}

}  // namespace
