#pragma once
// Our baseline JPEG writer: colour, 4:2:0 chroma subsampling at every
// quality, the standard's example tables scaled by the IJG quality rule and
// its example Huffman tables. No <windows.h>.
#include <cstdint>
#include <string>
#include <vector>

namespace hx::img {

// rgb: w * h pixels of three bytes, rows top first. "" or the message.
std::string writeJPEG(const std::vector<uint8_t>& rgb, int w, int h, int quality, std::string* out);

// The quantisation table (natural order) for a quality 1..100, for tests.
std::vector<int> scaledTable(bool chroma, int quality);

}  // namespace hx::img
