#pragma once
// The pixels of hx-img: decoding by extension (libjpeg-turbo for JPEG, stb
// for PNG and GIF, our own reader for BMP), the premultiplied working copy, the bilinear
// reduction and the two encoders. Works on bytes; no <windows.h>.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/error.h"

namespace hx::img {

// Images above these are refused before their pixels are allocated: the
// decoded image, the working copy and the JPEG canvas are all held at once.
inline constexpr int64_t kMaxSide = 65536;
inline constexpr int64_t kMaxPixels = int64_t(100) * 1000 * 1000;

// A decoded image in the colour model its file had: 1 (grey), 2 (grey and
// alpha), 3 (RGB) or 4 (RGBA, not premultiplied) channels of 8 or 16 bits
// (16-bit samples stored high byte first). `paletted` tells that the file
// held at most 256 colours by index (GIF, indexed PNG), so the PNG writer may
// index them again.
struct Decoded {
  int w = 0, h = 0;
  int channels = 4;
  int depth = 8;
  bool paletted = false;
  std::vector<uint8_t> px;
};

// 8-bit RGBA, four bytes a pixel, rows top first.
struct RGBA {
  int w = 0, h = 0;
  std::vector<uint8_t> px;
};

// The lower-cased extension of a path: from the last "." after the last "/"
// or "\"; empty when there is none.
std::string extOf(std::string_view path);

// The failure is the message (decoders' own texts; BMP's are the system's). `rows`,
// when given, follows a JPEG's decoding as readJPEG tells it (other formats
// do not call it); *out then holds the size and the rows as they come.
Error decodeByExt(std::string_view path, std::string_view bytes, Decoded* out,
                  const std::function<void(int rowsDone)>& rows = nullptr);
Error decodeBMP(std::string_view bytes, Decoded* out);
// The refusal of a size above the limits; no failure within them.
Error checkPixels(int64_t w, int64_t h);

// The premultiplied working copy.
RGBA toRGBA(const Decoded& d);
RGBA resizeBilinear(const RGBA& src, int nw, int nh);
// Width and height after the maximum width (never enlarged).
void scaleSize(int w, int h, int maxWidth, int* nw, int* nh);

// The working copy composited over opaque white and encoded as a baseline
// colour JPEG at the quality (1..100). The failure is the message.
Error encodeJPEG(const RGBA& premul, int quality, std::string* out);
// The same for a decoded image at its own size: the bytes encodeJPEG of its
// toRGBA would give, without the working copy. `wait`, when given, is asked
// before row y is read and abandons the image when it says false.
Error encodeJPEG(const Decoded& d, int quality, std::string* out, const std::function<bool(int y)>& wait = nullptr);
// PNG with adaptive row filters through zlib: the decoded image in its own
// kind, without an alpha channel when every pixel is opaque; paletted images
// stay indexed.
Error encodePNG(const Decoded& d, std::string* out);
// The working copy, made straight again (not premultiplied), as a PNG.
Error encodePNG(const RGBA& premul, std::string* out);

}  // namespace hx::img
