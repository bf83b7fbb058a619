#pragma once
// Image loading for images-to-PDF: the JPEG probe, the general decoders
// (PNG, JPEG, GIF through stb), our own BMP reader and the quality-90 JPEG
// encoder. Works on bytes; no <windows.h>.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "frame/error.h"

namespace hx::pdf {

// Images above these are refused before any pixel is allocated.
inline constexpr int64_t kMaxSide = 32768;
inline constexpr int64_t kMaxPixels = int64_t(1) << 26;  // 64 megapixels, 256 MiB of RGBA

// Non-premultiplied RGBA, rows top to bottom.
struct Image {
  int w = 0, h = 0;
  std::vector<uint8_t> px;
};

struct jpegInfo {
  int W = 0, H = 0, Comps = 0;
};

struct srcImage {
  std::string jpeg;
  int w = 0, h = 0;
  bool gray = false;
  std::string name;
};

Result<jpegInfo> jpegProbe(std::string_view b);
Result<Image> stdImageDecode(std::string_view b);
Result<Image> decodeBMP(std::string_view b);
Result<Image> decodeAnyImage(std::string_view b);
// Red, green, blue and alpha as the alpha-premultiplied colour gives them.
void colorRGBA(const Image& im, int x, int y, uint8_t out[4]);
Result<srcImage> encodeRGBJPEG(const Image& im, const std::string& name);
// From bytes already read; name is the file's base name for messages.
Result<srcImage> imageAsJPEG(std::string bytes, const std::string& name);
Result<srcImage> loadImageAsJPEG(const std::string& path);

// The size check every decoder makes before allocating; the failure is the message.
Error checkPixels(int64_t w, int64_t h);

}  // namespace hx::pdf
