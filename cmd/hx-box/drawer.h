#pragma once
// The mini panel "HexiuBoxDrawer": a borderless, top-most, layered popup in
// physical pixels that slides out beside the desktop pet with the reminder,
// tool and settings rows, an optional weather line and the salary clock's
// block. Everything here runs on the UI thread.
#include <windows.h>

#include <functional>
#include <string>

#include "cmd/hx-box/drawer_model.h"

namespace hx::box {

class Launcher;
class SalaryClock;
struct ToolState;

// Posted to the panel window: wParam 0 toggles, 1 shows, 2 hides. A non-zero
// lParam (MAKELPARAM of x, y in physical pixels) first puts the stand-in pet,
// used while no pet tells its place, at that point.
inline constexpr unsigned kMsgDrawer = 0x8000 + 20;  // WM_APP+20

// The one-line weather summary of the panel, as the weather part composes it.
struct DrawerWeatherLine {
  int iconKind = 0;
  std::string text;
  bool ok = false;
};

// What the panel borrows from the pet and the weather; each may stay empty.
struct DrawerHost {
  // The pet's place; false while there is no pet window (the stand-in is used).
  std::function<bool(drawerPetT* out)> pet;
  // Whether a weather line is shown, the line fitted to the row width, its
  // icon, the text width left beside the icon, the icon's stroke, and the
  // weather window.
  std::function<bool()> weatherAvailable;
  std::function<DrawerWeatherLine(HDC dc, int rowW)> weatherLine;
  std::function<void(HDC dc, int kind, int x, int y, int size)> weatherIcon;
  std::function<int(int rowW)> weatherTextAvail;
  std::function<int(int size)> weatherStroke;
  std::function<void()> openWeather;
};
void setDrawerHost(DrawerHost h);

// What the panel asks of the hub: its icon, its tool switches, launcher and
// salary clock (each may be null), and the main panel's operations. Set
// before createDrawerWindow.
struct DrawerHub {
  HICON icon = nullptr;
  std::function<ToolState*()> tools;
  std::function<Launcher*()> launcher;
  std::function<SalaryClock*()> salary;
  std::function<std::string()> toolsRoot;
  // Any thread: the job runs on the main thread.
  std::function<void(std::function<void()>)> async;
  // A line in the main panel's hint.
  std::function<void(const std::string&)> hint;
  std::function<void(HWND owner)> openSettings;
  // Launches the tool on a worker as a card click does.
  std::function<void(const std::string& id)> launch;
};
void setDrawerHub(DrawerHub h);

// At start-up: registers the class and creates the hidden window; a failure
// is logged and leaves the panel away for good.
void createDrawerWindow(HINSTANCE inst);
HWND drawerWindow();
// The pet's double click.
void drawerToggle();
void drawerShow();
void drawerHide();
// The hub's yield message and the pet's full-screen guard hide only the
// window: the panel still counts as shown, so the next toggle just clears that.
void drawerHideWindow();

}  // namespace hx::box
