// Interim tool list (see toollist.h).
#include "toollist.h"

#include <map>
#include <mutex>

#include "hxui/canvas.h"
#include "hxui/dpi.h"
#include "hxui/theme.h"

namespace hx::tool {
namespace {

// Draws fixed-height, two-line rows in a child window and turns left clicks into a selection. The
// window procedure finds its ToolList through a mutex-guarded map keyed by HWND, which NewList
// fills after creation and WM_NCDESTROY empties. Painting and hit testing both derive rows from
// itemH, starting at the top edge, with no scroll offset.
constexpr wchar_t kClass[] = L"HexiuToolList";

std::mutex regMu;
std::map<HWND, ToolList*> reg;

// Null until NewList has added the entry, so messages sent during CreateWindowExW fall through to
// DefWindowProcW.
ToolList* listOf(HWND h) {
  std::lock_guard lk(regMu);
  auto it = reg.find(h);
  return it == reg.end() ? nullptr : it->second;
}

void paintList(HWND hwnd, ToolList& l) {
  hxui::PaintPass pass = hxui::BeginPaintB(hwnd);
  hxui::rectT rc = hxui::clientRect(hwnd);
  hxui::MemDC mem = hxui::NewMemDC(pass.dc, rc.W(), rc.H());
  hxui::FillSolid(mem.DC, hxui::CARD, hxui::Rect(0, 0, rc.W(), rc.H()));
  int pad = hxui::Scale(10);
  for (size_t i = 0; i < l.rows.size(); ++i) {
    int top = int(i) * l.itemH;
    if (top >= rc.H()) break;
    bool selected = int(i) == l.sel;
    if (selected)
      hxui::FillRounded(mem.DC, hxui::Mix(hxui::CARD, hxui::ACCENT, 0.28), 0, top + hxui::Scale(2), rc.W(),
                        l.itemH - hxui::Scale(4), hxui::Scale(8));
    // At 100% scale a 60-pixel row puts the title in 6 to 36 and the sub-line in 30 to 54.
    int half = l.itemH / 2;
    hxui::Text(mem.DC, l.rows[i].Title, hxui::Rect(pad, top + hxui::Scale(6), rc.W() - 2 * pad, half),
               hxui::DTSingle | hxui::DTNoPrefix | hxui::DTEllipsis | hxui::DTVCenter, hxui::TEXT, hxui::FontUI());
    hxui::Text(mem.DC, l.rows[i].Sub, hxui::Rect(pad, top + half, rc.W() - 2 * pad, half - hxui::Scale(6)),
               hxui::DTSingle | hxui::DTNoPrefix | hxui::DTEllipsis | hxui::DTVCenter,
               selected ? hxui::ACCENTLight : hxui::MUTED, hxui::FontSmall());
  }
  mem.BlitTo(pass.dc, 0, 0);
  mem.Free();
  hxui::EndPaintB(hwnd, pass);
}

LRESULT CALLBACK listProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  ToolList* l = listOf(hwnd);
  switch (msg) {
    case WM_PAINT:
      if (l) {
        paintList(hwnd, *l);
        return 0;
      }
      break;
    case WM_ERASEBKGND:
      // paintList covers the whole client area from a memory bitmap, so erasing first would only
      // flicker.
      return 1;
    case WM_LBUTTONDOWN:
      if (l) {
        int row = l->rowAt(short(HIWORD(lp)));
        if (row >= 0 && row != l->sel) {
          // Selecting comes first because SendMessageW is synchronous: the parent's handler
          // already reads the new sel.
          l->Select(row);
          SendMessageW(GetParent(hwnd), WM_COMMAND, MAKEWPARAM(l->id, 1), LPARAM(hwnd));
        }
        return 0;
      }
      break;
    case WM_NCDESTROY: {
      std::lock_guard lk(regMu);
      reg.erase(hwnd);
      break;
    }
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

void ToolList::SetItemHeight(int design) { itemH = hxui::Scale(design); }

void ToolList::Reset(std::vector<ListItem> items) {
  rows = std::move(items);
  // The selection is kept by index, not by item: sel 4 survives a reset to five rows but becomes
  // -1 with four.
  if (sel >= int(rows.size())) sel = -1;
  if (Hwnd) InvalidateRect(Hwnd, nullptr, FALSE);
}

void ToolList::Select(int row) {
  if (row < 0 || row >= int(rows.size())) return;
  sel = row;
  if (Hwnd) InvalidateRect(Hwnd, nullptr, FALSE);
}

int ToolList::rowAt(int y) const {
  // Division truncates toward zero, so without the y test -5 / 60 would hit row 0.
  if (itemH <= 0 || y < 0) return -1;
  int row = y / itemH;
  return row < int(rows.size()) ? row : -1;
}

ToolList* NewList(HWND parent, HINSTANCE inst, int x, int y, int w, int h, int id) {
  // The static initialiser registers the class once, on the first call; later lists reuse it.
  static bool registered = [inst] {
    WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = listProc;
    wc.hInstance = inst;
    wc.hCursor = LoadCursorW(nullptr, IDC_HAND);
    wc.lpszClassName = kClass;
    return RegisterClassExW(&wc) != 0;
  }();
  (void)registered;
  auto* l = new ToolList;  // lives as long as the process, as the toolkit's controls do
  l->id = id;
  l->itemH = hxui::Scale(60);
  l->Hwnd = CreateWindowExW(0, kClass, L"", WS_CHILD | WS_VISIBLE, x, y, w, h, parent,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), inst, nullptr);
  if (l->Hwnd) {
    std::lock_guard lk(regMu);
    reg[l->Hwnd] = l;
  }
  return l;
}

}  // namespace hx::tool
