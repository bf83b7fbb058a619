/*
 * Adds small-font line height and two separately scaled gaps to y.
 */
#include "hxui/labelgap.h"

#include "hxui/dpi.h"
#include "hxui/text_measure.h"
#include "hxui/theme.h"

namespace hxui {

int labelGapY(int y) { return y + TextLineHeight(FontSmall()) + Scale(2) + Scale(8); }

}  // namespace hxui
