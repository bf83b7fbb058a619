/*
 * Turns image files, Base64 text and clipboard bitmaps into top-down RGBA pixels, finds the newest
 * screenshot and scales previews. Files and Base64 meet in decodeImageBytes, which checks the
 * signature and the dimensions before decoding; a clipboard block carries no file header and goes
 * through decodeDIB instead. Both decoders write the caller's Image only once the input has been
 * accepted, and report failure as message text.
 */
#include "source.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <set>

#include "frame/ai.h"
#include "frame/file.h"
#include "frame/text.h"

#include <stb_image.h>
#include <stb_image_resize.h>

namespace hx::ocr {

namespace fs = std::filesystem;

namespace {

const char kUnsupported[] = "图片格式不支持或文件已损坏（支持 PNG/JPG/GIF/BMP）";

// The uint8_t casts stop bytes from 0x80 up being sign-extended. Neither reader checks bounds; the
// caller must have checked the length.
uint32_t le16(std::string_view b, size_t i) { return uint8_t(b[i]) | uint32_t(uint8_t(b[i + 1])) << 8; }
uint32_t le32(std::string_view b, size_t i) { return le16(b, i) | le16(b, i + 2) << 16; }

// Strict about padding one way or the other: padded input needs the exact number of "=", unpadded
// input may have none. Line breaks are skipped, and *out is written only on success.
bool b64Decode(std::string_view in, bool padded, std::string* out) {
  static const std::string alpha = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string s;
  for (char c : in)
    if (c != '\r' && c != '\n') s.push_back(c);
  if (padded && s.size() % 4 != 0) return false;
  size_t pad = 0;
  while (!s.empty() && s.back() == '=' && pad < 2) s.pop_back(), ++pad;
  if (!padded && pad) return false;
  // One leftover character carries 6 bits, too few for a byte.
  if (s.size() % 4 == 1) return false;
  std::string o;
  uint32_t acc = 0;
  int bits = 0;
  for (char c : s) {
    const size_t v = alpha.find(c);
    if (v == std::string::npos) return false;
    // Old bits simply shift out of the top of acc, and the cast to char keeps the 8 wanted. "QUI="
    // supplies 18 bits: bytes 0x41 and 0x42 come out and the last 2 bits are dropped.
    acc = acc << 6 | uint32_t(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      o.push_back(char(acc >> bits));
    }
  }
  if (padded && pad != (4 - (s.size() % 4)) % 4) return false;
  *out = std::move(o);
  return true;
}

int64_t epochNs(fs::file_time_type t) {
  const auto sys = std::chrono::file_clock::to_sys(t);
  return std::chrono::duration_cast<std::chrono::nanoseconds>(sys.time_since_epoch()).count();
}

}  // namespace

Error decodeImageBytes(std::string_view b, Image* out) {
  if (b.empty()) return "图片内容为空";
  // The signature is checked here because stb_image would also try formats outside the supported
  // list.
  const bool known = (b.size() >= 8 && std::memcmp(b.data(), "\x89PNG\r\n\x1a\n", 8) == 0) ||
                     (b.size() >= 2 && uint8_t(b[0]) == 0xFF && uint8_t(b[1]) == 0xD8) ||
                     (b.size() >= 4 && std::memcmp(b.data(), "GIF8", 4) == 0) ||
                     (b.size() >= 2 && b[0] == 'B' && b[1] == 'M');
  // stb_image takes the length as an int, so larger input must be refused before the casts.
  if (!known || b.size() > size_t(INT32_MAX)) return kUnsupported;
  const auto* data = reinterpret_cast<const stbi_uc*>(b.data());
  int w = 0, h = 0, n = 0;
  if (!stbi_info_from_memory(data, int(b.size()), &w, &h, &n)) return kUnsupported;
  // Reads only the header's dimensions so far, and multiplies in 64 bits to avoid overflow.
  // 10000x10000 is exactly the limit and passes.
  if (int64_t(w) * h > kMaxPixels) return Format("图片尺寸过大（%dx%d）", w, h);
  stbi_uc* px = stbi_load_from_memory(data, int(b.size()), &w, &h, &n, 4);
  if (!px) return kUnsupported;
  out->w = w, out->h = h;
  out->rgba.assign(px, px + size_t(w) * size_t(h) * 4);
  stbi_image_free(px);
  return "";
}

Error decodeImageFile(const std::string& path, Image* out) {
  std::error_code ec;
  const fs::path p(Widen(path));
  const fs::file_status st = fs::status(p, ec);
  if (ec || !fs::exists(st)) return "图片不存在或无法访问：" + path;
  if (fs::is_directory(st)) return "选择的是文件夹，请选择图片文件";
  const uintmax_t size = fs::file_size(p, ec);
  // A failed size query does not stop the load; the read below then reports its own error.
  if (!ec && size > uintmax_t(kMaxFileBytes))
    return Format("图片文件过大（%.1f MB），请压缩到 64 MB 以内", double(size) / 1048576);
  std::string bytes, err;
  if (!ReadFileBytes(path, &bytes, &err)) return "读取图片失败：" + err;
  return decodeImageBytes(bytes, out);
}

std::string decodeBase64Image(std::string_view text, Image* out) {
  std::string_view t = TrimSpace(text);
  if (t.empty()) return "base64 图片内容为空";
  // Drops a data URL's prefix: "data:image/png;base64,iVBOR" leaves "iVBOR".
  if (size_t at = t.find("base64,"); at != std::string_view::npos) t = t.substr(at + 7);
  std::string bytes;
  if (!b64Decode(t, true, &bytes) && !b64Decode(t, false, &bytes)) return "base64 解码失败，请检查图片内容是否完整";
  return decodeImageBytes(bytes, out);
}

// Parses a packed DIB: header, optional masks or palette, then rows. The 40-byte check covers the
// fixed header fields, the last of which ends at byte 36.
Error decodeDIB(std::string_view b, Image* out) {
  if (b.size() < 40) return "剪贴板图片数据不完整";
  const uint64_t hsize = le32(b, 0);
  // Signed 32-bit values widened to 64 bits, so negating even the lowest height does not overflow.
  // A negative height marks rows stored top first.
  const int64_t w = int32_t(le32(b, 4)), sh = int32_t(le32(b, 8));
  const uint32_t bits = le16(b, 14), comp = le32(b, 16), used = le32(b, 32);
  if (w <= 0 || sh == 0) return "剪贴板图片尺寸无效";
  const int64_t h = sh < 0 ? -sh : sh;
  if (w > kMaxClipSide || h > kMaxClipSide) return Format("剪贴板图片过大（%d×%d）", w, h);
  if (comp != 0 && comp != 3) return Format("剪贴板图片压缩格式暂不支持（compression=%d）", comp);
  if (bits != 8 && bits != 24 && bits != 32)
    return Format("剪贴板图片位深暂不支持（%d 位），请复制为 PNG 文件后选择", bits);
  // Only 8-bit images use a palette here; a count of 0 means the full 256 entries.
  const uint64_t entries = bits == 8 ? (used ? used : 256) : 0;
  uint64_t start = hsize + 4 * entries;
  // With a 40-byte header, compression 3 puts three 4-byte masks before the pixels: 40 + 12 = 52.
  if (bits != 8 && comp == 3 && hsize == 40) start = 52;
  // Rows are padded to 4 bytes: 3 pixels at 24 bits are 72 bits, which rounds up to 12 bytes.
  const uint64_t row = (uint64_t(w) * bits + 31) / 32 * 4;
  if (b.size() < start + uint64_t(h) * row) return "剪贴板图片数据不完整";
  if (bits == 8 && b.size() < hsize + 4 * entries) return "剪贴板图片数据不完整";
  Image im;
  im.w = int(w), im.h = int(h);
  im.rgba.assign(size_t(w) * size_t(h) * 4, 0);
  for (int64_t y = 0; y < h; ++y) {
    // For a bottom-up image of height 3, output row 0 is read from stored row 2.
    const int64_t stored = sh < 0 ? y : h - 1 - y;
    const auto* r = reinterpret_cast<const uint8_t*>(b.data()) + start + uint64_t(stored) * row;
    uint8_t* o = &im.rgba[size_t(y) * size_t(w) * 4];
    for (int64_t x = 0; x < w; ++x, o += 4) {
      // Alpha is forced opaque; the fourth byte of a 32-bit pixel is ignored.
      o[3] = 255;
      if (bits == 8) {
        const uint64_t idx = r[x];
        // An index past the palette stays black, from the zero fill above.
        if (idx < entries) {
          const auto* e = reinterpret_cast<const uint8_t*>(b.data()) + hsize + 4 * idx;
          o[0] = e[2], o[1] = e[1], o[2] = e[0];
        }
      } else {
        const size_t step = bits / 8;
        o[0] = r[step * size_t(x) + 2], o[1] = r[step * size_t(x) + 1], o[2] = r[step * size_t(x)];
      }
    }
  }
  *out = std::move(im);
  return "";
}

std::vector<std::string> shotCandidates(const std::string& shotDir) {
  std::vector<std::string> out;
  if (!shotDir.empty()) out.push_back(shotDir);
  for (const char* var : {"APPDATA", "LOCALAPPDATA"}) {
    const std::string v = envOr(var, "");
    if (!v.empty()) out.push_back(Narrow((fs::path(Widen(v)) / L"Hexiu" / L"HxShot").wstring()));
  }
  return out;
}

// Finds only the path, without opening the image. The newest write time over all the folders wins,
// not the first folder that has a screenshot.
Error latestShotImage(const std::string& shotDir, std::string* path) {
  const std::vector<std::string> dirs = shotCandidates(shotDir);
  int64_t best = 0;
  std::string found;
  for (const std::string& d : dirs) {
    std::error_code ec;
    fs::directory_iterator it(fs::path(Widen(d)), ec);
    // A folder that is missing or cannot be opened is skipped, not reported.
    if (ec) continue;
    std::vector<fs::directory_entry> entries;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      entries.push_back(*it);
    }
    // Directory order is unspecified, so sorting makes ties repeatable: with the strict comparison
    // below, equal times keep the earlier folder, then the earlier name.
    std::sort(entries.begin(), entries.end(), [](const fs::directory_entry& a, const fs::directory_entry& b) {
      return Narrow(a.path().filename().wstring()) < Narrow(b.path().filename().wstring());
    });
    for (const fs::directory_entry& e : entries) {
      std::error_code e2;
      if (e.is_directory(e2)) continue;
      const std::string name = Narrow(e.path().filename().wstring());
      const size_t dot = name.rfind('.');
      const std::string ext = dot == std::string::npos ? "" : ToLowerASCII(name.substr(dot));
      if (ext != ".png" && ext != ".jpg" && ext != ".jpeg" && ext != ".bmp") continue;
      const auto t = e.last_write_time(e2);
      if (e2) continue;
      const int64_t ns = epochNs(t);
      if (ns > best) best = ns, found = Narrow((fs::path(Widen(d)) / e.path().filename()).wstring());
    }
  }
  if (found.empty())
    return "未找到 hx-shot 截图目录（" + (dirs.empty() ? std::string() : shortDirPath(dirs[0])) +
           "），请先在 hx-shot 里截一张图";
  *path = found;
  return "";
}

std::string shortDirPath(const std::string& path) {
  // The order matters: the two data folders normally lie inside the user profile, so testing
  // USERPROFILE first would hide them.
  for (const char* var : {"APPDATA", "LOCALAPPDATA", "USERPROFILE"}) {
    const std::string v = envOr(var, "");
    if (v.empty() || path.size() < v.size()) continue;
    if (ToLowerASCII(path.substr(0, v.size())) == ToLowerASCII(v))
      return "%" + std::string(var) + "%" + path.substr(v.size());
  }
  return path;
}

std::vector<std::string> sortStringsUnique(std::vector<std::string> v) {
  // std::unique drops only adjacent duplicates, so the sort must come first.
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
  return v;
}

bool buildThumb(const Image& img, int maxW, int maxH, std::vector<uint8_t>* bgra, int* tw, int* th) {
  if (img.w <= 0 || img.h <= 0) return false;
  int64_t w, h;
  // Compares the aspect ratios by cross-multiplying, without division. 1920x1080 into 320x240
  // compares 460800 with 345600, so width limits: 320 wide and 1080 * 320 / 1920 = 180 high.
  // Smaller images are enlarged to fit.
  if (int64_t(img.w) * maxH < int64_t(img.h) * maxW) w = int64_t(img.w) * maxH / img.h, h = maxH;
  else w = maxW, h = int64_t(img.h) * maxW / img.w;
  // Integer division can reach 0: 10000x10 into 100x100 gives height 0, raised to 1.
  w = std::max<int64_t>(w, 1), h = std::max<int64_t>(h, 1);
  std::vector<uint8_t> rgba(size_t(w * h * 4));
  // Strides of 0 mean tightly packed rows; the 4 and 3 are the channel count and the alpha
  // channel's index.
  stbir_resize_uint8_generic(img.rgba.data(), img.w, img.h, 0, rgba.data(), int(w), int(h), 0, 4, 3, 0,
                             STBIR_EDGE_CLAMP, STBIR_FILTER_CATMULLROM, STBIR_COLORSPACE_LINEAR, nullptr);
  bgra->assign(rgba.size(), 0);
  for (int64_t y = 0; y < h; ++y)
    for (int64_t x = 0; x < w; ++x) {
      const uint8_t* s = &rgba[size_t((y * w + x) * 4)];
      uint8_t* o = &(*bgra)[size_t(((h - 1 - y) * w + x) * 4)];
      o[0] = s[2], o[1] = s[1], o[2] = s[0], o[3] = 255;
    }
  *tw = int(w), *th = int(h);
  return true;
}

}  // namespace hx::ocr
