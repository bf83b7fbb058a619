// The pet window: a keyed-out, always-on-top 160 x 180 window that animates
// the pet, is dragged, docks at a screen edge and slides mostly out of view,
// answers a click (petting), a double click (the manage window) and a right
// click (its menu), runs the tray icon's menu and takes the messages the
// other threads post.
#include <windows.h>
#include <windowsx.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "app.h"
#include "frame/log.h"
#include "frame/text.h"
#include "frame/win/win.h"
#include "hxui/dpi.h"
#include "pet/win/place.h"
#include "petmath.h"

namespace hx::todo {

namespace {

using namespace std::chrono;
using Clk = steady_clock;

constexpr double kPi = 3.14159265358979323846;
constexpr int kAwayPx = 80;

// Process-wide: what the pet window's thread keeps between messages (one window of the
// process; its window procedure, a system callback, reaches it here).
struct PetWinState {
  bool dragging = false, dragMoved = false;
  int dragOffX = 0, dragOffY = 0;
  double targetX = 0;
  SteadyTime outSince{};
  int tickCount = 0, paintN = 0;
  SteadyTime lastTick{}, lastSave{}, lastDraw{};
  double lastDrawShift = 0;
  bool lastDrawMoving = false;
  std::mt19937 rng{std::random_device{}()};
  bool clockOn = true;  // the pet ticks; stopped while the window is hidden
} pw;

// Process-wide: the frame last drawn, kept in a canvas of its own: a tick draws the next
// frame into it and the window is repainted only when a pixel changed, so a
// still moment between breaths costs no transfer to the screen. The one pet
// window's, beside its state; UI thread only.
struct FrameCache {
  HDC dc = nullptr;
  HBITMAP bmp = nullptr;
  HGDIOBJ old = nullptr;
  uint32_t* bits = nullptr;
  std::vector<uint32_t> shown;  // pixels the window was last asked to show
  bool drawn = false;           // the canvas holds a frame
} frame;

bool frameReady() {
  if (frame.dc) return true;
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = kPetW;
  bi.bmiHeader.biHeight = -kPetH;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bmp = dc ? CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
  if (!bmp) {
    if (dc) DeleteDC(dc);
    return false;
  }
  frame.dc = dc;
  frame.bmp = bmp;
  frame.bits = static_cast<uint32_t*>(bits);
  frame.old = SelectObject(dc, bmp);
  bindPetCanvas(dc, frame.bits, kPetW, kPetH);
  return true;
}

// Draws the frame of this moment into the canvas; true when it differs from
// the one the window shows.
bool drawFrame(SteadyTime now) {
  if (!frameReady()) return true;
  GdiFlush();
  HBRUSH key = CreateSolidBrush(kKeyColor);
  RECT all{0, 0, kPetW, kPetH};
  FillRect(frame.dc, &all, key);
  DeleteObject(key);
  drawPet(frame.dc, now);
  GdiFlush();
  frame.drawn = true;
  size_t n = size_t(kPetW) * kPetH;
  if (frame.shown.size() == n && std::memcmp(frame.shown.data(), frame.bits, n * sizeof(uint32_t)) == 0) return false;
  frame.shown.assign(frame.bits, frame.bits + n);
  return true;
}

double rand01() { return std::uniform_real_distribution<double>(0, 1)(pw.rng); }
milliseconds blinkGap() { return milliseconds(3000 + int(rand01() * 3000) % 3000); }

bool isZero(SteadyTime t) { return t == SteadyTime{}; }

std::string durText(Clk::duration d) { return Format("%.1fms", duration<double, std::milli>(d).count()); }

int screenW() { return GetSystemMetrics(SM_CXSCREEN); }

void resumeClock();
void pauseClock();

void setVisible(bool on) {
  HWND w = app().hwndPet.load();
  if (on) resumeClock();
  ShowWindow(w, on ? SW_SHOWNA : SW_HIDE);
  if (!on) pauseClock();
  app().pet->setVisible(on);
}

void spawnHearts() {
  PetAnim& an = app().anim;
  for (int i = 0; i < 6; i++) {
    double r1 = rand01(), r2 = rand01(), r3 = rand01(), r4 = rand01();
    int k = std::uniform_int_distribution<int>(0, 13)(pw.rng);
    an.particles.push_back({80 + an.drawShift - 20 + 40 * r1, 52 + 10 * r2, 0.8 * r3 - 0.4, -1.1 - 0.8 * r4, 36 + k});
  }
}

// One tick of the hearts: they rise, drift and fade.
void stepHearts(PetAnim& an) {
  std::vector<Particle> kept;
  for (Particle p : an.particles) {
    p.x += p.vx;
    p.y += p.vy;
    p.vy -= 0.01;
    if (--p.life > 0) kept.push_back(p);
  }
  an.particles.swap(kept);
}

void hop(SteadyTime from, Clk::duration len) {
  app().anim.happyFrom = from;
  app().anim.happyEnd = from + len;
}

void petTouch() {
  app().pet->petting();
  hop(Clk::now(), seconds(2));
  spawnHearts();
  MessageBeep(MB_ICONASTERISK);
}

void uiFeedAnim(int food) {
  PetAnim& an = app().anim;
  an.eatFood = food;
  an.eatStart = Clk::now();
  hop(an.eatStart + milliseconds(950), seconds(2));
  spawnHearts();
}

void afterDragDock(HWND hwnd) {
  RECT r;
  GetWindowRect(hwnd, &r);
  app().pet->setDocked(dockSide(r.left, r.right, screenW()));
  app().slideX = r.left;
  pw.outSince = {};
}

void updateDock(SteadyTime now) {
  App& a = app();
  HWND hwnd = a.hwndPet.load();
  std::string side = a.pet->snapshot()["docked"].get<std::string>();
  RECT r;
  GetWindowRect(hwnd, &r);
  if (side.empty()) {
    a.slideX = r.left;
    a.anim.drawShift = 0;
    return;
  }
  if (!pw.dragging) {
    POINT p;
    GetCursorPos(&p);
    bool away = p.x < r.left - kAwayPx || p.x > r.right + kAwayPx || p.y < r.top - kAwayPx || p.y > r.bottom + kAwayPx;
    if (away && isZero(pw.outSince)) pw.outSince = now;
    if (!away) pw.outSince = {};
    pw.targetX = slideTarget(side, screenW(), away && now - pw.outSince > seconds(2));
    double x = slideStep(a.slideX, pw.targetX);
    if (x != a.slideX) {
      a.slideX = x;
      SetWindowPos(hwnd, nullptr, int(a.slideX), r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }
  a.anim.drawShift = drawShiftFor(side, a.slideX, screenW());
}

// Where the docked window would be after the hidden time: slid out when the
// pointer is away from it, at home otherwise.
void settleDock(SteadyTime now) {
  App& a = app();
  HWND hwnd = a.hwndPet.load();
  std::string side = a.pet->snapshot()["docked"].get<std::string>();
  if (side.empty() || pw.dragging) return;
  RECT r;
  GetWindowRect(hwnd, &r);
  POINT p;
  GetCursorPos(&p);
  bool away = p.x < r.left - kAwayPx || p.x > r.right + kAwayPx || p.y < r.top - kAwayPx || p.y > r.bottom + kAwayPx;
  pw.outSince = away ? now - seconds(3) : SteadyTime{};
  pw.targetX = slideTarget(side, screenW(), away);
  a.slideX = pw.targetX;
  SetWindowPos(hwnd, nullptr, int(a.slideX), r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  a.anim.drawShift = drawShiftFor(side, a.slideX, screenW());
}

// The hidden window's clock stops; showing it again first brings the moving
// parts to where the running clock would have left them.
void pauseClock() {
  if (!pw.clockOn) return;
  pw.clockOn = false;
  app().pet->pauseClock();
}

void resumeClock() {
  if (pw.clockOn) return;
  pw.clockOn = true;
  App& a = app();
  PetAnim& an = a.anim;
  auto now = Clk::now();
  double gap = std::max(0.0, duration<double>(now - pw.lastTick).count());
  an.animPhase = std::fmod(an.animPhase + kPi * gap * 0.5, 2 * kPi);
  for (int i = 0, n = int(std::min(gap / 0.05, 64.0)); i < n && !an.particles.empty(); i++) stepHearts(an);
  pw.lastTick = now;
  a.pet->resumeClock();
  settleDock(now);
  if (drawFrame(now)) InvalidateRect(a.hwndPet.load(), nullptr, FALSE);
}

void paintPet(HWND hwnd) {
  bool logIt = pw.paintN < 3;
  int n = ++pw.paintN;
  auto t0 = Clk::now();
  if (logIt) logInfo("UI: paint#%d 开始", n);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  if (!dc) return;
  if (logIt) logInfo("UI: paint#%d BeginPaint 完成 hdc=0x%x", n, uint64_t(uintptr_t(dc)));
  if (!frameReady()) {
    EndPaint(hwnd, &ps);
    return;
  }
  if (logIt) logInfo("UI: paint#%d 双缓冲就绪", n);
  // The tick has drawn the frame of the moment; a paint asked for by the
  // system before the first tick draws one now.
  if (!frame.drawn) drawFrame(Clk::now());
  if (logIt) logInfo("UI: paint#%d drawPet 完成", n);
  BitBlt(dc, 0, 0, kPetW, kPetH, frame.dc, 0, 0, SRCCOPY);
  EndPaint(hwnd, &ps);
  if (logIt) logInfo("UI: paint#%d BitBlt 完成 总耗时 %v", n, durText(Clk::now() - t0));
}

UINT popupMenu(HWND hwnd, HMENU menu) {
  POINT p;
  GetCursorPos(&p);
  SetForegroundWindow(hwnd);
  UINT cmd = UINT(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, p.x, p.y, 0, hwnd, nullptr));
  PostMessageW(hwnd, WM_NULL, 0, 0);
  DestroyMenu(menu);
  return cmd;
}

void append(HMENU m, UINT id, const char* text) { AppendMenuW(m, MF_STRING, id, Widen(text).c_str()); }

void runMenuCmd(HWND hwnd, UINT id) {
  App& a = app();
  auto feed = [&](const char* food, int n) {
    if (a.pet->feed(food, Write::Background).empty()) uiFeedAnim(n);
  };
  switch (id) {
    case kCmdFish: return feed("fish", 1);
    case kCmdCookie: return feed("cookie", 2);
    case kCmdMilk: return feed("milk", 3);
    case kCmdManage: return showManage();
    case kCmdStats: return showStats();
    case kCmdHide: return setVisible(false);
    case kCmdExit: DestroyWindow(hwnd); return;
    case kCmdShow: return setVisible(true);
  }
}

void showPetMenu(HWND hwnd) {
  HMENU m = CreatePopupMenu(), food = CreatePopupMenu();
  if (!m || !food) {
    if (m) DestroyMenu(m);
    if (food) DestroyMenu(food);
    return;
  }
  append(food, kCmdFish, "小鱼干");
  append(food, kCmdCookie, "小饼干");
  append(food, kCmdMilk, "牛奶");
  AppendMenuW(m, MF_POPUP, UINT_PTR(food), L"喂食");
  append(m, kCmdManage, "待办管理");
  append(m, kCmdStats, "今日统计");
  AppendMenuW(m, MF_SEPARATOR, 0, nullptr);
  append(m, kCmdHide, "隐藏到托盘");
  append(m, kCmdExit, "退出");
  runMenuCmd(hwnd, popupMenu(hwnd, m));
}

void showTrayMenu(HWND hwnd) {
  HMENU m = CreatePopupMenu();
  if (!m) return;
  append(m, kCmdShow, "显示宠物");
  append(m, kCmdManage, "待办管理");
  append(m, kCmdFish, "喂食小鱼干");
  append(m, kCmdStats, "今日统计");
  AppendMenuW(m, MF_SEPARATOR, 0, nullptr);
  append(m, kCmdExit, "退出");
  runMenuCmd(hwnd, popupMenu(hwnd, m));
}

void onDestroy() {
  App& a = app();
  a.quitting = true;
  a.pet->save();  // at once, after a write in flight: the process ends next
  PostQuitMessage(0);
}

// A press starts a drag; a press that never moves far is a touch.
void onDragStart(HWND hwnd) {
  POINT p;
  RECT r;
  GetCursorPos(&p);
  GetWindowRect(hwnd, &r);
  pw.dragging = true;
  pw.dragMoved = false;
  pw.dragOffX = p.x - r.left;
  pw.dragOffY = p.y - r.top;
  SetCapture(hwnd);
}

void onDragMove(HWND hwnd) {
  if (!pw.dragging) return;
  POINT p;
  RECT r;
  GetCursorPos(&p);
  GetWindowRect(hwnd, &r);
  int nx = p.x - pw.dragOffX, ny = p.y - pw.dragOffY;
  if (!pw.dragMoved && (std::abs(nx - r.left) > 4 || std::abs(ny - r.top) > 4)) pw.dragMoved = true;
  if (pw.dragMoved) {
    SetWindowPos(hwnd, nullptr, nx, ny, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    app().slideX = nx;
    pw.outSince = {};
  }
}

void onDragEnd(HWND hwnd) {
  if (!pw.dragging) return;
  pw.dragging = false;
  ReleaseCapture();
  if (pw.dragMoved) afterDragDock(hwnd);
  else petTouch();
}

void onTray(HWND hwnd, LPARAM lp) {
  switch (LOWORD(lp)) {
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK: setVisible(true); break;
    case WM_RBUTTONUP: showTrayMenu(hwnd); break;
  }
}

// The messages other parts of the program post to the pet window.
bool onOwnMessage(UINT msg, WPARAM wp) {
  switch (msg) {
    case kMsgFeed: uiFeedAnim(int(wp)); return true;
    case kMsgShowPet:
      logInfo("UI: 收到显示宠物消息");
      setVisible(true);
      return true;
    case kMsgHidePet:
      logInfo("UI: 收到隐藏宠物消息");
      setVisible(false);
      return true;
    case kMsgRemind: pumpRemind(); return true;
  }
  return false;
}

LRESULT CALLBACK petProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CREATE: return 0;
    case WM_PAINT: paintPet(hwnd); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_CLOSE: setVisible(false); return 0;
    case WM_DESTROY: onDestroy(); return 0;
    case WM_TIMER: hxui::HandleTimer(hwnd, msg, wp, lp); return 0;
    case WM_LBUTTONDOWN: onDragStart(hwnd); return 0;
    case WM_MOUSEMOVE: onDragMove(hwnd); return 0;
    case WM_LBUTTONUP: onDragEnd(hwnd); return 0;
    case WM_LBUTTONDBLCLK: showManage(); return 0;
    case WM_RBUTTONUP: showPetMenu(hwnd); return 0;
    case WM_COMMAND: runMenuCmd(hwnd, LOWORD(wp)); return 0;
    case kMsgTray: onTray(hwnd, lp); return 0;
  }
  if (onOwnMessage(msg, wp) || trayReaddOn(msg)) return 0;
  return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

HWND createPetWindow() {
  App& a = app();
  registerClass(L"HexiuTodoPet", petProc, CS_DBLCLKS, false, "注册宠物窗口类失败");
  // The default place, or the next free spot when another suite pet (the
  // hub's, hx-remind's) already stands there; held until the window stands.
  hx::pet::PetPlaceLock placing;
  auto [x, y] = hx::pet::freePetSpotOnScreen({screenW() - 176, GetSystemMetrics(SM_CYSCREEN) - 220}, kPetW, kPetH);
  HWND hwnd = CreateWindowExW(WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TOPMOST, L"HexiuTodoPet", L"禾岫宠物待办",
                              WS_POPUP, x, y, kPetW, kPetH, nullptr, nullptr, a.inst, nullptr);
  placing.release();
  if (!hwnd) startFailed(Format("创建宠物窗口失败: %v", int64_t(GetLastError())));
  a.slideX = x;
  SetLayeredWindowAttributes(hwnd, kKeyColor, 0, LWA_COLORKEY);
  a.hwndPet = hwnd;
  pw.lastTick = Clk::now();
  a.anim.blinkAt = pw.lastTick + blinkGap();
  return hwnd;
}

void petJump() { hop(Clk::now(), milliseconds(1500)); }

bool petClockOn() { return pw.clockOn; }

void tickPet() {
  App& a = app();
  PetAnim& an = a.anim;
  auto now = Clk::now();
  if (++pw.tickCount == 1) logInfo("UI: 动画时钟启动（20fps 轮询驱动）");
  double dt = duration<double>(now - pw.lastTick).count();
  if (dt > 0.3) logInfo("UI: 慢帧 dt=%.3fs (tick=%d)", dt, pw.tickCount);
  if (dt <= 0 || dt > 1) dt = 0.05;
  pw.lastTick = now;
  auto timed = [](const char* what, auto&& fn) {
    auto t0 = Clk::now();
    fn();
    if (Clk::now() - t0 > milliseconds(100)) logInfo(std::string("UI: ") + what + " 耗时 %v", durText(Clk::now() - t0));
  };
  timed("decayTick", [&] { a.pet->decayTick(dt); });
  if ((isZero(an.blinkEnd) || now > an.blinkEnd) && now > an.blinkAt) {
    an.blinkEnd = now + milliseconds(120);
    an.blinkAt = now + blinkGap();
  }
  if (!isZero(an.blinkEnd) && now > an.blinkEnd) an.blinkEnd = {};
  stepHearts(an);
  an.animPhase += kPi * dt * 0.5;
  timed("updateDock", [&] { updateDock(now); });
  if (isZero(pw.lastSave) || now - pw.lastSave > seconds(10)) {
    pw.lastSave = now;
    timed("pet.save", [&] { a.pet->save(Write::Background); });
  }
  // Every tick draws while something moves more than a breath: a hop, the
  // eating, hearts, a blink (120 ms, so it is never skipped), a drag or a
  // slide, and the tick after it ends. Breathing alone moves the pet a pixel
  // in a few hundred ms, so it is drawn at most every 150 ms: each frame that
  // reaches the screen costs the system far more than the drawing.
  bool moving = (now >= an.happyFrom && now < an.happyEnd) || !isZero(an.eatStart) || !an.particles.empty() ||
                !isZero(an.blinkEnd) || pw.dragging || an.drawShift != pw.lastDrawShift;
  if (!moving && !pw.lastDrawMoving && !isZero(pw.lastDraw) && now - pw.lastDraw < milliseconds(150)) return;
  pw.lastDraw = now;
  pw.lastDrawShift = an.drawShift;
  pw.lastDrawMoving = moving;
  timed("InvalidateRect", [&] {
    if (drawFrame(now)) InvalidateRect(a.hwndPet.load(), nullptr, FALSE);
  });
}

}  // namespace hx::todo
