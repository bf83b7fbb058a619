#pragma once
// What the hub's windows share: the process-wide state start-up sets on the
// main thread before any worker exists, the window metrics computed once, and
// the operations one window calls on another. Everything declared here runs
// on the main thread unless its comment says otherwise.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cmd/hx-box/tools.h"

namespace hx::remind {
class Trigger;
class Store;
class Pomodoro;
class AlertQueue;
struct AlertItem;
class SettingsStore;
}  // namespace hx::remind

namespace hx::box {

class Launcher;
class SalaryClock;

// Window metrics, Scale of their design values, set once by applyUIMetrics.
struct UIMetrics {
  int panelW, heroTop, heroH, cardsTopGap, cardH, cardGap, hintH, emptyStateH, pagerBtnW, pagerBtnH;
  int settingsW, settingsH, settingsThumbSize, settingsPreviewX, settingsPreviewY, settingsPreviewSize;
  int taW, taH, taHeadH, taFootH, taRowH, taGroupH, taPad, taPillW, taPillH;
  int aiHelpW, aiHelpH, aiHelpFooterH;
};

// The hub's process-wide state, the one record its windows share. Set by
// start-up on the main thread before any worker exists, unless a member's
// comment says otherwise.
struct HubState {
  HINSTANCE inst = nullptr;
  HICON trayIcon = nullptr;
  HWND mainWnd = nullptr;
  remind::SettingsStore* settings = nullptr;
  std::string dataDir;
  remind::Store* reminders = nullptr;
  remind::Pomodoro* pom = nullptr;
  remind::AlertQueue* alerts = nullptr;
  // The reminder window, 0 until it exists: the store's change callback and
  // the pomodoro routes post to it from the channel's threads, which answer
  // while it is still being made.
  std::atomic<HWND> remindWnd{nullptr};
  // Until the start-up has built every window, a quit waits for it (a
  // window made for a panel already gone would be refused its owner).
  bool starting = true;
  bool quitPending = false;
  // Commands for the panel (tray and pet menus, scripts) that arrive while
  // the windows they open are still being made: handled once start-up is
  // done, so none is lost on a window that does not exist yet.
  std::vector<MSG> heldCommands;
  // Set once the hub is built as far as its routes need (windows, tray,
  // trigger). The channel listens well before that, so a caller finds it up
  // while the windows are still being made; a route that needs any of them
  // waits here first, so it answers as it always did (afterStart).
  HANDLE routesReady = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::chrono::steady_clock::time_point processStart = std::chrono::steady_clock::now();
  std::unique_ptr<ToolState> toolStore;
  std::unique_ptr<Launcher> launcher;
  // Made once and never freed, like the trigger below: its refresh worker and
  // the channel's threads read it until the process ends.
  SalaryClock* salary = nullptr;
  // Made once and never freed: the trigger loop and the channel's threads use
  // it until the process ends. The store's change callback, set before the
  // channel answers, reads it from whichever thread changed the store.
  std::atomic<remind::Trigger*> trigger{nullptr};
  UIMetrics ui{};
};
extern HubState hub;
// The metrics of hub.ui, read-only for the windows that lay themselves out.
extern const UIMetrics& ui;

// Ends the hub: destroys the main panel, or, during the start-up, once the
// start-up is done.
void hubQuit();

ToolState* hubToolStore();
Launcher* hubLauncher();
std::string currentToolsRoot();
int64_t hubNowUnix();
// The salary clock answers on its channel (its snapshot, cached briefly); any
// thread but the UI thread, which reads hubSalary()->cached().
bool salarySnapshotRunning();
SalaryClock* hubSalary();

void applyUIMetrics();

// Registers the class (the hub's icon, the arrow cursor, redrawn on resize)
// and creates a window of it owned by the main window, with the given client
// size; *slot holds the window before it is moved inside the work area and
// given a dark title bar. On failure logs "注册<what>窗口类失败: …" or
// "创建<what>窗口失败: …" and returns null.
HWND createOwnedWindow(HINSTANCE inst, WNDPROC proc, const wchar_t* cls, const wchar_t* title, DWORD style, int clientW,
                       int clientH, const std::string& what, HWND* slot);

// ---- main panel ----
LRESULT CALLBACK mainProc(HWND h, UINT msg, WPARAM wp, LPARAM lp);
void createMainWindow(HINSTANCE inst);
void refreshPageCards();
void layoutPanel();
void panelHint(const std::string& text);
void drawPill(HDC dc, int x, int y, int w, int h, bool on);
void openToolCard(const std::string& id);
void setToolEnabled(const std::string& id, bool on);
void refreshAfterToolConfig();

// Where a launch or an exit was asked for; its outcome goes back there.
enum class LaunchFrom { Card, Tray, Admin, AdminExit };
// Runs launchTool (or, for AdminExit, exitToolProcess) on a worker thread;
// the outcome comes back through the launch queue and msgPanelSync.
void launchOnWorker(const std::string& id, LaunchFrom from);

// The status facts the panel and the tools admin paint from, refreshed on a
// worker once a second so that painting never waits on another program.
void startStatusWorker();
void panelClockFollowVisibility();  // the clock's timer runs while the panel can be seen
void kickStatusWorker();            // any thread
bool cachedClassRunning(const std::string& cls);
bool cachedSalaryRunning();
bool cachedToolRunning(const ToolMeta& row);  // the salary clock by its channel, others by window
bool cachedWindowRunning(const ToolMeta& row);

// Work for the main thread from any thread (the pet job queue: 64 places,
// the oldest dropped when full).
void postMainJob(std::function<void()> job);
// Runs the job on the main thread and waits up to timeoutMs; false when it did not run in time.
bool runOnMainWait(std::function<void()> job, int timeoutMs);

// ---- tray ----
bool addTray();
void removeTray();
void trayBalloon(const std::string& title, const std::string& text);
void showTrayMenu();
void showMain();
void updatePetToggleText();
// Tray and panel commands 4002 and 4003: start, or pause and resume, the
// pomodoro, then show the reminder window.
void trayPomStart();
void trayPomPause();

// ---- alert popup ----
bool registerAlertClass();
void createAlertWindow(HINSTANCE inst);  // ends the process when it cannot be made
HWND alertWindow();
void showAlert(const remind::AlertItem& a);
// Shows the next queued alert when the popup is hidden.
void pumpAlerts();

// ---- other windows ----
void createAIHelpWindow(HINSTANCE inst);
void openAIHelpWindow();
HWND aiHelpWindow();

void createSettingsWindow(HINSTANCE inst);
// Shows the window over its owner (disabled meanwhile), the nickname box focused.
void openSettingsWindow(HWND owner);
void updateModuleBtns();
HWND settingsWindow();

void createToolsAdminWindow(HINSTANCE inst);
void openToolsAdmin();
// The outcome of a launch or exit asked for in the tools admin window.
void toolsAdminOutcome(const std::string& text, bool failed, LaunchFrom from);
HWND toolsAdminWindow();

}  // namespace hx::box
