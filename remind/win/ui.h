#pragma once
// The reminder windows: the reminder and pomodoro window with its trash
// window, the edit dialog and the repeat picker. One implementation each,
// linked by every program that shows reminders; what differs between the
// programs comes in through the host record (its form, its stores and the
// few services it lends). Everything here runs on the UI thread; other
// threads reach the reminder window only by posting its two messages.
#include <windows.h>

#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "frame/error.h"
#include "remind/forms.h"
#include "remind/pomodoro.h"
#include "remind/store.h"

namespace hx::remind::ui {

// Messages the reminder window takes from any thread.
inline constexpr UINT kMsgReload = WM_APP + 2;    // reload the list (and a visible trash window)
inline constexpr UINT kMsgPomSync = WM_APP + 3;   // take the pomodoro minutes again
inline constexpr UINT kMsgPomState = WM_APP + 6;  // the pomodoro changed: show it again

enum class Form { Hub, Standalone };

struct Host {
  Form form = Form::Hub;
  HINSTANCE inst = nullptr;
  HICON icon = nullptr;
  HWND owner = nullptr;  // owner of the windows (the hub's main panel); may be 0
  Store* store = nullptr;
  Pomodoro* pom = nullptr;
  // The reminder window's client size and minimum, already scaled.
  int remindW = 1040, remindH = 720;
  // The short user text of an error message.
  std::function<std::string(std::string_view)> errMsg;
  // Queues a "test" alert for the reminder.
  std::function<void(const Reminder&)> test;
  // The pomodoro minutes of the settings (work, break), and their saving ("" or the error).
  std::function<std::pair<double, double>()> pomMinutes;
  std::function<hx::Error(double work, double brk)> savePomMinutes;
  // A typed minute value (0 and *err on failure) and its shortest decimal text.
  std::function<double(std::string_view, std::string*)> parseMinutes;
  std::function<std::string(double)> minutesText;
  std::function<void(const std::string&)> log;
  // Each hint, status line and field message as it is shown, with the window
  // it is shown in ("提醒", "编辑", "重复", "最近删除"), for the program's log.
  std::function<void(const std::string& window, const std::string& text)> trace;
  // Ends the program (a main window that cannot be made).
  std::function<void(const std::string&)> fatal;

  // The standalone form only: the reminder window is the program's main
  // window, with a pet button and a settings button at its top right.
  std::function<bool()> petShown;  // the pet button reads "隐藏宠物" while true
  std::function<void()> petToggle;
  std::function<void()> openSettings;
  // Sees each message of the window first (tray, alerts, quitting); true
  // when it handled it, with *result the answer.
  std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT* result)> onMessage;
};

// Set once before the windows are made.
void setHost(Host h);
const Host& host();

// ---- reminder and pomodoro window ----
void createRemindWindow();
void showRemindWindow();
HWND remindWindow();
void setHintColor(const std::string& text, bool isErr);
const std::string& hintText();
void reloadList();
void updateActionBtns();
void refreshPomUI();
void syncPomInputs();
// Standalone form: the pet button's text follows petShown.
void updatePetToggleText();

// ---- trash window ----
void createTrashWindow();
void openTrashWindow();
void refreshTrashWindowIfOpen();
void refreshTrashList();
HWND trashWindow();

// ---- edit dialog ----
void createEditWindow();
void openEditWindow(HWND owner, const Reminder& r);
void closeEditWindow();
HWND editWindow();

// ---- repeat picker ----
void createRepeatWindow();
void openRepeatPicker(HWND owner, const RepeatSelection& sel, const std::string& timeText,
                      std::function<void(const RepeatSelection&)> onOK);
void closeRepeatPicker();
HWND repeatWindow();

// Passes a shown text to the host's trace (nothing for an empty text).
void traceShown(const char* window, const std::string& text);

// Today's local date and weekday from the store's clock.
Civil today();

// The alert popups' bell, centred in the box: the emoji in the given font
// where its face is installed, else drawn with shapes (Windows before 8 and
// Wine have no such face, and the glyph would show as an empty box).
void drawBell(HDC dc, RECT box, COLORREF color, HFONT emojiFont);

// Shared painting of the dialogs: "！" and the message in red on one line.
void drawErrText(HDC dc, int x, int y, int w, const std::string& msg);

}  // namespace hx::remind::ui
