// Test-only gallery of the toolkit's controls: one dark window (class
// "HXUI_Gallery") with a push button in every look and every state, chips, and
// buttons on a card, for screenshots and eyes.
//
//   hxui_gallery.exe [-exit-after-ms N] [-scale F]     (HXUI_LAYOUT_DEBUG=1 audits the window)
//
// The layout is fixed in design pixels so the end-to-end test can find cells:
// the cell of look r (0..5) and state c (0..4) starts at
// (kLeft + c * kColW, kTop + r * kRowH) and is kCellW x Scale(36).
#include <windows.h>

#include <cwchar>
#include <string>
#include <vector>

#include "hxui/button.h"
#include "hxui/canvas.h"
#include "hxui/dpi.h"
#include "hxui/layout_audit.h"
#include "hxui/profile.h"
#include "hxui/scale_forced.h"
#include "hxui/startup.h"
#include "hxui/theme.h"

namespace {

using namespace hxui;

constexpr int kLeft = 140, kTop = 84, kColW = 170, kRowH = 56, kCellW = 150;
constexpr int kLooks = 6, kStates = 5;
constexpr int kChipRow = kTop + kLooks * kRowH + 16;
constexpr int kCardTop = kChipRow + 60;
constexpr int kClientW = kLeft + kStates * kColW + 10, kClientH = kCardTop + 100;

const char* const kLookNames[kLooks] = {"主要", "幽灵", "危险", "危险幽灵", "描边", "文字"};
const char* const kLabels[kLooks] = {"确定", "取消", "删除", "移除", "稍后10分钟", "今日不再提醒"};
const char* const kStateNames[kStates] = {"常态", "悬停", "按下", "禁用", "加载中"};

void paintGallery(HWND hwnd) {
  PaintPass p = BeginPaintB(hwnd);
  SIZE sz = ClientSize(hwnd);
  MemDC m = NewMemDC(p.dc, sz.cx, sz.cy);
  FillSolid(m.DC, BG, Rect(0, 0, sz.cx, sz.cy));
  Text(m.DC, "按钮与标签", Rect(Scale(16), Scale(12), Scale(400), Scale(36)), DTSingle | DTVCenter | DTNoPrefix,
       TEXT, FontGreeting());
  for (int c = 0; c < kStates; c++)
    Text(m.DC, kStateNames[c], Rect(Scale(kLeft + c * kColW), Scale(kTop - 28), Scale(kCellW), Scale(24)),
         DTSingle | DTBottom | DTNoPrefix, MUTED, FontSmall());
  for (int r = 0; r < kLooks; r++)
    Text(m.DC, kLookNames[r], Rect(Scale(16), Scale(kTop + r * kRowH), Scale(kLeft - 24), Scale(36)),
         DTSingle | DTVCenter | DTNoPrefix, MUTED, FontUI());
  Text(m.DC, "标签", Rect(Scale(16), Scale(kChipRow), Scale(kLeft - 24), Scale(30)),
       DTSingle | DTVCenter | DTNoPrefix, MUTED, FontUI());
  FillRounded(m.DC, CARD, Scale(kLeft - 8), Scale(kCardTop - 12), Scale(3 * kColW), Scale(60), Scale(RadiusCard));
  StrokeRounded(m.DC, BORDER, Scale(1), Scale(kLeft - 8), Scale(kCardTop - 12), Scale(3 * kColW), Scale(60),
                Scale(RadiusCard));
  Text(m.DC, "卡片上", Rect(Scale(16), Scale(kCardTop), Scale(kLeft - 24), Scale(36)),
       DTSingle | DTVCenter | DTNoPrefix, MUTED, FontUI());
  m.BlitTo(p.dc, 0, 0);
  m.Free();
  EndPaintB(hwnd, p);
}

void addControls(HWND hwnd, HINSTANCE inst) {
  for (int r = 0; r < kLooks; r++) {
    for (int c = 0; c < kStates; c++) {
      Button* b = NewButtonFit(hwnd, inst, Scale(kLeft + c * kColW), Scale(kTop + r * kRowH), Scale(kCellW), 0,
                               kLabels[r], r, nullptr);
      switch (c) {
        case 1: b->hover = true; break;    // shown as if the pointer were over it
        case 2: b->pressed = true; break;  // shown as if held down
        case 3: b->SetEnabled(false); break;
        case 4: b->SetLoading(true, r == 0 ? "" : "保存中…"); break;
      }
    }
  }
  int x = Scale(kLeft);
  const char* chips[] = {"全部", "图片", "文档", "压缩包"};
  for (int i = 0; i < 4; i++) {
    Button* chip = NewChip(hwnd, inst, x, Scale(kChipRow), chips[i], nullptr);
    if (i == 1) chip->hover = true;
    if (i == 3) chip->SetEnabled(false);
    RECT rc;
    GetWindowRect(chip->Hwnd, &rc);
    x += rc.right - rc.left + Scale(8);
  }
  Button* star = NewButtonFit(hwnd, inst, Scale(kLeft), Scale(kCardTop), Scale(kCellW), 0, "收藏", BtnGhost, nullptr);
  star->Icon = "★";
  star->Surface = CARD;
  Button* del = NewButtonFit(hwnd, inst, Scale(kLeft + kColW), Scale(kCardTop), Scale(kCellW), 0, "清空回收站",
                             BtnDangerGhost, nullptr);
  del->Surface = CARD;
  NewButtonFit(hwnd, inst, Scale(kLeft + 2 * kColW), Scale(kCardTop), Scale(kCellW - 40), 0,
               "一个放不下的很长很长的按钮文字", BtnPrimary, nullptr);
}

LRESULT CALLBACK galleryProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT:
      paintGallery(hwnd);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_TIMER:
      DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE inst, HINSTANCE, PWSTR, int) {
  std::vector<std::wstring> args = Start("hxbox");  // the hub's profile has all six looks
  InitDpiCompat();
  int exitAfter = 0;
  for (size_t i = 1; i + 1 < args.size(); i++)
    if (args[i] == L"-exit-after-ms" || args[i] == L"--exit-after-ms") exitAfter = _wtoi(args[++i].c_str());

  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = galleryProc;
  wc.hInstance = inst;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = L"HXUI_Gallery";
  RegisterClassExW(&wc);

  RECT r{0, 0, Scale(kClientW), Scale(kClientH)};
  DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
  AdjustWindowRectEx(&r, style, FALSE, 0);
  HWND hwnd = CreateWindowExW(0, L"HXUI_Gallery", L"hxui 控件样例", style, 40, 40, r.right - r.left,
                              r.bottom - r.top, nullptr, nullptr, inst, nullptr);
  if (!hwnd) return 1;
  addControls(hwnd, inst);
  if (ForcedScale() > 1 && !AuditEnabled()) {  // what the host audit does under a forced factor
    FitWindowToWorkArea(hwnd);
    scaleHostForced(hwnd);
  }
  ShowWindow(hwnd, SW_SHOWNORMAL);
  UpdateWindow(hwnd);
  if (AuditEnabled()) AuditHost(hwnd);  // as every tool does after building its main window
  if (exitAfter > 0) SetTimer(hwnd, 1, UINT(exitAfter), nullptr);

  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}
