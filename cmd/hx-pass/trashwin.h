#pragma once
// The recently-deleted window ("最近删除") and what it asks of the main
// window. Both run on the main window's thread.
#include <windows.h>

#include <string_view>

namespace hx::pass {

class Vault;

// Shows the window (created on first use), its rows rebuilt.
void showTrashWindow();
// Hides it; the main window calls this whenever it shows its lock page.
void closeTrashWindow();
// Rebuilds the rows while the window is shown, or hides it once the vault
// is locked.
void refreshTrashWindowIfOpen();

// Provided by the main window.
HWND mainWindow();
// The program's icon, as the main window wears it: the recently-deleted
// window wears the same, not the system's default.
HICON mainAppIcon();
Vault* windowVault();
void mainSetVaultStatus(std::string_view text);
void mainRefreshAfterRestore();
COLORREF categoryColour(std::string_view category);

}  // namespace hx::pass
