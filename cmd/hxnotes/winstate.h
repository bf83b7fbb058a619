#pragma once
// What the notes window's files share on the UI thread: the main window, the
// notes folder and open note, the list refresh and the status message, and
// the system dialogs behind their seam.
#include <windows.h>

#include <string>
#include <vector>

#include "window.h"

namespace hx::notes {

HWND mainWindow();
const std::string& noteDir();
const std::string& openNote();  // "" when none is open
void refreshList();
void setStatusMsg(const std::string& text);
void invalidateMain();

// Message boxes and the file-open dialog through the seam (window.h); the
// text of every box also goes to the log, which never carries note text.
int notesMessageBox(HWND owner, const std::string& text, unsigned flags);
void msgBox(const std::string& text);  // the warning box owned by the main window
std::vector<std::string> pickImportFiles(HWND owner);

// The notes dialog (dialog.cpp).
inline constexpr UINT kMsgBatchDone = WM_APP + 1;
void createDialogWindow(HINSTANCE inst, HICON icon);
bool dialogExists();
void openTagDialog(bool add);
enum class DialogMode { Tags, Export, Backup, Import };
void showChoiceDialog(DialogMode mode, const std::string& title);
void closeDialog();

}  // namespace hx::notes
