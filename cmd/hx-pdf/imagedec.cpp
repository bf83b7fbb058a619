/*
 * Turns an image file or its bytes into JPEG data with its size and a gray flag. imageAsJPEG
 * probes the header first: JPEGs with one or three components pass through byte for byte, while
 * other input is decoded to RGBA and encoded again as RGB. For input that is not a readable JPEG,
 * a leading "BM" selects the BMP reader here and anything else goes to stb. Both decoders run
 * checkPixels before they allocate the RGBA pixels.
 */
#include "imagedec.h"

#include <cstring>

#include "frame/file.h"
#include "frame/fsutil.h"
#include "frame/text.h"
#include "pdfparse.h"

#include <stb_image.h>
#include <stb_image_write.h>

namespace hx::pdf {

namespace {

// BMP fields are little-endian and JPEG fields big-endian, hence the two families. None of these
// helpers checks bounds; callers must first make sure the bytes exist.
uint32_t u16(std::string_view b, size_t i) { return uint8_t(b[i]) | uint32_t(uint8_t(b[i + 1])) << 8; }
uint32_t u32(std::string_view b, size_t i) { return u16(b, i) | u16(b, i + 2) << 16; }
uint32_t be16(std::string_view b, size_t i) { return uint32_t(uint8_t(b[i])) << 8 | uint8_t(b[i + 1]); }

}  // namespace

Error checkPixels(int64_t w, int64_t h) {
  // The side tests come first, so the product is only formed from sides of at most 32768 and
  // cannot overflow. 8192 × 8192 is exactly 2^26 and still passes.
  if (w > kMaxSide || h > kMaxSide || w * h > kMaxPixels)
    return Format("图片尺寸过大（%d × %d），最多 %d 像素", w, h, kMaxPixels);
  return "";
}

Result<jpegInfo> jpegProbe(std::string_view b) {
  if (b.size() < 4 || uint8_t(b[0]) != 0xFF || uint8_t(b[1]) != 0xD8)
    return Error("不是有效的 JPEG 数据（缺少 SOI 头）");
  size_t i = 2;
  // The subtraction is unsigned, so i must never pass b.size(); the bound check after a segment
  // skip keeps that true.
  while (b.size() - i >= 4) {
    uint8_t c = uint8_t(b[i]);
    if (c != 0xFF) {
      // Bytes between segments that are not a marker are stepped over one at a time to find the
      // next 0xFF.
      ++i;
      continue;
    }
    uint8_t m = uint8_t(b[i + 1]);
    if (m == 0xFF) {
      // A run of 0xFF bytes is fill, so only one is dropped and the next may still start the
      // marker.
      ++i;
    } else if (m == 0x01 || (m >= 0xD0 && m <= 0xD8)) {
      // These markers stand alone with no length field; reading one would misinterpret the bytes
      // that follow.
      i += 2;
    } else if ((m >= 0xC0 && m <= 0xC3) || (m >= 0xC5 && m <= 0xC7) || (m >= 0xC9 && m <= 0xCB) ||
               (m >= 0xCD && m <= 0xCF)) {
      // The frame header holds marker (2 bytes), length (2), precision (1), height (2), width (2)
      // and component count (1), so ten bytes must remain. C4, C8 and CC are left out of the
      // ranges above because they are not frame headers.
      if (b.size() - i < 10) return Error("JPEG SOF 段不完整");
      jpegInfo j;
      j.H = int(be16(b, i + 5));
      j.W = int(be16(b, i + 7));
      j.Comps = uint8_t(b[i + 9]);
      if (j.W == 0 || j.H == 0) return Error("JPEG 宽高无效");
      return j;
    } else {
      uint32_t len = be16(b, i + 2);
      if (len < 2) return Error("JPEG 段长度无效");
      // The length counts its own two bytes but not the marker: a stored 16 moves i forward by 18.
      i += 2 + len;
      if (i > b.size()) break;
    }
  }
  return Error("JPEG 中未找到 SOF 帧");
}

Result<Image> stdImageDecode(std::string_view b) {
  const auto* data = reinterpret_cast<const stbi_uc*>(b.data());
  int len = b.size() > size_t(INT32_MAX) ? INT32_MAX : int(b.size());
  int w = 0, h = 0, n = 0;
  // Only the header is read here, so an oversized image is refused before stb allocates its
  // pixels.
  if (!stbi_info_from_memory(data, len, &w, &h, &n)) return Error(stbi_failure_reason());
  if (Error e = checkPixels(w, h)) return e;
  // The final 4 makes stb deliver RGBA whatever the source holds; n still reports the source's own
  // channel count.
  stbi_uc* px = stbi_load_from_memory(data, len, &w, &h, &n, 4);
  if (!px) return Error(stbi_failure_reason());
  Image im;
  im.w = w, im.h = h;
  im.px.assign(px, px + size_t(w) * size_t(h) * 4);
  stbi_image_free(px);
  return im;
}

Result<Image> decodeBMP(std::string_view b) {
  if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') return Error("不是有效的 BMP 文件");
  const uint64_t dataOff = u32(b, 10), hdr = u32(b, 14);
  if (hdr < 12) return Error("BMP 信息头无效");
  int64_t w = 0, h = 0;
  uint32_t bpp = 0, colors = 0, entry = 4;
  // The 12-byte header has 16-bit sizes and three-byte palette entries; the longer ones have
  // signed 32-bit sizes and four-byte entries.
  if (hdr == 12) {
    w = u16(b, 18), h = u16(b, 20), bpp = u16(b, 24), entry = 3;
  } else {
    if (b.size() < 14 + hdr || hdr < 40) return Error("BMP 信息头不完整");
    uint32_t comp = u32(b, 30);
    if (comp != 0) return Error(Format("不支持的 BMP 压缩格式（%d），仅支持无压缩 BI_RGB", comp));
    w = int32_t(u32(b, 18)), h = int32_t(u32(b, 22)), bpp = u16(b, 28), colors = u32(b, 46);
  }
  if (w < 1 || w > 32768 || h == 0 || h > 32768 || h < -32768) return Error("BMP 尺寸无效");
  // A negative height marks rows stored top to bottom; a positive one means bottom to top.
  const int64_t rows = h < 0 ? -h : h;
  std::vector<uint8_t> pal;  // RGB triples
  if (bpp <= 8) {
    // A stored colour count of zero means the full palette for the depth, such as 256 entries at 8
    // bits.
    uint64_t n = colors ? colors : (uint64_t(1) << bpp);
    if (uint64_t(b.size()) < n * entry + hdr + 14) return Error("BMP 调色板数据不足");
    pal.resize(n * 3);
    for (uint64_t j = 0; j < n; ++j) {
      size_t at = 14 + hdr + j * entry;
      // Palette entries are stored blue, green, red and are turned round here, so pixels can copy
      // three bytes directly.
      pal[j * 3] = uint8_t(b[at + 2]), pal[j * 3 + 1] = uint8_t(b[at + 1]), pal[j * 3 + 2] = uint8_t(b[at]);
    }
  }
  // Rows are padded to four bytes: 5 pixels at 24 bits need 15 bytes, and (120 + 31) / 32 * 4
  // gives 16.
  const uint64_t rowSize = ((uint64_t(w) * bpp + 31) / 32) * 4;
  // Accepts pixel data up to two bytes short; the loop below then skips the row that would run
  // past the end.
  if (uint64_t(b.size()) + 2 < dataOff + rowSize * uint64_t(rows)) return Error("BMP 像素数据不足");
  if (Error e = checkPixels(w, rows)) return e;
  Image im;
  im.w = int(w), im.h = int(rows);
  im.px.assign(size_t(w) * size_t(rows) * 4, 0);
  const size_t npal = pal.size() / 3;
  for (int64_t y = 0; y < rows; ++y) {
    int64_t stored = h > 0 ? rows - 1 - y : y;
    uint64_t start = dataOff + uint64_t(stored) * rowSize;
    if (start + rowSize > b.size()) continue;  // left transparent black
    const uint8_t* row = reinterpret_cast<const uint8_t*>(b.data()) + start;
    uint8_t* out = im.px.data() + size_t(y) * size_t(w) * 4;
    for (int64_t x = 0; x < w; ++x, out += 4) {
      out[3] = 255;
      size_t idx = SIZE_MAX;
      switch (bpp) {
        // The leftmost pixel is the highest bit: x = 10 reads byte 1, shifted right by 5.
        case 1: idx = (row[x / 8] >> (7 - x % 8)) & 1; break;
        case 4: idx = x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 15; break;
        case 8: idx = row[x]; break;
        case 24: out[0] = row[3 * x + 2], out[1] = row[3 * x + 1], out[2] = row[3 * x]; break;
        case 32: out[0] = row[4 * x + 2], out[1] = row[4 * x + 1], out[2] = row[4 * x]; break;
        default: break;
      }
      // An index beyond the palette leaves the pixel opaque black instead of reading outside pal.
      if (bpp <= 8 && idx < npal) std::memcpy(out, &pal[idx * 3], 3);
    }
  }
  return im;
}

Result<Image> decodeAnyImage(std::string_view b) {
  if (b.size() >= 2 && b[0] == 'B' && b[1] == 'M') return decodeBMP(b);
  return stdImageDecode(b);
}

void colorRGBA(const Image& im, int x, int y, uint8_t out[4]) {
  const uint8_t* p = im.px.data() + (size_t(y) * size_t(im.w) + size_t(x)) * 4;
  uint32_t a = p[3] * 0x101u;
  // Widens both values to 16 bits, multiplies and keeps the high byte: colour 200 at alpha 128
  // gives 100. The largest product, 65535 * 65535, still fits in 32 bits.
  for (int c = 0; c < 3; ++c) out[c] = uint8_t((p[c] * 0x101u * a / 0xFFFFu) >> 8);
  out[3] = p[3];
}

Result<srcImage> encodeRGBJPEG(const Image& im, const std::string& name) {
  if (im.w < 1 || im.h < 1) return Error(name + " 图片尺寸无效");
  std::vector<uint8_t> rgb(size_t(im.w) * size_t(im.h) * 3);
  uint8_t c[4];
  for (int y = 0; y < im.h; ++y)
    for (int x = 0; x < im.w; ++x) {
      // JPEG has no alpha, so the premultiplied colour is stored, which amounts to laying the
      // image over black.
      colorRGBA(im, x, y, c);
      std::memcpy(&rgb[(size_t(y) * size_t(im.w) + size_t(x)) * 3], c, 3);
    }
  srcImage s;
  // stb may deliver the output in several pieces, so each call appends.
  auto sink = [](void* ctx, void* data, int size) {
    static_cast<std::string*>(ctx)->append(static_cast<char*>(data), size_t(size));
  };
  if (!stbi_write_jpg_to_func(sink, &s.jpeg, im.w, im.h, 3, rgb.data(), 90))
    return Error(name + " 转 JPEG 失败: 编码器拒绝了图片");
  s.w = im.w, s.h = im.h, s.name = name;
  return s;
}

Result<srcImage> imageAsJPEG(std::string bytes, const std::string& name) {
  auto probe = jpegProbe(bytes);
  if (probe.ok() && (probe->Comps == 1 || probe->Comps == 3)) {
    srcImage s;
    s.w = probe->W, s.h = probe->H, s.gray = probe->Comps == 1, s.name = name;
    // The probe holds plain numbers and no view into bytes, so moving the buffer here does not
    // disturb it.
    s.jpeg = std::move(bytes);
    return s;
  }
  if (probe.ok()) {
    // Reached for a JPEG with another component count, such as four, which has to be converted to
    // RGB.
    auto im = stdImageDecode(bytes);
    if (!im.ok()) return Error(name + " 解码失败: " + im.error().text());
    return encodeRGBJPEG(*im, name);
  }
  auto im = decodeAnyImage(bytes);
  if (!im.ok()) return Error(name + ": " + im.error().text());
  return encodeRGBJPEG(*im, name);
}

Result<srcImage> loadImageAsJPEG(const std::string& path) {
  std::string bytes, err;
  const std::string name = baseName(path);
  if (!ReadFileBytes(path, &bytes, &err)) return Error("无法读取图片 " + name + ": " + err);
  return imageAsJPEG(std::move(bytes), name);
}

}  // namespace hx::pdf
