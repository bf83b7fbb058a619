#include "hxui/panel.h"

#include <algorithm>

#include "hxui/canvas.h"
#include "hxui/dpi.h"
#include "hxui/profile.h"
#include "hxui/text_measure.h"
#include "hxui/textaudit.h"
#include "hxui/theme.h"

namespace hxui {

namespace {
constexpr UINT kLineFmt = DTSingle | DTVCenter | DTNoPrefix;    // 2084
constexpr UINT kCentredFmt = kLineFmt | DTCenter;               // 2085
constexpr UINT kLabelFmt = DTSingle | DTNoPrefix | DTEllipsis;  // 34848
constexpr UINT kErrorFmt = kLineFmt | DTEllipsis;               // 34852
}  // namespace

void DrawCard(HDC dc, int x, int y, int w, int h, int radius) {
  FillRounded(dc, CARD, x, y, w, h, Scale(radius));
  StrokeRounded(dc, BORDER, Scale(1), x, y, w, h, Scale(radius));
}

void DrawPanelTitle(HDC dc, int x, int y, std::string_view title) {
  int lh = TextLineHeight(FontTitle()) + Scale(2);
  FillRounded(dc, ACCENT, x, y + Scale(3), Scale(4), lh - Scale(6), Scale(2));
  int w = CurrentProfile().hubPainters ? TextWidth(FontTitle(), title) + Scale(2) : Scale(600);
  Text(dc, title, rectT{x + Scale(16), y, x + Scale(16) + w, y + lh}, kLineFmt, TEXT, FontTitle());
}

int BadgeHeight(HFONT font) {
  int fixed = CurrentProfile().fixedBadgeHeight;
  return fixed > 0 ? Scale(fixed) : TextLineHeight(font) + Scale(2);
}

int drawBadgeFont(HDC dc, int x, int y, std::string_view label, COLORREF color, HFONT font) {
  int w = TextSize(dc, label, font).cx + Scale(20);
  int h = BadgeHeight(font);
  FillRounded(dc, Mix(CARD, color, 0.22), x, y, w, h, h / 2);
  if (CurrentProfile().decorationAudit) RecordDeco("bg-badge", x, y, x + w, y + h);
  Text(dc, label, rectT{x, y, x + w, y + h}, kCentredFmt, color, font);
  return w;
}

int DrawBadge(HDC dc, int x, int y, std::string_view label, COLORREF color) {
  return drawBadgeFont(dc, x, y, label, color, FontSmall());
}

// A text's width on the DC it is drawn on: an enlarged buffer draws with the
// face at its screen size, whose glyphs round to other widths than the
// design size's (a long line comes out a few pixels wider).
static int inkWidth(HDC dc, HFONT font, std::string_view text) {
  return std::max(TextWidth(font, text), int(TextSize(dc, text, font).cx));
}

void DrawLabel(HDC dc, int x, int y, std::string_view text, COLORREF color) {
  rectT r{x, y, x + inkWidth(dc, FontSmall(), text) + Scale(2), y + TextLineHeight(FontSmall()) + Scale(2)};
  Text(dc, text, r, kLabelFmt, color, FontSmall());
}

void DrawHintW(HDC dc, int x, int y, int w, std::string_view text, COLORREF color) {
  w = std::max(w, Scale(40));
  Text(dc, text, rectT{x, y, x + w, y + TextLineHeight(FontUI()) + Scale(2)}, kLabelFmt, color, FontUI());
}

void DrawHint(HDC dc, int x, int y, std::string_view text, COLORREF color) {
  if (CurrentProfile().hubPainters) {
    DrawHintW(dc, x, y, TextWidth(FontUI(), text), text, color);
    return;
  }
  rectT r{x, y, x + inkWidth(dc, FontUI(), text) + Scale(2), y + TextLineHeight(FontUI()) + Scale(2)};
  Text(dc, text, r, kLabelFmt, color, FontUI());
}

int FieldErrorHeight() { return Scale(16); }

void DrawFieldError(HDC dc, int x, int y, int w, std::string_view message) {
  if (message.empty() || w <= 0) return;
  std::string t = "！" + std::string(message);
  // The small face's line is taller than the band windows lay the message
  // out in; drawn in the band itself it lost a few pixels above and below.
  // The rectangle grows about the band's centre, so the text stays where the
  // band puts it and is drawn whole.
  const int band = FieldErrorHeight(), h = std::max(band, TextLineHeight(FontSmall()) + Scale(2));
  const int top = y - (h - band) / 2;
  Text(dc, t, rectT{x, top, x + w, top + h}, kErrorFmt, RED, FontSmall());
}

void MoveControl(HWND hwnd, int x, int y, int w, int h) {
  if (!hwnd) return;
  MoveWindow(hwnd, Scale(x), Scale(y), Scale(w), Scale(h), TRUE);
}

}  // namespace hxui
