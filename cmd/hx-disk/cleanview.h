#pragma once
// The clean view of hx-disk's main window: the candidates grouped by tier
// with their checks (tier A checked unless the user unchecked it, tier C
// never), the evidence of a candidate, the dry-run preview with its
// confirmation, the clean with its result, the restore of the last batch
// and the system-folder check box. Collections, dry runs, cleans, restores
// and journal reads run on workers that leave their outcome in a guarded
// slot and post one of the messages below to the main window; every dialog
// is the list dialog.
#include <windows.h>

#include "hxui/button.h"
#include "layout.h"

namespace hx::disk {

inline constexpr UINT kCandsReadyMsg = WM_APP + 1, kCleanDoneMsg = WM_APP + 2, kDryRunDoneMsg = WM_APP + 3,
                      kRestoreDoneMsg = WM_APP + 4, kBatchReadMsg = WM_APP + 5, kRestorableMsg = WM_APP + 6;
inline constexpr int kCleanListID = 7003;

// Creates the view's controls on the main window: the check box, the two
// buttons and the candidate list, which stays hidden until the view shows.
void createCleanView(HWND parent);
// Places them where the window's layout puts them: the check box on the tab
// row, the list in the content area, the buttons on the bottom row.
void layoutCleanView(const mainLayout& l);
// The view shown (its candidates are collected anew) or left.
void showCleanView(bool shown);
// The view's private messages and its list's notifications; true when the
// message was the view's own.
bool cleanViewMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
// A scan started (the preview waits for its end, no restore meanwhile) or
// ended.
void cleanViewScanPhase(bool scanning);
// A clean runs in the background.
bool cleanRunning();
// The last of the view's bottom buttons: the main window's status line
// starts after it.
hxui::Button* cleanViewLastButton();

}  // namespace hx::disk
