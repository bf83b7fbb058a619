/*
 * Runs the drop-down as a single child window that is both the box and, while open, the list.
 * Messages reach the object through the window procedure; the handlers change the selection, hover
 * or open state and ask for a repaint, and the painter derives the whole face from that state. One
 * method opens and closes the list, resizing the window and hiding or restoring the siblings it
 * covers, so the open flag must change only through it. Hit testing and drawing share the row
 * constants. A new pick by mouse or arrow key fires the callback, while a selection set from code
 * does not.
 */
#include "hxui/select.h"

#include <algorithm>

#include "hxui/canvas.h"
#include "hxui/control.h"
#include "hxui/keys.h"
#include "hxui/pointer.h"
#include "hxui/registry.h"
#include "hxui/theme.h"

namespace hxui {
namespace {

constexpr wchar_t kClass[] = L"HXUI_SELECT";

ControlClass<Select> selects;  // process-wide, as every control's class and windows (registry.h)

LRESULT CALLBACK selectWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

void ensureSelectClass(HINSTANCE inst) { ensureControlClass(selects.cls, inst, kClass, selectWndProc, 0); }

bool inRange(int i, size_t n) { return i >= 0 && size_t(i) < n; }

// Hides every visible sibling whose window rectangle the open select overlaps.
void hideOverlaps(Select* s) {
  if (!s->parent) return;
  RECT me;
  if (!GetWindowRect(s->Hwnd, &me)) return;
  for (HWND c = GetWindow(s->parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    // Siblings already hidden are not recorded, so closing the list does not show a window the
    // program had hidden itself.
    if (c == s->Hwnd || !(GetWindowLongPtrW(c, GWL_STYLE) & WS_VISIBLE)) continue;
    RECT r;
    if (!GetWindowRect(c, &r)) continue;
    // Both rectangles are in screen coordinates; the strict comparisons leave a sibling that only
    // touches an edge visible.
    if (r.left < me.right && me.left < r.right && r.top < me.bottom && me.top < r.bottom) {
      ShowWindow(c, SW_HIDE);
      s->hidden.push_back(c);
    }
  }
}

void restoreHidden(Select* s) {
  // A sibling may have been destroyed while the list was open.
  for (HWND c : s->hidden)
    if (IsWindow(c)) ShowWindow(c, SW_SHOWNA);
  s->hidden.clear();
}

void paint(Select* s) {
  paintBuffered(s->Hwnd, [s](HDC dc, int w, int h) { drawSelect(dc, w, h, *s); });
}

void fireSelect(Select* s, int i) {
  if (s->OnSelect) {
    auto cb = s->OnSelect;  // a copy: the callback may replace itself
    cb(i);
  }
}

// Each handler below returns true when it consumed the message (the window
// procedure answers 0) and false when the default procedure still runs.

// Up and Down take the previous or next option, as a click would.
bool stepOption(Select* s, HWND hwnd, WPARAM key) {
  if ((key != VK_UP && key != VK_DOWN) || s->items.empty()) return false;
  // At either end the clamp leaves the index unchanged, so nothing fires, yet the key still counts
  // as consumed. From -1 both keys land on option 0. The clamp needs at least one option, hence
  // the empty test above.
  int i = std::clamp(s->sel + (key == VK_DOWN ? 1 : -1), 0, int(s->items.size()) - 1);
  if (i != s->sel) {
    s->sel = i;
    repaint(hwnd);
    fireSelect(s, i);
  }
  return true;
}

bool onKeyDown(Select* s, HWND hwnd, UINT msg, WPARAM wp) {
  // Tested before HandleWindowKey, so the first Escape closes only the list and a later one
  // reaches the window's own key handling.
  if (wp == VK_ESCAPE && s->expanded) {
    s->Collapse();
    return true;
  }
  if (HandleWindowKey(hwnd, msg, wp)) return true;
  return stepOption(s, hwnd, wp);
}

void onMouseMove(Select* s, HWND hwnd, LPARAM lp) {
  if (!s->tracking) {
    trackLeave(hwnd);
    s->tracking = true;
  }
  int hv = s->expanded ? s->itemAt(logicalMouse(hwnd, lp).y) : -1;
  if (hv != s->hover) {
    s->hover = hv;
    repaint(hwnd);
  }
}

// A press opens the closed select; on the open one it picks the option under
// it, or closes the list when it fell outside.
void onLButtonDown(Select* s, HWND hwnd, LPARAM lp) {
  // Taking the focus first makes another select that held it collapse and restore its siblings
  // before this one opens and records its own.
  SetFocus(hwnd);
  if (!s->expanded) {
    s->setExpanded(true);
    return;
  }
  int my = logicalMouse(hwnd, lp).y;
  int py = s->listTop();
  if (my < py || my >= py + s->listHeight()) {
    s->setExpanded(false);
    return;
  }
  int i = s->itemAt(my);
  if (i < 0) return;  // the list's padding
  int prev = s->sel;
  s->sel = i;
  // Closed before the callback runs, so the callback finds the siblings restored and the window
  // back at its box size.
  s->setExpanded(false);
  if (i != prev) fireSelect(s, i);
}

void onMouseLeave(Select* s, HWND hwnd) {
  s->tracking = false;
  if (s->hover != -1) {
    s->hover = -1;
    repaint(hwnd);
  }
}

LRESULT CALLBACK selectWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  Select* s = selects.objects.Attach(hwnd, msg, lp);
  if (!s) return DefWindowProcW(hwnd, msg, wp, lp);
  bool done = false;
  switch (msg) {
    case WM_PAINT: paint(s); return 0;
    // The painter fills the whole canvas, so erasing first would only flicker.
    case WM_ERASEBKGND: return 1;
    case WM_KEYDOWN: done = onKeyDown(s, hwnd, msg, wp); break;
    case WM_CHAR: done = HandleWindowKey(hwnd, msg, wp); break;
    case WM_SETFOCUS: repaint(hwnd); break;
    case WM_KILLFOCUS:
      // Without this the covered siblings would stay hidden after the user moved on to another
      // control.
      s->Collapse();
      repaint(hwnd);
      break;
    case WM_MOUSEMOVE: onMouseMove(s, hwnd, lp); break;
    case WM_LBUTTONDOWN: onLButtonDown(s, hwnd, lp); return 0;
    case WM_MOUSELEAVE: onMouseLeave(s, hwnd); break;
  }
  return done ? 0 : DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

int Select::itemAt(int my) const {
  if (!expanded) return -1;
  int py = listTop();
  int i = (my - py - selectPadY) / selectRowH;
  // The explicit lower bound is needed because division truncates toward zero: with the list top
  // at 36, y = 38 gives -2 / 28 = 0, which would hit option 0 from the padding. y = 70 gives 30 /
  // 28 = 1.
  if (my >= py + selectPadY && inRange(i, items.size())) return i;
  return -1;
}

// The closed geometry x, y, w, h is only read here, so code that moves the control must update
// those fields too, or the next opening or closing puts it back.
void Select::setExpanded(bool on) {
  expanded = on;
  hover = -1;
  if (on) {
    int ph = int(items.size()) * selectRowH;
    int extra = ph + 2 * selectPadY;
    up = true;
    // Opening upward keeps the box in place: y = 200, h = 36 and five options give extra = 148, so
    // the window spans 52 to 236 and its bottom 36 pixels are the box.
    int top = y - extra;
    RECT below;
    if (preferBelow && parent && GetClientRect(parent, &below) && below.bottom >= y + h + extra) {
      up = false;
      top = y;
    } else if (top < 0) {
      up = false;
      top = y;
      RECT pr;
      // Neither side has full room: open upward after all, with the window starting at the
      // parent's top edge.
      if (parent && GetClientRect(parent, &pr) && pr.bottom < y + h + extra) {
        up = true;
        top = std::max(0, y - extra);
      }
    }
    SetWindowPos(Hwnd, HWND_TOP, x, top, w, h + extra, SWP_NOACTIVATE);
    // Must follow the resize, since the overlap test reads the window's current rectangle.
    hideOverlaps(this);
  } else {
    restoreHidden(this);
    MoveWindow(Hwnd, x, y, w, h, TRUE);
  }
  repaint(Hwnd);
}

void Select::SetIndex(int i) {
  if (!inRange(i, items.size()) || i == sel) return;
  sel = i;
  repaint(Hwnd);
}

void Select::SetItems(std::vector<std::string> list, int newSel) {
  items = std::move(list);
  sel = items.empty() ? -1 : inRange(newSel, items.size()) ? newSel : 0;
  hover = -1;
  if (expanded) setExpanded(false);
  repaint(Hwnd);
}

void Select::Collapse() {
  // Runs on every focus loss, so a closed select must not be moved or repainted for nothing.
  if (expanded) setExpanded(false);
}

void drawSelect(HDC m, int cw, int ch, const Select& s) {
  HFONT body = FontAt(-19, 400, kFaceUI), small = FontAt(-17, 400, kFaceUI);
  constexpr UINT kRow = DTSingle | DTVCenter | DTNoPrefix;
  FillSolid(m, CARD, Rect(0, 0, cw, ch));
  int boxTop = 0, boxH = ch;
  if (s.expanded) {
    boxH = s.h;
    // Matches listTop, which is 0 when the list is above: the box then takes the last h pixels of
    // the canvas.
    if (s.up) boxTop = ch - s.h;
    int py = s.listTop();
    FillRounded(m, BG2, 0, py, cw, s.listHeight(), 8);
    StrokeRounded(m, BORDER, 1, 0, py, cw, s.listHeight(), 8);
    for (int i = 0; i < int(s.items.size()); i++) {
      int top = py + selectPadY + i * selectRowH, bottom = top + selectRowH;
      if (i == s.sel) {
        FillRounded(m, Mix(CARDHover, ACCENT, 0.18), 4, top, cw - 8, selectRowH, 6);
        Text(m, s.items[i], rectT{14, top, cw - 26, bottom}, kRow, ACCENT, body);
        Text(m, "✓", rectT{cw - 26, top, cw - 8, bottom}, kRow | DTCenter, ACCENT, small);
      } else {
        if (i == s.hover) FillRounded(m, CARDHover, 4, top, cw - 8, selectRowH, 6);
        Text(m, s.items[i], rectT{14, top, cw - 10, bottom}, kRow, TEXT, body);
      }
    }
  }
  FillRounded(m, CARD, 0, boxTop, cw, boxH, 8);
  // Only the box with the keyboard focus wears the accent, as an edit box
  // does: two accented fields would both read as focused.
  if (s.Hwnd && GetFocus() == s.Hwnd) StrokeRounded(m, ACCENT, 2, 0, boxTop, cw, boxH, 8);
  else StrokeRounded(m, BORDER, 1, 0, boxTop, cw, boxH, 8);
  std::string_view cur = inRange(s.sel, s.items.size()) ? std::string_view(s.items[s.sel]) : std::string_view();
  Text(m, cur, rectT{12, boxTop, cw - 24, boxTop + boxH}, kRow, TEXT, body);
  Text(m, s.expanded ? "▴" : "▾", rectT{cw - 24, boxTop, cw - 8, boxTop + boxH}, kRow | DTCenter, ACCENT, small);
}

Select* CreateSelect(const SelectArgs& a) {
  ensureSelectClass(a.inst);
  auto* s = new Select;  // lives until the process ends
  s->parent = a.parent;
  s->items = a.items;
  // With no options this leaves 0, which the range checks treat as nothing selected.
  s->sel = inRange(a.sel, s->items.size()) ? a.sel : 0;
  s->x = a.x, s->y = a.y, s->w = a.w, s->h = a.h;
  s->OnSelect = a.onSelect;
  // The fields are filled in before this call because window messages already arrive during it.
  s->Hwnd = CreateWindowExW(0, kClass, L"", WS_CHILD | WS_VISIBLE, a.x, a.y, a.w, a.h, a.parent, nullptr, a.inst, s);
  return s;
}

Select* NewSelect(HWND parent, HINSTANCE h, int x, int y, int w, int hgt, std::vector<std::string> items, int sel,
                  std::function<void(int)> onSelect) {
  // Positional initialisation: the order must follow the fields of SelectArgs.
  return CreateSelect({parent, h, x, y, w, hgt, std::move(items), sel, std::move(onSelect)});
}

Select* SelectOf(HWND hwnd) { return selects.objects.Find(hwnd); }

}  // namespace hxui
