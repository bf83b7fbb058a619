#pragma once
// hx-ocr's main window, and the tray habits the suite's tools share.
#include <windows.h>

#include <optional>
#include <string>

#include "winocr/ocr.h"

namespace hx::ocr {

// Builds the window and runs the message loop; returns after "退出".
void runWindow(int port);

// Any thread: a recognition to show (seq -1 for the control channel's),
// replacing one the window has not taken yet.
void postOutcome(std::optional<Recognition> res, const std::string& err, int seq, const std::string& source,
                 const std::string& path, int w, int h);
// Any thread: the settings changed; the window repaints.
void settingsChanged();
// Any thread: the hint line (0 neutral, 1 warning, 2 success, 3 error).
void setHint(const std::string& text, int kind);

// "AI 说明": the help window, made on first use.
void openAIHelpWindow(int port);

// "打开主窗口" (2001), a separator and "退出" (2002) at the cursor.
void trayMenu(HWND hwnd);
// Restores, shows and brings the window forward.
void showMain(HWND hwnd);

}  // namespace hx::ocr
