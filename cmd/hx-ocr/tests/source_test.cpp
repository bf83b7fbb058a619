/*
 * Runs the image-source and settings functions on small inputs built in memory or in temp folders
 * and compares the message each decoder returns, where an empty string means success. Successful
 * decodes are checked down to the RGBA bytes, and the expected Chinese texts are compared whole,
 * so rewording a message breaks these tests. The clipboard cases build their bitmaps with dib,
 * while the file cases write theirs through tmp and write. The screenshot test changes environment
 * variables of the whole process, which stay changed afterwards.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>

#include "../config.h"
#include "../source.h"
#include "frame/text.h"

namespace hx::ocr {
namespace {

namespace fs = std::filesystem;

// Low byte first, as Windows bitmap headers are laid out: 0x0118 is stored as 18 01. The string
// must already reach at + 1, since nothing grows it.
void put16(std::string& s, size_t at, uint32_t v) { s[at] = char(v), s[at + 1] = char(v >> 8); }
void put32(std::string& s, size_t at, uint32_t v) { put16(s, at, v & 0xffff), put16(s, at + 2, v >> 16); }

// Fields not set here stay zero. A negative height survives the cast to uint32_t as its two's
// complement bits, which is how a top-down bitmap is marked. hsize must be at least 36, because
// the last field written covers bytes 32 to 35.
std::string dib(int32_t w, int32_t h, uint16_t bits, uint32_t comp, uint32_t used, const std::string& rest,
                uint32_t hsize = 40) {
  std::string b(hsize, '\0');
  put32(b, 0, hsize);
  put32(b, 4, uint32_t(w));
  put32(b, 8, uint32_t(h));
  put16(b, 14, bits);
  put32(b, 16, comp);
  put32(b, 32, used);
  return b + rest;
}

// 1x1 PNG (opaque red), made once by a known encoder.
const unsigned char kPngBytes[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x77, 0x53, 0xde, 0x00, 0x00, 0x00,
    0x0c, 0x49, 0x44, 0x41, 0x54, 0x08, 0xd7, 0x63, 0xf8, 0xcf, 0xc0, 0x00, 0x00, 0x03, 0x01, 0x01, 0x00, 0x18,
    0xdd, 0x8d, 0xb0, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82,
};
// The length is passed explicitly because the bytes contain zeros, at which a plain C string would
// end.
const std::string kPng(reinterpret_cast<const char*>(kPngBytes), sizeof kPngBytes);

TEST(Dib, RefusalsAndRows) {
  struct Case {
    std::string bytes, want;
  } cases[] = {
      {std::string(39, '\0'), "剪贴板图片数据不完整"},
      {dib(0, 1, 24, 0, 0, ""), "剪贴板图片尺寸无效"},
      {dib(1, 0, 24, 0, 0, ""), "剪贴板图片尺寸无效"},
      {dib(20001, 1, 24, 0, 0, ""), "剪贴板图片过大（20001×1）"},
      {dib(1, -20001, 24, 0, 0, ""), "剪贴板图片过大（1×20001）"},
      {dib(1, 1, 24, 1, 0, ""), "剪贴板图片压缩格式暂不支持（compression=1）"},
      {dib(1, 1, 16, 0, 0, std::string(4, '\0')), "剪贴板图片位深暂不支持（16 位），请复制为 PNG 文件后选择"},
      {dib(2, 2, 24, 0, 0, std::string(15, '\0')), "剪贴板图片数据不完整"},
  };
  // The first row is one byte short of a 40-byte header. The last is one short of its pixels: two
  // 24-bit pixels take 6 bytes, padded to 8, and two rows need 16.
  for (const Case& c : cases) {
    Image im;
    EXPECT_EQ(decodeDIB(c.bytes, &im), c.want);
  }
  // The same pixels bottom-up and top-down; 32 bits with alpha 0 is opaque.
  const std::string bottomUp = dib(1, 2, 24, 0, 0, std::string("\xff\0\0\0\0\0\xff\0", 8));
  // Stored colours are blue, green, red, and a one-pixel row is padded from 3 bytes to 4. A
  // negative height puts the red row first in the data, a positive one puts it last.
  const std::string topDown = dib(1, -2, 24, 0, 0, std::string("\0\0\xff\0\xff\0\0\0", 8));
  // Compression 3 places three 4-byte colour masks between header and pixels, hence the 12 extra
  // bytes. Without skipping them the decoder would read masks as pixels.
  const std::string masks = dib(1, 2, 32, 3, 0, std::string(12, '\0') + std::string("\xff\0\0\0\0\0\xff\0", 8));
  for (const std::string& b : {bottomUp, topDown, masks}) {
    Image im;
    ASSERT_EQ(decodeDIB(b, &im), "");
    EXPECT_EQ(im.rgba, (std::vector<uint8_t>{255, 0, 0, 255, 0, 0, 255, 255}));
  }
  // 8 bits with two entries: index 5 is black.
  Image im;
  // Palette entries are blue, green, red, unused, so index 1 (40 50 60) comes out as 60 50 40. The
  // two index bytes are padded to a 4-byte row.
  ASSERT_EQ(
      decodeDIB(dib(2, 1, 8, 0, 2, std::string("\x10\x20\x30\0\x40\x50\x60\0", 8) + std::string("\x01\x05\0\0", 4)),
                &im),
      "");
  EXPECT_EQ(im.rgba, (std::vector<uint8_t>{0x60, 0x50, 0x40, 255, 0, 0, 0, 255}));
}

TEST(Decode, ByContentAndBase64) {
  Image im;
  EXPECT_EQ(decodeImageBytes("", &im), "图片内容为空");
  EXPECT_EQ(decodeImageBytes("hello", &im), "图片格式不支持或文件已损坏（支持 PNG/JPG/GIF/BMP）");
  // Thirty bytes keep the PNG signature and the header fields but stop inside that chunk's
  // checksum, so a matching signature alone must not pass.
  EXPECT_EQ(decodeImageBytes(kPng.substr(0, 30), &im), "图片格式不支持或文件已损坏（支持 PNG/JPG/GIF/BMP）");
  ASSERT_EQ(decodeImageBytes(kPng, &im), "");
  EXPECT_EQ(im.rgba, (std::vector<uint8_t>{255, 0, 0, 255}));
  const std::string b64 =
      "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVQI12P4z8AAAAMBAQAY3Y2wAAAAAElFTkSuQmCC";
  struct Case {
    std::string text, want;
  } cases[] = {
      {"  ", "base64 图片内容为空"},
      {"data:image/png;base64," + b64, ""},
      {b64, ""},
      {b64.substr(0, 40) + "\r\n" + b64.substr(40), ""},
      {"data:image/png;base64,", "图片内容为空"},
      {b64.substr(0, 10) + "-" + b64.substr(11), "base64 解码失败，请检查图片内容是否完整"},
      {b64.substr(0, 10) + " " + b64.substr(11), "base64 解码失败，请检查图片内容是否完整"},
  };
  // Line breaks inside the text are accepted, while a space or a '-' in the same place is refused.
  for (const Case& c : cases) EXPECT_EQ(decodeBase64Image(c.text, &im), c.want) << c.text;
  // Without its padding.
  const std::string unpadded = "AAECAw";  // bytes 0 1 2 3: not an image, but it decodes
  // Six characters hold 36 bits, enough for four bytes. Getting the format message instead of the
  // base64 one proves the decoding step passed.
  EXPECT_EQ(decodeBase64Image(unpadded, &im), "图片格式不支持或文件已损坏（支持 PNG/JPG/GIF/BMP）");
}

// Empties the folder first so files from an earlier run can't change a result. Tests need
// different names, or one would wipe the other's files.
std::string tmp(const wchar_t* name) {
  wchar_t buf[MAX_PATH];
  GetTempPathW(MAX_PATH, buf);
  fs::path p = fs::path(buf) / name;
  std::error_code ec;
  fs::remove_all(p, ec);
  fs::create_directories(p);
  return Narrow(p.wstring());
}

void write(const std::string& path, const std::string& bytes) {
  // Binary mode matters: text mode would write a 0x0a byte of the PNG as 0d 0a and damage it.
  std::ofstream f(fs::path(Widen(path)), std::ios::binary);
  f << bytes;
}

TEST(Decode, Files) {
  const std::string d = tmp(L"hxocr_files");
  Image im;
  EXPECT_EQ(decodeImageFile(d + "\\none.png", &im), "图片不存在或无法访问：" + d + "\\none.png");
  EXPECT_EQ(decodeImageFile(d, &im), "选择的是文件夹，请选择图片文件");
  write(d + "\\a.jpg", kPng);  // a PNG named .jpg decodes as PNG
  EXPECT_EQ(decodeImageFile(d + "\\a.jpg", &im), "");
  write(d + "\\t.png", "text");
  EXPECT_EQ(decodeImageFile(d + "\\t.png", &im), "图片格式不支持或文件已损坏（支持 PNG/JPG/GIF/BMP）");
  {
    std::ofstream big(fs::path(Widen(d + "\\big.png")), std::ios::binary);
    // Seeking to 64 MiB and writing one byte gives a file one byte over the limit without filling
    // it by hand. The enclosing block closes the stream before the size is read.
    big.seekp(67108864);
    big.put('x');
  }
  EXPECT_EQ(decodeImageFile(d + "\\big.png", &im), "图片文件过大（64.0 MB），请压缩到 64 MB 以内");
}

TEST(Shots, NewestAndPaths) {
  const std::string d = tmp(L"hxocr_shots");
  // Points the search into the temp folder, away from the user's own screenshots. The roam folder
  // is not created, so it is listed as a candidate but the lookup fails.
  SetEnvironmentVariableW(L"APPDATA", Widen(d + "\\roam").c_str());
  SetEnvironmentVariableW(L"LOCALAPPDATA", L"");
  EXPECT_EQ(shotCandidates(""), (std::vector<std::string>{d + "\\roam\\Hexiu\\HxShot"}));
  std::string path;
  EXPECT_EQ(latestShotImage("", &path),
            "未找到 hx-shot 截图目录（%APPDATA%\\Hexiu\\HxShot），请先在 hx-shot 里截一张图");
  const std::string own = d + "\\own";
  fs::create_directories(fs::path(Widen(own)));
  for (const char* n : {"b.png", "a.PNG", "c.txt", "d.jpeg"}) write(own + "\\" + n, "x");
  const auto t = fs::last_write_time(fs::path(Widen(own + "\\a.PNG")));
  // Setting both files to the same stored time makes an exact tie. c.txt was written after a.PNG
  // and keeps its own time, so its extension is what rules it out.
  for (const char* n : {"b.png", "a.PNG"}) fs::last_write_time(fs::path(Widen(own + "\\" + n)), t);
  fs::last_write_time(fs::path(Widen(own + "\\d.jpeg")), t - std::chrono::hours(1));
  ASSERT_EQ(latestShotImage(own, &path), "");
  EXPECT_EQ(path, own + "\\a.PNG");  // equal times: the first name wins
  SetEnvironmentVariableW(L"APPDATA", L"");
  EXPECT_EQ(latestShotImage("", &path), "未找到 hx-shot 截图目录（），请先在 hx-shot 里截一张图");
  // Order is by byte value, capitals before small letters, and the repeated "b" is dropped.
  EXPECT_EQ(sortStringsUnique({"b", "a", "b", "A"}), (std::vector<std::string>{"A", "a", "b"}));
}

TEST(Settings, FileForms) {
  struct Case {
    std::string text;
    bool ok;
    std::string lang;
    bool blocks;
  } cases[] = {
      {R"({"language":""})", true, "auto", false},
      {R"({"language":"en-US","with_blocks":true,"shot_dir":"D:\\s","x":1})", true, "en-US", true},
      {"\xEF\xBB\xBF{}", false, "", false},
      {R"({"with_blocks":"yes"})", false, "", false},
      {"not json", false, "", false},
  };
  for (const Case& c : cases) {
    appConfig out;
    EXPECT_EQ(parseConfig(c.text, &out), c.ok) << c.text;
    // After a refusal the contents of out are not part of the contract tested here.
    if (!c.ok) continue;
    EXPECT_EQ(out.language, c.lang);
    EXPECT_EQ(out.with_blocks, c.blocks);
  }
  appConfig c;
  c.shot_dir = "D:\\<a&b>";
  EXPECT_EQ(
      configText(c),
      "{\n  \"language\": \"auto\",\n  \"with_blocks\": true,\n  \"shot_dir\": \"D:\\\\\\u003ca\\u0026b\\u003e\"\n}");
}

}  // namespace
}  // namespace hx::ocr
