/*
 * Keeps one notification-area icon per TrayIcon and turns clicks on it into window actions.
 * TrayIcon remembers what add was given, so that readdOn can repeat the same add; on_ holds
 * whether the shell accepted the icon, and remove and balloon do nothing without it. A tool's
 * window procedure hands its messages to trayToolMessage, which leads to the menu, the main window
 * or the re-add.
 */
#include "frame/win/tray.h"

#include <shellapi.h>

#include <algorithm>
#include <cwchar>

#include "frame/text.h"

namespace hx {
namespace {

constexpr UINT kTrayID = 1;

NOTIFYICONDATAW trayRecord(HWND hwnd) {
  NOTIFYICONDATAW d{};
  d.cbSize = sizeof d;
  d.hWnd = hwnd;
  d.uID = kTrayID;
  return d;
}

// Copies a text into a fixed field, cut to fit with its terminating zero.
// A text holding a NUL character stops there: the system cannot carry it.
template <size_t N>
void putField(wchar_t (&field)[N], const std::string& text) {
  std::wstring w = Widen(text);
  // Without a NUL, find gives npos, the largest size, which drops out of the minimum. A tip of 200
  // 'x' in the 128-unit szTip gives min(200, 127, npos) = 127, leaving the last unit for the zero.
  size_t n = std::min({w.size(), N - 1, w.find(L'\0')});
  // Never end the field on the first half of a surrogate pair.
  if (n > 0 && n < w.size() && w[n - 1] >= 0xD800 && w[n - 1] <= 0xDBFF) --n;
  std::wmemcpy(field, w.data(), n);
  field[n] = 0;
}

}  // namespace

bool TrayIcon::add(HWND hwnd, UINT callbackMsg, HICON icon, const std::string& tip) {
  hwnd_ = hwnd;
  callbackMsg_ = callbackMsg;
  icon_ = icon;
  tip_ = tip;
  if (!hwnd_) return false;
  NOTIFYICONDATAW d = trayRecord(hwnd_);
  d.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  d.uCallbackMessage = callbackMsg_;
  d.hIcon = icon_;
  putField(d.szTip, tip_);
  on_ = Shell_NotifyIconW(NIM_ADD, &d) != FALSE;
  return on_;
}

void TrayIcon::remove() {
  if (!on_) return;
  NOTIFYICONDATAW d = trayRecord(hwnd_);
  Shell_NotifyIconW(NIM_DELETE, &d);
  on_ = false;
}

bool TrayIcon::readdOn(UINT msg) {
  static const UINT taskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
  if (!taskbarCreated || msg != taskbarCreated) return false;
  // Cleared first because add leaves on_ untouched for a null window. True means only that the
  // message was the shell's; shown() tells whether the icon is back.
  on_ = false;
  add(hwnd_, callbackMsg_, icon_, tip_);
  return true;
}

void TrayIcon::balloon(const std::string& title, const std::string& text) {
  if (!on_) return;
  NOTIFYICONDATAW d = trayRecord(hwnd_);
  d.uFlags = NIF_INFO;
  putField(d.szInfoTitle, title);
  putField(d.szInfo, text);
  d.dwInfoFlags = NIIF_INFO;
  Shell_NotifyIconW(NIM_MODIFY, &d);
}

void showMainWindow(HWND hwnd) {
  if (!hwnd) return;
  ShowWindow(hwnd, SW_SHOW);
  if (IsIconic(hwnd)) ShowWindow(hwnd, SW_RESTORE);
  SetForegroundWindow(hwnd);
}

void showTrayMenu(HWND hwnd, UINT openId, UINT quitId) {
  POINT pt{};
  GetCursorPos(&pt);
  HMENU m = CreatePopupMenu();
  if (!m) return;
  AppendMenuW(m, MF_STRING, openId, L"打开主窗口");
  AppendMenuW(m, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(m, MF_STRING, quitId, L"退出");
  SetForegroundWindow(hwnd);
  TrackPopupMenu(m, TPM_RIGHTBUTTON, pt.x, pt.y, 0, hwnd, nullptr);
  // The empty message gives the window one more turn of its queue, which the menu needs to close
  // properly.
  PostMessageW(hwnd, WM_NULL, 0, 0);
  DestroyMenu(m);
}

void onTray(HWND hwnd, UINT mouseMsg, UINT openId, UINT quitId) {
  if (mouseMsg == WM_LBUTTONUP || mouseMsg == WM_LBUTTONDBLCLK) showMainWindow(hwnd);
  else if (mouseMsg == WM_RBUTTONUP) showTrayMenu(hwnd, openId, quitId);
}

bool trayToolMessage(TrayIcon& tray, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT trayMsg, UINT openId,
                     UINT quitId) {
  if (msg == WM_COMMAND) {
    if (LOWORD(wp) == openId) showMainWindow(hwnd);
    else if (LOWORD(wp) == quitId) DestroyWindow(hwnd);
    return true;
  }
  if (msg == trayMsg) {
    onTray(hwnd, LOWORD(lp), openId, quitId);
    return true;
  }
  return tray.readdOn(msg);
}

}  // namespace hx
