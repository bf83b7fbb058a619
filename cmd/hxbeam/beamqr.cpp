/*
 * Turns a text into a square grid of dark and light modules through qrcodegen, quiet border
 * included; the library's exceptions end here as false and a message.
 */
#include "beamqr.h"

#include <exception>

#include "qrcodegen.hpp"

namespace hx::beam {

bool encodeQR(std::string_view text, QrMatrix* out, std::string* err) {
  using qrcodegen::QrCode;
  using qrcodegen::QrSegment;
  try {
    std::string s(text);
    // No raising of the level: the code stays at M whatever room is left.
    QrCode qr = QrCode::encodeSegments(QrSegment::makeSegments(s.c_str()), QrCode::Ecc::MEDIUM, QrCode::MIN_VERSION,
                                       QrCode::MAX_VERSION, -1, false);
    int core = qr.getSize();
    QrMatrix m;
    m.n = core + 2 * kQuietZone;
    // All modules start light, so the loop fills only the core: a 21-module code gives n = 29, and
    // its corner (0, 0) lands at index 4 * 29 + 4 = 120.
    m.dark.assign(size_t(m.n) * size_t(m.n), 0);
    for (int y = 0; y < core; y++)
      for (int x = 0; x < core; x++)
        m.dark[size_t(y + kQuietZone) * size_t(m.n) + size_t(x + kQuietZone)] = qr.getModule(x, y) ? 1 : 0;
    *out = std::move(m);
    return true;
  } catch (const std::exception& e) {
    if (err) *err = e.what();
    return false;
  }
}

}  // namespace hx::beam
