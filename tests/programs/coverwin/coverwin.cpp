// Test helper: a plain window that covers the whole primary screen and takes
// the foreground, as a full-screen program does, until it is closed (WM_CLOSE)
// or the given number of seconds (default 60) has passed.
// "coverwin tops S" instead makes what other programs' tooltips and small
// topmost windows are: three hidden topmost windows (HxCoverHidden), then a
// shown 40 x 40 one in the screen's top left corner (HxCoverAside); it ends
// after S seconds or when HxCoverAside is closed.
#include <windows.h>

#include <cwchar>

namespace {
LRESULT CALLBACK proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_DESTROY || msg == WM_TIMER) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(h, msg, wp, lp);
}
}  // namespace

HWND tops(HINSTANCE inst) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = proc;
  wc.hInstance = inst;
  wc.hbrBackground = HBRUSH(GetStockObject(WHITE_BRUSH));
  for (const wchar_t* cls : {L"HxCoverHidden", L"HxCoverAside"}) {
    wc.lpszClassName = cls;
    RegisterClassW(&wc);
  }
  auto make = [&](const wchar_t* cls) {
    return CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, cls, cls, WS_POPUP, 0, 0, 40, 40,
                           nullptr, nullptr, inst, nullptr);
  };
  HWND made[4] = {make(L"HxCoverHidden"), make(L"HxCoverHidden"), make(L"HxCoverHidden"), make(L"HxCoverAside")};
  // Each to the top of the topmost windows, as a tooltip goes when it is
  // made or shown: the last made ends uppermost.
  for (int i = 0; i < 4; i++)
    if (made[i])
      SetWindowPos(made[i], HWND_TOPMOST, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | (i == 3 ? SWP_SHOWWINDOW : 0));
  return made[3];
}

int WINAPI wWinMain(HINSTANCE inst, HINSTANCE, PWSTR args, int) {
  if (args && !wcsncmp(args, L"tops", 4)) {
    int secs = args[4] ? _wtoi(args + 4) : 60;
    HWND h = tops(inst);
    if (!h) return 1;
    SetTimer(h, 1, UINT(secs > 0 ? secs : 60) * 1000, nullptr);
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
    return 0;
  }
  int secs = (args && *args) ? _wtoi(args) : 60;
  WNDCLASSW wc{};
  wc.lpfnWndProc = proc;
  wc.hInstance = inst;
  wc.hbrBackground = HBRUSH(GetStockObject(BLACK_BRUSH));
  wc.lpszClassName = L"HxCoverWin";
  RegisterClassW(&wc);
  HWND h = CreateWindowExW(0, L"HxCoverWin", L"cover", WS_POPUP, 0, 0, GetSystemMetrics(SM_CXSCREEN),
                           GetSystemMetrics(SM_CYSCREEN), nullptr, nullptr, inst, nullptr);
  if (!h) return 1;
  ShowWindow(h, SW_SHOW);
  // Another program may hold the foreground; a key press unlocks the switch
  // as it does for a program the user just started.
  for (int i = 0; i < 30 && GetForegroundWindow() != h; i++) {
    keybd_event(VK_MENU, 0, 0, 0);
    keybd_event(VK_MENU, 0, KEYEVENTF_KEYUP, 0);
    SetForegroundWindow(h);
    BringWindowToTop(h);
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    Sleep(100);
  }
  SetTimer(h, 1, UINT(secs > 0 ? secs : 60) * 1000, nullptr);
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  return 0;
}
