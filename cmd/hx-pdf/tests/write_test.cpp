// The writer, its self-check, the image loaders and images-to-PDF.
#include <gtest/gtest.h>

#include <filesystem>

#include "frame/file.h"
#include "frame/text.h"
#include "imagedec.h"
#include "pdfparse.h"
#include "pdfwrite.h"

using namespace hx::pdf;

namespace {

// Checks the PDF writer and the image readers against exact bytes, numbers and error texts. The
// helpers build inputs in memory, so most cases need no sample files: a placeholder JPEG for page
// placement, a BMP assembled field by field, and hand-made JPEG and PNG headers. Damaged inputs
// are mostly made by changing one thing in a good one, so each message can be tied to one fault.
// The last test goes through real files in a temporary directory to show that a refused run leaves
// an existing output as it was.
srcImage fakeJPEG(int w, int h) {
  srcImage s;
  s.w = w, s.h = h, s.jpeg = "\xFF\xD8jpegbytes\xFF\xD9", s.name = "x.jpg";
  return s;
}

// Returns the six matrix numbers of the first page's content stream. The 9 skipped is the length
// of the searched "stream\nq\n"; the PDF must hold such a stream.
std::string contentLine(const std::string& pdf) {
  size_t q = pdf.find("stream\nq\n");
  return pdf.substr(q + 9, pdf.find(" cm\n", q) - q - 9);
}

// A little-endian BMP: 40-byte header, the given depth, rows as given.
std::string bmp(int32_t w, int32_t h, uint16_t bpp, uint32_t comp, const std::string& pal, const std::string& px) {
  // Lowest byte first: le(54, 4) gives 36 00 00 00 in hex.
  auto le = [](uint32_t v, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s.push_back(char(v >> (8 * i)));
    return s;
  };
  // Pixels start after the 14-byte file header, the 40-byte info header and the palette: 54
  // without a palette, 62 with two 4-byte entries.
  uint32_t off = 54 + uint32_t(pal.size());
  std::string b = "BM" + le(off + uint32_t(px.size()), 4) + le(0, 4) + le(off, 4);
  // The cast keeps a negative height's two's complement bits, so -2 is stored as FFFFFFFE and a
  // reader taking it as signed sees -2 again.
  b += le(40, 4) + le(uint32_t(w), 4) + le(uint32_t(h), 4) + le(1, 2) + le(bpp, 2) + le(comp, 4) + le(0, 4) + le(0, 4) +
       le(0, 4) + le(0, 4) + le(0, 4);
  return b + pal + px;
}

// Clears what an earlier run left, so a test starts with an empty directory. The name is fixed, so
// tests must not share one.
std::string tempDir(const char* name) {
  auto d = std::filesystem::temp_directory_path() / ("hxpdf-" + std::string(name));
  std::filesystem::remove_all(d);
  std::filesystem::create_directories(d);
  return hx::Narrow(d.wstring());
}

}  // namespace

// Two decimals at most, trailing zeros dropped: 12.999 rounds to 13.00 and prints as 13, while
// 0.25 keeps both digits.
TEST(PdfWrite, FmtNum) {
  struct Case {
    double v;
    const char* out;
  } cases[] = {{800, "800"}, {297.5, "297.5"},    {0.25, "0.25"},  {12.999, "13"},
               {-3, "-3"},   {1e9, "1000000000"}, {123.5, "123.5"}};
  for (const Case& c : cases) EXPECT_EQ(fmtNum(c.v), c.out) << c.v;
}

// In a4 mode the image is scaled to fit inside the margins and centred: 1046 x 600 with margin 36
// has 595 - 72 = 523 of width, so scale 0.5, height 300 and y = (842 - 300) / 2 = 271. Small
// images are enlarged as well, 100 to 595. In auto mode the page takes the image's size and the
// margin plays no part, so 297.5 passes there.
TEST(PdfWrite, PagesPlacedByMode) {
  struct Case {
    int w, h;
    const char* mode;
    double margin;
    const char* cm;
    const char* box;
  } cases[] = {
      {800, 600, "auto", 36, "800 0 0 600 0 0", "[0 0 800 600]"},
      {1046, 600, "a4", 36, "523 0 0 300 36 271", "[0 0 595 842]"},
      {100, 100, "a4", 0, "595 0 0 595 0 123.5", "[0 0 595 842]"},
      {100, 100, "auto", 297.5, "100 0 0 100 0 0", "[0 0 100 100]"},
  };
  for (const Case& c : cases) {
    auto pdf = imagesToPDFBytes({fakeJPEG(c.w, c.h)}, c.mode, c.margin);
    ASSERT_TRUE(pdf.ok()) << pdf.error().text();
    EXPECT_EQ(contentLine(*pdf), c.cm);
    EXPECT_NE(pdf->find(std::string("/MediaBox ") + c.box), std::string::npos);
    // Five objects and the free entry 0 make 6: the catalog, the page tree and three objects for
    // the image.
    EXPECT_NE(pdf->find("<< /Size 6 /Root 1 0 R >>"), std::string::npos);
    EXPECT_EQ(pdf->substr(0, 15), "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
  }
  // Three objects per image put the page objects at 3 and 6, and the last object at 8.
  auto pdf = imagesToPDFBytes({fakeJPEG(1, 1), fakeJPEG(2, 2)}, "auto", 0);
  ASSERT_TRUE(pdf.ok());
  EXPECT_NE(pdf->find("<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 >>"), std::string::npos);
  EXPECT_LT(pdf->find("1 0 obj"), pdf->find("3 0 obj"));
  EXPECT_LT(pdf->find("8 0 obj"), pdf->find("2 0 obj"));  // the page-tree node comes last

  // Twice 297.5 is the full A4 width of 595, leaving nothing for the image.
  EXPECT_EQ(imagesToPDFBytes({fakeJPEG(10, 10)}, "a4", 297.5).error().text(),
            "边距 298pt 过大，A4 页面放不下内容（可用边距上限约 297pt）");
  EXPECT_EQ(imagesToPDFBytes({fakeJPEG(10, 10)}, "a4", -1).error().text(), "边距不能为负数");
  EXPECT_EQ(imagesToPDFBytes({}, "a4", 0).error().text(), "没有可用的图片");
}

TEST(PdfWrite, SelfCheckFindsEachFault) {
  pdfDoc d("1.4");
  d.add(1, "<< /Type /Catalog >>");
  const std::string good = d.finish(1);
  ASSERT_TRUE(verifyPDFBytes(good).ok());
  // Changes the last match, because the parts under test stand at the end of the file. If the text
  // is absent, replace throws std::out_of_range, so a case cannot quietly test the undamaged file.
  auto with = [&](const std::string& from, const std::string& to) {
    std::string s = good;
    size_t at = s.rfind(from);
    return s.replace(at, from.size(), to);
  };
  // The trailing 0 keeps the search off "startxref", whose next line is an offset that does not
  // begin with 0.
  size_t xref = good.rfind("xref\n0");
  struct Case {
    std::string data, msg;
  } cases[] = {
      {"%PDX" + good.substr(4), "自校验失败：缺少 %PDF 头"},
      {good.substr(0, good.size() - 3), "自校验失败：缺少 %%EOF 结尾"},
      {with("startxref", "startxrex"), "自校验失败：缺少 startxref"},
      {with("startxref\n" + std::to_string(xref), "startxref\nx"), "自校验失败：startxref 偏移无效"},
      {with("startxref\n" + std::to_string(xref), "startxref\n" + std::to_string(xref + 1)),
       "自校验失败：startxref 未指向 xref 表"},
      {with("xref\n0 2", "xref\n1 2"), "自校验失败：xref 子段头无效"},
      {with("xref\n0 2", "xref\n0 0"), "自校验失败：xref 条目数异常"},
      {with("0000000000 65535 f", "0000000000 65535 n"), "自校验失败：首条目应为空闲对象"},
      {with(" 00000 n", " 00001 n"), "自校验失败：xref 条目格式错误"},
      {with("0000000015 00000 n", "0000000016 00000 n"), "自校验失败：偏移 16 处不是对象 1 的头部"},
      {with("0000000015 00000 n", "9999999999 00000 n"), "自校验失败：对象偏移越界"},
      {with("/Root", "/Roo"), "自校验失败：trailer 缺少 /Root"},
  };
  for (const Case& c : cases) EXPECT_EQ(verifyPDFBytes(c.data).text(), c.msg);
  // The table runs out before its count: the last entry has no line feed.
  std::string head = "%PDF-1.4\nstartxref\n";
  // The head is 19 bytes, and two digits with a line feed add 3, so the offset written is 22,
  // exactly where the table begins. Entry 0 is complete at 20 bytes; only 11 bytes follow where
  // entry 1 should be.
  std::string cut = head + std::to_string(head.size() + 3) + "\nxref\n0 2\n0000000000 65535 f \n/Root %%EOF";
  EXPECT_EQ(verifyPDFBytes(cut).text(), "自校验失败：xref 条目不完整");
}

TEST(ImageDec, JpegProbe) {
  // Marker, length 17, 8-bit precision, then height before width, high bytes first. Cutting this
  // to 7 bytes ends it right after the height.
  auto sof = [](int h, int w, int comps) {
    return std::string("\xFF\xC0\x00\x11\x08", 5) + char(h >> 8) + char(h) + char(w >> 8) + char(w) + char(comps);
  };
  const std::string soi = "\xFF\xD8";
  // The length 4 counts its own two bytes and the two x. The explicit size is needed because a
  // plain literal would end at the first zero byte.
  const std::string app = std::string("\xFF\xE0\x00\x04xx", 6);
  // The probe has to step over a whole segment and the extra FF fill bytes before it reaches the
  // frame header.
  auto ok = jpegProbe(soi + app + "\xFF\xFF" + sof(600, 800, 3) + "rest....");
  ASSERT_TRUE(ok.ok()) << ok.error().text();
  EXPECT_EQ(ok->W, 800);
  EXPECT_EQ(ok->H, 600);
  EXPECT_EQ(ok->Comps, 3);
  struct Case {
    std::string data, msg;
  } cases[] = {
      {"\xFF\xD9xx", "不是有效的 JPEG 数据（缺少 SOI 头）"},
      {soi + sof(600, 800, 3).substr(0, 7), "JPEG SOF 段不完整"},
      {soi + sof(0, 800, 3) + "....", "JPEG 宽高无效"},
      {soi + std::string("\xFF\xE0\x00\x01xxxx", 8), "JPEG 段长度无效"},
      {soi + app + "\xFF\xD9xxxx", "JPEG 中未找到 SOF 帧"},
  };
  // A segment length of 1 is invalid because the length field alone takes 2 bytes.
  for (const Case& c : cases) EXPECT_EQ(jpegProbe(c.data).error().text(), c.msg);
}

TEST(ImageDec, BmpReadAndRefused) {
  // 2 x 2, 24 bits, bottom-up: the first stored row is the bottom one.
  std::string px = std::string(
                       "\x00\x00\xFF"
                       "\x00\xFF\x00"
                       "\x00\x00",
                       8) +
                   std::string(
                       "\xFF\x00\x00"
                       "\xFF\xFF\xFF"
                       "\x00\x00",
                       8);
  // Pixels are stored blue, green, red, and each 6-byte row is padded to 8. The row stored second
  // is the top one, so the first pixel read is blue.
  auto im = decodeBMP(bmp(2, 2, 24, 0, "", px));
  ASSERT_TRUE(im.ok()) << im.error().text();
  EXPECT_EQ(std::vector<uint8_t>(im->px.begin(), im->px.begin() + 4), (std::vector<uint8_t>{0, 0, 255, 255}));
  auto top = decodeBMP(bmp(2, -2, 24, 0, "", px));  // negative height: top-down
  ASSERT_TRUE(top.ok());
  EXPECT_EQ(std::vector<uint8_t>(top->px.begin(), top->px.begin() + 4), (std::vector<uint8_t>{255, 0, 0, 255}));
  // Short by two bytes: still read, the row stored last stays transparent black.
  auto shortBy2 = decodeBMP(bmp(2, 2, 24, 0, "", px.substr(0, 14)));
  // The 14 bytes still hold every pixel and lack only the last padding, yet that row is not read.
  // At 13 bytes the image is refused, as a case below shows.
  ASSERT_TRUE(shortBy2.ok()) << shortBy2.error().text();
  EXPECT_EQ(shortBy2->px[0], 0);
  EXPECT_EQ(shortBy2->px[3], 0);
  // 1 bit with a two-colour palette.
  auto mono =
      decodeBMP(bmp(2, 1, 1, 0, std::string("\x00\x00\x00\x00\xFF\xFF\xFF\x00", 8), std::string("\x40\0\0\0", 4)));
  // 0x40 is 01 followed by zeros and the highest bit is the leftmost pixel: palette entry 0,
  // black, then entry 1, white.
  ASSERT_TRUE(mono.ok()) << mono.error().text();
  EXPECT_EQ(mono->px[0], 0);
  EXPECT_EQ(mono->px[4], 255);

  struct Case {
    std::string data, msg;
  } cases[] = {
      {"BM" + std::string(40, '\0'), "不是有效的 BMP 文件"},
      {bmp(2, 2, 16, 3, "", px), "不支持的 BMP 压缩格式（3），仅支持无压缩 BI_RGB"},
      {bmp(0, 2, 24, 0, "", px), "BMP 尺寸无效"},
      {bmp(32769, 2, 24, 0, "", px), "BMP 尺寸无效"},
      {bmp(2, 2, 8, 0, "", px), "BMP 调色板数据不足"},
      {bmp(2, 2, 24, 0, "", px.substr(0, 13)), "BMP 像素数据不足"},
      // A claim of 32768 x 32768 pixels is refused before anything is allocated.
      {bmp(32768, 32768, 1, 0, std::string(8, '\0'), std::string(size_t(4096) * 32768, '\0')),
       "图片尺寸过大（32768 × 32768），最多 67108864 像素"},
  };
  // 32768 is the longest side accepted, so that case gets as far as the pixel limit. Its data is
  // complete at 4096 bytes a row, which leaves only the limit to refuse it.
  for (const Case& c : cases) EXPECT_EQ(decodeBMP(c.data).error().text(), c.msg);
  auto sixteen = decodeBMP(bmp(1, 1, 16, 0, "", std::string(4, '\x7F')));
  ASSERT_TRUE(sixteen.ok());
  EXPECT_EQ(sixteen->px, (std::vector<uint8_t>{0, 0, 0, 255}));
}

TEST(ImageDec, HugeClaimsAreRefusedBeforeDecoding) {
  // A PNG whose header claims 9000 x 9000 pixels (81 million) and holds none.
  auto be32 = [](uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
  // The header chunk holds 13 bytes: width, height and five single-byte fields. The checksums are
  // all zero, so the expected message also shows that the size is judged before a bad checksum
  // could be reported.
  std::string png = "\x89PNG\r\n\x1a\n" + be32(13) + "IHDR" + be32(9000) + be32(9000) +
                    std::string("\x08\x06\0\0\0", 5) + be32(0) + be32(0) + "IEND" + be32(0);
  auto r = decodeAnyImage(png);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "图片尺寸过大（9000 × 9000），最多 67108864 像素");
  EXPECT_EQ(imageAsJPEG(png, "bomb.png").error().text(), "bomb.png: 图片尺寸过大（9000 × 9000），最多 67108864 像素");
}

TEST(ImageDec, TransparencyLandsOnBlackAndJpegsPassThrough) {
  Image im;
  im.w = 2, im.h = 1;
  im.px = {255, 255, 255, 0, 255, 255, 255, 255};
  uint8_t c[4];
  // The pixel is white with alpha 0; blending over black leaves no colour, where ignoring alpha
  // would give white.
  colorRGBA(im, 0, 0, c);
  EXPECT_EQ(c[0] + c[1] + c[2], 0);
  auto enc = encodeRGBJPEG(im, "t.png");
  ASSERT_TRUE(enc.ok()) << enc.error().text();
  EXPECT_FALSE(enc->gray);
  auto back = stdImageDecode(enc->jpeg);
  ASSERT_TRUE(back.ok());
  // JPEG is lossy and both pixels share one block, so the values are bounded rather than compared
  // exactly.
  EXPECT_LT(back->px[0], 24);   // transparent: black
  EXPECT_GT(back->px[4], 230);  // opaque white stays white

  // A three-component JPEG is kept byte for byte; a PNG is encoded anew.
  auto kept = imageAsJPEG(enc->jpeg, "k.jpg");
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ(kept->jpeg, enc->jpeg);
  // rfind with position 0 can match only at the start, so this tests that the message begins with
  // the file's name.
  EXPECT_EQ(imageAsJPEG("not an image at all", "z.png").error().text().rfind("z.png: ", 0), 0u);
  EXPECT_EQ(encodeRGBJPEG(Image{}, "e.png").error().text(), "e.png 图片尺寸无效");
}

TEST(ImageDec, RunRefusesAndLeavesOutputUntouched) {
  const std::string dir = tempDir("img");
  const std::string out = dir + "\\out.pdf";
  // The output must exist beforehand, so that a run that truncated or replaced it would show at
  // the end.
  ASSERT_TRUE(hx::WriteFileAtomic(out, "old"));
  const std::string bad = dir + "\\bad.png";
  ASSERT_TRUE(hx::WriteFileAtomic(bad, "PNG? no"));
  struct Case {
    std::vector<std::string> paths;
    std::string out, mode, msg;
  } cases[] = {
      {{}, out, "", "图片列表为空"},
      {{bad}, "  ", "", "输出路径为空"},
      {{bad}, out, "A4", "页面模式无效: A4（可用 auto / a4）"},
      {{dir + "\\none.jpg"}, out, "a4", "无法读取图片 none.jpg: "},
      {{bad}, out, "auto", "bad.png: "},
  };
  // Messages are compared by their start, since the reader's or decoder's own reason may follow.
  // The bad image with mode "A4" reports the mode, so the mode is checked before any image is
  // decoded, and it is case-sensitive.
  for (const Case& c : cases) {
    auto r = runImages2PDF(c.paths, c.out, c.mode, 36);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text().substr(0, c.msg.size()), c.msg);
  }
  std::string now;
  ASSERT_TRUE(hx::ReadFileBytes(out, &now));
  EXPECT_EQ(now, "old");
}
