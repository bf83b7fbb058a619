// The "AI 操作说明" window: the fixed page for scripts and agents, scrolled
// by the wheel, copied whole by "复制全部". Made on first use, hidden on
// close, used on the main thread only.
#include <windows.h>

#include <algorithm>

#include "aihelp.h"
#include "clip.h"
#include "frame/log.h"
#include "frame/text.h"
#include "frame/win/win.h"
#include "hxui/button.h"
#include "hxui/canvas.h"
#include "hxui/dpi.h"
#include "hxui/keys.h"
#include "hxui/layout_audit.h"
#include "hxui/text_measure.h"
#include "hxui/theme.h"
#include "hxui/toolwin.h"
#include "window.h"

namespace hx::ocr {

namespace {

constexpr UINT_PTR kCopyTimer = 9001;

// Process-wide: the one help window's state; its window procedure, a system
// callback, reaches it here; window thread only.
struct Help {
  HWND hwnd = nullptr;
  std::vector<helpLine> page;  // the unwrapped lines, fixed at creation
  std::vector<helpLine> rows;
  int contentH = 0, scrollY = 0;
  HFONT section = nullptr, body = nullptr, code = nullptr;
  hxui::Button *copy = nullptr, *close = nullptr;
};
Help h;

using hxui::S;

void layout() {
  if (!h.hwnd) return;
  const SIZE c = hxui::ClientSize(h.hwnd);
  if (c.cx <= 0 || c.cy <= 0) return;
  h.contentH = S(14);
  for (const helpLine& r : h.rows) h.contentH += S(helpRowHeight(r.kind));
  h.scrollY = 0;
  MoveWindow(h.copy->Hwnd, S(24), c.cy - S(56), S(150), S(40), TRUE);
  MoveWindow(h.close->Hwnd, S(186), c.cy - S(56), S(110), S(40), TRUE);
  InvalidateRect(h.hwnd, nullptr, FALSE);
}

void scrollBy(int d) {
  const SIZE c = hxui::ClientSize(h.hwnd);
  const int most = std::max(h.contentH + S(80) - int(c.cy), 0);
  const int y = std::clamp(h.scrollY - d, 0, most);
  if (y == h.scrollY) return;
  h.scrollY = y;
  InvalidateRect(h.hwnd, nullptr, FALSE);
}

void paint(HWND hwnd) {
  hxui::PaintPass pass = hxui::BeginPaintB(hwnd);
  const hxui::rectT rc = hxui::clientRect(hwnd);
  const int W = rc.W(), H = rc.H();
  if (!pass.dc || W <= 0 || H <= 0) {
    hxui::EndPaintB(hwnd, pass);
    return;
  }
  hxui::MemDC mem = hxui::NewMemDC(pass.dc, W, H);
  HDC dc = mem.DC;
  hxui::FillSolid(dc, hxui::BG, hxui::Rect(0, 0, W, H));
  const UINT fmt = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS;
  int y = -h.scrollY;
  for (const helpLine& r : h.rows) {
    const int rh = S(helpRowHeight(r.kind)), bottom = y + rh;
    if (bottom > 0 && y < H - S(68)) {
      switch (r.kind) {
        case kHelpHeading:
          hxui::GradientV(dc, S(24), bottom - S(8), S(42), S(3), hxui::ACCENT, hxui::Mix(hxui::ACCENT, hxui::BG, 0.1));
          hxui::Text(dc, r.text, hxui::rectT{S(24), y, W - S(24), bottom}, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX,
                     hxui::ACCENTLight, h.section);
          break;
        case kHelpBody:
          hxui::Text(dc, r.text, hxui::rectT{S(24), y, W - S(24), bottom}, fmt, hxui::MUTED, h.body);
          break;
        case kHelpExample:
          hxui::FillRounded(dc, hxui::BG2, S(24), y + S(2), W - S(52), rh - S(4), 6);
          hxui::Text(dc, r.text, hxui::rectT{S(38), y + S(2), W - S(40), bottom - S(2)}, fmt, hxui::TEXT, h.code);
          break;
        default: break;
      }
    }
    y = bottom;
  }
  hxui::FillSolid(dc, hxui::BORDER, hxui::Rect(0, H - S(68), W, 1));
  mem.BlitTo(pass.dc, 0, 0);
  mem.Free();
  hxui::EndPaintB(hwnd, pass);
}

LRESULT CALLBACK aiHelpProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_SIZE: layout(); return 0;
    case WM_PAINT: paint(hwnd); return 0;
    case WM_CLOSE: ShowWindow(hwnd, SW_HIDE); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_KEYDOWN:
    case WM_CHAR:
      // Nothing inside takes the keys but the two buttons: Esc closes, Tab moves.
      if (hxui::HandleWindowKey(hwnd, msg, wp)) return 0;
      break;
    case WM_TIMER:
      if (wp == kCopyTimer) {
        KillTimer(hwnd, kCopyTimer);
        h.copy->SetText("复制全部");
      }
      return 0;
    case WM_MOUSEWHEEL: scrollBy(GET_WHEEL_DELTA_WPARAM(wp) / WHEEL_DELTA * S(48)); return 0;
    default: break;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

void create(int port) {
  h.page = aiHelpLines(port);
  static const wchar_t cls[] = L"HexiuHxOcrAIHelp";
  // The program's own icon, as its main window wears it.
  auto [big, small] = winIconPair(LoadIconW(nullptr, IDI_APPLICATION));
  if (DWORD e = registerWindowClass({cls, aiHelpProc, big, small, 0}); e != 0 && e != ERROR_CLASS_ALREADY_EXISTS) {
    LogLine("注册 AI 说明窗口类失败");
    return;
  }
  HWND w = createSizedWindow(cls, "AI 操作说明", WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 820, 600);
  if (!w) {
    LogLine("创建 AI 说明窗口失败");
    return;
  }
  h.hwnd = w;
  enableDarkTitleBar(w);
  winIconApply(w, big, small);
  // It stands alone (no owner, so it stays when the main window hides), yet
  // closes on Esc as any secondary window does.
  hxui::SetClosesOnEsc(w, true);
  h.section = hxui::FontAt(S(28), 600, L"Microsoft YaHei UI");
  h.body = hxui::FontAt(S(19), 400, L"Microsoft YaHei UI");
  h.code = hxui::FontAt(S(19), 400, L"Consolas");
  // Rows as wide as the rectangles paint draws them in (a few pixels spare),
  // measured in their own fonts: a row never runs into the ellipsis.
  const int W = hxui::clientRect(w).W();
  h.rows = wrapHelpLines(
      h.page,
      {.bodyLimit = W - S(48) - S(4),
       .exampleLimit = W - S(78) - S(4),
       .width = [](int kind, std::string_view t) { return hxui::TextWidth(kind == kHelpExample ? h.code : h.body, t); },
       .indentW = std::max(hxui::TextWidth(h.body, "  "), hxui::TextWidth(h.code, "  "))});
  const HINSTANCE inst = GetModuleHandleW(nullptr);
  h.copy = hxui::NewButton(w, inst, S(24), S(540), S(150), S(40), "复制全部", hxui::BtnPrimary, [] {
    const bool ok = clipboardSetText(h.hwnd, aiHelpText(h.page)).empty();
    h.copy->SetText(ok ? "已复制 ✓" : "复制失败");
    SetTimer(h.hwnd, kCopyTimer, 1500, nullptr);
  });
  h.close = hxui::NewButton(w, inst, S(186), S(540), S(110), S(40), "关 闭", hxui::BtnGhost,
                            [] { ShowWindow(h.hwnd, SW_HIDE); });
  h.copy->Surface = h.close->Surface = hxui::BG;
  layout();
  if (hxui::AuditEnabled()) hxui::AuditHost(w);
}

}  // namespace

void openAIHelpWindow(int port) {
  if (!h.hwnd) create(port);
  if (!h.hwnd) return;
  ShowWindow(h.hwnd, SW_SHOW);
  SetForegroundWindow(h.hwnd);
  InvalidateRect(h.hwnd, nullptr, FALSE);
}

}  // namespace hx::ocr
