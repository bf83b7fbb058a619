/*
 * Keeps rows, selection, ticks and scroll offset in one List per window, draws them on WM_PAINT
 * and changes them through mouse messages and the List methods. CreateList sets form and metrics,
 * then makes the window; listWndProc finds the List for a message and passes it to a handler,
 * which changes state, asks for a repaint and may tell the parent or a callback. Painting and hit
 * testing share rowHeight and scrollY, so clicks land on the rows as drawn. Code that shrinks the
 * content must bring scrollY back into range, by clampScroll or by setting it to 0.
 */
#include "hxui/list.h"

#include <algorithm>

#include "hxui/canvas.h"
#include "hxui/control.h"
#include "hxui/dpi.h"
#include "hxui/keys.h"
#include "hxui/panel.h"
#include "hxui/pointer.h"
#include "hxui/profile.h"
#include "hxui/registry.h"
#include "hxui/text_measure.h"
#include "hxui/textaudit.h"
#include "hxui/theme.h"

namespace hxui {
namespace {

constexpr wchar_t kClass[] = L"HXUI_LIST";
// Design pixels, passed through Scale where they are used. The strip that takes the pointer (12)
// is wider than the drawn bar with its margin (6 + 2), which makes the thin bar easier to grab.
constexpr int sepItemH = 30, itemInsetD = 3, itemPadD = 4, itemGapD = 4, sbWidthD = 6, sbMarginD = 2, sbHitD = 12,
              checkBoxSizeD = 16;

ControlClass<List> lists;  // process-wide, as every control's class and windows (registry.h)

LRESULT CALLBACK listWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

// CS_DBLCLKS is what makes Windows send WM_LBUTTONDBLCLK; without it onDoubleClick would not run.
void ensureListClass(HINSTANCE inst) {
  ensureControlClass(lists.cls, inst, kClass, listWndProc, CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS);
}

HFONT bodyFont() { return FontAt(-19, 400, kFaceUI); }
HFONT smallFont() { return FontAt(-17, 400, kFaceUI); }

// Derives the row heights from the two fonts, with fixed heights where a measurement gives less
// than 1. At a scale of 1 with line heights 22 and 20, titleH is 24, subH is 22 and itemH is 6 + 8
// + 4 + 24 + 22 = 64. The results are stored in the list, so a later change of scale or font needs
// another call.
void listMetrics(List* l) {
  int body = TextLineHeight(bodyFont()), small = TextLineHeight(smallFont());
  if (body < 1) body = Scale(22);
  if (small < 1) small = Scale(20);
  l->titleH = body + Scale(2);
  l->subH = small + Scale(2);
  l->itemH = 2 * Scale(itemInsetD) + 2 * Scale(itemPadD) + Scale(itemGapD) + l->titleH + l->subH;
}

SIZE logicalClient(const List& l) { return ClientSize(l.Hwnd); }

void deco(const List& l, const char* kind, int left, int top, int right, int bottom) {
  if (l.form == ListForm::Disk) RecordDeco(kind, left, top, right, bottom);
}

// SendMessageW returns only after the parent has handled the command, so the list's state must be
// final before this call. WM_COMMAND carries just the low 16 bits of the id.
void notify(const List* l, WORD code) {
  HWND parent = GetParent(l->Hwnd);
  if (parent) SendMessageW(parent, WM_COMMAND, MAKEWPARAM(WORD(l->id & 0xFFFF), code), LPARAM(l->Hwnd));
}

void drawListCheck(HDC m, int x, int y, int s, bool ticked) {
  if (!ticked) {
    StrokeRounded(m, BORDER, Scale(1), x, y, s, s, Scale(4));
    return;
  }
  FillRounded(m, ACCENT, x, y, s, s, Scale(4));
  // The tick is two strokes placed as fractions of the box. For s = 16 it runs from (4, 8) down to
  // (7, 11) and up to (11, 5), relative to the box's corner.
  int lw = std::max(1, Scale(2));
  Line(m, CARD, lw, x + 3 * s / 10, y + s / 2, x + 45 * s / 100, y + 7 * s / 10);
  Line(m, CARD, lw, x + 45 * s / 100, y + 7 * s / 10, x + 72 * s / 100, y + 32 * s / 100);
}

void drawSep(HDC m, const List& l, const ListItem& it, int x, int y, int w, int h) {
  HFONT small = smallFont();
  int end = w - Scale(12) - Scale(8);
  int labelR = l.form == ListForm::Disk ? end : x + Scale(16) + Scale(64);
  Text(m, it.Sep, rectT{x + Scale(16), y, labelR, y + h}, DTSingle | DTVCenter | DTNoPrefix, MUTED, small);
  // The rule starts 10 design pixels after the measured label and is left out when the label
  // already reaches the right end.
  int lx = x + Scale(16) + TextWidth(small, it.Sep) + Scale(10);
  if (lx < end) {
    Line(m, MUTED, Scale(1), lx, y + h / 2, end, y + h / 2);
    deco(l, "sep", lx, y + h / 2, end, y + h / 2 + Scale(1));
  }
}

void drawItem(HDC m, const List& l, int i, int x, int y, int w, int h) {
  const ListItem& it = l.items[size_t(i)];
  if (!it.Sep.empty()) {
    drawSep(m, l, it, x, y, w, h);
    return;
  }
  HFONT body = bodyFont(), small = smallFont();
  // The row is inset by 6 on the left and ends 18 before the right edge, which keeps it clear of
  // the scroll bar in the last 8 design pixels.
  x += Scale(6);
  w -= 2 * Scale(12);
  y += Scale(itemInsetD);
  h -= 2 * Scale(itemInsetD);
  int r = x + w;
  if (i == l.sel) {
    FillRounded(m, Mix(CARD, ACCENT, 0.16), x, y, w, h, Scale(8));
    FillRounded(m, ACCENT, x + Scale(6), y + Scale(8), Scale(3), h - Scale(16), Scale(2));
    deco(l, "bg-sel", x, y, x + w, y + h);
    deco(l, "selbar", x + Scale(6), y + Scale(8), x + Scale(9), y + h - Scale(8));
  } else if (i == l.hover) {
    FillRounded(m, CARDHover, x, y, w, h, Scale(8));
    deco(l, "bg-hover", x, y, x + w, y + h);
  }
  int tx = x + Scale(16);
  if (l.Multi) {
    int s = Scale(checkBoxSizeD);
    drawListCheck(m, x + Scale(12), y + (h - s) / 2, s, l.IsChecked(i));
    tx = x + Scale(12) + s + Scale(10);
  }
  int tt = y + Scale(itemPadD);
  int titleR = r - Scale(16);
  if (!it.Badge.empty()) {
    int bw = TextSize(m, it.Badge, small).cx;
    int bx = r - Scale(8) - bw - Scale(20);
    drawBadgeFont(m, bx, tt + (l.titleH - BadgeHeight(small)) / 2, it.Badge, it.BadgeColor ? it.BadgeColor : ACCENT,
                  small);
    // The title gives way to the badge: its right limit moves to 8 before the badge, and
    // DTEllipsis shortens what no longer fits.
    if (bx - Scale(8) < titleR) titleR = bx - Scale(8);
  }
  constexpr UINT line = DTSingle | DTNoPrefix | DTEllipsis;
  Text(m, it.Title, rectT{tx, tt, titleR, tt + l.titleH}, line, TEXT, body);

  int st = tt + l.titleH + Scale(itemGapD);
  int subR = r - Scale(16);
  if (l.form == ListForm::Disk && it.Progress > 0) {
    // The bar takes a third of the row, at most 64 design pixels, and is dropped below 24 so that
    // a narrow list keeps the room for its sub-line. When it is drawn, subR moves left of it.
    int t = std::min(w / 3, Scale(64));
    if (t >= Scale(24)) {
      int bx = r - Scale(16) - t, bh = Scale(4);
      int top = st + (l.subH - bh) / 2;
      subR = bx - Scale(8);
      FillRounded(m, BG2, bx, top, t, bh, bh / 2);
      // The fill stays between a visible minimum and the full track: with t = 64 at scale 1, a
      // Progress of 0.5 gives 32, 0.01 gives 3 and 1.5 gives 64.
      int fw = std::min(std::max(int(t * it.Progress), Scale(3)), t);
      FillRounded(m, ACCENT, bx, top, fw, bh, bh / 2);
      deco(l, "rowbar", bx, top, bx + t, top + bh);
    }
  }
  if (!it.Sub.empty())
    Text(m, it.Sub, rectT{tx, st, subR, st + l.subH}, line, it.SubColor ? it.SubColor : MUTED, small);
  if (l.form != ListForm::Disk && it.Progress > 0) {
    int px = x + Scale(16), py = y + h - Scale(9), tw = w - Scale(32);
    FillRounded(m, BG2, px, py, tw, Scale(4), Scale(2));
    int fw = std::min(std::max(int(tw * it.Progress), Scale(4)), tw);
    FillRounded(m, ACCENT, px, py, fw, Scale(4), Scale(2));
  }
}

// Three placeholder rows, spaced by itemH like real ones, at 100, 55 and 72 percent of the width;
// the lower bar of each is three quarters of the upper. With cw = 232 at scale 1 the upper bars
// are 200, 110 and 144 wide. Drawing stops at the first row whose upper bar would pass the bottom.
void drawSkeleton(HDC m, const List& l, int cw, int ch) {
  for (int i = 0; i < 3; i++) {
    int y = Scale(8) + i * l.itemH + (l.itemH - Scale(12) - Scale(8)) / 2;
    if (y + Scale(12) > ch) break;
    int b = cw - 2 * Scale(16);
    if (i == 1) b = b * 55 / 100;
    if (i == 2) b = b * 72 / 100;
    int y2 = y + Scale(12) + Scale(10);
    FillRounded(m, CARDHover, Scale(16), y, b, Scale(12), Scale(6));
    FillRounded(m, Mix(CARDHover, BORDER, 0.35), Scale(16), y2, 3 * b / 4, Scale(12), Scale(6));
    deco(l, "skeleton", Scale(16), y, Scale(16) + b, y + Scale(12));
    deco(l, "skeleton", Scale(16), y2, Scale(16) + 3 * b / 4, y2 + Scale(12));
  }
}

void paint(List* l) {
  paintBufferedPlain(
      l->Hwnd, [l](HDC dc, int w, int h) { drawList(dc, w, h, *l); }, [l] { return logicalClient(*l); });
}

// The strip along the right edge where the scroll bar takes the pointer.
bool onScrollStrip(const List& l, POINT pt) { return l.maxScroll() > 0 && pt.x >= logicalClient(l).cx - Scale(sbHitD); }

// A press on the strip grabs the thumb, centring it under the pointer when
// the press fell beside it.
void grabThumb(List* l, HWND hwnd, POINT pt) {
  // Capture keeps the moves and the button release coming while the pointer is outside the window.
  SetCapture(hwnd);
  l->dragging = true;
  List::Thumb g = l->thumbGeom();
  if (pt.y < g.top || pt.y >= g.top + g.h) {
    l->dragOff = g.h / 2;
    l->scrollToPoint(pt.y - l->dragOff);
  } else {
    // dragOff is the distance from the thumb's top to the pointer. With the thumb at 77 and a
    // press at 90 it is 13, so a move to 100 asks for a thumb top of 87 and the thumb does not
    // jump.
    l->dragOff = pt.y - g.top;
  }
  repaint(hwnd);
}

void fire(const std::function<void()>& fn) {
  if (fn) {
    auto cb = fn;  // a copy: the callback may replace itself
    cb();
  }
}

// Each handler below returns true when it consumed the message (the window
// procedure answers 0) and false when the default procedure still runs.

bool onMouseMove(List* l, HWND hwnd, POINT pt) {
  // A leave request is good for one WM_MOUSELEAVE, so the flag asks once per visit and
  // onMouseLeave clears it for the next.
  if (!l->tracking) {
    trackLeave(hwnd);
    l->tracking = true;
  }
  if (l->dragging) {
    l->scrollToPoint(pt.y - l->dragOff);
    return true;
  }
  int hv = l->itemAtY(pt.y);
  if (hv != l->hover) {
    l->hover = hv;
    repaint(hwnd);
  }
  return false;
}

// A click on a row ticks it (Multi) or selects it.
bool onRowClick(List* l, HWND hwnd, int i) {
  if (l->Multi) {
    // erase returns 0 when the row was not ticked, and only then is it inserted, so one click
    // toggles the mark. The set and sel are both updated before OnCheck runs, so the callback
    // reads the new state.
    if (!l->checked.erase(i)) l->checked.insert(i);
    l->sel = i;
    repaint(hwnd);
    fire(l->OnCheck);
    return true;
  }
  // A click on the row already selected sends no ListSelChanged.
  if (i == l->sel) return false;
  l->sel = i;
  repaint(hwnd);
  notify(l, ListSelChanged);
  return false;
}

bool onLButtonDown(List* l, HWND hwnd, POINT pt) {
  SetFocus(hwnd);
  // The strip is tested before the rows because it lies over them. An empty list has no strip, so
  // a click anywhere in it reaches OnEmptyClick.
  if (onScrollStrip(*l, pt)) {
    grabThumb(l, hwnd, pt);
    return false;
  }
  if (l->items.empty()) {
    fire(l->OnEmptyClick);
    return true;
  }
  int i = l->itemAtY(pt.y);
  if (i < 0 || !l->items[size_t(i)].Sep.empty()) return false;
  return onRowClick(l, hwnd, i);
}

void endThumbDrag(List* l, HWND hwnd) {
  if (!l->dragging) return;
  // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED to this window before it returns.
  l->dragging = false;
  ReleaseCapture();
  repaint(hwnd);
}

void onDoubleClick(List* l, POINT pt) {
  if (!onScrollStrip(*l, pt)) notify(l, ListDblClick);
}

void onWheel(List* l, HWND hwnd, WPARAM wp) {
  int steps = GET_WHEEL_DELTA_WPARAM(wp) / WHEEL_DELTA;
  // Three standard rows per wheel notch; turning towards the user gives a negative delta and moves
  // the content down the list. A delta of -240 is two notches and adds 6 * itemH before clamping.
  l->scrollY -= steps * l->itemH * 3;
  l->clampScroll();
  repaint(hwnd);
}

void onMouseLeave(List* l, HWND hwnd) {
  l->tracking = false;
  if (l->hover != -1) {
    l->hover = -1;
    repaint(hwnd);
  }
}

LRESULT CALLBACK listWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  List* l = lists.objects.Attach(hwnd, msg, lp);
  if (!l) return DefWindowProcW(hwnd, msg, wp, lp);
  // Meaningful only for messages that carry client coordinates in lp. WM_MOUSEWHEEL carries screen
  // coordinates, and its handler does not take pt.
  POINT pt = logicalMouse(hwnd, lp);
  bool done = false;
  switch (msg) {
    case WM_KEYDOWN:
    case WM_CHAR: done = HandleWindowKey(hwnd, msg, wp); break;
    case WM_KILLFOCUS: fire(l->OnKillFocus); break;
    case WM_PAINT: paint(l); return 0;
    // drawList fills the whole canvas itself, so erasing first would only add flicker.
    case WM_ERASEBKGND: return 1;
    case WM_MOUSEMOVE: done = onMouseMove(l, hwnd, pt); break;
    case WM_LBUTTONDOWN: done = onLButtonDown(l, hwnd, pt); break;
    case WM_LBUTTONUP: endThumbDrag(l, hwnd); break;
    case WM_LBUTTONDBLCLK: onDoubleClick(l, pt); break;
    case WM_MOUSEWHEEL: onWheel(l, hwnd, wp); break;
    // Ends the drag when another window takes the capture, as no button release may follow here.
    case WM_CAPTURECHANGED: l->dragging = false; break;
    case WM_MOUSELEAVE: onMouseLeave(l, hwnd); break;
  }
  return done ? 0 : DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

ListForm listFormFor(std::string_view program) { return program == "hx-disk" ? ListForm::Disk : ListForm::Standard; }

int List::rowHeight(int i) const { return items[size_t(i)].Sep.empty() ? itemH : Scale(sepItemH); }

// Adds up the rows above i, since separators and standard rows differ in height. An i past the end
// gives the total height, which totalHeight relies on.
int List::rowTop(int i) const {
  int t = 0;
  for (int k = 0; k < i && k < Count(); k++) t += rowHeight(k);
  return t;
}

int List::totalHeight() const { return rowTop(Count()); }

int List::maxScroll() const { return std::max(0, totalHeight() - int(logicalClient(*this).cy)); }

// std::clamp needs its lower bound not to exceed the upper; maxScroll never returns less than 0.
void List::clampScroll() { scrollY = std::clamp(scrollY, 0, maxScroll()); }

// Turns a client y into a content y and walks down the rows, separators included. Above the first
// row or below the last it returns -1.
int List::itemAtY(int y) const {
  y += scrollY;
  for (int i = 0; i < Count(); i++) {
    int h = rowHeight(i);
    if (y >= 0 && y < h) return i;
    y -= h;
  }
  return -1;
}

List::Thumb List::thumbGeom() const {
  SIZE cs = logicalClient(*this);
  Thumb g;
  g.x = cs.cx - Scale(sbWidthD) - Scale(sbMarginD);
  g.trackH = cs.cy - 2 * Scale(sbMarginD);
  int mx = maxScroll();
  // With nothing to scroll, h stays 0, which scrollToPoint takes as no thumb. Past this line mx
  // and totalHeight are above 0, so both can divide.
  if (mx == 0 || g.trackH <= 0) return g;
  g.h = std::max(int(cs.cy) * g.trackH / totalHeight(), Scale(24));
  // With a client height of 204 at scale 1, trackH is 200; a total of 816 gives h = 50 and mx =
  // 612, and scrollY = 306 puts the thumb at 2 + 306 * 150 / 612 = 77.
  g.top = Scale(sbMarginD) + scrollY * (g.trackH - g.h) / mx;
  return g;
}

void List::scrollToPoint(int wantTop) {
  int mx = maxScroll();
  Thumb g = thumbGeom();
  if (mx < 1 || g.h < 1 || g.h >= g.trackH) return;
  // The inverse of the placement in thumbGeom: in the same example a wanted top of 77 gives 612 *
  // 75 / 150 = 306. The check above keeps the divisor positive.
  scrollY = mx * (wantTop - Scale(sbMarginD)) / (g.trackH - g.h);
  clampScroll();
  repaint(Hwnd);
}

void List::Reset(const std::vector<ListItem>& rows) {
  items.assign(rows.begin(), rows.end());
  scrollY = 0;
  checked.clear();
  if (sel >= Count()) sel = -1;
  repaint(Hwnd);
}

// Unlike Reset, keeps the scroll position and the ticks as far as the new rows allow. A negative
// newSel keeps the present selection, which is dropped if its row is gone.
void List::ResetKeep(const std::vector<ListItem>& rows, int newSel) {
  items.assign(rows.begin(), rows.end());
  if (newSel >= 0) sel = newSel;
  if (sel >= Count()) sel = -1;
  // Marks of rows that no longer exist would be reported as ticked.
  checked.erase(checked.lower_bound(Count()), checked.end());
  clampScroll();
  repaint(Hwnd);
}

void List::Append(const std::vector<ListItem>& rows) {
  if (rows.empty()) return;
  skeleton = false;
  // New rows only lengthen the content, so scrollY, sel and the ticked indexes stay valid without
  // clamping.
  items.insert(items.end(), rows.begin(), rows.end());
  if (Hwnd) repaint(Hwnd);
}

void List::UpdateTexts(const std::vector<ListItem>& rows) {
  // Surplus rows on either side are ignored. Sep is not copied, so row heights and the scroll
  // range do not change.
  size_t n = std::min(rows.size(), items.size());
  for (size_t i = 0; i < n; i++) {
    items[i].Title = rows[i].Title;
    items[i].Sub = rows[i].Sub;
    items[i].Badge = rows[i].Badge;
    items[i].BadgeColor = rows[i].BadgeColor;
    items[i].Progress = rows[i].Progress;
  }
  if (Hwnd) repaint(Hwnd);
}

void List::Select(int i) {
  if (i < 0 || i >= Count()) return;
  sel = i;
  int t = rowTop(i), h = rowHeight(i), ch = logicalClient(*this).cy;
  // Scrolls just far enough to show the row: with ch = 200, a row at 320 of height 64 gives
  // scrollY = 184. The top is checked last, so a row taller than the client shows its beginning.
  // The parent is not notified.
  if (t + h - scrollY > ch) scrollY = t + h - ch;
  if (t < scrollY) scrollY = t;
  repaint(Hwnd);
}

ListItem List::ItemAt(int i) const { return i >= 0 && i < Count() ? items[size_t(i)] : ListItem{}; }

void List::SetItemHeight(int designPx) {
  itemH = Scale(designPx);
  clampScroll();
  repaint(Hwnd);
}

void List::SetEmpty(std::string_view title, std::string_view sub) {
  emptyTit = std::string(title);
  emptySub = std::string(sub);
  if (Hwnd) repaint(Hwnd);
}

void List::SetSkeleton(bool on) {
  skeleton = on;
  if (Hwnd) repaint(Hwnd);
}

void List::SetMulti(bool on) {
  Multi = on;
  if (!on) checked.clear();
  repaint(Hwnd);
}

void List::SetAllChecked(bool on) {
  checked.clear();
  if (on)
    for (int i = 0; i < Count(); i++)
      if (items[size_t(i)].Sep.empty()) checked.insert(i);
  repaint(Hwnd);
  // Runs once after the whole set is built, not per row, and from a copy, as in fire.
  if (OnCheck) {
    auto cb = OnCheck;
    cb();
  }
}

// The set is ordered, so the indexes come out ascending.
std::vector<int> List::CheckedIndexes() const { return std::vector<int>(checked.begin(), checked.end()); }

void drawList(HDC m, int cw, int ch, const List& l) {
  FillSolid(m, l.Surface ? l.Surface : CARD, Rect(0, 0, cw, ch));
  if (l.Border) StrokeRounded(m, BORDER, Scale(1), 0, 0, cw, ch, 0);
  if (l.items.empty()) {
    if (l.form == ListForm::Disk && l.skeleton) drawSkeleton(m, l, cw, ch);
    else EmptyState{"", l.emptyTit, l.emptySub}.DrawCentered(m, 0, 0, cw, ch);
    return;
  }
  int top = -l.scrollY;
  for (int i = 0; i < l.Count(); i++) {
    int h = l.rowHeight(i);
    // Rows wholly outside the canvas are skipped, but their height still counts towards the
    // position of the next.
    if (top + h >= 0 && top < ch) drawItem(m, l, i, 0, top, cw, h);
    top += h;
  }
  if (l.maxScroll() > 0) {
    // The thumb is placed from the window's client size and the track from ch, so the two match
    // when the canvas has the client's size.
    List::Thumb g = l.thumbGeom();
    int sw = Scale(sbWidthD), trackTop = Scale(sbMarginD);
    FillRounded(m, BG2, g.x, trackTop, sw, ch - 2 * trackTop, sw / 2);
    COLORREF thumb = l.dragging ? ACCENT : l.hover != -1 ? Mix(CARDHover, ACCENT, 0.25) : CARDHover;
    FillRounded(m, thumb, g.x, g.top, sw, g.h, sw / 2);
    deco(l, "scrollbar", g.x, trackTop, g.x + sw, ch - trackTop);
    deco(l, "scrollbar", g.x, g.top, g.x + sw, g.top + g.h);
  }
}

List* CreateList(const ListArgs& a) {
  ensureListClass(a.inst);
  auto* l = new List;  // lives until the process ends
  l->id = a.id;
  l->form = a.form;
  // Creating the window already sends messages to listWndProc, so id, form and metrics are set
  // before CreateWindowExW.
  listMetrics(l);
  l->Hwnd = CreateWindowExW(0, kClass, L"", WS_CHILD | WS_VISIBLE, a.x, a.y, a.w, a.h, a.parent,
                            reinterpret_cast<HMENU>(INT_PTR(a.id)), a.inst, l);
  return l;
}

List* NewList(HWND parent, HINSTANCE h, int x, int y, int w, int hgt, int id) {
  return CreateList({parent, h, x, y, w, hgt, id, listFormFor(CurrentProfile().name)});
}

List* ListOf(HWND hwnd) { return lists.objects.Find(hwnd); }

}  // namespace hxui
