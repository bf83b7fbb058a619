#pragma once
// The toolkit's shared single-line text measuring, on one measuring DC per
// process guarded by textAuditMu (the text audit's registries share the lock).
#include <windows.h>

#include <mutex>
#include <string_view>

namespace hxui {

extern std::mutex textAuditMu;

SIZE measureOn(HDC dc, HFONT font, std::string_view text);
SIZE textMeasure(HFONT font, std::string_view text);  // (0, 0) for empty text, no font or no DC
int TextWidth(HFONT font, std::string_view text);
int TextLineHeight(HFONT font);  // height of the probe "国Ag（"
bool TextFits(HFONT font, std::string_view text, int width);
int TextWidthReserve(HFONT font, std::string_view text);  // digits measured as nines

}  // namespace hxui
