// The pet's speech bubble: a card with a title, a grey body of at most two
// lines, up to three buttons and a close box, joined to the pet by a tail.
#include <windows.h>

#include <algorithm>

#include "frame/text.h"
#include "hxui/canvas.h"
#include "hxui/theme.h"
#include "frame/win/win.h"
#include "pet/win/internal.h"

namespace hx::pet {

namespace {

// The first timer ends the bubble's time on screen; the second repeats while the full bubble is up
// and looks for a press elsewhere.
constexpr UINT_PTR kTimerHide = 1, kTimerOutside = 3;
constexpr wchar_t kBubbleClass[] = L"HexiuRemindPetBubble";

// Filled in stages: petBubbleShowButtons sets the texts and buttons, compute derives l from them,
// and bubbleApplyGeometry derives place, off, btnRects and close from l. Painting and hit tests
// only read the results, so a change of text needs the later stages run again.
struct BubbleState {
  std::string title, body;
  std::vector<BubbleButton> btns;
  // Index of the button under the mouse, or -1 for none.
  int hover = -1;
  bool showing = false;
  BubbleLayout l;
  // Window coordinates, in step with btns: rectangle i belongs to button i.
  std::vector<Rect> btnRects;
  Rect close;
  BubblePlace place;
  // Where the card starts inside the window, which is larger than the card to leave room for the
  // tail.
  Point off;
  int simpleCardH = 0, simpleTitleH = 0;  // the standalone profile's simpler bubble
};
// Process-wide: the process has one pet bubble; its window procedure, which the
// system calls without our context, reaches its state here.
BubbleState bs;

double P() { return petScale(); }
// Turns a design length into physical pixels at the pet's current scale.
int S(double v) { return phys(v, P()); }

// Users of these fonts select them and put the old one back, but do not delete them.
HFONT titleFont() { return hxui::FontAt(-16, 600, hxui::kFaceUI); }
HFONT bodyFont() { return hxui::FontAt(-13, 400, hxui::kFaceUI); }
HFONT btnFont() { return hxui::FontAt(-13, 600, hxui::kFaceUI); }
HFONT closeFont() { return hxui::FontAt(-15, 600, hxui::kFaceUI); }

// DT_CALCRECT makes DrawTextW grow the rectangle instead of drawing. The width matters only with
// DT_WORDBREAK, where it decides how many lines the text takes.
int calcHeight(HDC dc, HFONT f, const std::string& text, int width, UINT fmt) {
  HGDIOBJ of = SelectObject(dc, f);
  std::wstring w = hx::Widen(text);
  RECT rc{0, 0, width, 0};
  DrawTextW(dc, w.c_str(), -1, &rc, fmt | DT_CALCRECT);
  SelectObject(dc, of);
  return rc.bottom - rc.top;
}

// Measures the text as one line: it neither wraps nor honours line breaks, so a caller with
// several lines must split them first.
SIZE extent(HDC dc, HFONT f, const std::string& text) {
  HGDIOBJ of = SelectObject(dc, f);
  std::wstring w = hx::Widen(text);
  SIZE sz{0, 0};
  GetTextExtentPoint32W(dc, w.c_str(), int(w.size()), &sz);
  SelectObject(dc, of);
  return sz;
}

struct BodyCtx {
  HDC dc;
};
// Lets bubbleCompute ask how tall the body would be at a width it is trying. It reads bs.body,
// which must be set by then, and returns the full height, not cut to two lines.
int bodyAt(void* ctx, int width) {
  return calcHeight(static_cast<BodyCtx*>(ctx)->dc, bodyFont(), bs.body, width, DT_WORDBREAK | DT_NOPREFIX);
}

// Measures the texts on a screen DC and leaves the layout in bs.l. Without a DC it returns early
// and bs.l keeps its previous value.
void compute() {
  hx::withPhysical([] {
    HDC dc = GetDC(nullptr);
    if (!dc) return;
    BubbleMetrics m;
    SIZE t = extent(dc, titleFont(), bs.title);
    m.titleW = t.cx, m.titleH = t.cy;
    m.hasBody = !bs.body.empty();
    if (m.hasBody) {
      size_t from = 0;
      // Finds the widest line: "ab\nc" is measured as "ab" and "c". Allowing from to equal the
      // size covers a body that ends in a line break, whose last line is empty.
      while (from <= bs.body.size()) {
        size_t nl = bs.body.find('\n', from);
        std::string line = bs.body.substr(from, nl == std::string::npos ? std::string::npos : nl - from);
        m.bodyMaxLineW = std::max<int>(m.bodyMaxLineW, extent(dc, bodyFont(), line).cx);
        if (nl == std::string::npos) break;
        from = nl + 1;
      }
    }
    for (const auto& b : bs.btns) m.labelW.push_back(extent(dc, btnFont(), b.label).cx);
    // "Ag" has a tall letter and one that reaches below the baseline, so it stands for any line.
    // The width has no effect on a single line.
    m.lineH = calcHeight(dc, bodyFont(), "Ag", S(360), DT_SINGLELINE | DT_NOPREFIX);
    // Lives on the stack and borrows the DC, so bodyAt can be used only until this block ends.
    BodyCtx ctx{dc};
    bs.l = bubbleCompute(P(), m, bodyAt, &ctx);
    if (m.hasBody)
      detail::log(hx::Sprintf("气泡正文度量 bodyline: h=%d full=%d lines=%d max=%d inner=%d",
                              {m.lineH > 0 ? m.lineH : 16, bodyAt(&ctx, bs.l.innerW), bs.l.bodyLines, 2, bs.l.innerW}));
    ReleaseDC(nullptr, dc);
  });
}

// ---- the simpler bubble of the standalone profile, in plain pixels ----
constexpr int kSimpleW = 300, kSimpleText = 272;

bool simple() { return detail::host().profile.simpleBubble; }
HFONT simpleTitleFont() { return hxui::FontAt(-20, 600, hxui::kFaceUI); }
HFONT simpleBodyFont() { return hxui::FontAt(-17, 400, hxui::kFaceUI); }

// Measures, places and shows the simple bubble in one go, without bs.l or bs.place. Its lengths do
// not go through S.
void showSimple(HWND h, int durationMs) {
  if (HDC dc = GetDC(nullptr)) {
    bs.simpleTitleH = calcHeight(dc, simpleTitleFont(), bs.title, kSimpleText, DT_WORDBREAK | DT_NOPREFIX);
    int bodyH =
        bs.body.empty() ? 0 : calcHeight(dc, simpleBodyFont(), bs.body, kSimpleText, DT_WORDBREAK | DT_NOPREFIX);
    // With a title of 25 and a body of 40 this is 25 + 58 + 12 = 95. paintSimple starts the body
    // at 12 + 25 + 6 = 43 and ends it at 95 - 12 = 83, which is the 40 measured here, so the two
    // must change together.
    bs.simpleCardH = std::max(52, bs.simpleTitleH + (bs.body.empty() ? 12 : bodyH + 18) + 12);
    ReleaseDC(nullptr, dc);
  }
  Point p = petPos();
  int sw = GetSystemMetrics(SM_CXSCREEN);
  int x = std::max(p.x - 66, 4);
  // Keeps four pixels free at the right edge: on a screen 1920 wide, a pet at 1800 gives x = 1734,
  // which becomes 1616.
  if (x + kSimpleW > sw - 4) x = sw - kSimpleW - 4;
  int y = p.y - bs.simpleCardH - 18;
  // With no room above the pet, the bubble goes below it.
  if (y < 4) y = p.y + 176;
  HRGN card = CreateRoundRectRgn(0, 0, kSimpleW + 1, bs.simpleCardH + 1, 22, 22);
  POINT tri[3] = {{140, bs.simpleCardH - 1}, {160, bs.simpleCardH - 1}, {150, bs.simpleCardH + 8}};
  HRGN tail = CreatePolygonRgn(tri, 3, WINDING);
  // CombineRgn copies the tail's shape into card, so the tail region can be deleted right after.
  if (card && tail) CombineRgn(card, card, tail, RGN_OR);
  if (tail) DeleteObject(tail);
  // Once SetWindowRgn succeeds the system owns the region and it must not be deleted; only a
  // failed call leaves it to us.
  if (card && !SetWindowRgn(h, card, TRUE)) DeleteObject(card);
  SetWindowPos(h, HWND_TOPMOST, x, y, kSimpleW, bs.simpleCardH + 10, SWP_NOACTIVATE | SWP_SHOWWINDOW);
  InvalidateRect(h, nullptr, FALSE);
  // Setting a timer that already runs restarts it, so a new bubble gets its full time. A negative
  // duration counts as 0, which the system raises to its shortest interval.
  SetTimer(h, kTimerHide, UINT(std::max(durationMs, 0)), nullptr);
  detail::log(hx::Sprintf(
      "气泡落位: title=%q 正文=%d 字节 card=%dx%d win=(%d,%d,%d,%d) pet=(%d,%d)",
      {bs.title, int(bs.body.size()), kSimpleW, bs.simpleCardH, x, y, kSimpleW, bs.simpleCardH + 10, p.x, p.y}));
}

// Paints the whole client rectangle; the window region cuts away what lies outside the card and
// tail.
void paintSimple(HDC dc, RECT cr) {
  const int H = bs.simpleCardH, w = kSimpleW;
  hxui::FillSolid(dc, hxui::CARD, hxui::rectT{0, 0, cr.right, cr.bottom});
  HGDIOBJ ob = SelectObject(dc, hxui::SolidBrush(hxui::CARD));
  HGDIOBJ op = SelectObject(dc, hxui::Pen(hxui::ACCENT, 1));
  RoundRect(dc, 0, 0, w, H, 24, 24);
  POINT tri[3] = {{w / 2 - 10, H - 1}, {w / 2 + 10, H - 1}, {w / 2, int(cr.bottom) - 1}};
  Polygon(dc, tri, 3);
  SelectObject(dc, hxui::Pen(hxui::CARD, 1));  // the tail opens into the card
  // Covers the card's border between the tail's two edges. LineTo leaves out its end point, so
  // pixels 141 to 159 are painted and the tail's outline at 140 and 160 stays.
  MoveToEx(dc, w / 2 - 9, H - 1, nullptr);
  LineTo(dc, w / 2 + 10, H - 1);
  SelectObject(dc, op);
  SelectObject(dc, ob);
  hxui::Text(dc, bs.title, hxui::rectT{14, 12, 14 + kSimpleText, 12 + bs.simpleTitleH}, DT_WORDBREAK | DT_NOPREFIX,
             hxui::TEXT, simpleTitleFont());
  if (!bs.body.empty()) {
    int by = 12 + bs.simpleTitleH + 6;
    hxui::Text(dc, bs.body, hxui::rectT{14, by, 14 + kSimpleText, H - 12}, DT_WORDBREAK | DT_NOPREFIX, hxui::MUTED,
               simpleBodyFont());
  }
}

Rect moved(const Rect& r, Point o) { return {r.left + o.x, r.top + o.y, r.right + o.x, r.bottom + o.y}; }
// The right and bottom edges are outside, so two touching rectangles never both claim a pixel.
bool inside(const Rect& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// Reads only what the layout stages left in bs, and is called from WM_PAINT inside withPhysical so
// that its pixels match theirs.
void paint(HWND h) {
  detail::paintBuffered(h, [](HDC dc, RECT cr) {
    if (simple()) return paintSimple(dc, cr);
    hxui::FillSolid(dc, hxui::CARD, hxui::rectT{0, 0, cr.right, cr.bottom});
    int W = bs.l.cardW, H = bs.l.cardH;
    Point o = bs.off;
    // If the window is smaller than the layout expects, the card fills the client area with no
    // offset instead of being cut off.
    if (o.x + W > cr.right || o.y + H > cr.bottom) W = cr.right, H = cr.bottom, o = {0, 0};
    HGDIOBJ ob = SelectObject(dc, hxui::SolidBrush(hxui::CARD));
    HGDIOBJ op = SelectObject(dc, hxui::Pen(hxui::BORDER, 1));
    std::vector<Point> tri = bubbleTailTri(P(), bs.place.tail, bs.place.tailPos, W, H);
    POINT pts[3];
    for (int i = 0; i < 3; i++) pts[i] = {tri[i].x, tri[i].y};
    // The tail goes first: the card drawn over it hides the tail's base, so no line separates the
    // two.
    Polygon(dc, pts, 3);
    RoundRect(dc, o.x, o.y, o.x + W, o.y + H, 2 * S(10), 2 * S(10));
    SelectObject(dc, op);
    SelectObject(dc, ob);
    const int inner = bs.l.innerW;
    int th = calcHeight(dc, titleFont(), "Ag", inner, DT_SINGLELINE | DT_NOPREFIX);
    if (th <= 0) th = S(20);
    int tx = o.x + S(16), ty = o.y + S(12);
    hxui::Text(dc, bs.title, hxui::rectT{tx, ty, tx + inner, ty + th}, DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS,
               hxui::TEXT, titleFont());
    if (!bs.body.empty()) {
      int lh = calcHeight(dc, bodyFont(), "Ag", inner, DT_SINGLELINE | DT_NOPREFIX);
      if (lh <= 0) lh = S(18);
      // At most two lines are drawn even if the layout counts more: with lh = 18, five lines give
      // a height of 36, and the ellipsis flag marks the cut.
      int bh = lh * std::clamp(std::min(bs.l.bodyLines, 2), 1, 2);
      if (bh < 1) bh = S(36);
      int by = ty + th + S(8);
      hxui::Text(dc, bs.body, hxui::rectT{tx, by, tx + inner, by + bh}, DT_WORDBREAK | DT_NOPREFIX | DT_END_ELLIPSIS,
                 hxui::MUTED, bodyFont());
    }
    for (size_t i = 0; i < bs.btnRects.size(); i++) {
      const Rect& r = bs.btnRects[i];
      hxui::FillRounded(dc, int(i) == bs.hover ? hxui::ACCENTLight : hxui::ACCENT, r.left, r.top, r.width(), r.height(),
                        S(8));
      hxui::Text(dc, bs.btns[i].label, hxui::rectT{r.left, r.top, r.right, r.bottom},
                 DT_SINGLELINE | DT_VCENTER | DT_CENTER | DT_NOPREFIX | DT_END_ELLIPSIS, hxui::TEXT, btnFont());
    }
    if (bs.close.width() > 0)
      hxui::Text(dc, "×", hxui::rectT{bs.close.left, bs.close.top, bs.close.right, bs.close.bottom},
                 DT_SINGLELINE | DT_VCENTER | DT_CENTER | DT_NOPREFIX, hxui::MUTED, closeFont());
  });
}

// The simple bubble closes on a click anywhere. The full one reacts only to the close box and the
// buttons; a click elsewhere on the card does nothing.
void clickAt(int x, int y) {
  if (simple()) return petHideBubble();
  if (bs.close.width() > 0 && inside(bs.close, x, y)) return petHideBubble();
  for (size_t i = 0; i < bs.btnRects.size(); i++)
    if (inside(bs.btnRects[i], x, y)) {
      // The callback is copied because it may show another bubble and so replace bs.btns while it
      // runs. Hiding comes before the call for the same reason: afterwards it would hide that new
      // bubble.
      auto on = bs.btns[i].on;
      petHideBubble();
      if (on) on();
      return;
    }
}

// Runs on a timer because a press outside the window sends it no mouse message. The high bit tells
// whether the button is down at this moment.
void outsideCheck(HWND h) {
  if (!(GetAsyncKeyState(VK_LBUTTON) & 0x8000)) return;
  POINT c;
  GetCursorPos(&c);
  const Rect& w = bs.place.win;
  // A press on the pet itself leaves the bubble open. Both rectangles are in screen coordinates,
  // like the cursor.
  RECT pr = detail::petRect();
  bool inBubble = c.x >= w.left && c.x < w.right && c.y >= w.top && c.y < w.bottom;
  bool inPet = c.x >= pr.left && c.x < pr.right && c.y >= pr.top && c.y < pr.bottom;
  if (inBubble || inPet) return;
  KillTimer(h, kTimerOutside);
  petHideBubble();
}

LRESULT CALLBACK bubbleProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  // The two halves of lp are signed 16-bit values; without the cast to short, -1 would read as
  // 65535.
  int x = short(LOWORD(lp)), y = short(HIWORD(lp));
  switch (msg) {
    case WM_PAINT: hx::withPhysical([h] { paint(h); }); return 0;
    // Claims the background as erased: paint fills every pixel itself, and erasing first would
    // flicker.
    case WM_ERASEBKGND: return 1;
    case WM_SIZE: InvalidateRect(h, nullptr, FALSE); return 0;
    case WM_MOUSEMOVE: {
      int hit = -1;
      for (size_t i = 0; i < bs.btnRects.size(); i++)
        if (inside(bs.btnRects[i], x, y)) {
          hit = int(i);
          break;
        }
      // Repaints only when the mouse enters or leaves a button, not on every move.
      if (hit != bs.hover) {
        bs.hover = hit;
        InvalidateRect(h, nullptr, FALSE);
      }
      return 0;
    }
    case WM_LBUTTONDOWN: clickAt(x, y); return 0;
    case WM_TIMER:
      if (wp == kTimerHide) {
        // A window timer repeats until it is killed.
        KillTimer(h, kTimerHide);
        petHideBubble();
      } else if (wp == kTimerOutside) {
        outsideCheck(h);
      }
      return 0;
  }
  return DefWindowProcW(h, msg, wp, lp);
}

}  // namespace

namespace detail {

DWORD registerBubbleClass() {
  return hx::registerWindowClass(
      {.name = kBubbleClass, .proc = bubbleProc, .style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS});
}

HWND createBubble(HINSTANCE inst) {
  HWND h = nullptr;
  DWORD ex = WS_EX_TOPMOST | WS_EX_TOOLWINDOW | (host().profile.bubbleNoActivate ? WS_EX_NOACTIVATE : 0);
  hx::withPhysical([&] {
    bool plain = host().profile.simpleBubble;
    // Created hidden, at a provisional size; showing a bubble sets the real size, place and shape.
    h = CreateWindowExW(ex, kBubbleClass, L"", WS_POPUP, 0, 0, plain ? kSimpleW : S(320), plain ? 120 : S(120), nullptr,
                        nullptr, inst, nullptr);
  });
  return h;
}

void hideBubbleWindow() {
  if (bubbleWindow()) ShowWindow(bubbleWindow(), SW_HIDE);
}

}  // namespace detail

bool bubbleShowing() { return bs.showing; }

// Places the computed card next to the pet's present position and rebuilds everything that depends
// on it. It does nothing until compute has given the card a size, and it measures no text, so it
// fits a pet that moved but not a text that changed.
void bubbleApplyGeometry() {
  HWND h = bubbleWindow();
  if (!h || simple() || bs.l.cardW <= 0 || bs.l.cardH <= 0) return;
  hx::withPhysical([h] {
    RECT wa = hx::workArea();
    RECT pr = detail::petRect();
    // The order matters: the chosen place decides the tail's side, the side decides the card's
    // offset, and the offset shifts the button and close rectangles from card to window
    // coordinates.
    bs.place = bubblePlace(P(), bs.l.cardW, bs.l.cardH, Rect{wa.left, wa.top, wa.right, wa.bottom}, pr.left, pr.top,
                           detail::petCanvasPx());
    bs.off = bubbleCardOffset(P(), bs.place.tail);
    bs.close = moved(bs.l.closeRel, bs.off);
    bs.btnRects.clear();
    for (const Rect& r : bs.l.btnRel) bs.btnRects.push_back(moved(r, bs.off));
    // Called with the same values as in paint, so the window's shape and the drawn tail agree.
    std::vector<Point> tri = bubbleTailTri(P(), bs.place.tail, bs.place.tailPos, bs.l.cardW, bs.l.cardH);
    POINT pts[3];
    for (int i = 0; i < 3; i++) pts[i] = {tri[i].x, tri[i].y};
    HRGN card = CreateRoundRectRgn(bs.off.x, bs.off.y, bs.off.x + bs.l.cardW + 1, bs.off.y + bs.l.cardH + 1, 2 * S(10),
                                   2 * S(10));
    HRGN tail = CreatePolygonRgn(pts, 3, WINDING);
    if (card && tail) CombineRgn(card, card, tail, RGN_OR);
    if (tail) DeleteObject(tail);
    if (card && !SetWindowRgn(h, card, TRUE)) DeleteObject(card);
    const Rect& w = bs.place.win;
    // A hidden bubble is moved without being shown, so bs.showing must be set before a call that
    // is meant to show it.
    SetWindowPos(h, HWND_TOPMOST, w.left, w.top, w.width(), w.height(),
                 SWP_NOACTIVATE | (bs.showing ? SWP_SHOWWINDOW : 0));
    InvalidateRect(h, nullptr, FALSE);
  });
}

// Replaces whatever bubble is up, restarts both timers and keeps at most the first three buttons.
// Without a bubble window the call is dropped.
void petBubbleShowButtons(const std::string& title, const std::string& body, std::vector<BubbleButton> buttons,
                          int durationMs) {
  HWND h = bubbleWindow();
  if (!h) return;
  if (buttons.size() > 3) buttons.resize(3);
  bs.title = title;
  bs.body = body;
  bs.btns = std::move(buttons);
  bs.hover = -1;
  if (simple()) {
    // The simple bubble has no buttons, so their callbacks are dropped here.
    bs.btns.clear();
    bs.showing = true;
    return showSimple(h, durationMs);
  }
  // compute must come first, since the placement needs the card's size.
  compute();
  bs.showing = true;
  bubbleApplyGeometry();
  SetTimer(h, kTimerHide, UINT(std::max(durationMs, 0)), nullptr);
  SetTimer(h, kTimerOutside, 150, nullptr);
  RECT pr = detail::petRect();
  const Rect& w = bs.place.win;
  detail::log(
      hx::Sprintf("气泡落位: title=%q 正文=%d 行 overflow=%v 按钮=%d/%d 行 card=%dx%d win=(%d,%d,%d,%d) tail=%d pos=%d "
                  "pet=(%d,%d,%d,%d) 头像半径=%d tipgap=%d",
                  {bs.title, bs.l.bodyLines, bs.l.overflow, int(bs.btns.size()), bs.l.btnRows, bs.l.cardW, bs.l.cardH,
                   w.left, w.top, w.right, w.bottom, bs.place.tail, bs.place.tailPos, int(pr.left), int(pr.top),
                   int(pr.right - pr.left), int(pr.bottom - pr.top), phys(45, P()), bs.place.tipGap}));
  detail::log(hx::Sprintf("气泡 text-overflow: 正文=%d 按钮=%d 合计=%d",
                          {bs.l.overflow ? 1 : 0, bs.l.btnCut, (bs.l.overflow ? 1 : 0) + bs.l.btnCut}));
  for (size_t i = 0; i < bs.btnRects.size(); i++) {
    const Rect& r = bs.btnRects[i];
    detail::log(
        hx::Sprintf("气泡按钮 btn[%d] %q 屏=(%d,%d,%d,%d)",
                    {int(i), bs.btns[i].label, w.left + r.left, w.top + r.top, w.left + r.right, w.top + r.bottom}));
  }
  detail::log(hx::Sprintf("气泡关闭 close 屏=(%d,%d,%d,%d)", {w.left + bs.close.left, w.top + bs.close.top,
                                                              w.left + bs.close.right, w.top + bs.close.bottom}));
}

// May be called when nothing is showing. Both timers are stopped, or a leftover one could close a
// later bubble too early.
void petHideBubble() {
  HWND h = bubbleWindow();
  if (!h) return;
  bs.showing = false;
  KillTimer(h, kTimerHide);
  KillTimer(h, kTimerOutside);
  ShowWindow(h, SW_HIDE);
}

// Passes the bubble to the host's async queue. The texts are moved into the job, so the caller
// need not keep them; without async the words are dropped.
void petSay(std::string title, std::string body, int durationMs) {
  Host& hst = detail::host();
  if (!hst.async) return;
  hst.async([title = std::move(title), body = std::move(body), durationMs] {
    petBubbleShowButtons(title, body, {}, durationMs);
  });
}

// Each alert makes the pet hop, but only the two kinds below open a bubble, and a new one replaces
// the last. Unlike petSay, this touches the window directly instead of queuing.
void petOnAlert(const AlertView& a) {
  petHop();
  Host& hst = detail::host();
  std::string name = hst.nickname ? hst.nickname() : "";
  if (name.empty()) name = "主人";
  if (a.kind == "pomodoro") {
    // A button with a null callback just closes the bubble.
    petBubbleShowButtons(name + "，番茄钟", a.detail, {{"知道了", nullptr}}, 8000);
  } else if (a.kind == "reminder") {
    std::string body = "触发时间 " + a.when;
    std::string d(hx::TrimSpace(a.detail));
    if (!d.empty()) body += "\n" + d;
    // A snooze below one minute, such as 0, becomes 10; the label and the action both use m, so
    // they agree.
    int m = a.snoozeMin < 1 ? 10 : a.snoozeMin;
    int64_t id = a.id;
    // Runs when the button is clicked, perhaps long after this function returned, so it holds
    // copies of the id and minutes instead of a reference to the alert, and looks the host up
    // again.
    auto snooze = [id, m] {
      Host& h = detail::host();
      std::string err = h.snooze ? h.snooze(id, std::chrono::minutes(m)) : "";
      if (!err.empty()) detail::log(hx::Sprintf("气泡稍后提醒失败: id=%d err=%v", {id, err}));
    };
    petBubbleShowButtons(name + "，" + a.title, body, {{"知道了", nullptr}, {hx::Sprintf("稍后 %d 分钟", {m}), snooze}},
                         8000);
  }
}

}  // namespace hx::pet
