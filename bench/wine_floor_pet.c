/* The floor of an animated desktop pet under Wine: one top-most layered tool
 * window, one premultiplied 32-bit bitmap made once, and a 150 ms timer whose
 * every tick redraws a softly edged disc at a breathing scale and hands the
 * whole bitmap to UpdateLayeredWindow with per-pixel alpha. The scale moves at
 * a steady sub-pixel pace (a triangle wave, not a sine, which would stall at
 * its turns), so no two frames are equal, as with the pets.
 * No tray icon, no socket, nothing else.
 * usage: wine_floor_pet.exe WIDTH HEIGHT X Y [PERIOD_MS] */
#include <windows.h>
#include <math.h>
#include <stdint.h>

static int W, H;
static HDC canvasDC;
static uint32_t* bits;
static ULONGLONG startMs;

/* One frame: a disc of premultiplied colour whose edge pixels carry their
 * coverage in alpha, its radius between 85 % and 100 % of the largest that
 * fits, back and forth over 4 s. */
static void draw(void) {
  double t = (double)(GetTickCount64() - startMs) / 4000.0;
  double tri = fabs(2.0 * (t - floor(t + 0.5))); /* 0..1..0 over a period */
  double rmax = 0.5 * (W < H ? W : H) - 2.0;
  double r = rmax * (0.85 + 0.15 * tri);
  double cx = 0.5 * W, cy = 0.5 * H;
  for (int y = 0; y < H; y++) {
    uint32_t* row = bits + (size_t)y * (size_t)W;
    double dy = y + 0.5 - cy;
    for (int x = 0; x < W; x++) {
      double dx = x + 0.5 - cx;
      double cover = r - sqrt(dx * dx + dy * dy) + 0.5;
      if (cover <= 0) {
        row[x] = 0;
        continue;
      }
      if (cover > 1) cover = 1;
      unsigned a = (unsigned)(cover * 255.0 + 0.5);
      /* A warm orange, premultiplied by the coverage. */
      unsigned rr = 0xF0 * a / 255, gg = 0x98 * a / 255, bb = 0x40 * a / 255;
      row[x] = (a << 24) | (rr << 16) | (gg << 8) | bb;
    }
  }
}

static void present(HWND w) {
  draw();
  SIZE size = {W, H};
  POINT src = {0, 0};
  BLENDFUNCTION bf = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  UpdateLayeredWindow(w, NULL, NULL, &size, canvasDC, &src, 0, &bf, ULW_ALPHA);
}

static LRESULT CALLBACK proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_TIMER) {
    present(w);
    return 0;
  }
  if (msg == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(w, msg, wp, lp);
}

int wmain(int argc, wchar_t** argv) {
  if (argc < 5) return 2;
  W = _wtoi(argv[1]);
  H = _wtoi(argv[2]);
  int x = _wtoi(argv[3]), y = _wtoi(argv[4]);
  int period = argc > 5 ? _wtoi(argv[5]) : 150;
  if (W <= 4 || H <= 4 || period <= 0) return 2;

  BITMAPINFO bi = {0};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = W;
  bi.bmiHeader.biHeight = -H;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  canvasDC = CreateCompatibleDC(NULL);
  HBITMAP bmp = CreateDIBSection(canvasDC, &bi, DIB_RGB_COLORS, (void**)&bits, NULL, 0);
  if (!bmp) return 1;
  SelectObject(canvasDC, bmp);

  WNDCLASSW wc = {0};
  wc.lpfnWndProc = proc;
  wc.hInstance = GetModuleHandleW(NULL);
  wc.lpszClassName = L"FloorPet";
  RegisterClassW(&wc);
  HWND w = CreateWindowExW(WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TOPMOST, L"FloorPet", L"floor pet", WS_POPUP, x, y,
                           W, H, NULL, NULL, wc.hInstance, NULL);
  if (!w) return 1;
  startMs = GetTickCount64();
  present(w);
  ShowWindow(w, SW_SHOWNOACTIVATE);
  SetTimer(w, 1, (UINT)period, NULL);
  MSG m;
  while (GetMessageW(&m, NULL, 0, 0) > 0) DispatchMessageW(&m);
  return 0;
}
