#include "hxui/edit.h"

#include <algorithm>
#include <chrono>

#include <uxtheme.h>

#include "frame/text.h"
#include "hxui/canvas.h"
#include "hxui/control.h"
#include "hxui/dpi.h"
#include "hxui/keys.h"
#include "hxui/pointer.h"
#include "hxui/profile.h"
#include "hxui/registry.h"
#include "hxui/scale_forced.h"
#include "hxui/textaudit.h"
#include "hxui/theme.h"

namespace hxui {
namespace {

constexpr wchar_t kClass[] = L"HXUI_EDITBOX";

ControlClass<Edit> edits;  // process-wide, as every control's class and windows (registry.h)

LRESULT CALLBACK editWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
void feedTick(Edit* e);
void endFeed(Edit* e);

// The frame's own timer for feeding its box; a timer, not a posted message,
// so typing, clicks and painting go between two pieces.
constexpr UINT_PTR kFeedTimer = 0x4846;

// Every inner control is of the system's EDIT class, so one saved procedure
// serves them all: process-wide, as the class is.
WNDPROC systemEditProc = nullptr;

bool paintInnerHint(HWND inner, HDC target);

// The window keys (Tab, Enter, Esc, Ctrl+A, Ctrl+Z) before the system's edit
// control sees them: it would beep or insert a tab instead. An empty inner
// control paints the box's hint itself.
LRESULT CALLBACK innerEditProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if ((msg == WM_KEYDOWN || msg == WM_CHAR) && HandleWindowKey(hwnd, msg, wp)) return 0;
  if (msg == WM_PAINT && paintInnerHint(hwnd, nullptr)) return 0;
  if (msg == WM_PRINTCLIENT && paintInnerHint(hwnd, HDC(wp))) return 0;
  if (msg == WM_GETDLGCODE) return CallWindowProcW(systemEditProc, hwnd, msg, wp, lp) | DLGC_WANTALLKEYS;
  return CallWindowProcW(systemEditProc, hwnd, msg, wp, lp);
}

void ensureEditClass(HINSTANCE inst) {
  ensureControlClass(edits.cls, inst, kClass, editWndProc, CS_HREDRAW | CS_VREDRAW);
}

}  // namespace

HFONT PlaceholderFont() { return FontAt(FontSizeBody, 400, kFaceUI, true); }

namespace {

bool innerEmpty(const Edit* e) { return !e->edit || GetWindowTextLengthW(e->edit) == 0; }

// Muted and slanted: a placeholder such as "09:30" or "D:\imgs" must never
// pass for a value the box holds, which stands upright in TEXT. Drawn in the
// frame's logical units over a card of w x h.
void drawHint(const Edit* e, HDC dc, int w, int h) {
  HFONT body = PlaceholderFont();
  if (e->multiline) Text(dc, e->placeholder, rectT{Scale(16), Scale(16), w, h}, DTNoPrefix, MUTED, body);
  else Text(dc, e->placeholder, rectT{Scale(12), 0, w, h}, DTSingle | DTVCenter | DTNoPrefix, MUTED, body);
}

// The hint stays until the first character, also while the box has the
// focus (where the inner control lies over the frame's picture of it): the
// empty inner control shows its part of the frame's face, hint included,
// and the caret blinks over it. False when the control has text to paint.
bool paintInnerHint(HWND inner, HDC target) {
  Edit* e = EditOf(GetParent(inner));
  if (!e || e->placeholder.empty() || !innerEmpty(e)) return false;
  PAINTSTRUCT ps{};
  HDC dc = target ? target : BeginPaint(inner, &ps);
  if (!dc) return true;
  HDC frameDC = GetDC(e->Box);
  rectT cr = clientRect(e->Box);
  MemDC m = NewMemDC(frameDC, cr.W(), cr.H());
  ReleaseDC(e->Box, frameDC);
  if (CurrentProfile().textAudit) SetTextOwner(e->Box);
  FillSolid(m.DC, CARD, Rect(0, 0, cr.W(), cr.H()));
  drawHint(e, m.DC, cr.W(), cr.H());
  // The inner control's place on the frame, in the buffer's own pixels.
  SetMapMode(m.DC, MM_TEXT);
  POINT at{0, 0};
  MapWindowPoints(inner, e->Box, &at, 1);
  RECT ic{};
  GetClientRect(inner, &ic);
  BitBlt(dc, 0, 0, ic.right, ic.bottom, m.DC, at.x, at.y, SRCCOPY);
  m.Free();
  if (!target) EndPaint(inner, &ps);
  return true;
}

// The frame paints through an enlarged buffer like every other control, so
// under forced enlargement its border and placeholder cover the whole enlarged
// box; the size the buffer covered is noted for the layout audit.
void paint(Edit* e) {
  HWND hwnd = e->Box;
  PaintPass p = BeginPaintB(hwnd);
  if (!p.dc) {
    EndPaintB(hwnd, p);
    return;
  }
  rectT cr = clientRect(hwnd);
  MemDC m = NewMemDC(p.dc, cr.W(), cr.H());
  HDC dc = m.DC;
  FillSolid(dc, CARD, Rect(0, 0, cr.W(), cr.H()));
  int r = Scale(6);
  if (e->invalid) StrokeRounded(dc, RED, Scale(2), 0, 0, cr.W(), cr.H(), r);
  else if (e->focused) StrokeRounded(dc, ACCENT, Scale(2), 0, 0, cr.W(), cr.H(), r);
  else StrokeRounded(dc, BORDER, Scale(1), 0, 0, cr.W(), cr.H(), r);
  if (!e->placeholder.empty() && innerEmpty(e)) drawHint(e, dc, cr.W(), cr.H());
  m.BlitTo(p.dc, 0, 0);
  notePaintedSize(hwnd, SIZE{m.PW, m.PH});
  m.Free();
  EndPaintB(hwnd, p);
}

void onCommand(Edit* e, WPARAM wp, LPARAM lp) {
  WORD code = HIWORD(wp);
  if (code == EN_SETFOCUS || code == EN_KILLFOCUS) {
    e->focused = code == EN_SETFOCUS;
    repaint(e->Box);
  }
  if (code == EN_CHANGE) {
    // The first character takes the hint away, the last one brings it back:
    // the whole inner control paints again, not only the changed text.
    if (!e->placeholder.empty() && e->edit) {
      bool empty = innerEmpty(e);
      if (empty || e->hinted) InvalidateRect(e->edit, nullptr, TRUE);
      e->hinted = empty;
    }
    if (e->invalid && !innerEmpty(e)) {
      e->invalid = false;
      repaint(e->Box);
    }
    if (e->onChange) {
      auto cb = e->onChange;
      cb();
    }
  }
  e->syncInnerVisible();
  if (HWND parent = GetParent(e->Box)) SendMessageW(parent, WM_COMMAND, wp, lp);
}

LRESULT CALLBACK editWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  Edit* e = edits.objects.Attach(hwnd, msg, lp);
  if (!e) return DefWindowProcW(hwnd, msg, wp, lp);
  switch (msg) {
    case WM_SIZE: e->layout(); break;
    case WM_SETFOCUS:
    case WM_LBUTTONDOWN:
      if (e->edit) {
        ShowWindow(e->edit, SW_SHOW);
        SetFocus(e->edit);
      }
      break;
    case WM_PAINT: paint(e); return 0;
    case WM_ERASEBKGND: {
      RECT r;
      GetClientRect(hwnd, &r);
      FillRect(HDC(wp), &r, SolidBrush(CARD));
      return 1;
    }
    case WM_COMMAND: onCommand(e, wp, lp); return 0;
    case WM_TIMER:
      if (wp != kFeedTimer) break;
      feedTick(e);
      return 0;
    case WM_DESTROY: endFeed(e); break;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC: {
      HDC dc = HDC(wp);
      SetTextColor(dc, e->fg);
      SetBkColor(dc, CARD);
      SetBkMode(dc, TRANSPARENT);
      return LRESULT(SolidBrush(CARD));
    }
    default: return DefWindowProcW(hwnd, msg, wp, lp);
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

struct Edit::Feed {
  std::wstring text;
  size_t at = 0;
  size_t piece = 8192;                            // units per piece, tuned to the control's measured pace
  std::chrono::steady_clock::time_point drawn{};  // when the box was last redrawn whole
  bool wasReadOnly = false;
  std::function<void()> done;
};

namespace {

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// How long one tick may hold the window with more pieces, and how long one
// piece should take. While the control shows, each insertion also scrolls it
// and redraws both its scroll bars at once; a tick takes that away (see
// feedTick). A box that wraps its lines still pays for each insertion with a
// pass over the text it holds, so pieces shrink only to a floor: more and
// smaller pieces would cost more in all.
constexpr double kTickBudgetMs = 12, kPieceMs = 8;
constexpr size_t kMinPiece = 4096, kMaxPiece = size_t(1) << 20;
// A redraw of the box (its text and scroll bars) costs about as much as a
// tick, so it follows at most this often while pieces come; the last piece is
// always shown at once.
constexpr double kRedrawMs = 100;

void endFeed(Edit* e) {
  if (!e->feed) return;
  KillTimer(e->Box, kFeedTimer);
  if (!e->feed->wasReadOnly && e->edit) SendMessageW(e->edit, EM_SETREADONLY, FALSE, 0);
  e->feed.reset();
}

// The end of the next piece: after a line end where one is near, never
// between the halves of a surrogate pair or of a CR LF.
size_t pieceEnd(const std::wstring& t, size_t at, size_t want) {
  size_t end = std::min(t.size(), at + std::max<size_t>(want, 1));
  if (end == t.size()) return end;
  size_t nl = t.rfind(L'\n', end - 1);
  if (nl != std::wstring::npos && nl >= at && nl + 1 > at + want / 2) return nl + 1;
  while (end > at + 1 && (t[end - 1] == L'\r' || (t[end - 1] >= 0xD800 && t[end - 1] < 0xDC00))) --end;
  return end;
}

// The reader's place: the selection and the view.
struct Place {
  DWORD start = 0, end = 0;
  LRESULT top = 0;
  int xpos = 0;
};

Place placeOf(HWND ed) {
  Place p;
  SendMessageW(ed, EM_GETSEL, WPARAM(&p.start), LPARAM(&p.end));
  p.top = SendMessageW(ed, EM_GETFIRSTVISIBLELINE, 0, 0);
  p.xpos = GetScrollPos(ed, SB_HORZ);
  return p;
}

void restorePlace(HWND ed, const Place& p) {
  SendMessageW(ed, EM_SETSEL, p.start, p.end);
  LRESULT now = SendMessageW(ed, EM_GETFIRSTVISIBLELINE, 0, 0);
  if (now != p.top) SendMessageW(ed, EM_LINESCROLL, 0, LPARAM(p.top - now));
  if (GetScrollPos(ed, SB_HORZ) != p.xpos) SendMessageW(ed, WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, p.xpos), 0);
}

bool shown(HWND w) { return (GetWindowLongPtrW(w, GWL_STYLE) & WS_VISIBLE) != 0; }

// Appends one piece at the end (the caret goes there; the tick puts it back).
void appendPiece(HWND ed, const wchar_t* p) {
  SendMessageW(ed, EM_SETSEL, WPARAM(-1), LPARAM(-1));
  SendMessageW(ed, EM_SETSEL, 0x7FFFFFFF, 0x7FFFFFFF);
  SendMessageW(ed, EM_REPLACESEL, FALSE, LPARAM(p));
}

// One tick puts pieces in until its budget is spent. Meanwhile the control
// is marked not shown through the system's own redraw switch: the control's
// handling of WM_SETREDRAW keeps it shown under Wine, where every insertion
// and every caret move would then scroll and redraw its scroll bars at once
// (tens of milliseconds each on a loaded machine). The reader's place is put
// back once; a paint after the tick shows text and scroll bars.
void feedTick(Edit* e) {
  std::shared_ptr<Edit::Feed> f = e->feed;
  if (!f || !e->edit) return endFeed(e);
  HWND ed = e->edit;
  Clock::time_point tick = Clock::now();
  Place place = placeOf(ed);
  const bool wasShown = shown(ed);
  if (wasShown) DefWindowProcW(ed, WM_SETREDRAW, FALSE, 0);
  bool ours = true;
  while (f->at < f->text.size() && msSince(tick) < kTickBudgetMs) {
    size_t end = pieceEnd(f->text, f->at, f->piece);
    std::wstring piece = f->text.substr(f->at, end - f->at);
    Clock::time_point t = Clock::now();
    appendPiece(ed, piece.c_str());
    if (e->feed != f) {  // the change notice started something else
      ours = false;
      break;
    }
    double ms = msSince(t);
    f->at = end;
    if (ms < kPieceMs / 2) f->piece = std::min(f->piece * 2, kMaxPiece);
    else if (ms > kPieceMs) f->piece = std::max(f->piece / 2, kMinPiece);
  }
  if (ours) restorePlace(ed, place);
  if (wasShown && !shown(ed)) {
    DefWindowProcW(ed, WM_SETREDRAW, TRUE, 0);
    e->syncInnerVisible();  // a notice may have emptied a box with a placeholder
  }
  const bool more = ours && f->at < f->text.size();
  if (!more || msSince(f->drawn) >= kRedrawMs) {
    RedrawWindow(ed, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_NOERASE);
    f->drawn = Clock::now();
  }
  if (!ours || more) return;
  std::function<void()> done = std::move(f->done);
  endFeed(e);
  SendMessageW(ed, EM_EMPTYUNDOBUFFER, 0, 0);
  SendMessageW(ed, EM_SETMODIFY, FALSE, 0);
  if (done) done();
}

}  // namespace

std::wstring PrepareBoxText(std::string_view utf8) { return hx::Widen(crlf(utf8)); }

void Edit::FeedText(std::wstring text, std::function<void()> done) {
  endFeed(this);
  SetText("");
  if (!edit) return;
  if (size_t(SendMessageW(edit, EM_GETLIMITTEXT, 0, 0)) < text.size()) SendMessageW(edit, EM_SETLIMITTEXT, 0, 0);
  auto f = std::make_shared<Feed>();
  f->text = std::move(text);
  f->wasReadOnly = (GetWindowLongPtrW(edit, GWL_STYLE) & ES_READONLY) != 0;
  f->done = std::move(done);
  feed = f;
  if (!f->wasReadOnly) SendMessageW(edit, EM_SETREADONLY, TRUE, 0);
  // The start at once, so the reader sees the text's head; the rest by timer.
  feedTick(this);
  if (feed == f) {
    syncInnerVisible();
    SetTimer(Box, kFeedTimer, USER_TIMER_MINIMUM, nullptr);
  }
}

std::string crlf(std::string_view s) {
  std::string lf;
  lf.reserve(s.size());
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] == '\r') {
      if (i + 1 < s.size() && s[i + 1] == '\n') i++;
      lf += '\n';
    } else {
      lf += s[i];
    }
  }
  std::string out;
  out.reserve(lf.size() + lf.size() / 8);
  for (char c : lf) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::string Edit::Text() const {
  if (!edit) return {};
  int n = GetWindowTextLengthW(edit);
  if (n <= 0) return {};
  std::wstring buf(size_t(n) + 1, L'\0');
  int got = GetWindowTextW(edit, buf.data(), n + 1);
  buf.resize(size_t(std::max(got, 0)));
  if (size_t z = buf.find(L'\0'); z != std::wstring::npos) buf.resize(z);
  return hx::Narrow(buf);
}

void Edit::SetText(std::string_view s) {
  endFeed(this);
  std::string t = multiline ? crlf(s) : std::string(s);
  if (edit) SetWindowTextW(edit, utf16Ptr(t));
  hinted = t.empty();
  if (!placeholder.empty() && edit) ShowWindow(edit, focused || !t.empty() ? SW_SHOW : SW_HIDE);
  if (!t.empty() && invalid) invalid = false;
  repaint(Box);
}

void Edit::Focus() const {
  if (edit) SetFocus(edit);
}

void Edit::SetInvalid(bool on) {
  if (invalid == on) return;
  invalid = on;
  repaint(Box);
}

void Edit::SetFg(COLORREF color) {
  fg = color;
  repaint(edit);
}

void Edit::SetReadOnly(bool on) const {
  if (edit) SendMessageW(edit, EM_SETREADONLY, on, 0);
}

void Edit::syncInnerVisible() const {
  if (placeholder.empty() || !edit) return;
  ShowWindow(edit, focused || !innerEmpty(this) ? SW_SHOW : SW_HIDE);
}

void Edit::createInner() {
  if (edit) return;
  DWORD style = WS_CHILD | WS_VISIBLE;
  style |= multiline ? ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN : ES_AUTOHSCROLL;
  if (multiline && scroll) style |= ES_AUTOHSCROLL | WS_VSCROLL | WS_HSCROLL;
  if (password) style |= ES_PASSWORD;
  if (readonly) style |= ES_READONLY;
  edit = CreateWindowExW(0, L"EDIT", L"", style, 0, 0, 10, 10, Box, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!edit) return;
  WNDPROC old = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(edit, GWLP_WNDPROC, LONG_PTR(innerEditProc)));
  if (!systemEditProc) systemEditProc = old;
  // Scroll bars of the system's dark look where it has one, not white bars
  // on the dark card; where the look is missing the call changes nothing.
  if (multiline && scroll) SetWindowTheme(edit, L"DarkMode_Explorer", nullptr);
  SendMessageW(edit, WM_SETFONT, WPARAM(FontAt(-19, 400, mono ? kFaceMono : kFaceUI)), TRUE);
  if (readonly) SendMessageW(edit, EM_SETREADONLY, 1, 0);
  layout();
  if (!placeholder.empty()) ShowWindow(edit, SW_HIDE);
}

// Under forced enlargement the frame is enlarged with its host while the
// inner control paints itself: its insets and its font follow the factor.
void Edit::layout() const {
  if (!edit) return;
  RECT r{};
  GetClientRect(Box, &r);
  int cw = r.right, ch = r.bottom;
  double f = forcedScaleOf(Box);
  auto px = [f](int n) { return f > 1 ? RoundHalfAway(n * f) : n; };
  HFONT font = FontAt(f > 1 ? RoundHalfAway(-19 * f) : -19, 400, mono ? kFaceMono : kFaceUI);
  if (HFONT(SendMessageW(edit, WM_GETFONT, 0, 0)) != font) SendMessageW(edit, WM_SETFONT, WPARAM(font), FALSE);
  if (multiline) {
    int pad = px(Scale(8));
    MoveWindow(edit, pad, pad, cw - 2 * pad, ch - 2 * pad, TRUE);
    return;
  }
  int pad = px(Scale(10));
  int ih = std::min(px(Scale(24)), ch - px(Scale(12)));
  if (ih < 0) ih = ch;
  MoveWindow(edit, pad, (ch - ih) / 2, cw - 2 * pad, ih, TRUE);
}

Edit* NewEdit(HWND parent, HINSTANCE h, int x, int y, int w, int hgt, const EditOptions& opt) {
  ensureEditClass(h);
  auto* e = new Edit;  // lives until the process ends
  e->placeholder = opt.Placeholder;
  e->multiline = opt.Multiline;
  e->password = opt.Password;
  e->mono = opt.Mono;
  e->readonly = opt.ReadOnly;
  e->scroll = opt.Scroll;
  e->fg = TEXT;
  e->onChange = opt.OnChange;
  if (!e->multiline) hgt = std::max(hgt, Scale(36));
  e->Box = CreateWindowExW(0, kClass, L"", WS_CHILD | WS_VISIBLE, x, y, w, hgt, parent, nullptr, h, e);
  e->createInner();
  return e;
}

Edit* EditOf(HWND frame) { return edits.objects.Find(frame); }

}  // namespace hxui
