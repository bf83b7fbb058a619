#include "frame/tray.h"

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

void trayMenu(HWND hwnd) {
  HMENU menu = CreatePopupMenu();
  if (!menu) return;
  AppendMenuW(menu, MF_STRING, kTrayOpen, L"打开主窗口");
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, kTrayQuit, L"退出");
  POINT pt{};
  GetCursorPos(&pt);
  // Without the window in front the menu would not close on a click elsewhere.
  SetForegroundWindow(hwnd);
  TrackPopupMenu(menu, TPM_RIGHTBUTTON, pt.x, pt.y, 0, hwnd, nullptr);
  PostMessageW(hwnd, WM_NULL, 0, 0);
  DestroyMenu(menu);
}

void showMain(HWND hwnd) {
  ShowWindow(hwnd, SW_RESTORE);
  ShowWindow(hwnd, SW_SHOW);
  SetForegroundWindow(hwnd);
}

}  // namespace hx
