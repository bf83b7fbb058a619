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

// The short tray menu of the document tools: "打开主窗口" (kTrayOpen), a
// separator and "退出" (kTrayQuit) at the cursor, tracked with the right
// button. The window is brought forward first and the choice reaches it as
// WM_COMMAND.
inline constexpr UINT kTrayOpen = 2001, kTrayQuit = 2002;
void trayMenu(HWND hwnd);
// Restores, shows and brings forward a window hidden to the tray.
void showMain(HWND hwnd);

}  // namespace hx
