#pragma once
// JPEG through libjpeg-turbo: baseline colour JPEG with 4:2:0 chroma
// subsampling at every quality, the standard's example tables scaled by the
// IJG quality rule; reading baseline and progressive files. No <windows.h>.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/error.h"

namespace hx::img {

// Fills or points at row y (three bytes a pixel, RGB); `scratch` holds one
// row the source may fill and return. nullptr abandons the image.
using RGBRow = std::function<const uint8_t*(int y, uint8_t* scratch)>;

// Encodes w x h pixels whose rows `row` gives, top first. The failure is the message.
Error writeJPEG(int w, int h, int quality, const RGBRow& row, std::string* out);
// rgb: w * h pixels of three bytes, rows top first.
Error writeJPEG(const std::vector<uint8_t>& rgb, int w, int h, int quality, std::string* out);

// Reads a JPEG as grey (one channel) or RGB (three); CMYK and YCCK files
// come out as RGB. `check` refuses a size before the pixels are allocated.
// When `rows` is given it is called once the image's size is set and its
// pixels allocated (with 0), then as rows are decoded (with the number done),
// so a reader on another thread may follow. The failure is the decoder's message.
Error readJPEG(std::string_view bytes, const std::function<Error(int w, int h)>& check, int* w, int* h, int* channels,
               std::vector<uint8_t>* px, const std::function<void(int rowsDone)>& rows = nullptr);

// The quantisation table (natural order) for a quality 1..100, for tests.
std::vector<int> scaledTable(bool chroma, int quality);

}  // namespace hx::img
