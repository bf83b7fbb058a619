/*
 * Puts one lock in front of whichever engine is installed and turns its raw answer into tidied
 * text with whole-pixel word boxes. A recognition passes the null and size checks, is converted to
 * BGRA, runs in the engine under the lock, and is tidied after the lock is released. The engine is
 * created by the first call that needs it, so a replacement set before then keeps the Windows one
 * from being built.
 */
#include <chrono>
#include <mutex>

#include "frame/text.h"
#include "ocr.h"

namespace hx::ocr {

namespace {

// One lock for every use of the engine, whatever the backend. Process-wide:
// the system's recogniser is one per process, shared by the channel, the
// window and the headless run.
std::mutex winrtMu;
std::unique_ptr<Backend> current;  // process-wide, as the recogniser it holds

// The caller holds winrtMu, which is what keeps two first calls from both creating an engine.
Backend& engine() {
  if (!current) current = windowsBackend();
  return *current;
}

// Process-wide: the engine's largest image side, asked of it once per process.
struct MaxDim {
  bool read = false;
  uint32_t n = 0;
  std::string err;
};
MaxDim maxDim;

std::string readMaxDim(uint32_t* n) {
  std::lock_guard<std::mutex> l(winrtMu);
  if (!maxDim.read) {
    // Set before the engine answers, so a failure is kept too and later calls repeat its message
    // without asking again.
    maxDim.read = true;
    std::string e = engine().maxDimension(&maxDim.n);
    if (!e.empty()) maxDim.err = "读取 OCR 引擎能力失败：" + e, maxDim.n = 0;
  }
  *n = maxDim.n;
  return maxDim.err;
}

}  // namespace

void setBackend(std::unique_ptr<Backend> b) {
  std::lock_guard<std::mutex> l(winrtMu);
  // The previous engine is destroyed here, under the lock, so no call can still be inside it.
  current = std::move(b);
}

Error AvailableLanguages(std::vector<std::string>* tags) {
  std::lock_guard<std::mutex> l(winrtMu);
  std::vector<std::string> all;
  std::string e = engine().languages(&all);
  if (!e.empty()) return "读取系统 OCR 语言列表失败：" + e;
  tags->clear();
  for (std::string& t : all)
    if (!t.empty()) tags->push_back(std::move(t));
  return "";
}

Error MaxImageDimension(uint32_t* n) { return readMaxDim(n); }

// The caller ensures that rgba holds w * h * 4 bytes; nothing here checks it.
std::vector<uint8_t> toBGRA(const Image& img) {
  const size_t n = size_t(img.w) * size_t(img.h);
  std::vector<uint8_t> out(n * 4);
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* p = &img.rgba[4 * i];
    // Multiplying by 0x101 widens 8 bits to 16. Red 200 at alpha 128 gives 51400 * 32896 / 65535 =
    // 25800, and the high byte is 100. The largest product, 65535 squared, still fits in 32 bits.
    const uint32_t a = uint32_t(p[3]) * 0x101;
    uint8_t* o = &out[4 * i];
    for (int k = 0; k < 3; ++k) o[2 - k] = uint8_t((uint32_t(p[k]) * 0x101 * a / 0xffff) >> 8);
    o[3] = 255;
  }
  return out;
}

Error Recognize(const Image* img, const std::string& lang, Recognition* out) {
  if (!img) return "没有可识别的图片";
  if (img->w <= 0 || img->h <= 0) return "图片尺寸无效";
  uint32_t limit = 0;
  // When the limit can't be read the check is skipped and the engine decides. readMaxDim has
  // released the lock on return, which matters because the mutex is not recursive.
  if (readMaxDim(&limit).empty() && limit > 0 && (uint32_t(img->w) > limit || uint32_t(img->h) > limit))
    return Format("图片过大（%d×%d 像素，引擎上限 %d 像素），请先缩小后再识别", img->w, img->h, limit);
  const std::vector<uint8_t> bgra = toBGRA(*img);
  const auto start = std::chrono::steady_clock::now();
  Recognition r;
  r.Width = img->w, r.Height = img->h;
  RawResult raw;
  {
    std::lock_guard<std::mutex> l(winrtMu);
    if (std::string e = engine().recognize(bgra, img->w, img->h, lang, &raw); !e.empty()) return e;
  }
  r.Language = raw.language;
  for (const RawLine& rl : raw.lines) {
    Line line;
    line.Text = tidyLine(rl.text);
    // The casts cut towards zero: x 3.7 becomes 3.
    for (const RawWord& rw : rl.words) line.Words.push_back({rw.text, int(rw.x), int(rw.y), int(rw.w), int(rw.h)});
    r.Lines.push_back(std::move(line));
  }
  if (!r.Lines.empty()) {
    for (size_t i = 0; i < r.Lines.size(); ++i) r.Text += (i ? "\n" : "") + r.Lines[i].Text;
  } else if (!raw.text.empty()) {
    // Without lines the whole text is split at '\n' and each piece tidied; empty pieces stay as
    // empty lines.
    size_t at = 0;
    for (bool first = true;; first = false) {
      const size_t nl = raw.text.find('\n', at);
      r.Text += (first ? "" : "\n") + tidyLine(raw.text.substr(at, nl == std::string::npos ? nl : nl - at));
      if (nl == std::string::npos) break;
      at = nl + 1;
    }
  }
  r.ElapsedNs = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
  *out = std::move(r);
  return "";
}

}  // namespace hx::ocr
