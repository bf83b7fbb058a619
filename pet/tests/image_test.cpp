/*
 * Checks the image code from bytes to pixels: BMP decoding, choice of decoder by file name,
 * scaling, square cropping, conversion to BGRA, saving and loading the avatar, and the path test.
 * Most inputs are built in memory by small helpers, so an expected pixel can be worked out by hand
 * from the bytes above it. Decoders return an error text that is empty on success and write the
 * picture through the pointer. Where a message ends in varying detail, only its prefix is
 * compared, with rfind(prefix, 0) == 0.
 */
#include "pet/image.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "frame/file.h"
#include "frame/tests/testdir.h"

namespace hx::pet {
namespace {

using Px = std::array<int, 4>;
// Widens the four bytes to int, so a failed comparison prints numbers rather than characters. The
// order is red, green, blue, alpha.
Px at(const Image& m, int x, int y) {
  const uint8_t* p = m.at(x, y);
  return {p[0], p[1], p[2], p[3]};
}

// A BMP with a 40-byte info header; rows as given (already padded), an 8-bit
// file gets the palette at 54.
std::string bmp(int w, int h, int bits, const std::string& rows, uint32_t comp = 0, const std::string& pal = "") {
  // A negative h survives the cast to uint32_t as two's complement: -2 is stored as 0xFFFFFFFE,
  // which marks a top-down file.
  std::string b(54, '\0');
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) b[at + i] = char(v >> (8 * i));
  };
  b[0] = 'B', b[1] = 'M';
  // The offset of the first row: 54 without a palette, 1078 with one of 1024 bytes.
  put32(10, uint32_t(54 + pal.size()));
  put32(14, 40);
  put32(18, uint32_t(w));
  put32(22, uint32_t(h));
  b[26] = 1;
  b[28] = char(bits);
  put32(30, comp);
  put32(46, 2);  // a colour count the reader ignores
  return b + pal + rows;
}

// BMP stores blue first, so ff 00 00 is blue and 00 ff 00 is green. The length 6 is needed because
// the literal holds zero bytes, and the two added bytes pad the row to a multiple of four.
const std::string kBlueGreen = std::string("\xff\x00\x00\x00\xff\x00", 6) + std::string(2, '\0');
const std::string kRedWhite = std::string("\x00\x00\xff\xff\xff\xff", 6) + std::string(2, '\0');

TEST(PetImage, BMPRowsBottomUpAndTopDownGiveTheSameImage) {
  // With a positive height the first stored row is the bottom one, so both cases describe red and
  // white above blue and green.
  for (auto [h, rows] : {std::pair{2, kBlueGreen + kRedWhite}, {-2, kRedWhite + kBlueGreen}}) {
    Image m;
    ASSERT_EQ(decodeBMPBytes(bmp(2, h, 24, rows), &m), "") << h;
    // Checks both sides at once, and that a height of -2 comes out as 2.
    ASSERT_EQ(m.w * 10 + m.h, 22);
    EXPECT_EQ(at(m, 0, 0), (Px{255, 0, 0, 255})) << h;
    EXPECT_EQ(at(m, 1, 0), (Px{255, 255, 255, 255})) << h;
    EXPECT_EQ(at(m, 0, 1), (Px{0, 0, 255, 255})) << h;
    EXPECT_EQ(at(m, 1, 1), (Px{0, 255, 0, 255})) << h;
  }
}

TEST(PetImage, BMPAlphaAndPalette) {
  Image m;
  ASSERT_EQ(decodeBMPBytes(bmp(2, 1, 32, std::string("\x01\x02\x03\x00\x04\x05\x06\x80", 8)), &m), "");
  EXPECT_EQ(at(m, 0, 0), (Px{3, 2, 1, 255}));  // alpha 0 reads as opaque
  EXPECT_EQ(at(m, 1, 0), (Px{6, 5, 4, 128}));

  std::string pal(1024, '\0');
  // A palette entry is four bytes, blue first, so colour 7 starts at byte 28. Its fourth byte
  // stays 0, yet the pixel must come out opaque.
  pal[4 * 7 + 0] = 10, pal[4 * 7 + 1] = 20, pal[4 * 7 + 2] = 30;
  ASSERT_EQ(decodeBMPBytes(bmp(1, 1, 8, std::string("\x07\0\0\0", 4), 0, pal), &m), "");
  EXPECT_EQ(at(m, 0, 0), (Px{30, 20, 10, 255}));
  // An 8-bit file too short for the palette: the rows fit (they start at the
  // header's offset) but 54 + 1024 bytes are not there.
  std::string shortPal = bmp(1, 1, 8, std::string("\x07\0\0\0", 4));
  EXPECT_EQ(decodeBMPBytes(shortPal, &m).text().rfind("读取 BMP 调色板失败: ", 0), 0u);
}

TEST(PetImage, BMPRefusals) {
  // One 24-bit pixel takes three bytes, padded to four.
  const std::string row4(4, '\0');
  struct Case {
    std::string bytes, want;
  } cases[] = {
      {std::string(53, 'B'), "BMP 文件过小"},
      {"XM" + bmp(1, 1, 24, row4).substr(2), "不是合法 BMP 文件"},
      {bmp(1, 1, 24, row4, 3), "BMP 仅支持未压缩（BI_RGB），当前压缩=3"},
      {bmp(20001, 1, 24, row4), "BMP 尺寸异常 20001x1"},
      {bmp(1, 0, 24, row4), "BMP 尺寸异常 1x0"},
      {bmp(1, -20001, 24, row4), "BMP 尺寸异常 1x-20001"},
      {bmp(1, 1, 16, row4), "BMP 仅支持 8/24/32 位，当前 16 位"},
      // A header that promises 20000 × 20000 pixels over 4 bytes: refused by
      // the size check, nothing allocated.
      {bmp(20000, 20000, 32, row4), "BMP 数据长度不足"},
  };
  for (const auto& c : cases) {
    Image m;
    EXPECT_EQ(decodeBMPBytes(c.bytes, &m), c.want);
  }
}

TEST(PetImage, FilesAreReadByExtensionThenByContent) {
  hx::testing::TempDir dir;
  Image src = Image::blank(3, 2);
  // The 24 bytes run 0, 9, 18 up to 207, so alpha varies too and a round trip that premultiplied
  // would change them.
  for (size_t i = 0; i < src.pix.size(); i++) src.pix[i] = uint8_t(i * 9);
  std::string png = encodePNG(src);
  std::string b24 = bmp(2, 2, 24, kBlueGreen + kRedWhite);
  auto file = [&](const std::string& name, const std::string& bytes) {
    std::string p = dir.str() + "\\" + name;
    EXPECT_TRUE(hx::WriteFileAtomic(p, bytes));
    return p;
  };
  Image m;
  EXPECT_EQ(decodeImageFile(file("a.PNG", png), &m), "");
  EXPECT_EQ(m.pix, src.pix);
  EXPECT_EQ(decodeImageFile(file("photo.BMP", b24), &m), "");
  EXPECT_EQ(m.w, 2);
  // The last extension decides: BMP bytes named .png are not tried as BMP, and PNG bytes named
  // .bmp below go to the BMP decoder alone.
  EXPECT_EQ(
      decodeImageFile(file("x.bmp.png", b24), &m).text().rfind("不支持的图片格式（支持 jpg/jpeg/png/gif/bmp）: ", 0),
      0u);
  EXPECT_EQ(decodeImageFile(file("x.png.bmp", png), &m), "不是合法 BMP 文件");
  EXPECT_EQ(decodeImageFile(dir.str() + "\\missing.png", &m).text().rfind("打开图片失败: ", 0), 0u);
  // A PNG header claiming 20001 pixels across is refused before decoding.
  std::string huge = png;
  // Bytes 16 to 19 of a PNG are the width, high byte first: 0x4E21 is 20001. The header's checksum
  // is left stale, so getting the size text shows that the size is tested first.
  huge[16] = 0, huge[17] = 0, huge[18] = char(0x4E), huge[19] = char(0x21);
  EXPECT_EQ(decodeImageFile(file("huge.png", huge), &m), "图片尺寸过大 20001x2");
}

TEST(PetImage, ScaleKeepsSizeAndInterpolates) {
  Image m = Image::blank(256, 256);
  // A row is 1024 bytes and 7 × 1024 is a multiple of 256, so without i / 1024 every row would be
  // equal and a mixed-up row would go unnoticed.
  for (size_t i = 0; i < m.pix.size(); i++) m.pix[i] = uint8_t(i * 7 + i / 1024);
  EXPECT_EQ(scaleImage(m, 256, 256).pix, m.pix);
  Image two = Image::blank(2, 1);
  two.pix = {0, 0, 0, 0, 200, 100, 50, 255};
  Image four = scaleImage(two, 4, 0);  // a height below 1 becomes 1
  ASSERT_EQ(four.w * 10 + four.h, 41);
  EXPECT_EQ(at(four, 0, 0), (Px{0, 0, 0, 0}));
  EXPECT_EQ(at(four, 1, 0), (Px{50, 25, 13, 64}));  // 0.25 of the way, straight alpha
  EXPECT_EQ(at(four, 3, 0), (Px{200, 100, 50, 255}));
  EXPECT_EQ(scaleImage(Image{}, 3, 3).pix, std::vector<uint8_t>(36, 0));
}

TEST(PetImage, CropSquareTakesTheCentredSquareInsideTheImage) {
  // Each pixel's red and green bytes tell its x and y (in steps of 2).
  Image m = Image::blank(400, 300);
  for (int y = 0; y < 300; y++)
    for (int x = 0; x < 400; x++) {
      // Halved because an x up to 399 does not fit a byte; 399 becomes 199.
      uint8_t* p = m.at(x, y);
      p[0] = uint8_t(x / 2), p[1] = uint8_t(y / 2), p[3] = 255;
    }
  // The second rectangle is clipped to x 350–400 and y 0–100. The largest square in that 50 × 100
  // strip has side 50 and starts at y = 25.
  struct Case {
    Rect r;
    int x0, y0, side;
  } cases[] = {
      {{500, 500, 600, 600}, 50, 0, 300},  // outside: the whole image
      {{350, 0, 450, 100}, 350, 25, 50},
      {{0, 0, 0, 0}, 50, 0, 300},
  };
  for (const auto& c : cases) {
    // The output side equals the square's own side, so nothing is scaled and the corner pixels can
    // be compared exactly.
    Image out = cropSquareTo(m, c.r, c.side);
    ASSERT_EQ(out.w, c.side);
    EXPECT_EQ(at(out, 0, 0), (Px{c.x0 / 2, c.y0 / 2, 0, 255}));
    EXPECT_EQ(at(out, c.side - 1, c.side - 1), (Px{(c.x0 + c.side - 1) / 2, (c.y0 + c.side - 1) / 2, 0, 255}));
  }
  EXPECT_EQ(cropSquareTo(m, {0, 0, 400, 300}, 256).w, 256);
}

TEST(PetImage, ToBGRAPremultipliesOnlyTranslucentPixels) {
  Image m = Image::blank(2, 1);
  m.pix = {200, 100, 50, 128, 200, 100, 50, 255};
  // 200 × 128 / 255 is about 100.4, giving 100; the other two give 50 and 25. Blue comes first in
  // the result.
  EXPECT_EQ(toBGRA(m, true), (std::vector<uint8_t>{25, 50, 100, 128, 50, 100, 200, 255}));
  EXPECT_EQ(toBGRA(m, false), (std::vector<uint8_t>{50, 100, 200, 128, 50, 100, 200, 255}));
}

TEST(PetImage, SaveReplacesTheAvatarWholeAndLoadScalesIt) {
  hx::testing::TempDir dir;
  std::string path = avatarPath(dir.str());
  Image m = Image::blank(64, 32);
  for (size_t i = 3; i < m.pix.size(); i += 4) m.pix[i] = 255;
  ASSERT_EQ(savePNGAtomic(path, m), "");
  auto got = loadAvatarImage(dir.str());
  ASSERT_TRUE(got);
  EXPECT_EQ(got->w * 1000 + got->h, 256256);
  EXPECT_EQ(hx::fileSize(path + ".tmp"), 0);  // no temporary file left
  // An empty image fails at encoding, before the existing file is replaced.
  EXPECT_EQ(savePNGAtomic(path, Image{}).text().rfind("编码 PNG 失败", 0), 0u);
  EXPECT_TRUE(loadAvatarImage(dir.str()));  // the old avatar stays
  EXPECT_EQ(savePNGAtomic(dir.str() + "\\no\\such\\avatar.png", m).text().rfind("写入临时图片失败: ", 0), 0u);
  EXPECT_FALSE(loadAvatarImage(dir.str() + "\\none"));
}

// The first word of the low-level error picks the text: open and write share one, close and rename
// have their own.
TEST(PetImage, EachFailedStepOfTheSaveHasItsText) {
  const std::pair<const char*, const char*> cases[] = {
      {"open C:\\a.png.tmp: x", "写入临时图片失败: open C:\\a.png.tmp: x"},
      {"write C:\\a.png.tmp: x", "写入临时图片失败: write C:\\a.png.tmp: x"},
      {"close C:\\a.png.tmp: x", "关闭临时图片失败: close C:\\a.png.tmp: x"},
      {"rename C:\\a.png: x", "替换头像文件失败: rename C:\\a.png: x"},
  };
  for (const auto& [err, want] : cases) EXPECT_EQ(avatarSaveError(err), want);
}

TEST(PetImage, OnlyLocalPathsAreTaken) {
  for (const char* p : {"C:\\photos\\a.png", "a.png", "D:/x/y.jpg", "\\x\\a.png"}) EXPECT_TRUE(isLocalPath(p)) << p;
  for (const char* p : {"\\\\server\\share\\a.png", "//server/share/a.png", "\\\\?\\C:\\a.png", "\\\\.\\C:\\a.png",
                        "\\??\\C:\\a.png", "\\/server/a.png"})
    EXPECT_FALSE(isLocalPath(p)) << p;
}

}  // namespace
}  // namespace hx::pet
