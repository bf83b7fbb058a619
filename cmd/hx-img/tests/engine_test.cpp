/*
 * Checks the image engine from single helpers up to whole runs over folders. Helpers build BMP,
 * PNG and JPEG files in memory, and the run tests put them under a fresh temporary folder and read
 * the results back, so no sample files are needed. Many tests are tables of inputs with the exact
 * message or bytes expected, which makes the wording of refusals and the order of checks part of
 * what is tested. Some JPEG input comes straight from libjpeg, so that the reader is tried on
 * kinds of file that writeJPEG does not make.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

// After <cstdio>, which it needs.
#include <jpeglib.h>

#include "../compress.h"
#include "../imgcodec.h"
#include "../jpegcodec.h"
#include "frame/text.h"

namespace hx::img {
namespace {

namespace fs = std::filesystem;

// Little-endian, written over bytes that must already exist: put16 and put32 do not grow the
// string.
void put16(std::string& s, size_t at, uint32_t v) { s[at] = char(v), s[at + 1] = char(v >> 8); }
void put32(std::string& s, size_t at, uint32_t v) { put16(s, at, v & 0xffff), put16(s, at + 2, v >> 16); }

// A Windows bitmap with a 40-byte info header; rows as stored (padded).
std::string bmp(int32_t w, int32_t h, uint16_t bpp, uint32_t comp, const std::string& palette, const std::string& rows,
                uint32_t used = 0) {
  // 14 bytes of file header and 40 of info header; fields not set below stay 0, among them the
  // file size at offset 2.
  std::string b(54, '\0');
  b[0] = 'B', b[1] = 'M';
  put32(b, 10, uint32_t(54 + palette.size()));
  put32(b, 14, 40);
  put32(b, 18, uint32_t(w));
  // A negative height keeps its two's complement bits, which marks rows stored top first.
  put32(b, 22, uint32_t(h));
  put16(b, 26, 1);
  put16(b, 28, bpp);
  put32(b, 30, comp);
  put32(b, 46, used);
  return b + palette + rows;
}

// The format is trimmed and lowercased, and jpg becomes jpeg; a quality of 0 or less means 82 and
// one above 100 means 100. An unknown format such as webp passes through unchanged, since refusing
// it is left to RunCompress, and the paths keep their spaces.
TEST(Options, Normalise) {
  struct Case {
    std::string format;
    int64_t q, mw;
    std::string wantFormat;
    int wantQ, wantMw;
  } cases[] = {
      {"JPG ", 0, -1, "jpeg", 82, 0},
      {"", -5, 0, "jpeg", 82, 0},
      {" Png", 150, 640, "png", 100, 640},
      {"webp", 1, 5, "webp", 1, 5},
  };
  for (const Case& c : cases) {
    CompressOptions o = defaultCompressOptions(" a", "b ", c.format, c.q, c.mw, true);
    EXPECT_EQ(o.Format, c.wantFormat) << c.format;
    EXPECT_EQ(o.Quality, c.wantQ) << c.q;
    EXPECT_EQ(o.MaxWidth, c.wantMw) << c.mw;
    EXPECT_EQ(o.Src, " a");
    EXPECT_EQ(o.Out, "b ");
  }
}

// An image narrower than the limit is not enlarged, and a limit of 0 or less means none. Heights
// round to nearest but stay at least 1: 333 * 500 / 1000 = 166.5 becomes 167, and a 3000x1 strip
// cut to width 10 keeps height 1.
TEST(Scale, Size) {
  struct Case {
    int w, h, mw, nw, nh;
  } cases[] = {
      {1000, 333, 500, 500, 167}, {3000, 1, 10, 10, 1},    {800, 600, 800, 800, 600}, {800, 600, 0, 800, 600},
      {800, 600, -1, 800, 600},   {100, 50, 200, 100, 50}, {4, 2, 3, 3, 2},
  };
  for (const Case& c : cases) {
    int nw = 0, nh = 0;
    scaleSize(c.w, c.h, c.mw, &nw, &nh);
    EXPECT_EQ(nw, c.nw) << c.w << "x" << c.h << " " << c.mw;
    EXPECT_EQ(nh, c.nh) << c.w << "x" << c.h << " " << c.mw;
  }
}

// A .. that would climb above the drive root is dropped, while one leading out of a relative path
// stays. A bare D: becomes D:. because on Windows it means the current folder of that drive.
// Extensions come back in lower case and from the last path element, so the dot in a.b does not
// count.
TEST(Paths, CleanAndExtension) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"D:/out\\a/./b/../c.jpeg", "D:\\out\\a\\c.jpeg"},
      {"D:\\out\\\\x", "D:\\out\\x"},
      {"D:\\..\\x", "D:\\x"},
      {"out/../../x", "..\\x"},
      {"D:", "D:."},
      {"", "."},
  };
  for (const Case& c : cases) EXPECT_EQ(CleanPath(c.in), c.want) << c.in;
  EXPECT_EQ(extOf("D:\\a.b\\photo.JPG"), ".jpg");
  EXPECT_EQ(extOf("D:\\a.b\\noext"), "");
  EXPECT_EQ(extOf("x/.PNG"), ".png");
}

// The source folder itself is refused as output, and for a single file the folder that holds it is
// guarded. Letter case is ignored, as on Windows, and D:\imgs2 is allowed because it merely shares
// a prefix with D:\imgs.
TEST(Guard, OutputNotInsideSource) {
  const std::string inside = "输出目录不能位于输入目录内（本工具绝不覆盖原件）：";
  struct Case {
    std::string src;
    bool dir;
    std::string out, want;
  } cases[] = {
      {"D:\\imgs", true, "D:\\imgs\\out", inside + "D:\\imgs\\out"},
      {"D:\\imgs", true, "D:\\imgs", inside + "D:\\imgs"},
      {"D:\\imgs\\a.png", false, "D:\\imgs", inside + "D:\\imgs"},
      {"D:\\imgs", true, "D:\\IMGS\\out", inside + "D:\\IMGS\\out"},
      {"D:\\imgs", true, "D:\\imgs2", ""},
      {"D:\\imgs", true, "D:\\imgs\\..x", ""},
      {"D:\\imgs", true, "E:\\imgs\\out", ""},
      {"D:\\imgs\\a.png", false, "D:\\other", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(checkOutNotInsideSrc(c.src, c.dir, c.out), c.want) << c.src << " " << c.out;
}

// The two 16-bit files show the order of checks: without pixel data the missing data is reported,
// and the depth is refused once enough data is there. The 40000x40000 file carries all 200,000,000
// bytes of its rows, so that the pixel limit is the check that stops it.
TEST(Bmp, RefusalsInOrder) {
  const std::string row24(4, '\0');  // one 24-bit pixel, padded
  struct Case {
    std::string bytes, want;
  } cases[] = {
      {std::string(53, 'B'), "不是有效的 BMP 文件"},
      {"XM" + bmp(1, 1, 24, 0, "", row24).substr(2), "不是有效的 BMP 文件"},
      {[&] {
         std::string b = bmp(1, 1, 24, 0, "", row24);
         put32(b, 14, 12);
         return b;
       }(),
       "不支持的 BMP 信息头（hSize=12）"},
      {[&] {
         std::string b = bmp(1, 1, 24, 0, "", row24);
         put32(b, 14, 200);
         return b;
       }(),
       "不支持的 BMP 信息头（hSize=200）"},
      {bmp(0, 1, 24, 0, "", row24), "不支持的 BMP 尺寸（0x1）"},
      {bmp(1, 0, 24, 0, "", row24), "不支持的 BMP 尺寸（1x0）"},
      {bmp(65537, 1, 24, 0, "", row24), "不支持的 BMP 尺寸（65537x1）"},
      {bmp(1, 65537, 24, 0, "", row24), "不支持的 BMP 尺寸（1x65537）"},
      {bmp(1, 1, 24, 1, "", row24), "不支持的 BMP 压缩方式（1，仅支持未压缩格式）"},
      {bmp(1, 1, 24, 3, "", row24), "不支持的 BMP 压缩方式（3，仅支持未压缩格式）"},
      {bmp(1, 1, 8, 0, std::string(4 * 255, '\0'), ""), "BMP 调色板数据不足"},
      {bmp(2, 2, 24, 0, "", std::string(8, '\0')), "BMP 像素数据不足"},
      {bmp(1, 1, 16, 0, "", std::string(4, '\0')), "不支持的 BMP 位深（16）"},
      {bmp(1, 1, 16, 0, "", ""), "BMP 像素数据不足"},
      {bmp(1, 1, 8, 0, std::string(8, '\0'), std::string(4, '\x05'), 2), "BMP 调色板索引越界（5，调色板共 2 色）"},
      {bmp(40000, 40000, 1, 0, std::string(8, '\0'), std::string(size_t(5000) * 40000, '\0')),
       "图片尺寸过大（40000x40000），最多 100000000 像素"},
  };
  for (const Case& c : cases) {
    Decoded d;
    EXPECT_EQ(decodeBMP(c.bytes, &d), c.want);
  }
}

// Each stored form of the same picture must decode to the same 16 RGBA bytes. Colours are stored
// blue first, rows are padded to 4 bytes (two 24-bit pixels take 6 bytes and 2 of padding), and in
// the 4-bit case the high half of 0x23 is the left pixel.
TEST(Bmp, DepthsAndRowOrder) {
  // 2x2 images: top row red, green; bottom row blue, white.
  const std::string pal = std::string("\x00\x00\xff\x00\x00\xff\x00\x00\xff\x00\x00\x00\xff\xff\xff\x00", 16);
  const std::string want = std::string("\xff\0\0\xff\0\xff\0\xff\0\0\xff\xff\xff\xff\xff\xff", 16);
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"24 bottom-up", bmp(2, 2, 24, 0, "", std::string("\xff\0\0\xff\xff\xff\0\0\0\0\xff\0\xff\0\0\0", 16))},
      {"24 top-down", bmp(2, -2, 24, 0, "", std::string("\0\0\xff\0\xff\0\0\0\xff\0\0\xff\xff\xff\0\0", 16))},
      {"32 bitfields", bmp(2, 2, 32, 3, "", std::string("\xff\0\0\xff\xff\xff\xff\xff\0\0\xff\xff\0\xff\0\xff", 16))},
      {"8 palette", bmp(2, 2, 8, 0, pal, std::string("\x02\x03\0\0\x00\x01\0\0", 8), 4)},
      {"4 palette", bmp(2, 2, 4, 0, pal, std::string("\x23\0\0\0\x01\0\0\0", 8), 4)},
  };
  for (const Case& c : cases) {
    Decoded d;
    ASSERT_EQ(decodeBMP(c.bytes, &d), "") << c.name;
    EXPECT_EQ(d.w, 2);
    EXPECT_EQ(d.h, 2);
    EXPECT_EQ(std::string(d.px.begin(), d.px.end()), want) << c.name;
  }
  // 1-bit: most significant bit first.
  Decoded d;
  // Nine pixels need a second byte: 0x80 0x80 sets pixels 0 and 8, and two more bytes pad the row
  // to four.
  ASSERT_EQ(decodeBMP(bmp(9, 1, 1, 0, std::string("\0\0\0\0\xff\xff\xff\0", 8), std::string("\x80\x80\0\0", 4)), &d),
            "");
  for (int x = 0; x < 9; ++x) EXPECT_EQ(d.px[size_t(x) * 4], (x == 0 || x == 8) ? 255 : 0) << x;
}

TEST(Pixels, PremultiplyAndResize) {
  Decoded d;
  d.w = 2, d.h = 1, d.channels = 4;
  d.px = {200, 100, 50, 128, 0, 0, 0, 0};
  RGBA r = toRGBA(d);
  // Colours are scaled by alpha while alpha itself is kept: 200 * 128 / 255 = 100.4, rounded to
  // 100.
  EXPECT_EQ(std::vector<uint8_t>(r.px.begin(), r.px.begin() + 4), (std::vector<uint8_t>{100, 50, 25, 128}));
  RGBA half = resizeBilinear(r, 1, 1);  // centre between the two: the average
  EXPECT_EQ(half.px, (std::vector<uint8_t>{50, 25, 13, 64}));
  RGBA wide = resizeBilinear(r, 4, 1);  // edges repeat
  EXPECT_EQ(wide.px[0], 100);
  EXPECT_EQ(wide.px[12], 0);
  // Output pixel 1 samples at (1 + 0.5) * 2 / 4 - 0.5 = 0.25, so it is 100 * 0.75 + 0 * 0.25 = 75.
  EXPECT_EQ(wide.px[4], 75);  // sx 0.25
  EXPECT_TRUE(resizeBilinear(r, 0, 1).px.empty());
}

// Gives a test a folder of its own, emptied of what an earlier run left there; two tests must not
// use the same name, or one would delete the other's files. A failed removal is ignored, while a
// failed creation throws.
std::string tmpDir(const char* name) {
  wchar_t buf[MAX_PATH];
  GetTempPathW(MAX_PATH, buf);
  fs::path p = fs::path(buf) / (std::wstring(L"hximg_") + Widen(name));
  std::error_code ec;
  fs::remove_all(p, ec);
  fs::create_directories(p);
  return Narrow(p.wstring());
}

void writeFile(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(Widen(path)).parent_path());
  std::ofstream f(fs::path(Widen(path)), std::ios::binary);
  f << bytes;
}

// A file that cannot be opened reads as an empty string, so a missing output shows up as a failed
// comparison or decode.
std::string readFile(const std::string& path) {
  std::ifstream f(fs::path(Widen(path)), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

std::string pngOf(int w, int h, uint8_t alpha) {
  Decoded d;
  d.w = w, d.h = h, d.channels = 4;
  for (int i = 0; i < w * h; ++i) d.px.insert(d.px.end(), {uint8_t(i * 7), uint8_t(i * 13), uint8_t(i * 29), alpha});
  std::string out;
  EXPECT_EQ(encodePNG(d, &out), "");
  return out;
}

CompressResult run(const std::string& src, const std::string& out, const std::string& format, bool overwrite,
                   std::vector<std::pair<int, int>>* progress = nullptr, int64_t mw = 0) {
  // Quality 0 asks for the default. The callback appends to a plain vector with no lock, so it
  // relies on RunCompress not calling it from two threads at once.
  auto r = RunCompress(src, out, format, 0, mw, overwrite, [&](int d, int t) {
    if (progress) progress->emplace_back(d, t);
  });
  // After an error the message is recorded and std::get below throws, so the test does not go on
  // with an empty result.
  if (auto* e = std::get_if<CompressError>(&r)) ADD_FAILURE() << e->msg;
  return std::get<CompressResult>(r);
}

// A path of spaces counts as empty, yet a path with a leading space is not trimmed and so does not
// exist. The last checks make sure that no refusal has already created the output folder.
TEST(Run, RefusesBeforeWriting) {
  const std::string dir = tmpDir("refuse");
  writeFile(dir + "\\src\\a.png", pngOf(2, 2, 255));
  const std::string src = dir + "\\src";
  struct Case {
    std::string src, out, format, want;
  } cases[] = {
      {"  ", "x", "", "输入路径不能为空"},
      {src, " ", "", "输出目录不能为空"},
      {src, dir + "\\o", "webp", "输出格式仅支持 png 或 jpeg（收到 \"webp\"）"},
      {" " + src, dir + "\\o", "", "输入路径不存在:  " + src},
      {src, src + "\\o", "", "输出目录不能位于输入目录内（本工具绝不覆盖原件）：" + src + "\\o"},
  };
  for (const Case& c : cases) {
    auto r = RunCompress(c.src, c.out, c.format, 0, 0, false);
    ASSERT_TRUE(std::holds_alternative<CompressError>(r)) << c.want;
    EXPECT_EQ(std::get<CompressError>(r).msg, c.want);
  }
  EXPECT_FALSE(fs::exists(fs::path(Widen(dir + "\\o"))));
  EXPECT_FALSE(fs::exists(fs::path(Widen(src + "\\o"))));
}

TEST(Run, WalkOrderSkipsAndCollisions) {
  const std::string dir = tmpDir("walk");
  const std::string src = dir + "\\src", out = dir + "\\out";
  writeFile(src + "\\a.png", pngOf(4, 2, 255));
  writeFile(src + "\\a.jpg", readFile(src + "\\a.png"));  // a PNG named .jpg: decode fails
  writeFile(src + "\\B\\c.bmp", bmp(1, 1, 24, 0, "", std::string(4, '\x7f')));
  writeFile(src + "\\notes.txt", "hi");
  writeFile(src + "\\z\\d.GIF", "not a gif");
  std::vector<std::pair<int, int>> prog;
  CompressResult r = run(src, out, "png", false, &prog);
  ASSERT_EQ(r.Total, 2);
  // The walk goes in byte order, where capital B comes before a.
  EXPECT_EQ(r.Items[0].File, "B/c.bmp");
  EXPECT_EQ(r.Items[0].Out, out + "\\B\\c.png");
  EXPECT_EQ(r.Items[1].File, "a.png");
  EXPECT_EQ(r.Items[1].NewW, 4);
  ASSERT_EQ(r.Skipped, 3);
  // Files with an unsupported extension are listed before images that failed, although notes.txt
  // comes after a.jpg in byte order.
  EXPECT_EQ(r.SkipList[0].File, "notes.txt");
  EXPECT_EQ(r.SkipList[0].Reason, "不支持的图片格式（本工具仅支持 png/jpeg/gif/bmp）");
  EXPECT_EQ(r.SkipList[1].File, "a.jpg");
  EXPECT_EQ(r.SkipList[1].Reason.rfind("无法解析图片内容（文件损坏或扩展名与实际格式不符）: ", 0), 0u);
  EXPECT_EQ(r.SkipList[2].File, "z/d.GIF");
  // Counts the four files with a supported extension, failed ones included, after one opening call
  // with 0; notes.txt is not counted.
  EXPECT_EQ(prog, (std::vector<std::pair<int, int>>{{0, 4}, {1, 4}, {2, 4}, {3, 4}, {4, 4}}));
  int64_t saved = 0;
  for (const auto& it : r.Items) saved += it.OldSize - it.NewSize;
  EXPECT_EQ(r.SavedBytes, saved);

  // Again without overwrite: every image exists already.
  CompressResult again = run(src, out, "png", false);
  EXPECT_EQ(again.Total, 0);
  // Nothing was written, so there is no old size to divide by and the percentage must be a plain
  // 0.
  EXPECT_EQ(again.SavedPct, 0);
  EXPECT_EQ(again.SkipList[2].Reason, "输出文件已存在（未开启覆盖同名输出）");

  // a.jpg and a.png both map to a.jpeg: the first in byte order is written.
  const std::string src2 = dir + "\\two", out2 = dir + "\\out2";
  writeFile(src2 + "\\a.png", pngOf(2, 2, 255));
  Decoded d;
  ASSERT_EQ(decodeByExt("x.png", readFile(src2 + "\\a.png"), &d), "");
  std::string jpeg;
  ASSERT_EQ(encodeJPEG(toRGBA(d), 90, &jpeg), "");
  writeFile(src2 + "\\a.jpg", jpeg);
  CompressResult first = run(src2, out2, "JPG ", false);
  ASSERT_EQ(first.Total, 1);
  EXPECT_EQ(first.Items[0].File, "a.jpg");
  EXPECT_EQ(first.Items[0].Out, out2 + "\\a.jpeg");
  EXPECT_EQ(first.SkipList[0].File, "a.png");
  // With overwriting on, both sources are written to the same a.jpeg and both are counted.
  CompressResult both = run(src2, dir + "\\out3", "jpeg", true);
  EXPECT_EQ(both.Total, 2);
}

TEST(Run, EmptyFolderAndSingleFile) {
  const std::string dir = tmpDir("single");
  fs::create_directories(fs::path(Widen(dir + "\\empty")));
  std::vector<std::pair<int, int>> prog;
  CompressResult e = run(dir + "\\empty", dir + "\\o", "", false, &prog);
  EXPECT_EQ(e.Total + e.Skipped, 0);
  // An empty folder is not an error: progress still gets its opening call, with a total of 0.
  EXPECT_EQ(prog, (std::vector<std::pair<int, int>>{{0, 0}}));

  writeFile(dir + "\\one\\pic.png", pngOf(1000, 333, 255));
  CompressResult r = run(dir + "\\one\\pic.png", dir + "\\o", "jpeg", false, nullptr, 500);
  ASSERT_EQ(r.Total, 1);
  EXPECT_EQ(r.Items[0].File, "pic.png");
  EXPECT_EQ(r.Items[0].NewW, 500);
  EXPECT_EQ(r.Items[0].NewH, 167);
  EXPECT_EQ(r.Items[0].NewSize, int64_t(readFile(dir + "\\o\\pic.jpeg").size()));
  EXPECT_DOUBLE_EQ(r.Items[0].Pct,
                   round2(double(r.Items[0].OldSize - r.Items[0].NewSize) * 100 / double(r.Items[0].OldSize)));
}

TEST(Run, TransparencyToJpegAndPng) {
  const std::string dir = tmpDir("alpha");
  // 32-bit BMP whose fourth bytes are all 0: fully transparent.
  writeFile(dir + "\\s\\t.bmp", bmp(2, 1, 32, 0, "", std::string("\x10\x20\x30\0\x40\x50\x60\0", 8)));
  run(dir + "\\s", dir + "\\j", "jpeg", false);
  Decoded j;
  ASSERT_EQ(decodeByExt("t.jpeg", readFile(dir + "\\j\\t.jpeg"), &j), "");
  ASSERT_EQ(j.channels, 3);
  // JPEG has no alpha, so transparent pixels must come out white, whatever colour they hide; 250
  // leaves room for coding loss.
  for (uint8_t v : j.px) EXPECT_GE(v, 250);
  run(dir + "\\s", dir + "\\p", "png", false);
  Decoded p;
  ASSERT_EQ(decodeByExt("t.png", readFile(dir + "\\p\\t.png"), &p), "");
  ASSERT_EQ(p.channels, 4);
  EXPECT_EQ(p.px[3], 0);
  EXPECT_EQ(p.px[7], 0);
}

// Alpha that is 255 everywhere is dropped on writing, so 2 channels become 1 and 4 become 3, while
// 16-bit samples and a palette are kept. Pixels are compared as RGBA because the channel counts
// may differ by then.
TEST(Png, KeepsKind) {
  struct Case {
    const char* name;
    Decoded d;
    int channels, depth;
  } cases[] = {
      {"grey", {2, 1, 1, 8, false, {0, 255}}, 1, 8},
      {"grey alpha opaque", {2, 1, 2, 8, false, {0, 255, 9, 255}}, 1, 8},
      {"rgba opaque", {1, 1, 4, 8, false, {1, 2, 3, 255}}, 3, 8},
      {"rgba", {1, 1, 4, 8, false, {1, 2, 3, 4}}, 4, 8},
      {"rgb16", {1, 1, 3, 16, false, {1, 2, 3, 4, 5, 6}}, 3, 16},
      {"paletted", {2, 1, 4, 8, true, {1, 2, 3, 255, 4, 5, 6, 0}}, 4, 8},
  };
  for (const Case& c : cases) {
    std::string png;
    ASSERT_EQ(encodePNG(c.d, &png), "") << c.name;
    Decoded back;
    ASSERT_EQ(decodeByExt("x.png", png, &back), "") << c.name;
    EXPECT_EQ(back.channels, c.channels) << c.name;
    EXPECT_EQ(back.depth, c.depth) << c.name;
    EXPECT_EQ(back.paletted, c.d.paletted) << c.name;
    RGBA a = toRGBA(c.d), b = toRGBA(back);
    EXPECT_EQ(a.px, b.px) << c.name;
  }
}

}  // namespace
}  // namespace hx::img

namespace hx::img {
namespace {

TEST(Jpeg, TablesSubsamplingAndRoundTrip) {
  EXPECT_EQ(scaledTable(false, 50)[0], 16);
  EXPECT_EQ(scaledTable(false, 100)[0], 1);
  EXPECT_EQ(scaledTable(false, 10)[0], 80);  // 5000 / 10 = 500 %
  EXPECT_EQ(scaledTable(true, 1)[63], 255);  // clamped for baseline
  EXPECT_EQ(scaledTable(false, 82)[1], 4);   // (11 * 36 + 50) / 100
  for (int q : {1, 50, 82, 95, 100}) {
    // 37 x 21: partial blocks on both edges; a colour field with a sharp edge.
    const int w = 37, h = 21;
    std::vector<uint8_t> rgb;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) rgb.insert(rgb.end(), {uint8_t(x * 6), uint8_t(y * 12), uint8_t(x < 18 ? 40 : 220)});
    std::string jpeg;
    ASSERT_EQ(writeJPEG(rgb, w, h, q, &jpeg), "");
    const size_t sof = jpeg.find("\xFF\xC0", 0, 2);
    ASSERT_NE(sof, std::string::npos);
    // Offsets count from the marker: two bytes of marker, two of length, one of precision, four of
    // size, one component count and one component id put the luma sampling at 11.
    EXPECT_EQ(uint8_t(jpeg[sof + 11]), 0x22) << q;  // luma 2x2: 4:2:0 at every quality
    const size_t dqt = jpeg.find("\xFF\xDB", 0, 2);
    // Byte 4 is the table id, so byte 5 is the first entry, which is the same in zigzag and
    // natural order.
    EXPECT_EQ(uint8_t(jpeg[dqt + 5]), scaledTable(false, q)[0]) << q;
    Decoded d;
    ASSERT_EQ(decodeByExt("x.jpeg", jpeg, &d), "") << q;
    ASSERT_EQ(d.w, w);
    ASSERT_EQ(d.h, h);
    ASSERT_EQ(d.channels, 3);
    // Low qualities lose too much for a useful error limit; for them the headers and the decoded
    // size are what is checked.
    if (q < 80) continue;
    double err = 0;
    for (size_t i = 0; i < rgb.size(); ++i) err += std::abs(int(d.px[i]) - int(rgb[i]));
    EXPECT_LT(err / double(rgb.size()), q == 100 ? 4.0 : 6.0) << q;
  }
  std::string out;
  EXPECT_EQ(writeJPEG({0, 0, 0}, 1, 1, 82, &out), "");
  // The size is refused before any pixel is read, so an empty vector will do.
  EXPECT_EQ(writeJPEG({}, 70000, 1, 82, &out), "JPEG 尺寸超出范围（70000x1）");
}

}  // namespace
}  // namespace hx::img

namespace hx::img {
namespace {

// A JPEG made by libjpeg directly, in the colour space and mode asked.
std::string libjpegFile(int w, int h, J_COLOR_SPACE in, int comps, bool progressive) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  // libjpeg needs the error manager in place before the struct is created, and err must live as
  // long as c.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = JDIMENSION(w), c.image_height = JDIMENSION(h);
  c.input_components = comps, c.in_color_space = in;
  // Reads in_color_space, which must be set already, and resets the parameters, so quality and
  // progression come after it.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 95, TRUE);
  if (progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(size_t(w) * size_t(comps));
  while (c.next_scanline < c.image_height) {
    for (int x = 0; x < w; ++x)
      for (int k = 0; k < comps; ++k) row[size_t(x * comps + k)] = uint8_t(k == 3 ? 255 : 40 + 50 * k + x);
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&c, &p, 1);
  }
  jpeg_finish_compress(&c);
  std::string out(reinterpret_cast<char*>(mem), size);
  jpeg_destroy_compress(&c);
  // jpeg_mem_dest got this buffer from malloc and leaves it to the caller; out already has its own
  // copy of the bytes.
  free(mem);
  return out;
}

TEST(Jpeg, ReadsGreyProgressiveAndCmyk) {
  struct Case {
    const char* name;
    std::string file;
    int channels;
    uint8_t first[3];
  } cases[] = {
      {"grey", libjpegFile(20, 10, JCS_GRAYSCALE, 1, false), 1, {40}},
      {"progressive", libjpegFile(20, 10, JCS_RGB, 3, true), 3, {40, 90, 140}},
      // CMYK with K at full: the colour is C, M, Y as they are.
      {"cmyk", libjpegFile(20, 10, JCS_CMYK, 4, false), 3, {40, 90, 140}},
  };
  for (const Case& c : cases) {
    Decoded d;
    ASSERT_EQ(decodeByExt("x.jpg", c.file, &d), "") << c.name;
    EXPECT_EQ(d.w, 20) << c.name;
    EXPECT_EQ(d.h, 10) << c.name;
    ASSERT_EQ(d.channels, c.channels) << c.name;
    for (int k = 0; k < c.channels; ++k) EXPECT_NEAR(d.px[size_t(k)], c.first[k], 3) << c.name << k;
  }
  // Cut after its header: the decoder's message, not a crash.
  Decoded d;
  // Just the start marker (2 bytes) and the JFIF segment (18).
  const std::string cut = cases[0].file.substr(0, 20);
  EXPECT_EQ(decodeByExt("x.jpeg", cut, &d).text().rfind("jpeg: ", 0), 0u);
  // Larger than the limit: refused before the pixels are allocated.
  std::string big = cases[0].file;
  const size_t sof = big.find("\xFF\xC0", 0, 2);
  ASSERT_NE(sof, std::string::npos);
  // 0xEA60 is 60000, and the height starts after the marker, length and precision. The rest of the
  // file is unchanged, so that the size is what must be refused: 3,600,000,000 pixels against a
  // limit of 100,000,000.
  big[sof + 5] = char(0xEA), big[sof + 6] = char(0x60);  // height 60000
  big[sof + 7] = char(0xEA), big[sof + 8] = char(0x60);  // width 60000
  EXPECT_EQ(decodeByExt("x.jpg", big, &d), "jpeg: " + checkPixels(60000, 60000).text());
}

TEST(Jpeg, DecodedImageEncodesAsItsWorkingCopy) {
  // Every kind of decoded image, at its own size: the same bytes as through
  // the premultiplied working copy.
  struct Case {
    const char* name;
    Decoded d;
  } cases[] = {
      {"rgb", {3, 2, 3, 8, false, {1, 2, 3, 50, 60, 70, 255, 0, 9, 9, 9, 9, 100, 200, 0, 7, 7, 7}}},
      {"grey", {2, 2, 1, 8, false, {0, 80, 160, 255}}},
      {"grey alpha", {2, 1, 2, 8, false, {200, 0, 90, 128}}},
      {"rgba", {2, 2, 4, 8, false, {200, 100, 50, 128, 1, 2, 3, 0, 9, 8, 7, 255, 250, 10, 30, 77}}},
      {"rgb16", {1, 2, 3, 16, false, {1, 2, 3, 4, 5, 6, 255, 255, 0, 0, 128, 1}}},
      {"rgba16", {1, 1, 4, 16, false, {0xff, 0, 0x80, 0, 0x10, 0, 0x80, 0x80}}},
  };
  for (const Case& c : cases) {
    // Whole files are compared, so a rounding difference between the two routes that reaches the
    // coefficients fails the test.
    std::string direct, viaCopy;
    ASSERT_EQ(encodeJPEG(c.d, 82, &direct), "") << c.name;
    ASSERT_EQ(encodeJPEG(toRGBA(c.d), 82, &viaCopy), "") << c.name;
    EXPECT_EQ(direct, viaCopy) << c.name;
  }
}

TEST(Png, PhotoRowsFilteredAndLossless) {
  // A noisy gradient large enough for the level trial: it round-trips
  // exactly, and adaptive filters beat leaving every row unfiltered.
  Decoded d;
  d.w = 700, d.h = 500, d.channels = 3;
  uint32_t seed = 1;
  for (int y = 0; y < d.h; ++y)
    for (int x = 0; x < d.w; ++x)
      for (int k = 0; k < 3; ++k) {
        // A fixed seed and unsigned wraparound give the same noise on each run; the top three bits
        // add 0 to 7.
        seed = seed * 1103515245 + 12345;
        d.px.push_back(uint8_t((x / 3 + y / 2 + 40 * k) + int(seed >> 29)));
      }
  std::string png;
  ASSERT_EQ(encodePNG(d, &png), "");
  Decoded back;
  ASSERT_EQ(decodeByExt("x.png", png, &back), "");
  EXPECT_EQ(back.px, d.px);
  d.paletted = true;  // not indexable (too many colours): written as RGB with the same filters
  std::string again;
  ASSERT_EQ(encodePNG(d, &again), "");
  EXPECT_EQ(again, png);
  // The rival is the same rows, each behind filter byte 0, packed by zlib at level 9; compress2
  // replaces the bound in zlen with the real size. The PNG must be more than a tenth smaller.
  uLongf zlen = compressBound(uLong(d.px.size() + size_t(d.h)));
  std::string raw, z(zlen, '\0');
  for (int y = 0; y < d.h; ++y) raw += '\0', raw.append(reinterpret_cast<const char*>(&d.px[size_t(y) * 2100]), 2100);
  ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(z.data()), &zlen, reinterpret_cast<const Bytef*>(raw.data()),
                      uLong(raw.size()), 9),
            Z_OK);
  EXPECT_LT(png.size(), size_t(zlen) * 9 / 10);
}

TEST(Run, ManyImagesKeepWalkOrderAcrossWorkers) {
  const std::string dir = tmpDir("many");
  const std::string src = dir + "\\src", out = dir + "\\out";
  // Twenty images in nested folders, and an output clash between a folder
  // and a file: the folder "a.jpeg" (walked before "a.jpg") holds y.png,
  // which becomes out\a.jpeg\y.jpeg; the file a.jpg maps to out\a.jpeg, by
  // then a folder, and is skipped as existing.
  std::vector<std::string> names;
  for (int i = 0; i < 20; ++i) names.push_back(Format("d%d\\i%02d.png", i % 3, i));
  for (const std::string& n : names) writeFile(src + "\\" + n, pngOf(40, 30, 255));
  writeFile(src + "\\a.jpeg\\y.png", pngOf(3, 3, 255));
  writeFile(src + "\\a.jpg", readFile(src + "\\a.jpeg\\y.png"));
  std::vector<std::pair<int, int>> prog;
  CompressResult r = run(src, out, "jpeg", false, &prog);
  std::vector<std::string> files;
  for (const auto& it : r.Items) files.push_back(it.File);
  std::vector<std::string> want = {"a.jpeg/y.png"};
  // i % 3 chose the folder, so folder d holds d, d + 3, d + 6 and so on; two-digit names keep byte
  // order equal to number order.
  for (int d = 0; d < 3; ++d)
    for (int i = d; i < 20; i += 3) want.push_back(Format("d%d/i%02d.png", d, i));
  EXPECT_EQ(files, want);
  ASSERT_EQ(r.SkipList.size(), 1u);
  EXPECT_EQ(r.SkipList[0].File, "a.jpg");
  EXPECT_EQ(r.SkipList[0].Reason, "输出文件已存在（未开启覆盖同名输出）");
  // There are 22 images (the twenty, y.png and a.jpg) and one opening call. The skipped a.jpg
  // counts as done, and the numbers must rise one by one however the work is shared out.
  ASSERT_EQ(prog.size(), 23u);
  for (int i = 0; i <= 22; ++i) EXPECT_EQ(prog[size_t(i)], std::make_pair(i, 22));
}

}  // namespace
}  // namespace hx::img
