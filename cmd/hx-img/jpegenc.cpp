/*
 * Turns RGB rows into a complete baseline JPEG file held in a string. writeJPEG checks the size,
 * converts the pixels to a full-size luma plane and two half-size chroma planes, writes the header
 * segments, then sends 8x8 blocks through encodeBlock, which transforms, quantises and
 * Huffman-codes them into Bits. The tables written in the headers and those held by the Coder
 * objects must come from the same specs and quality, or the file decodes wrongly.
 */
#include "jpegenc.h"

#include <algorithm>
#include <cmath>

#include "frame/text.h"

namespace hx::img {

namespace {

// The example tables of the JPEG standard (Annex K), natural order.
constexpr int kLumaQ[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                            14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                            18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                            49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr int kChromaQ[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                              24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                              99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                              99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
// Natural index of the k-th coefficient in zigzag order.
constexpr int kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                             12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                             35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                             58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// bits[i] counts the codes of length i + 1 and vals lists the symbols from shortest code to
// longest, so the counts must add up to vals.size(). A DC symbol is a bit count; an AC symbol has
// a zero run in its high four bits and a bit count in its low four.
struct HuffSpec {
  uint8_t bits[16];
  std::vector<uint8_t> vals;
};

const HuffSpec kDcLuma{{0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}};
const HuffSpec kDcChroma{{0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}};
const HuffSpec kAcLuma{
    {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d},
    {0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22, 0x71, 0x14,
     0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09,
     0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a,
     0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64, 0x65,
     0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88,
     0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9,
     0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca,
     0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea,
     0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa}};
const HuffSpec kAcChroma{
    {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77},
    {0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71, 0x13, 0x22, 0x32,
     0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33, 0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1, 0x0a, 0x16,
     0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36, 0x37, 0x38, 0x39,
     0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64,
     0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x82, 0x83, 0x84, 0x85, 0x86,
     0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7,
     0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8,
     0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9,
     0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa}};

struct Code {
  uint16_t code = 0;
  uint8_t len = 0;
};

// Builds the canonical codes that a decoder derives from the same counts: codes of one length are
// consecutive, and the counter doubles for each longer length. For kDcLuma symbol 0 gets 00,
// symbols 1 to 5 get 010 to 110, and symbol 6 gets 1110. Symbols not listed keep length 0.
std::vector<Code> codesOf(const HuffSpec& s) {
  std::vector<Code> t(256);
  uint16_t code = 0;
  size_t k = 0;
  for (int len = 1; len <= 16; ++len) {
    for (int i = 0; i < s.bits[len - 1]; ++i) t[s.vals[k++]] = {code++, uint8_t(len)};
    code = uint16_t(code << 1);
  }
  return t;
}

class Bits {
 public:
  explicit Bits(std::string& out) : out_(out) {}
  void put(uint32_t value, int len) {
    // At most 7 bits are waiting here and callers add at most 16, so 32 bits are enough; bits
    // already written drift out at the top, and the byte cast below ignores them.
    acc_ = (acc_ << len) | (value & ((1u << len) - 1));
    n_ += len;
    while (n_ >= 8) {
      const uint8_t b = uint8_t(acc_ >> (n_ - 8));
      out_.push_back(char(b));
      if (b == 0xFF) out_.push_back('\0');  // stuffing
      n_ -= 8;
    }
  }
  void flush() {
    // With 3 bits waiting this adds five ones. It goes through put so that a final 0xFF is stuffed
    // too.
    if (n_ > 0) put(0x7F, 8 - n_);  // pad with one-bits
  }

 private:
  std::string& out_;
  uint32_t acc_ = 0;
  int n_ = 0;
};

struct Coder {
  std::vector<Code> dc, ac;
  int q[64];
  int pred = 0;
};

// cos table of the 8-point DCT with its normalisation folded in.
struct Dct {
  double c[8][8];
  Dct() {
    for (int u = 0; u < 8; ++u)
      for (int x = 0; x < 8; ++x)
        c[u][x] = (u == 0 ? std::sqrt(0.125) : 0.5) * std::cos((2 * x + 1) * u * 3.14159265358979323846 / 16);
  }
};
const Dct kDct;

void encodeBlock(const float in[64], Coder& cd, Bits& bits) {
  double tmp[64], out[64];
  for (int y = 0; y < 8; ++y)
    for (int u = 0; u < 8; ++u) {
      double s = 0;
      for (int x = 0; x < 8; ++x) s += kDct.c[u][x] * in[y * 8 + x];
      tmp[y * 8 + u] = s;
    }
  for (int u = 0; u < 8; ++u)
    for (int v = 0; v < 8; ++v) {
      double s = 0;
      for (int y = 0; y < 8; ++y) s += kDct.c[v][y] * tmp[y * 8 + u];
      out[v * 8 + u] = s;
    }
  int zz[64];
  for (int k = 0; k < 64; ++k) {
    const int n = kZigzag[k];
    zz[k] = int(std::lround(out[n] / cd.q[n]));
  }
  auto emit = [&](const Code& c) { bits.put(c.code, c.len); };
  auto magnitude = [&](int v) {
    int a = v < 0 ? -v : v, n = 0;
    while (a) ++n, a >>= 1;
    return n;
  };
  // A negative value is sent as v + 2^n - 1, so its top bit is 0: 5 is 101 and -5 is 010, both
  // with n = 3.
  auto value = [&](int v, int n) { bits.put(uint32_t(v < 0 ? v + (1 << n) - 1 : v), n); };
  const int diff = zz[0] - cd.pred;
  cd.pred = zz[0];
  const int dn = magnitude(diff);
  emit(cd.dc[size_t(dn)]);
  if (dn) value(diff, dn);
  int run = 0;
  // A symbol holds at most 15 zeros before its value, so longer runs first send 0xF0 for each 16:
  // 18 zeros before a 3 become 0xF0, then 0x22. The run is held back until a nonzero value
  // arrives, so trailing zeros send no 0xF0.
  for (int k = 1; k < 64; ++k) {
    if (zz[k] == 0) {
      ++run;
      continue;
    }
    while (run >= 16) emit(cd.ac[0xF0]), run -= 16;
    const int n = magnitude(zz[k]);
    emit(cd.ac[size_t(run << 4 | n)]);
    value(zz[k], n);
    run = 0;
  }
  // Zeros left at the end need just one end-of-block code; when coefficient 63 is nonzero the
  // block is full and the code must not be sent.
  if (run) emit(cd.ac[0x00]);
}

void marker(std::string& s, uint8_t m, const std::string& body) {
  s.push_back('\xFF');
  s.push_back(char(m));
  const size_t len = body.size() + 2;
  s.push_back(char(len >> 8));
  s.push_back(char(len));
  s += body;
}

void dht(std::string& body, uint8_t id, const HuffSpec& h) {
  body.push_back(char(id));
  for (uint8_t b : h.bits) body.push_back(char(b));
  body.append(h.vals.begin(), h.vals.end());
}

}  // namespace

std::vector<int> scaledTable(bool chroma, int quality) {
  quality = quality < 1 ? 1 : quality > 100 ? 100 : quality;
  // A percentage: quality 25 gives 200 and 75 gives 50, so at 75 the entry 16 becomes (16 * 50 +
  // 50) / 100 = 8. Quality 100 gives 0, and the lower limit of 1 below keeps encodeBlock from
  // dividing by zero.
  const int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
  std::vector<int> t(64);
  for (int i = 0; i < 64; ++i) {
    int v = ((chroma ? kChromaQ : kLumaQ)[i] * scale + 50) / 100;
    t[size_t(i)] = v < 1 ? 1 : v > 255 ? 255 : v;
  }
  return t;
}

std::string writeJPEG(const std::vector<uint8_t>& rgb, int w, int h, int quality, std::string* out) {
  // The frame header has 16 bits for each side, and the edge clamps below subtract 1 from the
  // sides, so 0 must not pass. On refusal *out is left as it was.
  if (w < 1 || h < 1 || w > 65535 || h > 65535) return Format("JPEG 尺寸超出范围（%dx%d）", w, h);
  const size_t W = size_t(w), H = size_t(h), cw = (W + 1) / 2, ch = (H + 1) / 2;
  std::vector<float> Y(W * H), Cb(cw * ch), Cr(cw * ch);
  for (size_t i = 0; i < W * H; ++i) {
    const float r = rgb[3 * i], g = rgb[3 * i + 1], b = rgb[3 * i + 2];
    Y[i] = 0.299f * r + 0.587f * g + 0.114f * b - 128;
  }
  for (size_t y = 0; y < ch; ++y)
    for (size_t x = 0; x < cw; ++x) {
      float cb = 0, cr = 0;
      for (size_t dy = 0; dy < 2; ++dy)
        for (size_t dx = 0; dx < 2; ++dx) {
          // An odd last column or row is averaged with itself: with W = 37 the last chroma column,
          // 18, reads luma column 36 twice.
          const size_t sx = std::min(2 * x + dx, W - 1), sy = std::min(2 * y + dy, H - 1);
          const uint8_t* p = &rgb[3 * (sy * W + sx)];
          cb += -0.168736f * p[0] - 0.331264f * p[1] + 0.5f * p[2];
          cr += 0.5f * p[0] - 0.418688f * p[1] - 0.081312f * p[2];
        }
      Cb[y * cw + x] = cb / 4, Cr[y * cw + x] = cr / 4;
    }

  std::string s("\xFF\xD8", 2);
  marker(s, 0xE0, std::string("JFIF\0\x01\x01\x00\x00\x01\x00\x01\x00\x00", 14));
  const std::vector<int> lq = scaledTable(false, quality), cq = scaledTable(true, quality);
  std::string dqt;
  for (int t = 0; t < 2; ++t) {
    dqt.push_back(char(t));
    for (int k = 0; k < 64; ++k) dqt.push_back(char((t ? cq : lq)[size_t(kZigzag[k])]));
  }
  marker(s, 0xDB, dqt);
  std::string sof = {8, char(h >> 8), char(h), char(w >> 8), char(w), 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1};
  marker(s, 0xC0, sof);
  std::string huff;
  dht(huff, 0x00, kDcLuma);
  dht(huff, 0x10, kAcLuma);
  dht(huff, 0x01, kDcChroma);
  dht(huff, 0x11, kAcChroma);
  marker(s, 0xC4, huff);
  marker(s, 0xDA, std::string("\x03\x01\x00\x02\x11\x03\x11\x00\x3f\x00", 10));

  Coder luma{codesOf(kDcLuma), codesOf(kAcLuma), {}, 0}, cb{codesOf(kDcChroma), codesOf(kAcChroma), {}, 0};
  for (int i = 0; i < 64; ++i) luma.q[i] = lq[size_t(i)], cb.q[i] = cq[size_t(i)];
  // Copied before the first block, while the predictor is still 0; Cr shares Cb's tables but must
  // follow its own DC values.
  Coder cr = cb;
  Bits bits(s);
  float blk[64];
  // Takes 8x8 samples at (x0, y0), repeating the last column and row past the plane's edge, so
  // that a partial block gets no artificial step.
  auto block = [&](const std::vector<float>& plane, size_t pw, size_t ph, size_t x0, size_t y0, Coder& cd) {
    for (size_t y = 0; y < 8; ++y)
      for (size_t x = 0; x < 8; ++x)
        blk[y * 8 + x] = plane[std::min(y0 + y, ph - 1) * pw + std::min(x0 + x, pw - 1)];
    encodeBlock(blk, cd, bits);
  };
  for (size_t my = 0; my < (H + 15) / 16; ++my)
    for (size_t mx = 0; mx < (W + 15) / 16; ++mx) {
      // Each 16x16 unit is four luma blocks, left to right then down, then one Cb and one Cr, the
      // interleaving that the sampling bytes 0x22 and 0x11 in the frame header announce.
      for (size_t k = 0; k < 4; ++k) block(Y, W, H, mx * 16 + (k % 2) * 8, my * 16 + (k / 2) * 8, luma);
      block(Cb, cw, ch, mx * 8, my * 8, cb);
      block(Cr, cw, ch, mx * 8, my * 8, cr);
    }
  bits.flush();
  s += "\xFF\xD9";
  *out = std::move(s);
  return "";
}

}  // namespace hx::img
