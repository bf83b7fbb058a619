/*
 * Converts between the clipboard's byte blocks, PNG data and plain values. Bitmaps and PNG meet in
 * Image: dibToImage and decodePNG fill it, dibFromImage and encodePNG read it, so a DIB becomes a
 * PNG in two calls. Image holds RGBA rows from the top, while a DIB stores blue first and usually
 * its bottom row first, so the DIB functions swap channels and may turn the rows.
 */
#include "codec.h"

#include <cstring>

#include "frame/text.h"
#include "frame/utf8.h"

#include <stb_image.h>
#include <stb_image_write.h>

namespace hx::clip {

namespace {

// The caller must make sure that 4 bytes exist from at onwards. The casts through uint8_t stop a
// signed char from spreading its sign: FF 00 00 00 reads as 255.
uint32_t le32(std::string_view b, size_t at) {
  return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
         uint32_t(uint8_t(b[at + 3])) << 24;
}
uint16_t le16(std::string_view b, size_t at) { return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8); }

void put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; i++) s.push_back(char(v >> (8 * i)));
}
void put16(std::string& s, uint16_t v) {
  s.push_back(char(v));
  s.push_back(char(v >> 8));
}

std::string narrowUnits(std::string_view b, size_t from, size_t to) {
  std::wstring w;
  w.reserve((to - from) / 2);
  for (size_t i = from; i + 2 <= to; i += 2) w.push_back(wchar_t(le16(b, i)));
  return Narrow(w);
}

void appendUnits(std::string& out, std::string_view utf8) {
  std::wstring w = Widen(utf8);
  for (wchar_t c : w) put16(out, uint16_t(c));
}

}  // namespace

std::string textFromUnits(std::string_view block) {
  // Only trailing zero units go: 41 00 00 00 00 00 counts as 3 units and shrinks to 1, while a
  // zero inside the text stays.
  size_t n = block.size() / 2;
  while (n > 0 && le16(block, 2 * (n - 1)) == 0) n--;
  return narrowUnits(block, 0, 2 * n);
}

std::string unitsFromText(std::string_view utf8) {
  std::string out;
  appendUnits(out, utf8);
  put16(out, 0);
  return out;
}

std::vector<std::string> filesFromDrop(std::string_view b) {
  std::vector<std::string> out;
  if (b.size() < 20) return out;
  size_t start = le32(b, 0);
  if (start >= b.size()) return out;
  if (le32(b, 16) != 0) {
    size_t i = start;
    for (;;) {
      size_t z = std::string_view::npos;
      // Steps by whole units from the path's start. A bytewise search would stop inside 41 00 00
      // 4E, where the zeros belong to two different characters.
      for (size_t k = i; k + 1 < b.size(); k += 2)
        if (b[k] == 0 && b[k + 1] == 0) {
          z = k;
          break;
        }
      if (z == std::string_view::npos || z == i) break;
      out.push_back(narrowUnits(b, i, z));
      i = z + 2;
    }
  } else {
    size_t i = start;
    for (;;) {
      size_t z = b.find('\0', i);
      if (z == std::string_view::npos || z == i) break;
      out.emplace_back(b.substr(i, z - i));
      i = z + 1;
    }
  }
  return out;
}

std::string dropFromFiles(const std::vector<std::string>& paths) {
  std::string out;
  // The header gives the paths' offset, 20, and ends with 1 for wide characters. Each path has its
  // own zero unit and one more closes the list, so a single 4-character path makes 20 + 12 = 32
  // bytes.
  put32(out, 20);
  put32(out, 0);
  put32(out, 0);
  put32(out, 0);
  put32(out, 1);
  for (const std::string& p : paths) {
    appendUnits(out, p);
    put16(out, 0);
  }
  put16(out, 0);
  return out;
}

Error dibToImage(std::string_view d, Image* out) {
  if (d.size() < 40) return "DIB 过短";
  int64_t hdr = le32(d, 0);
  int32_t w = int32_t(le32(d, 4)), hs = int32_t(le32(d, 8));
  int bits = le16(d, 14);
  // Widened before negating, because the lowest 32-bit value has no positive counterpart.
  int64_t h = hs < 0 ? -int64_t(hs) : int64_t(hs);
  // Sizes that no screen or application makes are refused like any other
  // unsupported header, before the row arithmetic or an allocation sees them.
  if (w < 1 || hs == 0 || (bits != 24 && bits != 32) || int64_t(w) * h > kMaxPixels)
    return Sprintf("不支持的 DIB（%dx%d %dbpp）", {w, hs, bits});
  int64_t bpp = bits / 8;
  // Rows are padded to 4 bytes: 3 pixels of 24 bits take 9 bytes and occupy 12.
  int64_t row = (int64_t(w) * bpp + 3) / 4 * 4;
  int64_t off = hdr < 40 ? 40 : hdr;
  int64_t len = int64_t(d.size());
  if (len < off + h * row) {
    // A short block is tried with a smaller stride. For 3x2 at 24 bits, 18 bytes instead of 24
    // give a stride of 9, which still holds a row; 16 give 8 and are refused.
    row = (len - off) / h;
    if (row < int64_t(w) * bpp) return "DIB 像素数据不足";
  }
  out->w = w;
  out->h = int(h);
  out->px.assign(size_t(int64_t(w) * h * 4), 0);
  for (int64_t y = 0; y < h; y++) {
    int64_t at = off + row * (hs > 0 ? h - 1 - y : y);
    uint8_t* dst = out->px.data() + size_t(y * w * 4);
    for (int64_t x = 0; x < w; x++) {
      int64_t p = at + x * bpp;
      if (p < 0 || p + bpp > len) break;
      dst[4 * x + 0] = uint8_t(d[size_t(p + 2)]);
      dst[4 * x + 1] = uint8_t(d[size_t(p + 1)]);
      dst[4 * x + 2] = uint8_t(d[size_t(p)]);
      dst[4 * x + 3] = bpp == 4 ? uint8_t(d[size_t(p + 3)]) : 255;
    }
  }
  return "";
}

std::string dibFromImage(const Image& img) {
  std::string out;
  uint32_t w = uint32_t(img.w), h = uint32_t(img.h);
  out.reserve(40 + size_t(4) * w * h);
  put32(out, 40);
  put32(out, w);
  // A positive height means bottom-up, which is why the rows below are written from the last.
  put32(out, h);
  put16(out, 1);
  put16(out, 32);
  put32(out, 0);
  put32(out, 4 * w * h);
  for (int i = 0; i < 4; i++) put32(out, 0);
  for (int64_t y = int64_t(h) - 1; y >= 0; y--) {
    const uint8_t* s = img.px.data() + size_t(y) * w * 4;
    for (uint32_t x = 0; x < w; x++) {
      out.push_back(char(s[4 * x + 2]));
      out.push_back(char(s[4 * x + 1]));
      out.push_back(char(s[4 * x + 0]));
      out.push_back(char(s[4 * x + 3]));
    }
  }
  return out;
}

std::string encodePNG(const Image& img) {
  if (img.w < 1 || img.h < 1 || int64_t(img.w) * img.h > kMaxPixels) return "";
  size_t n = size_t(img.w) * size_t(img.h);
  bool opaque = true;
  for (size_t i = 0; i < n && opaque; i++) opaque = img.px[4 * i + 3] == 255;
  std::vector<uint8_t> buf;
  int comp = opaque ? 3 : 4;
  buf.resize(n * size_t(comp));
  for (size_t i = 0; i < n; i++) {
    const uint8_t* s = &img.px[4 * i];
    uint8_t* d = &buf[i * size_t(comp)];
    if (opaque) {
      d[0] = s[0], d[1] = s[1], d[2] = s[2];
      continue;
    }
    uint32_t a = s[3];
    // Fully transparent pixels have no colour to recover, and the division below needs a nonzero
    // alpha.
    if (a == 0) {
      d[0] = d[1] = d[2] = d[3] = 0;
      continue;
    }
    // Premultiplied to straight colour in 16 bits; a colour above its alpha
    // wraps as the 8-bit store of the result does.
    uint32_t a16 = a * 0x101;
    // Colour 64 with alpha 128 gives 16448 * 65535 / 32896 = 32767, stored as 127. The largest
    // product, 65535 squared, still fits 32 bits.
    for (int c = 0; c < 3; c++) d[c] = uint8_t(((uint32_t(s[c]) * 0x101) * 0xffff / a16) >> 8);
    d[3] = uint8_t(a);
  }
  std::string out;
  auto append = [](void* to, void* data, int size) {
    static_cast<std::string*>(to)->append(static_cast<char*>(data), size_t(size));
  };
  if (!stbi_write_png_to_func(append, &out, img.w, img.h, comp, buf.data(), img.w * comp)) return "";
  return out;
}

bool pngSize(std::string_view png, int* w, int* h) {
  static const char sig[] = "\x89PNG\r\n\x1a\n";
  // 24 bytes cover the signature, the chunk's length and type, and the two big-endian sizes at 16
  // and 20.
  if (png.size() < 24 || png.substr(0, 8) != std::string_view(sig, 8) || png.substr(12, 4) != "IHDR") return false;
  auto be = [&](size_t at) {
    return uint32_t(uint8_t(png[at])) << 24 | uint32_t(uint8_t(png[at + 1])) << 16 |
           uint32_t(uint8_t(png[at + 2])) << 8 | uint32_t(uint8_t(png[at + 3]));
  };
  uint32_t pw = be(16), ph = be(20);
  if (pw == 0 || ph == 0 || pw > 0x7fffffff || ph > 0x7fffffff) return false;
  *w = int(pw);
  *h = int(ph);
  return true;
}

Error decodePNG(std::string_view png, Image* out) {
  int w = 0, h = 0;
  // The header's size is checked first, so that stb does not allocate for a huge picture.
  if (!pngSize(png, &w, &h)) return "png: invalid format: not a PNG file";
  if (int64_t(w) * h > kMaxPixels) return Sprintf("png: image too large (%dx%d)", {w, h});
  int x = 0, y = 0, comp = 0;
  unsigned char* p =
      stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(png.data()), int(png.size()), &x, &y, &comp, 4);
  if (!p) return std::string("png: ") + stbi_failure_reason();
  out->w = x;
  out->h = y;
  out->px.resize(size_t(x) * size_t(y) * 4);
  for (size_t i = 0; i < size_t(x) * size_t(y); i++) {
    uint32_t a = p[4 * i + 3];
    // Premultiplies: colour 255 with alpha 128 gives 65535 * 128 / 255 = 32896, stored as 128.
    for (int c = 0; c < 3; c++) out->px[4 * i + c] = uint8_t((uint32_t(p[4 * i + c]) * 0x101 * a / 0xff) >> 8);
    out->px[4 * i + 3] = uint8_t(a);
  }
  stbi_image_free(p);
  return "";
}

int64_t codePoints(std::string_view s) {
  int64_t n = 0;
  for (size_t i = 0; i < s.size(); n++) {
    char32_t r;
    size_t k = DecodeRune(s, i, r);
    // At least one byte per step, so the loop ends on invalid input too.
    i += k ? k : 1;
  }
  return n;
}

}  // namespace hx::clip
