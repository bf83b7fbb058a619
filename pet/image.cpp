/*
 * Decodes photos into straight RGBA buffers, cuts and resamples them, and writes them out as PNG
 * or converts them for Windows bitmaps. decodeImageFile opens the file and hands it either to
 * decodeBMP, which reads through the FileReader interface, or to stb, which reads the same stream
 * through callbacks. Both refuse bad dimensions before allocating pixels and fill the output only
 * on success. The resampler reads through nrgbaf, and saving goes through encodePNG and an atomic
 * write whose error text avatarSaveError turns into the user's message.
 */
#include "pet/image.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "frame/file.h"
#include "frame/text.h"

#include <stb_image.h>
#include <stb_image_write.h>

namespace hx::pet {

// Negative sizes become 0, giving an empty image rather than a huge allocation.
Image Image::blank(int w, int h) {
  Image m;
  m.w = std::max(w, 0);
  m.h = std::max(h, 0);
  m.stride = m.w * 4;
  m.pix.assign(size_t(m.stride) * size_t(m.h), 0);
  return m;
}

namespace {

// Assembles the value byte by byte, so the header field needs no alignment.
uint32_t le32(const uint8_t* b) {
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}
uint16_t le16(const uint8_t* b) { return uint16_t(b[0] | b[1] << 8); }

// Owns the stream and closes it on every return path; whoever opens it must also set n, which
// size() reports.
struct StdFile : FileReader {
  FILE* f = nullptr;
  int64_t n = 0;
  ~StdFile() override {
    if (f) fclose(f);
  }
  int64_t size() const override { return n; }
  // A short read counts as a failure, so callers never see a partly filled buffer as success.
  bool read(int64_t offset, size_t len, uint8_t* out, std::string* err) override {
    if (_fseeki64(f, offset, SEEK_SET) != 0 || fread(out, 1, len, f) != len) {
      *err = "unexpected EOF";
      return false;
    }
    return true;
  }
};

// Holds only a view, so the bytes must outlive the reader.
struct MemFile : FileReader {
  std::string_view b;
  int64_t size() const override { return int64_t(b.size()); }
  bool read(int64_t offset, size_t len, uint8_t* out, std::string* err) override {
    // The negative test comes first because the cast would turn such an offset into a huge value.
    if (offset < 0 || uint64_t(offset) + len > b.size()) {
      *err = "unexpected EOF";
      return false;
    }
    std::memcpy(out, b.data() + offset, len);
    return true;
  }
};

int stbRead(void* user, char* data, int size) { return int(fread(data, 1, size_t(size), static_cast<FILE*>(user))); }
void stbSkip(void* user, int n) { _fseeki64(static_cast<FILE*>(user), n, SEEK_CUR); }
int stbEof(void* user) { return feof(static_cast<FILE*>(user)); }
const stbi_io_callbacks kStdio = {stbRead, stbSkip, stbEof};

// A dot before the last separator belongs to a folder name: a.b\c has no extension, while
// x\photo.BMP gives .BMP.
std::string extensionOf(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return path.substr(dot);
}

// The shared decoder also reads BMP; here a bitmap goes by its own path, so
// only these signatures reach it.
bool jpegPngOrGif(FILE* f) {
  unsigned char sig[8] = {};
  size_t n = fread(sig, 1, sizeof sig, f);
  // Rewinds and clears the stream's flags, so that decoding starts at byte zero and stbEof does
  // not report the end left by a short read.
  _fseeki64(f, 0, SEEK_SET);
  clearerr(f);
  // The counts guard against files shorter than a signature.
  return (n >= 2 && sig[0] == 0xFF && sig[1] == 0xD8) || (n >= 8 && std::memcmp(sig, "\x89PNG\r\n\x1a\n", 8) == 0) ||
         (n >= 4 && std::memcmp(sig, "GIF8", 4) == 0);
}

// JPEG, PNG or GIF by content; the header's size is checked before stb
// allocates anything for the pixels.
std::string decodeStb(FILE* f, Image* out) {
  const std::string bad = "不支持的图片格式（支持 jpg/jpeg/png/gif/bmp）: ";
  if (!jpegPngOrGif(f)) return bad + "unknown image type";
  int w = 0, h = 0, comp = 0;
  if (!stbi_info_from_callbacks(&kStdio, f, &w, &h, &comp)) return bad + stbi_failure_reason();
  // Both limits are needed: 20000 × 20000 passes the side check but is 400 million pixels. The
  // product is taken in 64 bits so it cannot overflow.
  if (int64_t(w) < 1 || int64_t(h) < 1 || int64_t(w) > kMaxSide || int64_t(h) > kMaxSide ||
      int64_t(w) * int64_t(h) > kMaxPixels)
    return Sprintf("图片尺寸过大 %dx%d", {w, h});
  // Reading the header consumed bytes, and the full decode must start from the beginning.
  _fseeki64(f, 0, SEEK_SET);
  clearerr(f);
  // Asking for 4 channels makes stb expand grey and RGB sources too, which is why the stride is
  // always w * 4.
  unsigned char* px = stbi_load_from_callbacks(&kStdio, f, &w, &h, &comp, 4);
  if (!px) return bad + stbi_failure_reason();
  out->ox = out->oy = 0;
  out->w = w;
  out->h = h;
  out->stride = w * 4;
  out->pix.assign(px, px + size_t(w) * size_t(h) * 4);
  stbi_image_free(px);
  return "";
}

// stb delivers the PNG in pieces; each is appended to the string that encodePNG passed as ctx.
int pngWrite(void* ctx, void* data, int size) {
  static_cast<std::string*>(ctx)->append(static_cast<const char*>(data), size_t(size));
  return 0;
}
void pngWriteThunk(void* ctx, void* data, int size) { pngWrite(ctx, data, size); }

}  // namespace

// Validates the header step by step before trusting its sizes, then converts blue-first pixels to
// RGBA. On any error out is left untouched.
Error decodeBMP(FileReader& f, Image* out) {
  int64_t fsize = f.size();
  // 54 bytes are the file header of 14 and the info header of 40.
  if (fsize < 54) return "BMP 文件过小";
  uint8_t hd[54];
  std::string err;
  if (!f.read(0, 54, hd, &err)) return "读取 BMP 头失败: " + err;
  if (hd[0] != 'B' || hd[1] != 'M') return "不是合法 BMP 文件";
  uint32_t comp = le32(hd + 30);
  if (comp != 0) return Sprintf("BMP 仅支持未压缩（BI_RGB），当前压缩=%d", {int64_t(comp)});
  int32_t w = int32_t(le32(hd + 18)), h0 = int32_t(le32(hd + 22));
  if (w < 1 || w > kMaxSide || h0 == 0 || h0 < -kMaxSide || h0 > kMaxSide)
    return Sprintf("BMP 尺寸异常 %dx%d", {int64_t(w), int64_t(h0)});
  // A positive height means rows stored bottom-up, a negative one top-down; from here on h is the
  // row count and h0 keeps the direction.
  int64_t h = h0 < 0 ? -int64_t(h0) : h0;
  int bits = le16(hd + 28);
  if (bits != 8 && bits != 24 && bits != 32) return Sprintf("BMP 仅支持 8/24/32 位，当前 %d 位", {bits});
  // Rows are padded to a multiple of 4 bytes: 5 pixels at 24 bits are 15 bytes, stored as 16.
  int64_t stride = (int64_t(w) * bits + 31) / 32 * 4;
  int64_t offset = le32(hd + 10);
  // Compared with the real file size before the buffer is allocated, so a short file cannot ask
  // for a large one.
  if (fsize < offset + h * stride) return "BMP 数据长度不足";
  std::vector<uint8_t> data(size_t(h * stride));
  if (!f.read(offset, data.size(), data.data(), &err)) return "读取 BMP 像素失败: " + err;
  // 256 entries of 4 bytes, so a one-byte pixel index always stays inside the table.
  uint8_t pal[1024];
  if (bits == 8 && !f.read(54, sizeof pal, pal, &err)) return "读取 BMP 调色板失败: " + err;
  Image m = Image::blank(w, int(h));
  for (int64_t y = 0; y < h; y++) {
    // Bottom-up files are read from their last stored row, so the image always comes out top row
    // first.
    const uint8_t* row = data.data() + size_t((h0 > 0 ? h - 1 - y : y) * stride);
    uint8_t* o = m.pix.data() + size_t(y) * size_t(m.stride);
    for (int x = 0; x < w; x++, o += 4) {
      if (bits == 8) {
        const uint8_t* p = pal + size_t(row[x]) * 4;
        o[0] = p[2], o[1] = p[1], o[2] = p[0], o[3] = 255;
      } else if (bits == 24) {
        const uint8_t* p = row + size_t(x) * 3;
        o[0] = p[2], o[1] = p[1], o[2] = p[0], o[3] = 255;
      } else {
        const uint8_t* p = row + size_t(x) * 4;
        // An alpha of 0 is taken as not set and becomes opaque; other values are kept.
        o[0] = p[2], o[1] = p[1], o[2] = p[0], o[3] = p[3] == 0 ? 255 : p[3];
      }
    }
  }
  *out = std::move(m);
  return "";
}

Error decodeBMPBytes(std::string_view bytes, Image* out) {
  MemFile f;
  f.b = bytes;
  return decodeBMP(f, out);
}

Error decodeImageFile(const std::string& path, Image* out) {
  StdFile f;
  std::wstring wp = Widen(path);
  f.f = _wfopen(wp.c_str(), L"rb");
  if (!f.f) return "打开图片失败: " + std::string(errno == ENOENT ? "系统找不到指定的文件。" : std::strerror(errno));
  // The length comes from seeking to the end; the rewind matters because stb reads from the
  // current position.
  _fseeki64(f.f, 0, SEEK_END);
  f.n = _ftelli64(f.f);
  _fseeki64(f.f, 0, SEEK_SET);
  // The extension alone selects the BMP reader, so a PNG named .bmp is refused, while a PNG named
  // .jpg still decodes by its signature.
  if (EqualFoldASCII(extensionOf(path), ".bmp")) return decodeBMP(f, out);
  return decodeStb(f.f, out);
}

// Coordinates outside the bounds take the nearest edge pixel; an empty image gives transparent
// black.
RGBAf nrgbaf(const Image& img, int x, int y) {
  if (img.empty()) return {};
  x = std::clamp(x, img.ox, img.ox + img.w - 1);
  y = std::clamp(y, img.oy, img.oy + img.h - 1);
  const uint8_t* p = img.at(x, y);
  return {double(p[0]), double(p[1]), double(p[2]), double(p[3])};
}

Image scaleImage(const Image& src, int w, int h) {
  w = std::max(w, 1);
  h = std::max(h, 1);
  Image out = Image::blank(w, h);
  if (src.empty()) return out;
  const int sw = src.w, sh = src.h;
  // Maps the centre of output pixel i to the source and returns the two neighbours and the weight
  // of the second. Shrinking 4 to 2, pixel 0 lands at 0.5 and blends sources 0 and 1 equally;
  // pixel 1 lands at 2.5 and blends 2 and 3. Past the last source pixel, the last one is repeated.
  auto axis = [](int i, int n, int sn, int* i0, int* i1, double* f) {
    double s = (i + 0.5) * sn / n - 0.5;
    int a = int(s);  // toward zero
    double fr = s - a;
    if (a < 0) a = 0, fr = 0;
    *i0 = a;
    *i1 = a + 1 >= sn ? sn - 1 : a + 1;
    *f = fr;
  };
  for (int y = 0; y < h; y++) {
    int y0, y1;
    double fy;
    axis(y, h, sh, &y0, &y1, &fy);
    for (int x = 0; x < w; x++) {
      int x0, x1;
      double fx;
      axis(x, w, sw, &x0, &x1, &fx);
      RGBAf p00 = nrgbaf(src, src.ox + x0, src.oy + y0), p10 = nrgbaf(src, src.ox + x1, src.oy + y0);
      RGBAf p01 = nrgbaf(src, src.ox + x0, src.oy + y1), p11 = nrgbaf(src, src.ox + x1, src.oy + y1);
      auto mix = [&](double a00, double a10, double a01, double a11) {
        // Blends along x within both rows, then between the rows by fy.
        double c = fy * (a11 * fx + a01 * (1 - fx)) + (1 - fy) * (a10 * fx + a00 * (1 - fx));
        if (c < 0) c = 0;
        if (c > 255) c = 255;
        return uint8_t(int(c + 0.5));
      };
      uint8_t* o = out.at(x, y);
      o[0] = mix(p00.r, p10.r, p01.r, p11.r);
      o[1] = mix(p00.g, p10.g, p01.g, p11.g);
      o[2] = mix(p00.b, p10.b, p01.b, p11.b);
      o[3] = mix(p00.a, p10.a, p01.a, p11.a);
    }
  }
  return out;
}

// Clips the rectangle to the image, takes the centred square of its shorter side and scales that
// to size. On a 100 × 60 image, (-10, 0)–(50, 60) clips to 50 × 60 and yields a 50-pixel square at
// (0, 5).
Image cropSquareTo(const Image& src, Rect r, int size) {
  Rect b{src.ox, src.oy, src.ox + src.w, src.oy + src.h};
  Rect R{std::max(r.left, b.left), std::max(r.top, b.top), std::min(r.right, b.right), std::min(r.bottom, b.bottom)};
  // A selection wholly outside the image falls back to the entire image.
  if (R.empty()) R = b;
  int side = std::min(R.width(), R.height());
  int left = R.left + R.width() / 2 - side / 2;
  if (left < b.left) left = b.left;
  if (left + side > b.right) left = b.right - side;
  int top = R.top + R.height() / 2 - side / 2;
  if (top < b.top) top = b.top;
  if (top + side > b.bottom) top = b.bottom - side;
  Image sq = Image::blank(side, side);
  // Copied row by row because the source's stride is usually longer than the square's.
  for (int y = 0; y < side; y++) std::memcpy(sq.at(0, y), src.at(left, top + y), size_t(side) * 4);
  return scaleImage(sq, size, size);
}

std::string encodePNG(const Image& img) {
  std::string out;
  if (img.empty()) return out;
  // A failed encode may have appended some bytes already; clearing them keeps empty as the sign of
  // failure.
  if (!stbi_write_png_to_func(pngWriteThunk, &out, img.w, img.h, 4, img.pix.data(), img.stride)) out.clear();
  return out;
}

Error savePNGAtomic(const std::string& path, const Image& img) {
  std::string png = encodePNG(img);
  if (png.empty()) return "编码 PNG 失败: 空图片";
  std::string err;
  if (!WriteFileAtomic(path, png, &err)) return avatarSaveError(err);
  return "";
}

// Matches the step's name with its trailing space at the start of the text; anything unrecognised
// is reported as the rename.
std::string avatarSaveError(const std::string& err) {
  // The helper names its step first: the temp file's ("open", "write",
  // "close") or the rename.
  auto step = [&err](const char* s) { return err.rfind(s, 0) == 0; };
  if (step("close ")) return "关闭临时图片失败: " + err;
  if (step("open ") || step("write ")) return "写入临时图片失败: " + err;
  return "替换头像文件失败: " + err;
}

// An empty folder gives a path relative to the current directory; a separator is added only when
// the folder lacks one.
std::string avatarPath(const std::string& dataDir) {
  if (dataDir.empty()) return "avatar.png";
  char last = dataDir.back();
  return dataDir + (last == '\\' || last == '/' ? "" : "\\") + "avatar.png";
}

// The decoding error is dropped, so a missing file and a damaged one look the same to the caller.
std::optional<Image> loadAvatarImage(const std::string& dataDir) {
  Image m;
  if (!decodeImageFile(avatarPath(dataDir), &m).empty()) return std::nullopt;
  return scaleImage(m, 256, 256);
}

// Rows are packed without padding, whatever the source's stride and origin.
std::vector<uint8_t> toBGRA(const Image& img, bool premultiply) {
  std::vector<uint8_t> out(size_t(std::max(img.w, 0)) * size_t(std::max(img.h, 0)) * 4);
  uint8_t* o = out.data();
  for (int y = 0; y < img.h; y++)
    for (int x = 0; x < img.w; x++, o += 4) {
      const uint8_t* p = img.at(img.ox + x, img.oy + y);
      uint8_t a = p[3];
      if (premultiply && a != 255) {
        // Integer division rounds down: colour 200 at alpha 128 becomes 25600 / 255 = 100.
        o[0] = uint8_t(p[2] * a / 255), o[1] = uint8_t(p[1] * a / 255), o[2] = uint8_t(p[0] * a / 255);
      } else {
        o[0] = p[2], o[1] = p[1], o[2] = p[0];
      }
      o[3] = a;
    }
  return out;
}

// Judges the text alone, without touching the disk; the length tests keep short or empty paths
// from being read past their end.
bool isLocalPath(std::string_view p) {
  auto sep = [](char c) { return c == '\\' || c == '/'; };
  // "\\server\share", "\\?\…", "\\.\…" and their forward-slash spellings all
  // start with two separators; "\??\" is the native form of the same.
  if (p.size() >= 2 && sep(p[0]) && sep(p[1])) return false;
  if (p.size() >= 4 && sep(p[0]) && p[1] == '?' && p[2] == '?' && sep(p[3])) return false;
  return true;
}

}  // namespace hx::pet
