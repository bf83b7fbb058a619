#include "hxui/text_measure.h"

#include <string>

#include "hxui/theme.h"

namespace hxui {

// Process-wide: measuring needs no window, so every thread measures on the
// one DC below, and the text audit's records, filled from every window's
// draws, share the lock.
std::mutex textAuditMu;

namespace {
HDC textMeasureDC = nullptr;  // guarded by textAuditMu, process-wide (made again if making it failed)
}

SIZE measureOn(HDC dc, HFONT font, std::string_view text) {
  HGDIOBJ of = SelectObject(dc, font);
  std::wstring w = drawableText(text);
  SIZE sz{0, 0};
  GetTextExtentPoint32W(dc, w.c_str(), int(w.size()), &sz);
  SelectObject(dc, of);
  return sz;
}

SIZE textMeasure(HFONT font, std::string_view text) {
  if (text.empty() || !font) return SIZE{0, 0};
  std::lock_guard lk(textAuditMu);
  if (!textMeasureDC) textMeasureDC = CreateCompatibleDC(nullptr);
  if (!textMeasureDC) return SIZE{0, 0};
  return measureOn(textMeasureDC, font, text);
}

int TextWidth(HFONT font, std::string_view text) { return textMeasure(font, text).cx; }

int TextLineHeight(HFONT font) { return textMeasure(font, "国Ag（").cy; }

bool TextFits(HFONT font, std::string_view text, int width) { return width > 0 && TextWidth(font, text) <= width + 1; }

int TextWidthReserve(HFONT font, std::string_view text) {
  std::string s;
  s.reserve(text.size());
  for (size_t i = 0; i < text.size(); i++) {
    unsigned char c = text[i];
    if (c >= '0' && c <= '9') {
      s += '9';
    } else if (c == 0xEF && i + 2 < text.size() && (unsigned char)text[i + 1] == 0xBC &&
               (unsigned char)text[i + 2] >= 0x90 && (unsigned char)text[i + 2] <= 0x99) {
      s += "\xEF\xBC\x99";  // U+FF10..U+FF19 are EF BC 90..99; U+FF19 is the full-width nine
      i += 2;
    } else {
      s += char(c);
    }
  }
  return TextWidth(font, s);
}

}  // namespace hxui
