#pragma once
// The avatar's image code: reading a photo (JPEG, PNG and GIF through stb, BMP
// through a reader of our own), bilinear resampling, the centred square cut,
// the atomic PNG write of "avatar.png" and the conversion to the blue-green-
// red-alpha layout of Windows bitmaps. Buffers only: no window, no GDI, so the
// hub and the standalone reminder program link it unchanged and its tests run
// on tables of pixels.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/error.h"

namespace hx::pet {

// 8 bits per channel, red-green-blue-alpha with straight alpha. The pixel
// (x, y) of the bounds (ox, oy)–(ox + w, oy + h) starts at byte
// (y − oy)·stride + (x − ox)·4.
struct Image {
  int ox = 0, oy = 0, w = 0, h = 0;
  int stride = 0;
  std::vector<uint8_t> pix;

  static Image blank(int w, int h);  // fully transparent black, origin (0, 0)
  bool empty() const { return w <= 0 || h <= 0; }
  uint8_t* at(int x, int y) { return pix.data() + size_t(y - oy) * size_t(stride) + size_t(x - ox) * 4; }
  const uint8_t* at(int x, int y) const { return pix.data() + size_t(y - oy) * size_t(stride) + size_t(x - ox) * 4; }
};

struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  bool empty() const { return right <= left || bottom <= top; }
};

struct RGBAf {
  double r = 0, g = 0, b = 0, a = 0;
};

// Largest photo side and pixel count we decode; beyond them the header is
// refused before anything is allocated.
inline constexpr int64_t kMaxSide = 20000;
inline constexpr int64_t kMaxPixels = int64_t(100) * 1000 * 1000;

// The file at path (UTF-8). ".bmp" (any case) goes to decodeBMP; anything else
// must be a JPEG, PNG or GIF by content (a GIF gives its first frame). Errors
// are the user's texts ("打开图片失败: …", "不支持的图片格式…", the BMP texts).
Error decodeImageFile(const std::string& path, Image* out);
// An uncompressed 8/24/32-bit BMP; the size of the file is checked against the
// header before the pixel rows are read. `read` fetches len bytes at offset.
struct FileReader {
  virtual ~FileReader() = default;
  virtual int64_t size() const = 0;
  [[nodiscard]] virtual bool read(int64_t offset, size_t len, uint8_t* out, std::string* err) = 0;
};
Error decodeBMP(FileReader& f, Image* out);
// The same over bytes in memory (tests, fixtures).
Error decodeBMPBytes(std::string_view bytes, Image* out);

RGBAf nrgbaf(const Image& img, int x, int y);
Image scaleImage(const Image& src, int w, int h);
Image cropSquareTo(const Image& src, Rect r, int size);

// PNG bytes of the image (8-bit RGBA); empty on failure.
std::string encodePNG(const Image& img);
// Writes path + ".tmp" and renames it over path; the old file stays intact
// until the rename. Errors: "编码 PNG 失败…", "写入临时图片失败: …",
// "关闭临时图片失败: …", "替换头像文件失败: …".
Error savePNGAtomic(const std::string& path, const Image& img);
// The avatar's error for a failed atomic write, by the step it names first.
std::string avatarSaveError(const std::string& writeErr);
// "avatar.png" of the folder scaled to 256×256, or none when it cannot be read.
std::optional<Image> loadAvatarImage(const std::string& dataDir);
std::string avatarPath(const std::string& dataDir);

// w·h·4 bytes, blue-green-red-alpha; with premultiply, colours of a pixel
// whose alpha is not 255 become c·a div 255.
std::vector<uint8_t> toBGRA(const Image& img, bool premultiply);

// The path names a file on this machine: a drive path or a relative one, not
// "\\server\share", "\\?\…" or "\\.\…" (nor the same with forward slashes).
bool isLocalPath(std::string_view path);

}  // namespace hx::pet
