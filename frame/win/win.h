#pragma once
// Window helpers the programs share: text, placement, showing, the dark title
// bar, program icons, the per-monitor DPI section, the single-instance guard,
// window classes, the message loop and the tray's popup menu.
#include <windows.h>

#include "frame/fsutil.h"  // exeDir, which the windows' users long found here

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hx {

// The window's text through a 512-unit buffer (at most 511 UTF-16 units).
std::string getWindowText(HWND hwnd);
// The window belongs to this process (any of its threads).
bool ownProcessWindow(HWND hwnd);

// Where a window with rectangle r goes to come back into the work area w:
// centred horizontally when its right edge passes w's, moved up when its
// bottom does, never left of or above w. The size never changes. Returns
// false when the window can stay.
bool ClampPos(const RECT& r, const RECT& w, POINT* to);
// The primary monitor's work area.
RECT workArea();
// Moves the window (no resize, no activation) per ClampPos; nothing for a
// null window or one whose rectangle cannot be read.
void clampToWorkArea(HWND hwnd);

// Shows the window, raises it to the top without moving or sizing it and
// makes it the foreground window. Nothing for a null window.
void showChild(HWND hwnd);

// DwmSetWindowAttribute's shape, so a test can stand in for dwmapi.dll.
using DwmSetAttrFn = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);
struct DarkTitleOptions {
  bool retryOld = true;            // a refused attribute 20 is retried as 19
  DwmSetAttrFn setAttr = nullptr;  // nullptr: dwmapi.dll's, bound by name on first use
  COLORREF border = CLR_INVALID;   // else the frame's colour too (attribute 34), to match a dark client
};
// Asks for a dark title bar (attribute 20 set to 1, else 19) and the border
// colour when one is given. Reports nothing; a null window makes no call.
void enableDarkTitleBar(HWND hwnd, const DarkTitleOptions& o = {});

// The drawn fallback icon: 16 x 16 pixels, top row first, 4 bytes each in the
// order blue, green, red, alpha. A white dome and bar on the violet ground.
std::string AppIconBGRA();
// Icon resource 1 of the module, else the drawn icon (drawOnly: always the
// drawn one). 0 when even that fails.
HICON createAppIcon(HINSTANCE module, bool drawOnly = false);

// Icon resource 1 of the running executable at the system's large and small
// icon sizes. A missing large icon becomes the fallback, a missing small one
// the large. New handles on every call.
std::pair<HICON, HICON> winIconPair(HICON fallback);
// WM_SETICON with each icon that is not 0; nothing for a null window.
void winIconApply(HWND hwnd, HICON big, HICON small);

// Runs fn with the calling thread in per-monitor DPI awareness (v2) and puts
// the previous awareness back afterwards.
void withPhysical(const std::function<void()>& fn);

struct SingleInstanceOptions {
  // Another instance holds the mutex. Default: restore the window of the
  // given class (when there is one) and bring it to the front.
  std::function<void()> onOther;
  // The mutex could not be created (the program runs anyway).
  std::function<void(DWORD error)> onMutexFailed;
};
// Creates or opens the named mutex (kept for the life of the process).
// Returns false when another instance already holds it.
[[nodiscard]] bool acquireSingleInstance(std::string_view mutexName, std::string_view windowClass,
                                         const SingleInstanceOptions& o = {});

// The message loop every program runs on its main thread.
struct MessageLoop {
  // Sees each message before it is translated; may retarget it.
  std::function<void(MSG&)> preTranslate;
  // Once, the first time the queue runs dry (windows shown after the
  // start-up's messages are handled).
  std::function<void()> firstIdle;
  // Each time the queue is empty, e.g. to serve a queue of the program's own.
  // The loop then sleeps until the next message: a thread that fills such a
  // queue posts a message to one of the thread's windows to wake it.
  std::function<void()> idle;
  // After idle, for a clock the program runs on the window thread (an
  // animation's frames): it does the work that is due and says how many
  // milliseconds the loop may sleep before the next is (INFINITE, as
  // without it, until a message; 0 to look at the queue again first).
  std::function<DWORD()> nextDue;
};
// Dispatches messages until WM_QUIT; returns its exit code.
int runMessageLoop(const MessageLoop& loop = {});

// A second start's side of a show event: sets it and waits (up to two
// seconds) for a visible window of the class, then brings it forward. False
// when there is no event or the window did not come.
[[nodiscard]] bool summonByShowEvent(std::string_view showEvent, std::string_view windowClass);
// The running side: a thread that sleeps on the event and posts msg to the
// window each time it is set.
void watchShowEvent(void* event, void* window, unsigned msg);

// A popup menu entry; id 0 is a separator.
struct MenuEntry {
  unsigned id = 0;
  std::string text;
  bool grayed = false;
};
// The tray icon's popup menu at the cursor: the owner is brought forward
// first (so the menu closes when the user clicks elsewhere) and the chosen id
// is returned, 0 when dismissed.
unsigned trayPopupMenu(HWND owner, const std::vector<MenuEntry>& entries);

// A window class of the program.
struct WindowClass {
  const wchar_t* name = nullptr;
  WNDPROC proc = nullptr;
  HICON icon = nullptr;
  HICON iconSm = nullptr;
  UINT style = CS_HREDRAW | CS_VREDRAW;
  HBRUSH background = nullptr;  // none: the window paints all of itself
  HCURSOR cursor = nullptr;     // the arrow when none is given
};
// Registers the class for the running module; 0 or the system's error code.
DWORD registerWindowClass(const WindowClass& c);
// A window of the class whose client area is clientW x clientH for the
// style, at the system's default place. 0 on failure (GetLastError tells).
HWND createSizedWindow(const wchar_t* cls, std::string_view title, DWORD style, int clientW, int clientH,
                       HWND owner = nullptr);

}  // namespace hx
