/*
 * Draws a bell centred in a box, as an emoji glyph where the icon face is installed and otherwise
 * from four filled shapes.
 */
#include <windows.h>

#include "hxui/canvas.h"
#include "hxui/theme.h"
#include "remind/win/ui.h"

namespace hx::remind::ui {

namespace {

// GDI silently substitutes another face for a missing one, so the face really selected is read
// back and compared. Without a DC to ask, the font is taken as present.
bool faceInstalled(HFONT font) {
  HDC dc = CreateCompatibleDC(nullptr);
  if (!dc) return true;
  HGDIOBJ old = SelectObject(dc, font);
  wchar_t face[LF_FACESIZE] = {};
  GetTextFaceW(dc, LF_FACESIZE, face);
  SelectObject(dc, old);
  DeleteDC(dc);
  return _wcsicmp(face, hxui::kFaceIcon) == 0;
}

}  // namespace

void drawBell(HDC dc, RECT box, COLORREF color, HFONT emojiFont) {
  using namespace hxui;
  // Decided once, by the first call's font.
  static const bool installed = faceInstalled(emojiFont);
  if (installed) {
    Text(dc, "🔔", rectT{box.left, box.top, box.right, box.bottom}, DTCenter | DTVCenter | DTSingle | DTNoPrefix, color,
         emojiFont);
    return;
  }
  const int cx = int(box.left + box.right) / 2, top = int(box.top + (box.bottom - box.top - 26) / 2);
  FillCircle(dc, color, cx, top + 2, 5);                // the ring
  FillRounded(dc, color, cx - 8, top + 3, 16, 18, 8);   // the dome
  FillRounded(dc, color, cx - 11, top + 16, 22, 5, 2);  // the flared rim
  FillCircle(dc, color, cx, top + 23, 6);               // the clapper
}

}  // namespace hx::remind::ui
