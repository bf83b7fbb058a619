#pragma once
// The phone address as a QR code: error-correction level M, the smallest
// version that holds the text, and a quiet border of four modules.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hx::beam {

inline constexpr int kQuietZone = 4;

struct QrMatrix {
  int n = 0;                  // modules per side, border included
  std::vector<uint8_t> dark;  // row by row
  bool at(int row, int col) const { return dark[size_t(row) * size_t(n) + size_t(col)] != 0; }
};

// False with *err when the text does not fit a code.
[[nodiscard]] bool encodeQR(std::string_view text, QrMatrix* out, std::string* err);

// Where module i of n starts when n modules tile `size` pixels without gaps:
// floor(i * size / n).
inline int moduleEdge(int i, int n, int size) { return int(int64_t(i) * size / n); }

}  // namespace hx::beam
