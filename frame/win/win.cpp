/*
 * Wraps the Win32 calls a desktop program needs around its main window, from the single-instance
 * check and class registration to placement, icons, title bar and message loop. The functions are
 * mostly independent and keep no window state; what persists is the two system functions looked up
 * by name and the instance mutex. The calculations, ClampPos and AppIconBGRA, are kept apart from
 * the calls that apply them.
 */
#include "frame/win/win.h"

#include <vector>

#include "frame/text.h"

namespace hx {

std::string getWindowText(HWND hwnd) {
  wchar_t buf[512];
  int n = GetWindowTextW(hwnd, buf, 512);
  if (n <= 0) return {};
  return Narrow(std::wstring_view(buf, size_t(n)));
}

bool ownProcessWindow(HWND hwnd) {
  DWORD pid = 0;
  // An unreadable handle leaves pid at 0, which is not this process's id, so the answer is false.
  GetWindowThreadProcessId(hwnd, &pid);
  return pid == GetCurrentProcessId();
}

bool ClampPos(const RECT& r, const RECT& w, POINT* to) {
  LONG x = r.left, y = r.top;
  LONG width = r.right - r.left, height = r.bottom - r.top;
  if (r.right > w.right) {
    // For r = {1300, 900, 1601, 1000} in a 1600 x 960 area the width is 301, so x = 1299 / 2 =
    // 649, and below y = 960 - 100 = 860. A width of 2000 would give -200, which the next line
    // pins to the left edge.
    x = w.left + ((w.right - w.left) - width) / 2;  // division truncates toward zero
    if (x < w.left) x = w.left;
  }
  if (r.bottom > w.bottom) {
    y = w.bottom - height;
    if (y < w.top) y = w.top;
  }
  to->x = x;
  to->y = y;
  return x != r.left || y != r.top;
}

RECT workArea() {
  RECT r{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &r, 0);
  return r;
}

void clampToWorkArea(HWND hwnd) {
  RECT r;
  if (!hwnd || !GetWindowRect(hwnd, &r)) return;
  POINT to;
  if (ClampPos(r, workArea(), &to))
    SetWindowPos(hwnd, nullptr, to.x, to.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void showChild(HWND hwnd) {
  if (!hwnd) return;
  ShowWindow(hwnd, SW_SHOW);
  SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_SHOWWINDOW);
  SetForegroundWindow(hwnd);
}

static DwmSetAttrFn RealDwmSetAttr() {
  // Looked up once, and a failure is remembered too. The library is not freed, since the pointer
  // into it stays in use.
  static DwmSetAttrFn fn = [] {
    HMODULE m = LoadLibraryW(L"dwmapi.dll");
    return m ? reinterpret_cast<DwmSetAttrFn>(reinterpret_cast<void*>(GetProcAddress(m, "DwmSetWindowAttribute")))
             : nullptr;
  }();
  return fn;
}

void enableDarkTitleBar(HWND hwnd, const DarkTitleOptions& o) {
  if (!hwnd) return;
  DwmSetAttrFn set = o.setAttr ? o.setAttr : RealDwmSetAttr();
  if (!set) return;
  BOOL on = TRUE;
  if (set(hwnd, 20, &on, sizeof on) != S_OK && o.retryOld) set(hwnd, 19, &on, sizeof on);
  if (o.border != CLR_INVALID) set(hwnd, 34, &o.border, sizeof o.border);
}

std::string AppIconBGRA() {
  std::string px(16 * 16 * 4, '\0');
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      // A disc of radius 6 around (8, 8), cut off below row 10: (8, 2) gives 0 + 36 and is white,
      // while (8, 11) lies inside the circle but is ground. That leaves row 11 as the gap above
      // the bar.
      bool dome = (x - 8) * (x - 8) + (y - 8) * (y - 8) <= 36 && y <= 10;
      bool bar = (y == 12 || y == 13) && x >= 5 && x <= 10;
      char* p = &px[size_t((y * 16 + x) * 4)];
      if (dome || bar) {
        p[0] = p[1] = p[2] = char(255);
      } else {
        p[0] = char(255);  // blue
        p[1] = char(92);   // green
        p[2] = char(124);  // red
      }
      p[3] = char(255);
    }
  }
  return px;
}

HICON createAppIcon(HINSTANCE module, bool drawOnly) {
  if (!drawOnly) {
    // A loaded icon is shared and stays the system's; the one made by CreateIcon below belongs to
    // the caller, who ends it with DestroyIcon.
    if (HICON h = LoadIconW(module, MAKEINTRESOURCEW(1))) return h;
  }
  // One bit per pixel: 16 rows of 2 bytes.
  BYTE andMask[32];
  memset(andMask, 0xFF, sizeof andMask);
  std::string px = AppIconBGRA();
  return CreateIcon(module, 16, 16, 1, 32, andMask, reinterpret_cast<const BYTE*>(px.data()));
}

std::pair<HICON, HICON> winIconPair(HICON fallback) {
  HINSTANCE inst = GetModuleHandleW(nullptr);
  int big = GetSystemMetrics(SM_CXICON);
  if (big == 0) big = 32;
  HICON hBig = static_cast<HICON>(LoadImageW(inst, MAKEINTRESOURCEW(1), IMAGE_ICON, big, big, 0));
  int small = GetSystemMetrics(SM_CXSMICON);
  if (small == 0) small = 16;
  HICON hSmall = static_cast<HICON>(LoadImageW(inst, MAKEINTRESOURCEW(1), IMAGE_ICON, small, small, 0));
  // The order matters: the small icon falls back to whatever the large one became. Without
  // resource 1 both halves are the same fallback handle, so a caller must not destroy it twice.
  if (!hBig) hBig = fallback;
  if (!hSmall) hSmall = hBig;
  return {hBig, hSmall};
}

void winIconApply(HWND hwnd, HICON big, HICON small) {
  if (!hwnd) return;
  // A zero icon is skipped because sending it would take away the one the window has.
  if (big) SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
  if (small) SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
}

void withPhysical(const std::function<void()>& fn) {
  using SetCtx = DPI_AWARENESS_CONTEXT(WINAPI*)(DPI_AWARENESS_CONTEXT);
  static SetCtx set = [] {
    // LoadLibrary, not GetModuleHandle: user32 is delay-loaded and may not be in yet.
    HMODULE u = LoadLibraryW(L"user32.dll");
    return u ? reinterpret_cast<SetCtx>(reinterpret_cast<void*>(GetProcAddress(u, "SetThreadDpiAwarenessContext")))
             : nullptr;
  }();
  // prev stays null when the system lacks the function or refuses the context; fn then runs in the
  // thread's current awareness and there is nothing to put back.
  DPI_AWARENESS_CONTEXT prev = set ? set(reinterpret_cast<DPI_AWARENESS_CONTEXT>(intptr_t(-4))) : nullptr;
  fn();
  if (prev) set(prev);
}

bool acquireSingleInstance(std::string_view mutexName, std::string_view windowClass, const SingleInstanceOptions& o) {
  std::wstring name = Widen(mutexName);
  HANDLE m = CreateMutexW(nullptr, FALSE, name.c_str());  // never closed: lives with the process
  // Read before any other call can overwrite it. Opening an existing mutex also succeeds with a
  // valid handle, so only this code tells a second instance from the first.
  DWORD err = GetLastError();
  if (!m) {
    if (o.onMutexFailed) o.onMutexFailed(err);
    return true;
  }
  if (err != ERROR_ALREADY_EXISTS) return true;
  if (o.onOther) {
    o.onOther();
  } else {
    std::wstring cls = Widen(windowClass);
    if (HWND w = FindWindowW(cls.c_str(), nullptr)) {
      ShowWindow(w, SW_RESTORE);
      SetForegroundWindow(w);
    }
  }
  return false;
}

int runMessageLoop(const MessageLoop& loop) {
  MSG m;
  bool dry = false;
  for (;;) {
    if (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      if (m.message == WM_QUIT) return int(m.wParam);
      if (loop.preTranslate) loop.preTranslate(m);
      TranslateMessage(&m);
      DispatchMessageW(&m);
      continue;
    }
    if (!dry) {
      dry = true;
      if (loop.firstIdle) {
        loop.firstIdle();
        // Back to the queue, so that messages posted by firstIdle are handled before the first
        // idle turn.
        continue;
      }
    }
    if (loop.idle) loop.idle();
    DWORD wait = loop.nextDue ? loop.nextDue() : INFINITE;
    if (wait == 0) continue;
    // Asleep until a message is in the queue (also one a nested loop inside
    // idle has already looked at) or the program's clock is due: a thread
    // that fills the program's own queue posts a message to wake the loop,
    // so nothing is polled.
    MsgWaitForMultipleObjectsEx(0, nullptr, wait, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  }
}

unsigned trayPopupMenu(HWND owner, const std::vector<MenuEntry>& entries) {
  HMENU menu = CreatePopupMenu();
  if (!menu) return 0;
  for (const MenuEntry& e : entries) {
    if (e.id == 0) AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    else AppendMenuW(menu, MF_STRING | (e.grayed ? MF_GRAYED : 0), e.id, Widen(e.text).c_str());
  }
  POINT pt{};
  GetCursorPos(&pt);
  SetForegroundWindow(owner);
  // With these flags the choice comes back as the return value and no WM_COMMAND is sent, unlike
  // in showTrayMenu. Separators cannot be chosen, so 0 means dismissed or failed.
  unsigned id =
      unsigned(TrackPopupMenu(menu, TPM_RIGHTBUTTON | TPM_NONOTIFY | TPM_RETURNCMD, pt.x, pt.y, 0, owner, nullptr));
  // The menu closes properly only after the owner has seen a message.
  PostMessageW(owner, WM_NULL, 0, 0);
  DestroyMenu(menu);
  return id;
}

DWORD registerWindowClass(const WindowClass& c) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = c.style;
  wc.lpfnWndProc = c.proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = c.cursor ? c.cursor : LoadCursorW(nullptr, IDC_ARROW);
  wc.hIcon = c.icon;
  wc.hIconSm = c.iconSm;
  wc.hbrBackground = c.background;
  wc.lpszClassName = c.name;
  return RegisterClassExW(&wc) ? 0 : GetLastError();
}

HWND createSizedWindow(const wchar_t* cls, std::string_view title, DWORD style, int clientW, int clientH, HWND owner) {
  RECT r{0, 0, clientW, clientH};
  // The rectangle grows outwards, so left and top can turn negative and the outer size must be
  // taken as differences. With, say, an 8-unit frame and 31 units on top, 300 x 200 becomes {-8,
  // -31, 308, 208}, a window of 316 x 239.
  AdjustWindowRect(&r, style, FALSE);
  return CreateWindowExW(0, cls, Widen(title).c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT, r.right - r.left,
                         r.bottom - r.top, owner, nullptr, GetModuleHandleW(nullptr), nullptr);
}

}  // namespace hx
