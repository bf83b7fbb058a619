#pragma once
// What hx-todo's windows share on the UI thread: the store and the pet
// record, the window handles, the pet's animation state, the messages the
// other threads post, and each window's entry points.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "frame/http/http.h"
#include "frame/win/tray.h"
#include "pet.h"
#include "remindq.h"
#include "store.h"

namespace hx::todo {

inline constexpr UINT kMsgTray = WM_USER + 1;
inline constexpr UINT kMsgFeed = WM_APP + 1;
inline constexpr UINT kMsgShowPet = WM_APP + 2;
inline constexpr UINT kMsgHidePet = WM_APP + 3;
inline constexpr UINT kMsgRemind = WM_APP + 4;
inline constexpr UINT kMsgReload = WM_APP + 5;
inline constexpr UINT kMsgShowManage = WM_APP + 6;  // a second start asked for the manager

// Menu command ids of the pet and tray menus (also taken as WM_COMMAND by
// the pet window, so scripts and tests can choose them).
enum MenuCmd : UINT {
  kCmdFish = 4001,
  kCmdCookie,
  kCmdMilk,
  kCmdManage,
  kCmdStats,
  kCmdHide,
  kCmdExit,
  kCmdShow,
};

inline constexpr int kPetW = 160, kPetH = 180;
inline constexpr COLORREF kKeyColor = 0x00FE00FF;

using SteadyTime = std::chrono::steady_clock::time_point;

struct Particle {
  double x = 0, y = 0, vx = 0, vy = 0;
  int life = 0;
};

// The animation state the tick moves and the drawing reads.
struct PetAnim {
  double animPhase = 0;
  SteadyTime blinkAt{}, blinkEnd{};
  SteadyTime happyFrom{}, happyEnd{};
  SteadyTime eatStart{};  // zero: not eating
  int eatFood = 1;
  double drawShift = 0;
  std::vector<Particle> particles;
};

struct App {
  std::unique_ptr<Store> store;
  std::unique_ptr<Pet> pet;
  RemindQueue queue;
  HINSTANCE inst = nullptr;
  HICON trayIcon = nullptr, iconBig = nullptr, iconSmall = nullptr;
  hx::TrayIcon tray;
  HFONT fontSm = nullptr, fontBig = nullptr;
  HBRUSH bgBrush = nullptr;
  std::atomic<HWND> hwndPet{nullptr};
  std::atomic<bool> quitting{false};
  HWND hwndManage = nullptr, hwndRemind = nullptr, hwndStats = nullptr, hwndTrash = nullptr, hwndTip = nullptr;
  PetAnim anim;
  double slideX = 0;  // the pet's x while docked
};
App& app();

// A start that cannot go on: the line goes to the log and, when the log is a
// file, to standard error as well (whoever started the program may read only
// that), and the process ends with code 1.
[[noreturn]] void startFailed(const std::string& line);

// Registers a class of the program (arrow cursor, the program's icons);
// fails the program with the message when registration fails.
void registerClass(const wchar_t* name, WNDPROC proc, UINT style, bool bgBrush, const char* failMsg);
// Client width x height at the default place, hidden; the dark title bar.
HWND createDialogWindowEx(const wchar_t* cls, const std::string& title, int w, int h, DWORD exStyle);
// The default procedure of the dialog windows (control colours).
LRESULT CALLBACK ctlColorProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

// The windows from first to last: the icon and fonts, every window (all
// hidden but the pet), the tray icon, the channel through serve, the reminder
// loop and the message loop; showEvent (when set) brings the manager forward.
void runUI(const std::function<bool()>& serve, void* showEvent);
// The channel's routes with the hooks that reach the pet window.
void addTodoRoutes(http::Server& s, int port);

// Explorer restarted: the tray icon is added again (true when msg says so).
bool trayReaddOn(UINT msg);

// Pet window.
HWND createPetWindow();
void tickPet();
// False while the pet is hidden: its clock is stopped and nothing ticks.
bool petClockOn();
void petJump();
void drawPet(HDC dc, SteadyTime now);
// The pet's canvas (a top-down 32-bit DIB section selected into dc), whose
// wide strokes are stamped from a cache.
void bindPetCanvas(HDC dc, uint32_t* bits, int w, int h);

// Manage and trash windows.
void createManageWindow();
void createTrashWindow();
void showManage();
void reloadManageList();

// Reminders.
void createRemindWindow();
void startRemindLoop();
void enqueueRemind(const RemindItem& it);
void pumpRemind();

// Statistics and first-run tip.
void createStatsWindow();
void showStats();
void createTipWindow();
bool tipShouldShow();
void showFirstRunTip();
void hideTip();

}  // namespace hx::todo
