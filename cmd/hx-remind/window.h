#pragma once
// hx-remind's process-wide state and the operations its windows call on one
// another. Set by start-up on the main thread before any worker exists;
// everything here runs on the main thread unless its comment says otherwise.
#include <windows.h>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "cmd/hx-remind/actions.h"
#include "frame/win/tray.h"

namespace hx::remind {
class SettingsStore;
class Store;
class Pomodoro;
class AlertQueue;
class Trigger;
struct AlertItem;
}  // namespace hx::remind

namespace hx::remind_app {

inline constexpr UINT kMsgTray = WM_USER + 1;
inline constexpr UINT kMsgPump = WM_APP + 1;
inline constexpr UINT kMsgPetText = WM_APP + 4;
inline constexpr UINT kMsgPetJobs = WM_APP + 5;

struct AppState {
  HINSTANCE inst = nullptr;
  HICON icon = nullptr;  // 16 x 16: tray and dialogs
  HWND mainWnd = nullptr;
  std::string dataDir;
  remind::SettingsStore* settings = nullptr;
  remind::Store* store = nullptr;
  remind::Pomodoro* pom = nullptr;
  remind::AlertQueue* alerts = nullptr;
  remind::Trigger* trigger = nullptr;
  std::atomic<bool> quitting{false};
  hx::TrayIcon tray;
  // The pet's job queue, the one way other threads reach the pet: any thread,
  // under its lock.
  struct PetJobs {
    std::mutex mu;
    std::deque<std::function<void()>> items;
  } petJobs;
  bool bubbleAudited = false;  // the layout audit ran on the bubble's first showing
};
extern AppState app;

// Window set-up, the control channel's start (serve) and the message loop.
void runUI(const std::function<bool()>& serve);
// What the control channel's routes reach: the stores, the pomodoro and the
// pet of the running program (actions.h serves them).
ChannelDeps channelDeps();

// ---- alert popup ----
bool registerAlertClass();
void createAlertWindow();
HWND alertWindow();
void pumpAlerts();

// ---- settings window ----
void createSettingsWindow();
// Shows the window over its owner (disabled meanwhile), the nickname box focused.
void openSettingsWindow(HWND owner);
HWND settingsWindow();
// Renders the avatar thumbnail again and repaints the settings window.
void refreshSettingsThumb();

// ---- main window ----
void showMain();
void mainHint(const std::string& text);

// ---- the pet ----
// The desktop pet with this program's profile. Without a pet window (its
// creation failed) the visibility is the saved setting alone.
bool petShown();
void petSetVisible(bool on);
void petToggle();
void petRefreshAvatar();
// While the pet shows: the bubble mirrors an alert the popup shows.
void petMirrorAlert(const remind::AlertItem& a);

}  // namespace hx::remind_app
