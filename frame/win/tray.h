#pragma once
// A window's one notification-area icon (id 1): added with its tip, removed,
// added again after the shell restarts, and balloons shown on it.
#include <windows.h>

#include <string>

namespace hx {

class TrayIcon {
 public:
  // Adds the icon to hwnd's notification area; its mouse events arrive at
  // hwnd as callbackMsg. The tip is cut to fit (never inside a surrogate pair,
  // and at a NUL character). False for a null window or when the shell
  // refuses; the setup is kept for a later readd.
  bool add(HWND hwnd, UINT callbackMsg, HICON icon, const std::string& tip);
  // Removes the icon when it is shown.
  void remove();
  // For a window procedure: when msg is the shell's "TaskbarCreated" (the
  // notification area was rebuilt without our icon), adds the icon again and
  // returns true.
  bool readdOn(UINT msg);
  // An information balloon on the icon; nothing when it is not shown.
  void balloon(const std::string& title, const std::string& text);
  bool shown() const { return on_; }

 private:
  HWND hwnd_ = nullptr;
  UINT callbackMsg_ = 0;
  HICON icon_ = nullptr;
  std::string tip_;
  bool on_ = false;
};

// The tray habits of the document tools, whose close box only hides the main
// window: a left click or double click on the icon brings the window back,
// a right click opens the icon's menu.
//
// Shows the window, restores it when minimised and brings it to the front.
void showMainWindow(HWND hwnd);
// "打开主窗口" (openId), a separator and "退出" (quitId) at the cursor; the
// window is brought forward first and the choice reaches it as WM_COMMAND.
void showTrayMenu(HWND hwnd, UINT openId, UINT quitId);
// For the tray callback: mouseMsg is the lParam of the icon's message.
void onTray(HWND hwnd, UINT mouseMsg, UINT openId, UINT quitId);
// A tool window's tray messages: WM_COMMAND (the menu's open and quit; other
// commands are ignored), the icon's mouse events (trayMsg) and the shell's
// restart. True when msg was one of them; the window answers 0.
bool trayToolMessage(TrayIcon& tray, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT trayMsg, UINT openId, UINT quitId);

}  // namespace hx
