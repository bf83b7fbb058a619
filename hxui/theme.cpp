/*
 * Supplies the colours, fonts, brushes, pens and metrics that painting and layout code ask for.
 * Callers state sizes in design pixels, and these are scaled here before a GDI font is made or a
 * metric returned; pen widths are the exception. Handles come out of caches shared by all threads,
 * so repeated calls during painting cost a lookup rather than a new GDI object. The width
 * functions measure with the same cached UI font.
 */
#include "hxui/theme.h"

#include <algorithm>
#include <cmath>

#include <mutex>
#include <unordered_map>

#include "frame/text.h"
#include "hxui/canvas.h"
#include "hxui/dpi.h"

namespace hxui {
namespace {

// One GDI object per key, made on first use and kept for the life of the
// process, each kind under a lock of its own.
template <class K, class H>
class GdiCache {
 public:
  template <class Make>
  H get(K key, Make make) {
    // The lock stays held while make runs, so two threads asking for a new key cannot both create
    // it. The mutex is not recursive: make must not ask the same cache for another object.
    std::lock_guard lk(mu_);
    auto it = map_.find(key);
    if (it != map_.end()) return it->second;
    H h = make();
    map_.emplace(std::move(key), h);
    return h;
  }

 private:
  std::mutex mu_;
  std::unordered_map<K, H> map_;
};

// Process-wide, as GDI objects are: a font, brush or pen made for one window
// serves every window of every thread, and the keys hold the scaled sizes.
struct GdiCaches {
  GdiCache<std::wstring, HFONT> fonts;
  GdiCache<COLORREF, HBRUSH> brushes;
  GdiCache<unsigned long long, HPEN> pens;
};
// Built on the first call; the language guarantees a single construction even when threads race
// here.
GdiCaches& gdi() {
  static GdiCaches c;
  return c;
}

int channel(COLORREF c, int shift) { return int(c >> shift & 0xFF); }

}  // namespace

COLORREF Mix(COLORREF a, COLORREF b, double t) {
  COLORREF out = 0;
  for (int shift : {0, 8, 16}) {
    double v = channel(a, shift) * (1 - t) + channel(b, shift) * t;
    // With t outside 0 to 1 a channel can leave the byte range, and its bits would then spill into
    // the neighbouring channel. In range, 124 mixed with 26 at 0.2 gives 104.4, stored as 104.
    if (v < 0) v = 0;
    if (v > 255) v = 255;
    out |= COLORREF(int(v + 0.5)) << shift;
  }
  return out;
}

double Contrast(COLORREF a, COLORREF b) {
  auto lum = [](COLORREF c) {
    double out = 0;
    const double weight[3] = {0.2126, 0.7152, 0.0722};
    // Index 0 is the low byte, red in a COLORREF, so the weights run red, green, blue.
    for (int i = 0; i < 3; i++) {
      double v = channel(c, 8 * i) / 255.0;
      v = v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
      out += weight[i] * v;
    }
    return out;
  };
  double la = lum(a), lb = lum(b);
  // The lighter colour goes on top, so argument order does not matter. Black and white give 1.05 /
  // 0.05 = 21.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

COLORREF ReadableOn(COLORREF fill, COLORREF designed) {
  if (Contrast(fill, designed) >= kReadableContrast) return designed;
  return Contrast(fill, TEXT) >= Contrast(fill, BG) ? TEXT : BG;
}

COLORREF AccentFace(COLORREF surface) { return Mix(ACCENT, surface, 0.2); }

HFONT FontAt(int height, int weight, std::wstring_view family, bool italic) {
  std::int32_t h = scaleFontHeight(height);
  // The key holds the scaled height, so a font made at one scale is not handed out at another.
  std::wstring key = std::wstring(family) + L"|" + std::to_wstring(h) + L"|" + std::to_wstring(weight);
  if (italic) key += L"|i";
  return gdi().fonts.get(std::move(key), [&] {
    // A family holding a NUL cannot be handed over: the system's default face.
    std::wstring face = family.find(L'\0') == std::wstring_view::npos ? std::wstring(family) : std::wstring();
    return CreateFontW(h, 0, 0, 0, weight, italic, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                       face.empty() ? nullptr : face.c_str());
  });
}

HFONT FontUI() { return FontAt(-19, 400, kFaceUI); }
HFONT FontSmall() { return FontAt(-17, 400, kFaceUI); }
HFONT FontBold() { return FontAt(-19, 600, kFaceUI); }
HFONT FontCardName() { return FontAt(-21, 600, kFaceUI); }
HFONT FontGreeting() { return FontAt(-24, 600, kFaceUI); }
HFONT FontTitle() { return FontAt(-27, 600, kFaceUI); }
HFONT FontSection() { return FontAt(-28, 600, kFaceUI); }
HFONT FontIcon() { return FontAt(-20, 400, kFaceIcon); }
HFONT FontMono() { return FontAt(-19, 400, kFaceMono); }
HFONT FontMonoLarge() { return FontAt(-30, 600, kFaceMono); }
HFONT FontTimer() { return FontAt(-56, 600, kFaceMono); }
HFONT FontDisplay() { return FontAt(-64, 600, kFaceMono); }

HBRUSH SolidBrush(COLORREF color) {
  return gdi().brushes.get(color, [&] { return CreateSolidBrush(color); });
}

bool CardControlColors(UINT msg, WPARAM wp, LRESULT* out) {
  if (msg != WM_CTLCOLOREDIT && msg != WM_CTLCOLORLISTBOX && msg != WM_CTLCOLORSTATIC) return false;
  HDC dc = HDC(wp);
  SetTextColor(dc, TEXT);
  SetBkColor(dc, CARD);
  SetBkMode(dc, TRANSPARENT);
  *out = LRESULT(SolidBrush(CARD));
  return true;
}

HPEN Pen(COLORREF color, int width) {
  // Colour in the high 32 bits, width in the low: CARD at width 2 is 0x002E1E1A00000002. The cast
  // to unsigned stops a negative width from sign-extending over the colour.
  unsigned long long key = (unsigned long long)color << 32 | unsigned(width);
  return gdi().pens.get(key, [&] { return CreatePen(PS_SOLID, width, color); });
}

HBRUSH nullBrush() { return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH)); }

// The step is picked in design pixels and scaled afterwards: 9 becomes Scale(12). Zero or less
// gives the smallest step, and 40 still gives Scale(32).
int Gap(int n) {
  if (n <= 8) return Scale(8);
  if (n <= 12) return Scale(12);
  if (n <= 16) return Scale(16);
  if (n <= 24) return Scale(24);
  return Scale(32);
}

int ButtonHeight() { return Scale(BtnHeightD); }
int ChipHeight() { return Scale(BtnChipHeight); }
int InputHeight() { return Scale(InputHeightD); }

int ButtonWidth(std::string_view label, std::string_view icon) {
  HDC dc = GetDC(nullptr);
  if (!dc) return Scale(BtnMinWidth);
  int w = TextSize(dc, label, FontUI()).cx + 2 * Scale(BtnPadHD);
  // An icon that measures zero wide adds no gap either. At a scale of 1, a label of 50 and an icon
  // of 20 need 50 + 32 + 20 + 8 = 110.
  if (!icon.empty()) {
    int iw = TextSize(dc, icon, FontUI()).cx;
    if (iw > 0) w += iw + Scale(BtnIconGapD);
  }
  ReleaseDC(nullptr, dc);
  return w < Scale(BtnMinWidth) ? Scale(BtnMinWidth) : w;
}

int ChipWidth(std::string_view label) {
  if (label.empty()) return Scale(BtnChipMinW);
  HDC dc = GetDC(nullptr);
  if (!dc) return Scale(BtnChipMinW);
  int w = TextSize(dc, label, FontUI()).cx + 2 * Scale(BtnChipPadD);
  ReleaseDC(nullptr, dc);
  return w < Scale(BtnChipMinW) ? Scale(BtnChipMinW) : w;
}

// Without a NUL, find returns npos and substr keeps the whole text.
std::wstring drawableText(std::string_view utf8) { return hx::Widen(utf8.substr(0, utf8.find('\0'))); }

}  // namespace hxui
