#include "imgcodec.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>

#include "frame/text.h"
#include "jpegcodec.h"

#include <stb_image.h>

namespace hx::img {

namespace {

uint32_t le16(std::string_view b, size_t i) { return uint8_t(b[i]) | uint32_t(uint8_t(b[i + 1])) << 8; }
uint32_t le32(std::string_view b, size_t i) { return le16(b, i) | le16(b, i + 2) << 16; }

// Whole-number division kept in 32 bits, as the 16-bit colour model does it.
constexpr uint32_t kM = 0xffff;

// One pixel of a decoded image as 16-bit straight colour.
void straight16(const Decoded& d, size_t i, uint32_t c[4]) {
  const int n = d.channels;
  uint32_t s[4] = {0, 0, 0, kM};
  if (d.depth == 16) {
    const uint8_t* p = d.px.data() + i * size_t(n) * 2;
    for (int k = 0; k < n; ++k) s[k] = uint32_t(p[2 * k]) << 8 | p[2 * k + 1];
  } else {
    const uint8_t* p = d.px.data() + i * size_t(n);
    for (int k = 0; k < n; ++k) s[k] = uint32_t(p[k]) * 0x101;
  }
  if (n <= 2) {
    c[0] = c[1] = c[2] = s[0];
    c[3] = n == 2 ? s[1] : kM;
  } else {
    c[0] = s[0], c[1] = s[1], c[2] = s[2];
    c[3] = n == 4 ? s[3] : kM;
  }
}

std::string stbDecode(std::string_view b, bool png, Decoded* out) {
  const auto* data = reinterpret_cast<const stbi_uc*>(b.data());
  if (b.size() > size_t(INT32_MAX)) return "文件过大";
  const int len = int(b.size());
  int w = 0, h = 0, n = 0;
  if (!stbi_info_from_memory(data, len, &w, &h, &n)) return stbi_failure_reason();
  if (Error e = checkPixels(w, h)) return e;
  Decoded d;
  // A paletted PNG (colour type 3) can be indexed again on output.
  d.paletted = !png || (b.size() > 25 && uint8_t(b[25]) == 3);
  if (png && stbi_is_16_bit_from_memory(data, len)) {
    stbi_us* px = stbi_load_16_from_memory(data, len, &w, &h, &n, 0);
    if (!px) return stbi_failure_reason();
    d.w = w, d.h = h, d.channels = n, d.depth = 16;
    const size_t count = size_t(w) * size_t(h) * size_t(n);
    d.px.resize(count * 2);
    for (size_t i = 0; i < count; ++i) d.px[2 * i] = uint8_t(px[i] >> 8), d.px[2 * i + 1] = uint8_t(px[i]);
    stbi_image_free(px);
  } else {
    stbi_uc* px = stbi_load_from_memory(data, len, &w, &h, &n, 0);
    if (!px) return stbi_failure_reason();
    d.w = w, d.h = h, d.channels = n, d.depth = 8;
    d.px.assign(px, px + size_t(w) * size_t(h) * size_t(n));
    stbi_image_free(px);
  }
  *out = std::move(d);
  return "";
}

void put32(std::string& s, uint32_t v) {
  const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  s.append(b, 4);
}

void chunk(std::string& png, const char* type, std::string_view data) {
  put32(png, uint32_t(data.size()));
  const size_t at = png.size();
  png.append(type, 4);
  png.append(data);
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(png.data() + at), uInt(png.size() - at));
  put32(png, uint32_t(crc));
}

// The byte as a signed difference, by its magnitude: the measure of how well
// a filter predicted it.
inline uint32_t mag(uint8_t v) { return v < 128 ? v : 256u - v; }

// The five row filters of PNG, each into its own output, which returns the
// sum of the magnitudes. a: the byte bpp to the left, b: the byte above, c:
// the byte above a; bytes left of the row are 0, and so is the row above the
// first.
uint32_t filterNone(const uint8_t* row, const uint8_t*, size_t n, size_t, uint8_t* o) {
  uint32_t sum = 0;
  for (size_t i = 0; i < n; ++i) o[i] = row[i], sum += mag(row[i]);
  return sum;
}

uint32_t filterSub(const uint8_t* row, const uint8_t*, size_t n, size_t bpp, uint8_t* o) {
  uint32_t sum = 0;
  for (size_t i = 0; i < bpp && i < n; ++i) o[i] = row[i], sum += mag(o[i]);
  for (size_t i = bpp; i < n; ++i) o[i] = uint8_t(row[i] - row[i - bpp]), sum += mag(o[i]);
  return sum;
}

uint32_t filterUp(const uint8_t* row, const uint8_t* up, size_t n, size_t, uint8_t* o) {
  uint32_t sum = 0;
  for (size_t i = 0; i < n; ++i) o[i] = uint8_t(row[i] - up[i]), sum += mag(o[i]);
  return sum;
}

uint32_t filterAverage(const uint8_t* row, const uint8_t* up, size_t n, size_t bpp, uint8_t* o) {
  uint32_t sum = 0;
  for (size_t i = 0; i < bpp && i < n; ++i) o[i] = uint8_t(row[i] - (up[i] >> 1)), sum += mag(o[i]);
  for (size_t i = bpp; i < n; ++i) o[i] = uint8_t(row[i] - ((unsigned(row[i - bpp]) + up[i]) >> 1)), sum += mag(o[i]);
  return sum;
}

uint32_t filterPaeth(const uint8_t* row, const uint8_t* up, size_t n, size_t bpp, uint8_t* o) {
  uint32_t sum = 0;
  // Left of the row a and c are 0, so the predictor is the byte above.
  for (size_t i = 0; i < bpp && i < n; ++i) o[i] = uint8_t(row[i] - up[i]), sum += mag(o[i]);
  for (size_t i = bpp; i < n; ++i) {
    const int a = row[i - bpp], b = up[i], c = up[i - bpp];
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    const int pred = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
    o[i] = uint8_t(row[i] - pred), sum += mag(o[i]);
  }
  return sum;
}

// Each row by the filter whose output has the smallest sum of magnitudes (as
// libpng chooses), except indexed images, whose rows stay unfiltered
// (differences of palette indexes predict nothing).
class RowFilter {
 public:
  RowFilter(const uint8_t* px, size_t stride, size_t bpp, bool indexed)
      : px_(px),
        stride_(stride),
        bpp_(bpp),
        kinds_(indexed ? 1 : 5),
        lines_(size_t(kinds_) * (stride + 1)),
        zero_(stride, 0) {}

  // Row y as stored in the stream: its filter type, then its bytes.
  const uint8_t* row(int y) {
    using Filter = uint32_t (*)(const uint8_t*, const uint8_t*, size_t, size_t, uint8_t*);
    static constexpr Filter kFilters[5] = {filterNone, filterSub, filterUp, filterAverage, filterPaeth};
    const uint8_t* r = px_ + size_t(y) * stride_;
    const uint8_t* up = y ? r - stride_ : zero_.data();
    int best = 0;
    uint32_t bestSum = UINT32_MAX;
    for (int t = 0; t < kinds_; ++t) {
      uint8_t* line = &lines_[size_t(t) * (stride_ + 1)];
      line[0] = uint8_t(t);
      const uint32_t sum = kFilters[t](r, up, stride_, bpp_, line + 1);
      if (sum < bestSum) bestSum = sum, best = t;
    }
    return &lines_[size_t(best) * (stride_ + 1)];
  }

 private:
  const uint8_t* px_;
  size_t stride_, bpp_;
  int kinds_;
  std::vector<uint8_t> lines_, zero_;
};

// Rows y0..y1 filtered and deflated at the level into *z. "" or the message.
std::string deflateRows(RowFilter& f, size_t stride, int y0, int y1, int level, bool indexed, std::string* z) {
  z_stream zs{};
  // Filtered rows are small numbers around 0: Z_FILTERED favours the Huffman
  // codes over short matches, which is what libpng does too.
  if (deflateInit2(&zs, level, Z_DEFLATED, 15, 9, indexed ? Z_DEFAULT_STRATEGY : Z_FILTERED) != Z_OK)
    return "zlib 压缩失败";
  z->resize(std::max<size_t>((stride + 1) * size_t(y1 - y0) / 2, 1 << 12));
  zs.next_out = reinterpret_cast<Bytef*>(z->data());
  zs.avail_out = uInt(z->size());
  // Z_NO_FLUSH: until deflate has taken the row; Z_FINISH: until the end.
  auto pump = [&](int flush) {
    for (;;) {
      if (zs.avail_out == 0) {
        const size_t used = z->size();
        z->resize(used * 2);
        zs.next_out = reinterpret_cast<Bytef*>(z->data() + used);
        zs.avail_out = uInt(z->size() - used);
      }
      const int rc = deflate(&zs, flush);
      if (rc == Z_STREAM_END) return true;
      if (rc != Z_OK && rc != Z_BUF_ERROR) return false;
      if (flush == Z_NO_FLUSH && zs.avail_in == 0) return true;
    }
  };
  bool ok = true;
  for (int y = y0; y < y1 && ok; ++y) {
    zs.next_in = const_cast<Bytef*>(f.row(y));
    zs.avail_in = uInt(stride + 1);
    ok = pump(Z_NO_FLUSH);
  }
  ok = ok && pump(Z_FINISH);
  z->resize(size_t(reinterpret_cast<char*>(zs.next_out) - z->data()));
  deflateEnd(&zs);
  return ok ? "" : "zlib 压缩失败";
}

// zlib's best level (9) and the fastest of its lazy-matching levels (4). On
// photographs 4 costs a third of the time and comes within a fraction of a
// percent of 9 (often below it: Z_FILTERED's short-match rule then rejects
// less); on drawings and screenshots 9 can be several percent smaller. So
// four stripes spread over the image are deflated both ways, and 4 is used
// when its stripes come within 1 % of 9's. Small images take 9 at once.
constexpr int kBestLevel = 9, kFastLevel = 4;
constexpr size_t kStripeBytes = 128 * 1024, kStripes = 4;

int pngLevel(RowFilter& f, size_t stride, int h, bool indexed) {
  const size_t line = stride + 1;
  if (line * size_t(h) <= 2 * kStripes * kStripeBytes) return kBestLevel;
  const int rows = int(std::max<size_t>(1, kStripeBytes / line));
  size_t fast = 0, best = 0;
  std::string z;
  for (size_t k = 0; k < kStripes; ++k) {
    const int y0 = int(size_t(h) * (2 * k + 1) / (2 * kStripes)), y1 = std::min(h, y0 + rows);
    if (!deflateRows(f, stride, y0, y1, kFastLevel, indexed, &z).empty()) return kBestLevel;
    fast += z.size();
    if (!deflateRows(f, stride, y0, y1, kBestLevel, indexed, &z).empty()) return kBestLevel;
    best += z.size();
  }
  return fast * 100 <= best * 101 ? kFastLevel : kBestLevel;
}

// colourType as PNG numbers it: 0 grey, 2 RGB, 3 indexed, 4 grey+alpha, 6 RGBA.
std::string writePNG(int w, int h, int depth, int colourType, const std::vector<uint8_t>& rows, size_t bpp,
                     const std::string& plte, const std::string& trns, std::string* out) {
  const size_t stride = rows.size() / size_t(h);
  const bool indexed = colourType == 3;
  RowFilter f(rows.data(), stride, bpp, indexed);
  std::string z;
  if (std::string e = deflateRows(f, stride, 0, h, pngLevel(f, stride, h, indexed), indexed, &z); !e.empty()) return e;
  std::string png("\x89PNG\r\n\x1a\n", 8);
  std::string ihdr;
  put32(ihdr, uint32_t(w));
  put32(ihdr, uint32_t(h));
  ihdr += char(depth);
  ihdr += char(colourType);
  ihdr.append(3, '\0');
  chunk(png, "IHDR", ihdr);
  if (!plte.empty()) chunk(png, "PLTE", plte);
  if (!trns.empty()) chunk(png, "tRNS", trns);
  chunk(png, "IDAT", z);
  chunk(png, "IEND", "");
  *out = std::move(png);
  return "";
}

// 8-bit straight RGBA rows as the smallest fitting kind: indexed when asked
// and at most 256 colours, else RGB when opaque, else RGBA.
std::string pngFromStraight(int w, int h, const std::vector<uint8_t>& rgba, bool tryIndexed, std::string* out) {
  const size_t n = size_t(w) * size_t(h);
  bool opaque = true;
  for (size_t i = 0; i < n && opaque; ++i) opaque = rgba[4 * i + 3] == 255;
  if (tryIndexed) {
    std::map<uint32_t, uint8_t> index;
    std::vector<uint8_t> idx(n);
    bool fits = true;
    for (size_t i = 0; i < n && fits; ++i) {
      uint32_t c;
      std::memcpy(&c, &rgba[4 * i], 4);
      auto it = index.find(c);
      if (it == index.end()) {
        if (index.size() == 256) fits = false;
        else it = index.emplace(c, uint8_t(index.size())).first;
      }
      if (fits) idx[i] = it->second;
    }
    if (fits) {
      std::string plte(index.size() * 3, '\0'), trns;
      if (!opaque) trns.assign(index.size(), '\xff');
      for (const auto& [c, k] : index) {
        uint8_t b[4];
        std::memcpy(b, &c, 4);
        std::memcpy(&plte[size_t(k) * 3], b, 3);
        if (!opaque) trns[k] = char(b[3]);
      }
      return writePNG(w, h, 8, 3, idx, 1, plte, trns, out);
    }
  }
  if (!opaque) return writePNG(w, h, 8, 6, rgba, 4, "", "", out);
  std::vector<uint8_t> rgb(n * 3);
  for (size_t i = 0; i < n; ++i) std::memcpy(&rgb[3 * i], &rgba[4 * i], 3);
  return writePNG(w, h, 8, 2, rgb, 3, "", "", out);
}

}  // namespace

std::string extOf(std::string_view path) {
  const size_t sep = path.find_last_of("/\\");
  const size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || (sep != std::string_view::npos && dot < sep)) return "";
  return ToLowerASCII(path.substr(dot));
}

Error checkPixels(int64_t w, int64_t h) {
  if (w > kMaxSide || h > kMaxSide || w * h > kMaxPixels)
    return Format("图片尺寸过大（%dx%d），最多 %d 像素", w, h, kMaxPixels);
  return "";
}

Error decodeByExt(std::string_view path, std::string_view bytes, Decoded* out,
                  const std::function<void(int rowsDone)>& rows) {
  const std::string ext = extOf(path);
  if (ext == ".jpg" || ext == ".jpeg" || ext == ".gif") {
    // The content is not sniffed: a PNG named .jpg fails here.
    const bool gif = ext == ".gif";
    if (bytes.size() < 3 ||
        (gif ? std::memcmp(bytes.data(), "GIF", 3) != 0 : (uint8_t(bytes[0]) != 0xFF || uint8_t(bytes[1]) != 0xD8)))
      return gif ? "gif: 不是 GIF 数据" : "jpeg: 不是 JPEG 数据（缺少 SOI 头）";
    if (gif) {
      std::string e = stbDecode(bytes, false, out);
      return e.empty() ? "" : "gif: " + e;
    }
    *out = Decoded();
    out->channels = 3;
    std::string e = readJPEG(
        bytes, [](int w, int h) { return checkPixels(w, h); }, &out->w, &out->h, &out->channels, &out->px, rows);
    return e.empty() ? "" : "jpeg: " + e;
  }
  if (ext == ".png") {
    if (bytes.size() < 8 || std::memcmp(bytes.data(), "\x89PNG\r\n\x1a\n", 8) != 0) return "png: 不是 PNG 数据";
    std::string e = stbDecode(bytes, true, out);
    return e.empty() ? "" : "png: " + e;
  }
  if (ext == ".bmp") return decodeBMP(bytes, out);
  return "不支持的图片扩展名";
}

Error decodeBMP(std::string_view b, Decoded* out) {
  if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') return "不是有效的 BMP 文件";
  const uint64_t dataOff = le32(b, 10), hSize = le32(b, 14);
  if (hSize < 40 || b.size() < 14 + hSize) return Format("不支持的 BMP 信息头（hSize=%d）", hSize);
  const int64_t w = int32_t(le32(b, 18)), h = int32_t(le32(b, 22));
  const uint32_t bpp = le16(b, 28), comp = le32(b, 30), used = le32(b, 46);
  if (w < 1 || w > 65536 || h == 0 || h > 65536) return Format("不支持的 BMP 尺寸（%dx%d）", w, h);
  if (comp != 0 && !(comp == 3 && bpp == 32)) return Format("不支持的 BMP 压缩方式（%d，仅支持未压缩格式）", comp);
  std::vector<uint8_t> pal;  // RGB triples
  if (comp == 0 && bpp <= 8) {
    const uint64_t n = used ? used : (uint64_t(1) << bpp);
    if (b.size() < 14 + hSize + 4 * n) return "BMP 调色板数据不足";
    pal.resize(n * 3);
    for (uint64_t j = 0; j < n; ++j) {
      const size_t at = 14 + hSize + 4 * j;
      pal[3 * j] = uint8_t(b[at + 2]), pal[3 * j + 1] = uint8_t(b[at + 1]), pal[3 * j + 2] = uint8_t(b[at]);
    }
  }
  const uint64_t rows = uint64_t(h < 0 ? -h : h);
  const uint64_t rowSize = ((uint64_t(w) * bpp + 31) / 32) * 4;
  if (b.size() < dataOff + rows * rowSize) return "BMP 像素数据不足";
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) return Format("不支持的 BMP 位深（%d）", bpp);
  if (Error e = checkPixels(w, int64_t(rows))) return e;
  Decoded d;
  d.w = int(w), d.h = int(rows), d.channels = 4, d.depth = 8;
  d.px.assign(size_t(w) * rows * 4, 0);
  const size_t npal = pal.size() / 3;
  for (uint64_t y = 0; y < rows; ++y) {
    const uint64_t stored = h > 0 ? rows - 1 - y : y;
    const auto* row = reinterpret_cast<const uint8_t*>(b.data()) + dataOff + stored * rowSize;
    uint8_t* o = d.px.data() + y * uint64_t(w) * 4;
    for (int64_t x = 0; x < w; ++x, o += 4) {
      o[3] = 255;
      size_t idx = 0;
      switch (bpp) {
        case 1: idx = (row[x / 8] >> (7 - x % 8)) & 1; break;
        case 4: idx = x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 15; break;
        case 8: idx = row[x]; break;
        case 24: o[0] = row[3 * x + 2], o[1] = row[3 * x + 1], o[2] = row[3 * x]; continue;
        default: o[0] = row[4 * x + 2], o[1] = row[4 * x + 1], o[2] = row[4 * x], o[3] = row[4 * x + 3]; continue;
      }
      // A file that uses fewer entries than its depth allows must not lead
      // the reader outside its palette.
      if (idx >= npal) return Format("BMP 调色板索引越界（%d，调色板共 %d 色）", idx, npal);
      std::memcpy(o, &pal[idx * 3], 3);
    }
  }
  *out = std::move(d);
  return "";
}

RGBA toRGBA(const Decoded& d) {
  RGBA r;
  r.w = d.w, r.h = d.h;
  const size_t n = size_t(d.w) * size_t(d.h);
  r.px.resize(n * 4);
  uint32_t c[4];
  for (size_t i = 0; i < n; ++i) {
    straight16(d, i, c);
    uint8_t* o = &r.px[4 * i];
    for (int k = 0; k < 3; ++k) o[k] = uint8_t((c[k] * c[3] / kM) >> 8);
    o[3] = uint8_t(c[3] >> 8);
  }
  return r;
}

RGBA resizeBilinear(const RGBA& src, int nw, int nh) {
  RGBA r;
  r.w = nw, r.h = nh;
  if (nw > 0 && nh > 0) r.px.assign(size_t(nw) * size_t(nh) * 4, 0);
  const int sw = src.w, sh = src.h;
  if (sw <= 0 || sh <= 0 || nw <= 0 || nh <= 0) return r;
  const double rx = double(sw) / nw, ry = double(sh) / nh;
  const size_t cols = size_t(nw);
  std::vector<int> x0(cols), x1(cols);
  std::vector<double> fx(cols);
  for (int x = 0; x < nw; ++x) {
    double sx = (x + 0.5) * rx - 0.5;
    if (sx < 0) sx = 0;
    int a = int(sx);
    if (a > sw - 1) a = sw - 1;
    x0[size_t(x)] = a, x1[size_t(x)] = a + 1 > sw - 1 ? sw - 1 : a + 1, fx[size_t(x)] = sx - a;
  }
  for (int y = 0; y < nh; ++y) {
    double sy = (y + 0.5) * ry - 0.5;
    if (sy < 0) sy = 0;
    int y0 = int(sy);
    if (y0 > sh - 1) y0 = sh - 1;
    const int y1 = y0 + 1 > sh - 1 ? sh - 1 : y0 + 1;
    const double fy = sy - y0;
    const uint8_t* r0 = src.px.data() + size_t(y0) * size_t(sw) * 4;
    const uint8_t* r1 = src.px.data() + size_t(y1) * size_t(sw) * 4;
    uint8_t* o = r.px.data() + size_t(y) * size_t(nw) * 4;
    for (int x = 0; x < nw; ++x) {
      const size_t a = size_t(x0[size_t(x)]) * 4, b = size_t(x1[size_t(x)]) * 4;
      const double f = fx[size_t(x)];
      for (int k = 0; k < 4; ++k) {
        const double top = r0[a + k] * (1 - f) + r0[b + k] * f;
        const double bottom = r1[a + k] * (1 - f) + r1[b + k] * f;
        double v = (1 - fy) * top + fy * bottom;
        if (v > 255) v = 255;
        o[4 * size_t(x) + k] = uint8_t(int(v + 0.5));
      }
    }
  }
  return r;
}

void scaleSize(int w, int h, int maxWidth, int* nw, int* nh) {
  *nw = w, *nh = h;
  if (maxWidth <= 0 || maxWidth >= w) return;
  *nw = maxWidth;
  const double v = std::round(double(h) * double(maxWidth) / double(w));
  *nh = v <= 0 ? 1 : int(v);
}

namespace {

// Source-over onto opaque white, in the 16-bit model, of one premultiplied
// pixel (colour byte s, alpha byte a).
inline uint8_t overWhite(uint32_t s, uint32_t a) {
  const uint32_t rest = (kM - a * 0x101) * 0x101;
  return uint8_t((255u * rest / kM + s * 0x101) >> 8);
}

}  // namespace

Error encodeJPEG(const RGBA& premul, int quality, std::string* out) {
  if (premul.w < 1 || premul.h < 1) return "图片尺寸无效";
  const size_t w = size_t(premul.w);
  return writeJPEG(
      premul.w, premul.h, quality,
      [&](int y, uint8_t* row) {
        const uint8_t* s = premul.px.data() + size_t(y) * w * 4;
        for (size_t x = 0; x < w; ++x, s += 4)
          for (int k = 0; k < 3; ++k) row[3 * x + k] = overWhite(s[k], s[3]);
        return row;
      },
      out);
}

Error encodeJPEG(const Decoded& d, int quality, std::string* out, const std::function<bool(int y)>& wait) {
  if (d.w < 1 || d.h < 1) return "图片尺寸无效";
  const size_t w = size_t(d.w);
  return writeJPEG(
      d.w, d.h, quality,
      [&](int y, uint8_t* row) -> const uint8_t* {
        if (wait && !wait(y)) return nullptr;
        const size_t first = size_t(y) * w;
        // An 8-bit RGB image is its own canvas: its rows go to the encoder as
        // they are.
        if (d.depth == 8 && d.channels == 3) return d.px.data() + first * 3;
        if (d.depth == 8 && d.channels == 1) {
          const uint8_t* s = d.px.data() + first;
          for (size_t x = 0; x < w; ++x) row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = s[x];
          return row;
        }
        // What toRGBA makes of the pixel, then composited as above.
        uint32_t c[4];
        for (size_t x = 0; x < w; ++x) {
          straight16(d, first + x, c);
          const uint32_t a = c[3] >> 8;
          for (int k = 0; k < 3; ++k) row[3 * x + k] = overWhite((c[k] * c[3] / kM) >> 8, a);
        }
        return row;
      },
      out);
}

Error encodePNG(const Decoded& d, std::string* out) {
  if (d.w < 1 || d.h < 1) return "图片尺寸无效";
  const size_t n = size_t(d.w) * size_t(d.h);
  if (d.paletted && d.depth == 8) {
    std::vector<uint8_t> rgba(n * 4);
    uint32_t c[4];
    for (size_t i = 0; i < n; ++i) {
      straight16(d, i, c);
      for (int k = 0; k < 4; ++k) rgba[4 * i + k] = uint8_t(c[k] >> 8);
    }
    return pngFromStraight(d.w, d.h, rgba, true, out);
  }
  const int ch = d.channels, bytes = d.depth / 8;
  const bool hasAlpha = ch == 2 || ch == 4;
  bool opaque = true;
  if (hasAlpha) {
    const size_t step = size_t(ch) * size_t(bytes), at = size_t(ch - 1) * size_t(bytes);
    for (size_t i = 0; i < n && opaque; ++i) {
      const uint8_t* p = &d.px[i * step + at];
      opaque = p[0] == 255 && (bytes == 1 || p[1] == 255);
    }
  }
  if (!hasAlpha || !opaque) {
    const int type = ch == 1 ? 0 : ch == 2 ? 4 : ch == 3 ? 2 : 6;
    return writePNG(d.w, d.h, d.depth, type, d.px, size_t(ch) * size_t(bytes), "", "", out);
  }
  // Every pixel opaque: the alpha samples are left out.
  const size_t keep = size_t(ch - 1) * size_t(bytes), step = size_t(ch) * size_t(bytes);
  std::vector<uint8_t> px(n * keep);
  for (size_t i = 0; i < n; ++i) std::memcpy(&px[i * keep], &d.px[i * step], keep);
  return writePNG(d.w, d.h, d.depth, ch == 2 ? 0 : 2, px, keep, "", "", out);
}

Error encodePNG(const RGBA& premul, std::string* out) {
  if (premul.w < 1 || premul.h < 1) return "图片尺寸无效";
  const size_t n = size_t(premul.w) * size_t(premul.h);
  std::vector<uint8_t> rgba(n * 4);
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* s = &premul.px[4 * i];
    uint8_t* o = &rgba[4 * i];
    const uint32_t a = uint32_t(s[3]) * 0x101;
    for (int k = 0; k < 3; ++k) {
      const uint32_t c = uint32_t(s[k]) * 0x101;
      uint32_t v = a == 0 ? 0 : c * kM / a;
      if (v > kM) v = kM;  // a rounded average can hold a colour above its alpha
      o[k] = a == kM ? s[k] : uint8_t(v >> 8);
    }
    o[3] = s[3];
  }
  return pngFromStraight(premul.w, premul.h, rgba, false, out);
}

}  // namespace hx::img
