// The AI help window: one scrollable page on how scripts and agents drive the
// suite, and a button that copies the page as plain text.
#include <windows.h>

#include <cstring>

#include "cmd/hx-box/aihelp_model.h"
#include "cmd/hx-box/window.h"
#include "frame/errmsg.h"
#include "frame/log.h"
#include "frame/text.h"
#include "frame/win/win.h"
#include "hxui/button.h"
#include "hxui/canvas.h"
#include "hxui/dpi.h"
#include "hxui/keys.h"
#include "hxui/theme.h"
#include "remind/schema.h"

namespace hx::box {

using remind::aiToolsDocs;

using namespace hxui;

namespace {

constexpr DWORD kStyle = WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_CLIPCHILDREN;
constexpr UINT_PTR kTimerCopied = 3;
constexpr UINT kLine = DTSingle | DTVCenter | DTNoPrefix;

// The help window's own state; touched on the main thread only.
struct AIHelpWindow {
  HWND hwnd = nullptr;
  std::vector<HelpLine> rendered;
  int scrollY = 0;
  int contentH = 0;
  Button* btnCopy = nullptr;
  Button* btnClose = nullptr;
  HFONT fontSection = nullptr, fontCode = nullptr;
};
// Process-wide: the process has one AI help window; its window procedure, which
// the system calls without our context, reaches its state here.
AIHelpWindow ah;

// The text scrolls by itself, so the window may be lower than its design
// (a small screen at a large scale): the footer and a few lines always show.
constexpr int kMinW = 720, kMinH = 360;

// Puts the text on the clipboard as CF_UNICODETEXT. The window owns the
// clipboard while it writes, so other programs see who changed it.
bool copyTextToClipboard(HWND owner, const std::string& text) {
  std::wstring w = hx::Widen(text);
  if (w.find(L'\0') != std::wstring::npos) return false;
  size_t bytes = (w.size() + 1) * sizeof(wchar_t);
  if (!OpenClipboard(owner)) return false;
  bool ok = false;
  if (EmptyClipboard()) {
    if (HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
      if (void* p = GlobalLock(mem)) {
        std::memcpy(p, w.c_str(), bytes);
        GlobalUnlock(mem);
        ok = SetClipboardData(CF_UNICODETEXT, mem) != nullptr;
      }
      if (!ok) GlobalFree(mem);  // the clipboard did not take it
    }
  }
  CloseClipboard();
  return ok;
}

void aiHelpCopyAll() {
  bool ok = copyTextToClipboard(ah.hwnd, aiHelpText(ah.rendered));
  if (ah.btnCopy) {
    ah.btnCopy->SetText(ok ? "已复制 ✓" : "复制失败");
    ah.btnCopy->Invalidate();
  }
  SetTimer(ah.hwnd, kTimerCopied, 1500, nullptr);
}

void aiHelpLayout() {
  if (!ah.hwnd) return;
  // In layout units: a window shown enlarged or fitted to a small work area
  // places its buttons in the same units it paints in.
  rectT cr = clientRect(ah.hwnd);
  if (cr.W() < 1 || cr.H() < 1) return;
  int h = cr.H();
  ah.contentH = aiHelpContentHeight(ah.rendered);
  ah.scrollY = 0;
  if (ah.btnCopy && ah.btnCopy->Hwnd) MoveWindow(ah.btnCopy->Hwnd, 24, h - ui.aiHelpFooterH + 12, 150, 40, TRUE);
  if (ah.btnClose && ah.btnClose->Hwnd) MoveWindow(ah.btnClose->Hwnd, 186, h - ui.aiHelpFooterH + 12, 110, 40, TRUE);
  InvalidateRect(ah.hwnd, nullptr, FALSE);
}

void aiHelpScroll(int d) {
  int v = aiHelpScrolled(ah.scrollY, d, ah.contentH, ui.aiHelpFooterH, clientRect(ah.hwnd).H());
  if (v != ah.scrollY) {
    ah.scrollY = v;
    InvalidateRect(ah.hwnd, nullptr, FALSE);
  }
}

void paintAIHelp(HWND hwnd) {
  PaintPass p = BeginPaintB(hwnd);
  rectT cr = clientRect(hwnd);
  int w = cr.W(), h = cr.H();
  if (!p.dc || w < 1 || h < 1) {
    EndPaintB(hwnd, p);
    return;
  }
  MemDC mem = NewMemDC(p.dc, w, h);
  HDC dc = mem.DC;
  FillSolid(dc, BG, Rect(0, 0, w, h));
  int y = -ah.scrollY;
  int footTop = h - ui.aiHelpFooterH;
  for (const HelpLine& l : ah.rendered) {
    int lh = helpLineHeight(l.kind);
    // A line is drawn only where it ends above the footer: one that ran into
    // it would be cut by the buttons there.
    if (y + lh > 0 && y + lh <= footTop) {
      switch (l.kind) {
        case 0:
          GradientV(dc, 24, y + lh - 8, 42, 3, ACCENT, Mix(ACCENT, BG, 0.1));
          Text(dc, l.text, rectT{24, y, w - 24, y + lh}, kLine, ACCENTLight, ah.fontSection);
          break;
        case 1:
          Text(dc, l.text, rectT{24, y, w - 24, y + lh}, kLine | DTEllipsis, MUTED, FontAt(-19, 400, kFaceUI));
          break;
        case 2:
          FillRounded(dc, BG2, 24, y + 2, w - 52, lh - 4, 6);
          Text(dc, l.text, rectT{38, y + 2, w - 40, y + lh - 2}, kLine | DTEllipsis, TEXT, ah.fontCode);
          break;
        default: break;
      }
    }
    y += lh;
  }
  Line(dc, BORDER, 1, 0, footTop, w, footTop);
  mem.BlitTo(p.dc, 0, 0);
  mem.Free();
  EndPaintB(hwnd, p);
}

LRESULT CALLBACK aiHelpProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_SIZE:
      if (wp != SIZE_MINIMIZED) {
        ClampClientMin(h, kMinW, kMinH);
        aiHelpLayout();
      }
      return 0;
    case WM_PAINT: paintAIHelp(h); return 0;
    case WM_CLOSE: ShowWindow(h, SW_HIDE); return 0;
    case WM_KEYDOWN:
    case WM_CHAR:
      if (HandleWindowKey(h, msg, wp)) return 0;  // Esc closes, Tab moves through the buttons
      break;
    case WM_ERASEBKGND: return 1;
    case WM_GETMINMAXINFO: SetMinTrack(lp, kMinW, kMinH); return 0;
    case WM_TIMER:
      if (wp == kTimerCopied) {
        KillTimer(h, kTimerCopied);
        if (ah.btnCopy) {
          ah.btnCopy->SetText("复制全部");
          ah.btnCopy->Invalidate();
        }
      }
      return 0;
    case WM_MOUSEWHEEL: aiHelpScroll(int(short(HIWORD(wp))) / 120 * 48); return 0;
  }
  return DefWindowProcW(h, msg, wp, lp);
}

}  // namespace

void createAIHelpWindow(HINSTANCE inst) {
  ah.rendered = aiHelpLines(aiToolsDocs());
  HWND h = createOwnedWindow(inst, aiHelpProc, L"HexiuBoxAIHelp", L"AI 操作说明", kStyle, ui.aiHelpW, ui.aiHelpH,
                             " AI 说明", &ah.hwnd);
  if (!h) return;
  ah.fontSection = FontAt(-28, 600, kFaceUI);
  ah.fontCode = FontAt(-19, 400, kFaceMono);
  ah.btnCopy = NewButtonFit(h, inst, 24, 0, 150, 40, "复制全部", BtnPrimary, aiHelpCopyAll);
  ah.btnClose = NewButtonFit(h, inst, 186, 0, 110, 40, "关 闭", BtnGhost, [] { ShowWindow(ah.hwnd, SW_HIDE); });
  ah.btnCopy->Surface = BG;
  ah.btnClose->Surface = BG;
  aiHelpLayout();
}

void openAIHelpWindow() {
  if (!ah.hwnd) return;
  hx::showChild(ah.hwnd);
  InvalidateRect(ah.hwnd, nullptr, FALSE);
}

HWND aiHelpWindow() { return ah.hwnd; }

}  // namespace hx::box
