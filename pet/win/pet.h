#pragma once
// The desktop pet's windows: the pet itself (a layered, top-most window that
// renders a frame every 60 ms), its speech bubble and the avatar crop window.
// One implementation for the hub and the standalone reminder program; what
// differs between them is the Profile, and everything the pet needs from its
// program comes through the Host. All calls here belong to the UI thread
// unless their comment says otherwise.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "frame/duration.h"
#include "frame/error.h"
#include "frame/log.h"
#include "frame/win/win.h"
#include "pet/geom.h"
#include "pet/image.h"

namespace hx::pet {

// What sets one program's pet apart. The hub's values are the defaults; the
// standalone reminder program (fixed 168-pixel canvas in plain screen pixels,
// no full-screen guard, its own class) fills in its own when it links this.
struct Profile {
  const wchar_t* petClass = L"HexiuBoxPet";
  int canvas = 184;              // design pixels
  bool physical = true;          // scale by the monitor's physical scale
  int defaultRight = 184 + 40;   // default place: screen width minus this
  int defaultBottom = 184 + 90;  // and screen height minus this
  bool fullScreenGuard = true;
  bool bubbleNoActivate = true;
  // A plain 300-pixel card above the pet: no buttons, no close box, a click
  // anywhere hides it, and it stays put when the pet is dragged.
  bool simpleBubble = false;
};

// The standalone reminder program's pet: a 168-pixel canvas in plain screen
// pixels (the clamp then brings it back when more than 84 pixels left the
// screen), no guard, and the simpler bubble, which may take activation.
inline Profile standaloneProfile() {
  Profile p;
  p.petClass = L"HexiuRemindPet";
  p.canvas = 168;
  p.physical = false;
  p.defaultRight = 208;
  p.defaultBottom = 258;
  p.fullScreenGuard = false;
  p.bubbleNoActivate = false;
  p.simpleBubble = true;
  return p;
}

struct BubbleButton {
  std::string label;
  std::function<void()> on;  // may be empty
};

struct Host {
  Profile profile;
  HINSTANCE inst = nullptr;
  std::string dataDir;  // where "avatar.png" lives
  // Saved settings; savePos and saveVisible ignore their failures.
  std::function<Point()> savedPos;
  std::function<void(int x, int y)> savePos;
  std::function<bool()> savedVisible;
  std::function<void(bool)> saveVisible;
  std::function<std::string()> nickname;  // empty: no settings store ("主人")
  // A single click (250 ms after the release), a double click.
  std::function<void()> onClick;
  std::function<void()> onDoubleClick;
  // The full-screen guard hid (true) or showed (false) the pet.
  std::function<void(bool hidden)> onGuard;
  // After show/hide: the program's pet buttons follow.
  std::function<void(bool shown)> onVisible;
  // The right-click menu: fill it, then carry out a chosen id (also reached
  // by WM_COMMAND on the pet window).
  std::function<void(HMENU)> buildMenu;
  std::function<void(int id)> menuCommand;
  // The foreground window belongs to the program (never a full-screen
  // cover): by default any window of this process.
  std::function<bool(HWND)> ownWindow = hx::ownProcessWindow;
  // Queues work for the UI thread; callable from any thread, never waits.
  std::function<void(std::function<void()>)> async;
  std::function<void(const std::string&)> log = [](const std::string& s) { hx::LogLine(s); };
  // Snoozes a reminder by the given time; "" or the error's text.
  std::function<hx::Error(int64_t id, hx::Duration by)> snooze;
  // The error text shown to the user for a failed load or save.
  std::function<std::string(const std::string&)> userText;
  // A successful crop: the settings thumbnail follows, then the hint.
  std::function<void()> afterCrop;
};

// ---- the right-click menu ----
// Command ids of the menu's items, the same in every program with a pet.
inline constexpr int kMenuMain = 5101, kMenuPom = 5102, kMenuAvatar = 5103, kMenuName = 5104, kMenuHide = 5105,
                     kMenuQuit = 5106;
// The pet's own items, which end every program's menu: 立即开始番茄,
// 换个头像, 叫我什么, 隐藏宠物, a separator and 退出.
void appendPetMenuItems(HMENU m);

// ---- pet window ----
void createPetWindow(Host host);
// Where the pet stands: the saved place, or the default one, brought onto
// the screen and saved when that moved it; when another of the suite's pets
// already stands there, the next free spot (saved on a first start, while a
// saved place stays saved). createPetWindow settles it again itself, among
// the pets that came up meanwhile; a program may settle it earlier, before
// anything reads it.
Point settlePetPlace(const Host& host);
HWND petWindow();
HWND bubbleWindow();
bool petShown();  // the pet is meant to be visible
void petSetVisible(bool on);
void petToggle();
void petRefreshAvatar();
void petRenderFrame();
void petMoveTo(int x, int y);
Point petPos();
double petScale();  // P, taken once at creation
int petSizePx();    // the window's side in physical pixels
// The foreground window covers the pet's monitor, or the shell reports a
// full-screen program or a presentation.
bool petFullScreenActive();
void petFullScreenGuard();
void petHop();  // an alert arrived: three hops over 2 s
// The short greeting a click brings: the nickname (or "主人") and a line
// picked by the clock's tenths of a second.
std::string petHelloLine(const std::string& nickname);

// ---- speech bubble ----
void petBubbleShowButtons(const std::string& title, const std::string& body, std::vector<BubbleButton> buttons,
                          int durationMs);
void petHideBubble();
bool bubbleShowing();
void bubbleApplyGeometry();
// Any thread: queues petBubbleShowButtons with no buttons.
void petSay(std::string title, std::string body, int durationMs);

struct AlertView {
  std::string kind, title, detail, when;
  int64_t id = 0;
  int snoozeMin = 0;
};
// Mirrors an alert into the bubble (reminders and pomodoro) and makes the pet hop.
void petOnAlert(const AlertView& a);

// ---- avatar crop window ----
void createCropWindow(HINSTANCE inst);
HWND cropWindow();
// Loads the photo and shows the crop window with owner disabled; false (with
// a message box) when the photo cannot be shown.
bool openCrop(HWND owner, const std::string& path);
void closeCrop();
void cropConfirm();
// The open-file dialog; empty on cancel.
std::string choosePhoto(HWND owner);

// ---- bitmaps ----
struct Dib {
  HDC DC = nullptr;
  HBITMAP bmp = nullptr, oldBmp = nullptr;
  uint8_t* bits = nullptr;
  int W = 0, H = 0;
  uint8_t* bytes() const { return bits; }
  void put(const std::vector<uint8_t>& b);
  void free();
};
// A 32-bit top-down DIB section in a memory DC; DC stays 0 on failure.
Dib newDIB(int w, int h);
// The pet's still picture, n × n, with the avatar from dataDir, laid on an
// opaque card colour (for a settings window's thumbnail).
std::vector<uint8_t> petThumbnail(const std::string& dataDir, int n, COLORREF card);
void drawDIB(HDC dc, const std::vector<uint8_t>& bgra, int w, int h, int dx, int dy, int dw, int dh);

}  // namespace hx::pet
