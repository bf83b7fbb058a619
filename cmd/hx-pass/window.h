#pragma once
// hx-pass's main window, its recently-deleted window and its tray icon. The
// window calls the same vault operations as the channel; the channel posts
// WM_APP + 1 to it after each change, and the vault's change hook posts it
// too, so a change from any thread shows without the window watching.
#include <atomic>
#include <functional>
#include <string>

namespace hx::pass {

class Vault;
class Sessions;

struct WindowDeps {
  Vault* vault = nullptr;
  Sessions* sessions = nullptr;
};

// Returns when the program should end.
void runWindow(int port, bool noHTTP, bool hidden, WindowDeps d);

// From any thread: asks the main window, once it exists, to show the vault
// again (the channel calls it after each change it made); nothing before the
// window is made or after it is gone.
void refreshMainWindow();
// From any thread, as the vault's change hook: the same message, which
// redraws the list only when the change counter moved since the last redraw,
// so the window's own changes, already shown, cost nothing more.
void vaultChanged();
inline constexpr unsigned kMsgRefresh = 0x8001;   // WM_APP + 1
inline constexpr unsigned kRefreshIfChanged = 1;  // its wParam from vaultChanged

// The two system dialogs the window asks; a test puts its own answers in.
struct WindowDialogs {
  // MessageBoxW's answer (IDOK, IDCANCEL, ...).
  std::function<int(const std::string& text, const std::string& caption, unsigned flags)> messageBox;
  // The chosen path, "" when cancelled.
  std::function<std::string(const std::string& defaultName, const std::string& folder)> savePath;
};
void setWindowDialogs(WindowDialogs d);

// Commands a WM_COMMAND with notification code 0 carries: the tray menu's
// three items, and each button's action under an id of its own, so scripts
// and tests press them without pointing at pixels.
enum PassCommand : unsigned {
  kCmdOpen = 9001,
  kCmdTrayLock = 9002,
  kCmdQuit = 9003,
  kCmdUnlock = 9101,
  kCmdSetup,
  kCmdNew,
  kCmdEdit,
  kCmdCancel,
  kCmdSave,
  kCmdDelete,
  kCmdUndo,
  kCmdTrash,
  kCmdCopyUser,
  kCmdCopyPass,
  kCmdCopyURL,
  kCmdTogglePass,
  kCmdOpenURL,
  kCmdExport,
  kCmdLock,
  kCmdCategoryMenu,
  kCmdTrashRestore = 9201,
  kCmdTrashClose,
};

}  // namespace hx::pass
