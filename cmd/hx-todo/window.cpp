// hx-todo's windows wired together on the UI thread: the shared record, the
// icon and fonts, every window (all hidden but the pet), the tray icon, the
// channel's hooks into the pet, the reminder loop and the message loop that
// also drives the pet's animation.
#include <windows.h>

#include <chrono>
#include <cstring>

#include "app.h"
#include "channel.h"
#include "frame/errmsg.h"
#include "frame/log.h"
#include "frame/text.h"
#include "frame/win/win.h"
#include "hxui/theme.h"

namespace hx::todo {

App& app() {
  static App a;
  return a;
}

namespace {

// The 16 x 16 face: a violet disc with two dark eyes.
HICON drawAppIcon() {
  unsigned char px[16 * 16 * 4];
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 16; x++) {
      unsigned char* p = px + (y * 16 + x) * 4;
      int d = (x - 8) * (x - 8) + (y - 9) * (y - 9);
      bool eye = ((x >= 4 && x <= 6) || (x >= 10 && x <= 12)) && y >= 7 && y <= 10;
      if (d >= 50) p[0] = p[1] = p[2] = p[3] = 0;
      else if (eye) p[0] = 16, p[1] = 16, p[2] = 32, p[3] = 255;
      else p[0] = 255, p[1] = 92, p[2] = 124, p[3] = 255;
    }
  unsigned char mask[32];
  memset(mask, 0xFF, sizeof mask);
  return CreateIcon(GetModuleHandleW(nullptr), 16, 16, 1, 32, mask, px);
}

HFONT createFontYH(int height, int weight) {
  return CreateFontW(height, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"Microsoft YaHei UI");
}

// Messages are drained, then the pet ticks every 50 ms at most; missed
// frames are dropped, not caught up. Between the two the thread sleeps until
// a message comes or the next frame is due; while the pet is hidden its clock
// is stopped and only a message wakes the thread.
void runLoop() {
  using namespace std::chrono;
  steady_clock::time_point next;
  bool ticking = true;
  MessageLoop loop;
  loop.firstIdle = [&next] {
    logInfo("UI: 准备 ShowWindow（启动队列已排空）");
    HWND pet = app().hwndPet.load();
    ShowWindow(pet, SW_SHOWNA);
    UpdateWindow(pet);
    logInfo("UI: 宠物窗已显示，动画开始");
    if (tipShouldShow()) showFirstRunTip();
    next = steady_clock::now() + milliseconds(50);
  };
  loop.nextDue = [&next, &ticking]() -> DWORD {
    if (!petClockOn()) {
      ticking = false;
      return INFINITE;
    }
    auto now = steady_clock::now();
    if (!ticking) next = now + milliseconds(50);  // shown again: the first frame a tick from now
    ticking = true;
    if (now >= next) {
      next = now - next > milliseconds(250) ? now + milliseconds(50) : next + milliseconds(50);
      tickPet();
      return 0;  // the repaint it asked for is a message: drain it first
    }
    return DWORD(duration_cast<milliseconds>(next - now + microseconds(999)).count());
  };
  runMessageLoop(loop);
}

}  // namespace

void addTodoRoutes(http::Server& s, int port) {
  App& a = app();
  UiHooks ui;
  ui.fed = [](int food) {
    if (HWND w = app().hwndPet.load()) PostMessageW(w, kMsgFeed, WPARAM(food), 0);
  };
  ui.show = [] {
    if (HWND w = app().hwndPet.load()) PostMessageW(w, kMsgShowPet, 0, 0);
  };
  ui.hide = [] {
    if (HWND w = app().hwndPet.load()) PostMessageW(w, kMsgHidePet, 0, 0);
  };
  ui.remind = [](const RemindItem& it) { enqueueRemind(it); };
  registerRoutes(s, *a.store, *a.pet, ui, port);
}

void runUI(const std::function<bool()>& serve, void* showEvent) {
  App& a = app();
  SetProcessDPIAware();
  a.inst = GetModuleHandleW(nullptr);
  a.fontSm = createFontYH(-12, 400);
  a.fontBig = createFontYH(-26, 700);
  a.bgBrush = CreateSolidBrush(hxui::BG);
  a.trayIcon = drawAppIcon();
  if (HICON res = HICON(LoadImageW(a.inst, MAKEINTRESOURCEW(1), IMAGE_ICON, 16, 16, 0))) a.trayIcon = res;
  auto pair = winIconPair(a.trayIcon);
  a.iconBig = pair.first;
  a.iconSmall = pair.second;

  HWND pet = createPetWindow();
  logInfo("UI: 宠物窗创建完成 hwnd=0x%x", uint64_t(uintptr_t(pet)));
  createTipWindow();
  createManageWindow();
  winIconApply(a.hwndManage, a.iconBig, a.iconSmall);
  createRemindWindow();
  createStatsWindow();
  createTrashWindow();
  logInfo("UI: 管理/提醒/统计窗创建完成 m=0x%x r=0x%x s=0x%x", uint64_t(uintptr_t(a.hwndManage)),
          uint64_t(uintptr_t(a.hwndRemind)), uint64_t(uintptr_t(a.hwndStats)));
  if (showEvent) watchShowEvent(showEvent, a.hwndManage, kMsgShowManage);
  if (!a.tray.add(pet, kMsgTray, a.trayIcon, "禾岫宠物待办（待办提醒）")) logInfo("托盘图标创建失败（功能不受影响）");
  logInfo("UI: 托盘就绪");
  serve();
  startRemindLoop();
  logInfo("UI: 进入消息循环");
  runLoop();
  a.tray.remove();
}

bool trayReaddOn(UINT msg) { return app().tray.readdOn(msg); }

void registerClass(const wchar_t* name, WNDPROC proc, UINT style, bool bgBrush, const char* failMsg) {
  App& a = app();
  if (DWORD e = registerWindowClass({name, proc, a.iconBig, a.iconSmall, style, bgBrush ? a.bgBrush : nullptr}))
    startFailed(std::string(failMsg) + ": " + SysErrText(e));
}

HWND createDialogWindowEx(const wchar_t* cls, const std::string& title, int w, int h, DWORD exStyle) {
  constexpr DWORD style = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
  RECT r{0, 0, w, h};
  AdjustWindowRect(&r, style, FALSE);
  HWND hwnd = CreateWindowExW(exStyle, cls, Widen(title).c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT, r.right - r.left,
                              r.bottom - r.top, nullptr, nullptr, app().inst, nullptr);
  if (!hwnd) startFailed(Format("创建窗口 %s 失败: %v", title, SysErrText(GetLastError())));
  enableDarkTitleBar(hwnd);
  return hwnd;
}

LRESULT CALLBACK ctlColorProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (LRESULT r; hxui::CardControlColors(msg, wp, &r)) return r;
  return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace hx::todo
