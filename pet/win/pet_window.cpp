#include <windows.h>
#include <shellapi.h>

#include <chrono>
#include <cmath>
#include <cwchar>
#include <climits>
#include <cstring>
#include <optional>
#include <vector>

#include "frame/errmsg.h"
#include "frame/text.h"
#include "frame/win/win.h"
#include "hxui/dpi.h"
#include "pet/render.h"
#include "pet/win/internal.h"
#include "pet/win/place.h"

namespace hx::pet {

namespace {

constexpr UINT_PTR kTimerFrame = 1, kTimerClick = 2, kTimerGuard = 4;

struct PetState {
  Host host;
  // This start found no saved place: the pet starts from its default one and
  // saves the spot it takes, also when the window is made after an earlier
  // settling (the hub's) and other pets came up meanwhile.
  bool placeFromDefault = false;
  HWND hwnd = nullptr, bubble = nullptr;
  Dib canvas;
  std::optional<Image> img;
  bool show = false, fsHidden = false, down = false, dragging = false;
  POINT downCursor{};
  Point downWin{};
  int x = 0, y = 0;  // design units
  double P = 1;
  int dib = 184;
  std::chrono::steady_clock::time_point animStart = std::chrono::steady_clock::now(), bounceUntil{};
  // What the layered window holds: the last frame handed over and where.
  // Cleared whenever the window is shown again, so the next hand-over is whole.
  std::vector<uint8_t> shown;
  POINT shownAt{INT_MIN, INT_MIN};
  int framePeriod = 0;  // ms of the running frame timer; 0: stopped
  int framesSinceRise = 0;
};
// Process-wide: the process has one pet window; its window procedure, which the
// system calls without our context, reaches its state here.
PetState st;

// The frame timer runs at the period the animation needs next; re-armed
// only when that changes.
void armFrames(int ms) {
  if (ms == st.framePeriod) return;
  if (SetTimer(st.hwnd, kTimerFrame, UINT(ms), nullptr)) st.framePeriod = ms;
}

void stopFrames() {
  KillTimer(st.hwnd, kTimerFrame);
  st.framePeriod = 0;
}

Point clampHere(int x, int y) {
  return clampPetPos(x, y, st.host.profile.canvas, st.P, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
}

// The rows and columns in which the canvas differs from the frame the window
// holds; false when nothing differs.
bool changedRect(RECT* out) {
  const int n = st.dib, rowBytes = n * 4;
  const uint8_t* now = st.canvas.bits;
  const uint8_t* was = st.shown.data();
  int top = -1, bottom = -1;
  for (int y = 0; y < n; y++)
    if (std::memcmp(now + size_t(y) * rowBytes, was + size_t(y) * rowBytes, size_t(rowBytes)) != 0) {
      if (top < 0) top = y;
      bottom = y;
    }
  if (top < 0) return false;
  int left = n, right = -1;
  for (int y = top; y <= bottom; y++) {
    const uint32_t* a = reinterpret_cast<const uint32_t*>(now + size_t(y) * rowBytes);
    const uint32_t* b = reinterpret_cast<const uint32_t*>(was + size_t(y) * rowBytes);
    for (int x = 0; x < left; x++)
      if (a[x] != b[x]) {
        left = x;
        break;
      }
    for (int x = n - 1; x > right; x--)
      if (a[x] != b[x]) {
        right = x;
        break;
      }
  }
  *out = RECT{left, top, right + 1, bottom + 1};
  return true;
}

// Topmost windows made after the pet lie above it even while hidden (other
// programs' tooltips, the tray's), and under Wine every hand-over of a layered
// window asks the server about each window above it, one round trip each:
// with the whole suite running that is most of what an idle frame costs. Now
// and then the pet passes the windows above it that do not change what the
// screen shows: hidden ones, and shown ones that lie elsewhere on the screen.
// It stops under another pet that rises too, so two never take turns.
constexpr int kFramesBetweenRises = 16;

bool risesToo(HWND w) {
  wchar_t cls[32] = {0};
  GetClassNameW(w, cls, 32);
  for (const wchar_t* c : kRisingPetClasses)
    if (!wcscmp(cls, c)) return true;
  return false;
}

void riseOverWhatCannotBeSeen() {
  RECT me{};
  if (!GetWindowRect(st.hwnd, &me)) return;
  int passed = 0;
  HWND under = HWND_TOPMOST;
  for (HWND w = GetWindow(st.hwnd, GW_HWNDPREV); w; w = GetWindow(w, GW_HWNDPREV)) {
    RECT r{}, both{};
    if (IsWindowVisible(w) && (!GetWindowRect(w, &r) || IntersectRect(&both, &me, &r) || risesToo(w))) {
      under = w;
      break;
    }
    passed++;
  }
  if (passed) SetWindowPos(st.hwnd, under, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
}

// Hands the canvas to the layered window at design position (x, y): only the
// part that changed since the last hand-over, and the position only when it
// moved. A frame equal to the one on screen is not handed over at all.
void pushLayered(int x, int y) {
  POINT dst{phys(x, st.P), phys(y, st.P)}, src{0, 0};
  const size_t bytes = size_t(st.dib) * size_t(st.dib) * 4;
  bool whole = st.shown.size() != bytes;
  bool moved = dst.x != st.shownAt.x || dst.y != st.shownAt.y;
  RECT dirty{0, 0, st.dib, st.dib};
  if (!whole && !changedRect(&dirty) && !moved) return;
  SIZE size{st.dib, st.dib};
  BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  UPDATELAYEREDWINDOWINFO info{};
  info.cbSize = sizeof info;
  info.pptDst = whole || moved ? &dst : nullptr;
  info.psize = whole ? &size : nullptr;
  info.hdcSrc = st.canvas.DC;
  info.pptSrc = &src;
  info.pblend = &bf;
  info.dwFlags = ULW_ALPHA;
  info.prcDirty = whole ? nullptr : &dirty;
  // The window lives in physical pixels: handing over in the same awareness
  // spares the system a conversion through the monitor list on every call.
  BOOL ok = FALSE;
  if (st.host.profile.physical) hxui::WithPerMonitorAware([&] { ok = UpdateLayeredWindowIndirect(st.hwnd, &info); });
  else ok = UpdateLayeredWindowIndirect(st.hwnd, &info);
  if (!ok) {
    st.shown.clear();
    return;
  }
  st.shown.assign(st.canvas.bits, st.canvas.bits + bytes);
  st.shownAt = dst;
  if (++st.framesSinceRise >= kFramesBetweenRises && IsWindowVisible(st.hwnd)) {
    st.framesSinceRise = 0;
    riseOverWhatCannotBeSeen();
  }
}

// The window was shown again: hand the next frame over whole.
void forgetShown() { st.shown.clear(); }

void savePos() {
  if (st.host.savePos) st.host.savePos(st.x, st.y);
}

void showMenu() {
  HMENU m = CreatePopupMenu();
  if (!m) return;
  if (st.host.buildMenu) st.host.buildMenu(m);
  POINT pt;
  GetCursorPos(&pt);
  SetForegroundWindow(st.hwnd);
  int id = int(TrackPopupMenu(m, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, pt.x, pt.y, 0, st.hwnd, nullptr));
  PostMessageW(st.hwnd, WM_NULL, 0, 0);
  DestroyMenu(m);
  if (id && st.host.menuCommand) st.host.menuCommand(id);
}

LRESULT CALLBACK petProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_LBUTTONDOWN:
      SetCapture(h);
      st.down = true;
      st.dragging = false;
      GetCursorPos(&st.downCursor);
      st.downWin = {st.x, st.y};
      return 0;
    case WM_MOUSEMOVE: {
      if (!st.down) return 0;
      POINT c;
      GetCursorPos(&c);
      int dx = c.x - st.downCursor.x, dy = c.y - st.downCursor.y;
      double s = st.P;
      if (s > 1) dx = int(dx / s + 0.5), dy = int(dy / s + 0.5);
      if (!st.dragging && dx * dx + dy * dy > 9) {
        st.dragging = true;
        KillTimer(h, kTimerClick);
      }
      if (st.dragging) petMoveTo(st.downWin.x + dx, st.downWin.y + dy);
      return 0;
    }
    case WM_LBUTTONUP:
      ReleaseCapture();
      if (st.down) {
        st.down = false;
        if (st.dragging) {
          st.dragging = false;
          savePos();
        } else {
          SetTimer(h, kTimerClick, 250, nullptr);
        }
      }
      return 0;
    case WM_LBUTTONDBLCLK:
      KillTimer(h, kTimerClick);
      st.down = st.dragging = false;
      ReleaseCapture();
      if (st.host.onDoubleClick) st.host.onDoubleClick();
      return 0;
    case WM_RBUTTONUP: showMenu(); return 0;
    case WM_COMMAND:
      // The menu's ids also arrive as commands, so that scripts and tests
      // can reach them without a popup menu.
      if (st.host.menuCommand) st.host.menuCommand(int(LOWORD(wp)));
      return 0;
    case WM_TIMER:
      if (wp == kTimerFrame) petRenderFrame();
      else if (wp == kTimerGuard) petFullScreenGuard();
      else if (wp == kTimerClick) {
        KillTimer(h, kTimerClick);
        if (st.host.onClick) st.host.onClick();
      }
      return 0;
    case WM_DESTROY:
      stopFrames();
      KillTimer(h, kTimerClick);
      return 0;
  }
  return DefWindowProcW(h, msg, wp, lp);
}

HCURSOR loadHandCursor() {
  HCURSOR c = LoadCursorW(nullptr, IDC_HAND);
  return c ? c : LoadCursorW(nullptr, IDC_ARROW);
}

}  // namespace

namespace detail {
Host& host() { return st.host; }
void log(const std::string& s) {
  if (st.host.log) st.host.log(s);
}
RECT petRect() {
  int px = phys(st.x, st.P), py = phys(st.y, st.P);
  return {px, py, px + st.dib, py + st.dib};
}
int petCanvasPx() { return st.dib; }
}  // namespace detail

HWND petWindow() { return st.hwnd; }
HWND bubbleWindow() { return st.bubble; }
bool petShown() { return st.show; }
Point petPos() { return {st.x, st.y}; }
double petScale() { return st.P; }
int petSizePx() { return st.dib; }

Point settlePetPlace(const Host& host) {
  const Profile& pf = host.profile;
  double P = pf.physical ? hxui::PhysicalScale() : 1;
  const int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
  Point saved = host.savedPos ? host.savedPos() : Point{};
  if (saved.x == 0 && saved.y == 0) st.placeFromDefault = true;
  Point base = st.placeFromDefault ? Point{sw - pf.defaultRight, sh - pf.defaultBottom} : saved;
  base = clampPetPos(base.x, base.y, pf.canvas, P, sw, sh);
  // Where another of the suite's pets already stands, this one takes the
  // next free spot.
  Point p = base;
  {
    PetPlaceLock lock;
    const Point at{phys(base.x, P), phys(base.y, P)};
    const int side = phys(pf.canvas, P);
    Point spot = freePetSpotOnScreen(at, side, side);
    if (spot.x != at.x || spot.y != at.y)
      p = clampPetPos(int(std::lround(spot.x / P)), int(std::lround(spot.y / P)), pf.canvas, P, sw, sh);
  }
  // A saved place stays the pet's own while it stands aside for this run;
  // only one brought back onto the screen is saved anew.
  Point keep = st.placeFromDefault ? p : base;
  if ((keep.x != saved.x || keep.y != saved.y) && host.savePos) host.savePos(keep.x, keep.y);
  return p;
}

void createPetWindow(Host host) {
  st.host = std::move(host);
  const Profile& pf = st.host.profile;
  if (DWORD e = hx::registerWindowClass({.name = pf.petClass,
                                         .proc = petProc,
                                         .style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS,
                                         .cursor = loadHandCursor()})) {
    detail::log("注册桌宠窗口类失败: " + hx::SysErrText(e));
    return;
  }
  if (DWORD e = detail::registerBubbleClass()) detail::log("注册宠物气泡类失败: " + hx::SysErrText(e));

  st.P = pf.physical ? hxui::PhysicalScale() : 1;
  // From choosing the place until the window stands there.
  PetPlaceLock placing;
  Point p = settlePetPlace(st.host);
  st.x = p.x, st.y = p.y;
  st.show = st.host.savedVisible ? st.host.savedVisible() : true;
  st.dib = phys(pf.canvas, st.P);
  st.canvas = newDIB(st.dib, st.dib);

  auto create = [&] {
    st.hwnd = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_LAYERED | WS_EX_NOACTIVATE, pf.petClass,
                              L"禾岫桌宠", WS_POPUP, phys(st.x, st.P), phys(st.y, st.P), st.dib, st.dib, nullptr,
                              nullptr, st.host.inst, nullptr);
  };
  if (pf.physical) hxui::WithPerMonitorAware(create);
  else create();
  placing.release();
  if (!st.hwnd) {
    detail::log("创建桌宠窗口失败: " + hx::SysErrText(GetLastError()));
    return;
  }
  st.img = loadAvatarImage(st.host.dataDir);
  st.bubble = detail::createBubble(st.host.inst);
  if (!st.bubble) detail::log("创建宠物气泡窗口失败: " + hx::SysErrText(GetLastError()));
  petRenderFrame();
  if (st.show) {
    ShowWindow(st.hwnd, SW_SHOWNOACTIVATE);
    forgetShown();
    armFrames(kFrameMs);
    if (pf.fullScreenGuard) SetTimer(st.hwnd, kTimerGuard, 1500, nullptr);
  }
}

void petRenderFrame() {
  if (!st.hwnd || !st.canvas.DC) return;
  auto now = std::chrono::steady_clock::now();
  double t = std::chrono::duration<double>(now - st.animStart).count();
  double left = now < st.bounceUntil ? std::chrono::duration<double>(st.bounceUntil - now).count() : 0;
  double P = st.host.profile.physical ? st.P : 1;
  renderPet(st.canvas.bits, st.dib, st.dib, st.img ? &*st.img : nullptr, petFrameAt(t, P, left));
  pushLayered(st.x, st.y);
  // Frames run while the pet can be seen.
  if (st.show && !st.fsHidden) armFrames(petFramePeriodMs(t, left));
}

std::string petHelloLine(const std::string& nickname) {
  static const char* lines[] = {"，我在呢～", "，记得喝水哦", "，加油！"};
  auto tenths =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count() /
      100;
  return (nickname.empty() ? "主人" : nickname) + lines[tenths % 3];
}

void petHop() {
  st.bounceUntil = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  // The hop runs at the full rate from the next frame on.
  if (st.framePeriod) armFrames(kFrameMs);
}

void petMoveTo(int x, int y) {
  Point p = clampHere(x, y);
  st.x = p.x, st.y = p.y;
  petRenderFrame();
  if (bubbleShowing()) bubbleApplyGeometry();
}

void petSetVisible(bool on) {
  st.show = on;
  if (st.hwnd) {
    if (on) {
      petRenderFrame();
      ShowWindow(st.hwnd, SW_SHOWNOACTIVATE);
      forgetShown();
      armFrames(kFrameMs);
      if (st.host.profile.fullScreenGuard) SetTimer(st.hwnd, kTimerGuard, 1500, nullptr);
    } else {
      stopFrames();
      KillTimer(st.hwnd, kTimerGuard);
      ShowWindow(st.hwnd, SW_HIDE);
      petHideBubble();
    }
  }
  if (st.host.saveVisible) st.host.saveVisible(on);
  if (st.host.onVisible) st.host.onVisible(on);
}

void petToggle() { petSetVisible(!st.show); }

void petRefreshAvatar() {
  st.img = loadAvatarImage(st.host.dataDir);
  petRenderFrame();
}

bool petFullScreenActive() {
  QUERY_USER_NOTIFICATION_STATE q{};
  if (SUCCEEDED(SHQueryUserNotificationState(&q)) &&
      (q == QUNS_BUSY || q == QUNS_RUNNING_D3D_FULL_SCREEN || q == QUNS_PRESENTATION_MODE))
    return true;
  HWND fg = GetForegroundWindow();
  if (!fg || fg == st.hwnd || fg == st.bubble) return false;
  if (st.host.ownWindow && st.host.ownWindow(fg)) return false;
  // The desktop itself covers every monitor and becomes the foreground when
  // the user clicks on it; it is not a full-screen program.
  if (fg == GetDesktopWindow() || fg == GetShellWindow()) return false;
  wchar_t cls[16] = {0};
  GetClassNameW(fg, cls, 16);
  if (!wcscmp(cls, L"Progman") || !wcscmp(cls, L"WorkerW") || !wcscmp(cls, L"#32769")) return false;
  HMONITOR mon = MonitorFromWindow(st.hwnd, MONITOR_DEFAULTTONEAREST);
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  RECT r;
  if (!mon || !GetMonitorInfoW(mon, &mi) || !GetWindowRect(fg, &r)) return false;
  return r.left <= mi.rcMonitor.left && r.top <= mi.rcMonitor.top && r.right >= mi.rcMonitor.right &&
         r.bottom >= mi.rcMonitor.bottom;
}

void petFullScreenGuard() {
  if (!st.show || !st.hwnd) return;
  bool fs = petFullScreenActive();
  if (fs == st.fsHidden) return;
  st.fsHidden = fs;
  if (fs) {
    detail::hideBubbleWindow();
    if (st.host.onGuard) st.host.onGuard(true);
    // Nothing is drawn for a window nobody can see.
    stopFrames();
    ShowWindow(st.hwnd, SW_HIDE);
    detail::log("桌宠让位：桌宠所在屏幕被全屏/演示覆盖，暂时隐藏（不销毁）");
  } else {
    forgetShown();
    petRenderFrame();
    ShowWindow(st.hwnd, SW_SHOWNOACTIVATE);
    SetWindowPos(st.hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    forgetShown();
    armFrames(kFrameMs);
    if (st.host.onGuard) st.host.onGuard(false);
    detail::log("桌宠恢复：全屏结束，回到原位并保持置顶");
  }
}

void appendPetMenuItems(HMENU m) {
  AppendMenuW(m, MF_STRING, kMenuPom, L"立即开始番茄");
  AppendMenuW(m, MF_STRING, kMenuAvatar, L"换个头像");
  AppendMenuW(m, MF_STRING, kMenuName, L"叫我什么");
  AppendMenuW(m, MF_STRING, kMenuHide, L"隐藏宠物");
  AppendMenuW(m, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(m, MF_STRING, kMenuQuit, L"退出");
}

}  // namespace hx::pet
