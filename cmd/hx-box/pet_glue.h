#pragma once
// The desktop pet inside the hub: its creation with the hub's profile and
// services, its right-click menu, the settings window's avatar actions and
// thumbnail, and the hooks other parts of the hub use. Main thread only,
// except where a comment says otherwise.
#include <windows.h>

#include <functional>
#include <string>

namespace hx::remind {
struct AlertItem;
class Store;
class Pomodoro;
class SettingsStore;
}  // namespace hx::remind

namespace hx::box {

class Launcher;
struct ToolState;

// What the pet asks of the hub: the stores start-up made (each may be null),
// the tool switches and launcher, and the windows' operations. Set before
// settleHubPetPlace.
struct PetGlueHub {
  HINSTANCE inst = nullptr;
  remind::SettingsStore* settings = nullptr;
  std::string dataDir;
  remind::Store* reminders = nullptr;
  remind::Pomodoro* pom = nullptr;
  std::function<ToolState*()> tools;
  // Any thread.
  std::function<Launcher*()> launcher;
  // Any thread: the panel and the tools admin read the tools' state again.
  std::function<void()> statusChanged;
  // The settings window's thumbnail side, 0 until the windows are laid out.
  std::function<int()> thumbSize;
  std::function<HWND()> settingsWindow;
  std::function<void()> showMain;
  std::function<void(HWND owner)> openSettings;
  std::function<void()> quit;
  // The pet was shown or hidden: the buttons that tell it follow.
  std::function<void()> petVisibility;
  // Any thread: the job runs on the main thread.
  std::function<void(std::function<void()>)> async;
  // A line in the main panel's hint.
  std::function<void(const std::string&)> hint;
};
void setPetGlueHub(PetGlueHub h);

void createHubPet(HINSTANCE inst);
// The pet's place, settled (and saved) before its window exists.
void settleHubPetPlace();
void createHubCrop(HINSTANCE inst);

// ---- hooks for other parts of the hub ----
// What a single click on the pet does (250 ms after the release). The
// default speaks a short line with the nickname.
void setPetClickAction(std::function<void()> fn);
// What a double click on the pet does (the mini panel toggles on it).
void setPetDoubleClickAction(std::function<void()> fn);
// Told when the full-screen guard hides (true) or shows (false) the pet.
void setPetGuardListener(std::function<void(bool hidden)> fn);
// Any thread: the bubble shows the title (and body) without buttons.
void petSpeak(const std::string& title, const std::string& body, int durationMs);

// The main panel's pet button and the tray entry.
bool hubPetExists();
bool hubPetShown();
void hubPetToggle();
// The alert popup shows an alert: the bubble mirrors it while the pet is shown.
void petMirrorAlert(const remind::AlertItem& a);
// The pet window's menu commands, also reachable as WM_COMMAND on the pet.
void petMenuCommand(int id);

// ---- settings window ----
struct AvatarOutcome {
  std::string foot;  // footer text; empty: leave the footer
  bool footErr = false;
  int reCrop = -1;  // 1 enable, 0 disable, -1 leave "重新裁剪" as it is
};
AvatarOutcome settingsChoosePhoto(HWND owner);
AvatarOutcome settingsReCrop(HWND owner);
AvatarOutcome settingsResetAvatar();
// "重新裁剪" is offered: a source photo is recorded or "avatar.png" exists.
bool settingsCanReCrop();
// Renders the thumbnail again and repaints the settings window.
void refreshSettingsThumb();
// Draws the thumbnail scaled to size × size at (x, y).
void paintSettingsThumb(HDC dc, int x, int y, int size);

}  // namespace hx::box
