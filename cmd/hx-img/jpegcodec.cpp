#include "jpegcodec.h"

#include <csetjmp>
#include <cstdio>
#include <memory>
#include <new>

// jpeglib.h wants FILE and size_t declared before it.
#include <jpeglib.h>
#include <jerror.h>

#include "frame/text.h"

namespace hx::img {

namespace {

// The IJG example tables as the JPEG standard gives them (natural order), for
// scaledTable; libjpeg scales the same tables itself.
constexpr int kLumaQ[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                            14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                            18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                            49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr int kChromaQ[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
                              99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                              99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// libjpeg reports a fatal error by calling error_exit, which must not
// return: it jumps back to the call that started the work, with the text.
struct ErrorJump {
  jpeg_error_mgr mgr;
  std::jmp_buf back;
  char text[JMSG_LENGTH_MAX];
};

void onError(j_common_ptr c) {
  auto* e = reinterpret_cast<ErrorJump*>(c->err);
  e->mgr.format_message(c, e->text);
  std::longjmp(e->back, 1);
}

// Warnings (a truncated file, extra bytes) are not printed: the decoded
// image is used as djpeg would write it.
void onMessage(j_common_ptr) {}

void errorSetup(ErrorJump* e) {
  jpeg_std_error(&e->mgr);
  e->mgr.error_exit = onError;
  e->mgr.output_message = onMessage;
  e->text[0] = 0;
}

// The compressed bytes go straight into a string that doubles as it fills.
struct StringDest {
  jpeg_destination_mgr mgr;
  std::string* s;
  size_t start;
};

void destInit(j_compress_ptr c) {
  auto* d = reinterpret_cast<StringDest*>(c->dest);
  try {
    d->s->resize(d->start);
  } catch (const std::bad_alloc&) {
    ERREXIT1(c, JERR_OUT_OF_MEMORY, 1);
  }
  d->mgr.next_output_byte = reinterpret_cast<JOCTET*>(d->s->data());
  d->mgr.free_in_buffer = d->s->size();
}

boolean destGrow(j_compress_ptr c) {
  auto* d = reinterpret_cast<StringDest*>(c->dest);
  const size_t used = d->s->size();
  try {
    d->s->resize(used * 2);
  } catch (const std::bad_alloc&) {
    ERREXIT1(c, JERR_OUT_OF_MEMORY, 2);
  }
  d->mgr.next_output_byte = reinterpret_cast<JOCTET*>(d->s->data() + used);
  d->mgr.free_in_buffer = d->s->size() - used;
  return TRUE;
}

void destTerm(j_compress_ptr c) {
  auto* d = reinterpret_cast<StringDest*>(c->dest);
  d->s->resize(d->s->size() - d->mgr.free_in_buffer);
}

struct Encoder {
  ErrorJump err;
  jpeg_compress_struct c;
  StringDest dest;
  std::string bytes;
  std::vector<uint8_t> scratch;
  int quality = 0;
};

// Blinn's exact multiply of two 8-bit fractions, as CMYK pixels are made RGB.
inline uint8_t mul8(unsigned x, unsigned y) {
  const unsigned t = x * y + 128;
  return uint8_t((t + (t >> 8)) >> 8);
}

struct Decoder {
  ErrorJump err;
  jpeg_decompress_struct d;
};

}  // namespace

std::vector<int> scaledTable(bool chroma, int quality) {
  if (quality < 1) quality = 1;
  if (quality > 100) quality = 100;
  const int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
  std::vector<int> t(64);
  for (int i = 0; i < 64; ++i) {
    int v = ((chroma ? kChromaQ : kLumaQ)[i] * scale + 50) / 100;
    t[size_t(i)] = v < 1 ? 1 : v > 255 ? 255 : v;
  }
  return t;
}

Error writeJPEG(int w, int h, int quality, const RGBRow& row, std::string* out) {
  if (w < 1 || h < 1 || w > JPEG_MAX_DIMENSION || h > JPEG_MAX_DIMENSION)
    return Format("JPEG 尺寸超出范围（%dx%d）", w, h);
  auto e = std::make_unique<Encoder>();
  // Kept in the encoder's memory, beyond the reach of longjmp.
  e->quality = quality < 1 ? 1 : quality > 100 ? 100 : quality;
  e->scratch.resize(size_t(w) * 3);
  // A first guess of a photo's size at this quality; the string doubles when
  // it is short.
  e->dest.s = &e->bytes;
  e->dest.start = size_t(w) * size_t(h) / 4 + 4096;
  e->dest.mgr.init_destination = destInit;
  e->dest.mgr.empty_output_buffer = destGrow;
  e->dest.mgr.term_destination = destTerm;
  errorSetup(&e->err);
  e->c.err = &e->err.mgr;
  jpeg_create_compress(&e->c);
  if (setjmp(e->err.back)) {
    std::string msg = e->err.text;
    jpeg_destroy_compress(&e->c);
    return msg;
  }
  e->c.dest = &e->dest.mgr;
  e->c.image_width = JDIMENSION(w);
  e->c.image_height = JDIMENSION(h);
  e->c.input_components = 3;
  e->c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&e->c);
  // Baseline tables (entries at most 255); the defaults already sample the
  // chroma 2x2 (4:2:0) and use the exact integer DCT, as cjpeg does.
  jpeg_set_quality(&e->c, e->quality, TRUE);
  jpeg_start_compress(&e->c, TRUE);
  while (e->c.next_scanline < e->c.image_height) {
    JSAMPROW p = const_cast<JSAMPROW>(row(int(e->c.next_scanline), e->scratch.data()));
    if (!p) {
      jpeg_destroy_compress(&e->c);
      return "已中止";
    }
    jpeg_write_scanlines(&e->c, &p, 1);
  }
  jpeg_finish_compress(&e->c);
  jpeg_destroy_compress(&e->c);
  *out = std::move(e->bytes);
  return "";
}

Error writeJPEG(const std::vector<uint8_t>& rgb, int w, int h, int quality, std::string* out) {
  if (w >= 1 && h >= 1 && w <= JPEG_MAX_DIMENSION && h <= JPEG_MAX_DIMENSION && rgb.size() < size_t(w) * size_t(h) * 3)
    return "图片数据不足";
  return writeJPEG(
      w, h, quality, [&](int y, uint8_t*) { return rgb.data() + size_t(y) * size_t(w) * 3; }, out);
}

Error readJPEG(std::string_view bytes, const std::function<Error(int w, int h)>& check, int* w, int* h, int* channels,
               std::vector<uint8_t>* px, const std::function<void(int rowsDone)>& rows) {
  // The memory source counts in unsigned long, 32 bits here.
  if (bytes.size() > 0xffffffffu) return "文件过大";
  auto dec = std::make_unique<Decoder>();
  errorSetup(&dec->err);
  dec->d.err = &dec->err.mgr;
  jpeg_create_decompress(&dec->d);
  if (setjmp(dec->err.back)) {
    std::string msg = dec->err.text;
    jpeg_destroy_decompress(&dec->d);
    return msg;
  }
  jpeg_decompress_struct& d = dec->d;
  jpeg_mem_src(&d, reinterpret_cast<const unsigned char*>(bytes.data()), (unsigned long)bytes.size());
  jpeg_read_header(&d, TRUE);
  if (std::string refused = check(int(d.image_width), int(d.image_height)); !refused.empty()) {
    jpeg_destroy_decompress(&d);
    return refused;
  }
  const bool cmyk = d.jpeg_color_space == JCS_CMYK || d.jpeg_color_space == JCS_YCCK;
  const bool grey = d.jpeg_color_space == JCS_GRAYSCALE;
  d.out_color_space = cmyk ? JCS_CMYK : grey ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_start_decompress(&d);
  const size_t W = d.output_width, H = d.output_height, n = size_t(d.output_components);
  std::vector<uint8_t> cmykRow;
  try {
    px->resize(W * H * (cmyk ? 3 : n));
    if (cmyk) cmykRow.resize(W * 4);
  } catch (const std::bad_alloc&) {
    jpeg_destroy_decompress(&d);
    return "内存不足";
  }
  *w = int(W), *h = int(H), *channels = cmyk ? 3 : int(n);
  if (rows) rows(0);
  while (d.output_scanline < d.output_height) {
    const size_t y = d.output_scanline;
    JSAMPROW p[1] = {cmyk ? cmykRow.data() : px->data() + y * W * n};
    jpeg_read_scanlines(&d, p, 1);
    if (cmyk) {
      uint8_t* o = px->data() + y * W * 3;
      for (size_t x = 0; x < W; ++x, o += 3) {
        const uint8_t* s = &cmykRow[4 * x];
        o[0] = mul8(s[0], s[3]), o[1] = mul8(s[1], s[3]), o[2] = mul8(s[2], s[3]);
      }
    }
    // Every 16 rows: a reader that follows needs no finer steps.
    if (rows && (d.output_scanline % 16 == 0 || d.output_scanline == d.output_height)) rows(int(d.output_scanline));
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return "";
}

}  // namespace hx::img
