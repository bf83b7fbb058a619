#pragma once
// The clipboard's byte forms, decoded and built on buffers: UTF-16 text, the
// DROPFILES file list, 24/32-bit bitmaps and PNG. Nothing here touches the
// clipboard itself, so every form is tested on tables of bytes.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "frame/error.h"

namespace hx::clip {

// 8-bit red, green, blue, alpha per pixel, rows top first. Treated as
// premultiplied; values read from a bitmap are kept as they stand.
struct Image {
  int w = 0, h = 0;
  std::vector<uint8_t> px;  // 4 * w * h
};

// The largest picture decoded or converted: sizes are computed in 64 bits and
// anything above this many pixels is refused before a buffer is allocated.
inline constexpr int64_t kMaxPixels = int64_t(1) << 27;

// CF_UNICODETEXT: 16-bit units (an odd last byte ignored), trailing zero
// units dropped, unpaired surrogates as U+FFFD.
std::string textFromUnits(std::string_view block);
// The text as UTF-16LE with one zero unit after it.
std::string unitsFromText(std::string_view utf8);

// CF_HDROP: the paths of a DROPFILES block; short or odd blocks give none.
std::vector<std::string> filesFromDrop(std::string_view block);
// A DROPFILES block with wide paths.
std::string dropFromFiles(const std::vector<std::string>& paths);

// CF_DIB to an image; "" or the error text.
Error dibToImage(std::string_view dib, Image* out);
// A 40-byte header and 32-bit bottom-up rows.
std::string dibFromImage(const Image& img);

// PNG encoding: opaque images as RGB, others as RGBA with each colour
// divided by its alpha. "" on failure.
std::string encodePNG(const Image& img);
// PNG decoding into the premultiplied model; "" or the decoder's message.
Error decodePNG(std::string_view png, Image* out);
// Width and height from the IHDR chunk; false when it cannot be read.
bool pngSize(std::string_view png, int* w, int* h);

// Unicode code points of a UTF-8 text (each invalid byte counts as one).
int64_t codePoints(std::string_view s);

}  // namespace hx::clip
