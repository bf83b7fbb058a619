#include "hxui/textaudit.h"

namespace hxui {

void notePaintScope(HWND, const rectT&) {}

}  // namespace hxui
