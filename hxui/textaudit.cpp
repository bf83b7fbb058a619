#include "hxui/textaudit.h"

#include <atomic>

namespace hxui {
namespace {
std::atomic<HWND> textOwner{nullptr};
}

void SetTextOwner(HWND hwnd) { textOwner.store(hwnd, std::memory_order_relaxed); }
HWND TextOwner() { return textOwner.load(std::memory_order_relaxed); }

void auditTextDraw(HDC, std::wstring_view, const rectT&, UINT, HFONT) {}

}  // namespace hxui
