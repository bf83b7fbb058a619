#pragma once
// What the main window's files share: its state record, one per process and
// touched only on the window's thread, and the steps each file asks of the
// others. window.cpp is the window itself (pages, list, painting, layout,
// commands, tray), entryform.cpp the right-hand pane (the entry's detail view
// and its form, and the actions behind their buttons), dialogs.cpp the system
// dialogs and the export they guard.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "frame/win/tray.h"
#include "hxui/button.h"
#include "hxui/canvas.h"
#include "hxui/edit.h"
#include "hxui/list.h"
#include "hxui/theme.h"
#include "vault.h"
#include "window.h"
#include "winlogic.h"

namespace hx::pass::mainwin {

constexpr UINT kTrayMsg = WM_APP + 2;
constexpr UINT_PTR kTimerReveal = 2;
constexpr int kCatListID = 203, kEntryListID = 204;
constexpr int kClientW = 980, kClientH = 700, kMinW = 880, kMinH = 640;
constexpr DWORD kMainStyle = WS_OVERLAPPEDWINDOW;

using hxui::Button;
using hxui::Edit;
using hxui::List;

struct Main {
  WindowDeps deps;
  HWND hwnd = nullptr;
  // The window for other threads, set once it is made and cleared when its
  // loop ends: the channel's threads post to it.
  std::atomic<HWND> live{nullptr};
  HICON appIcon = nullptr;
  hx::TrayIcon tray;
  WindowDialogs dialogs;

  std::vector<Entry> listEntries;
  std::vector<int64_t> listIDs;
  int64_t selectedID = 0;
  int detailMode = 0;
  bool viewPassShown = false;
  std::string catSelected = kAllCats;
  bool catOpen = false;
  bool uiPageReady = false, uiShown = false, uiShownInit = false;
  uint64_t uiLastEpoch = 0;
  std::string lockStatus, vaultStatus;
  COLORREF lockStatusColor = hxui::MUTED, vaultStatusColor = hxui::MUTED;
  std::string countBadge = "共 0 条";
  int uiVaultCount = 0;

  Edit *editMaster = nullptr, *editSearch = nullptr;
  Edit *editTitle = nullptr, *editUser = nullptr, *editPass = nullptr, *editURL = nullptr, *editCat = nullptr,
       *editNote = nullptr;
  Button *btnUnlock = nullptr, *btnSetup = nullptr, *btnCat = nullptr;
  Button *btnAdd = nullptr, *btnExport = nullptr, *btnUndo = nullptr, *btnTrash = nullptr, *btnLock = nullptr;
  Button *btnSaveEntry = nullptr, *btnCancelEntry = nullptr, *btnEditEntry = nullptr, *btnDelEntry = nullptr;
  Button *btnCopyUser = nullptr, *btnShowPass = nullptr, *btnCopyPass = nullptr, *btnOpenURL = nullptr,
         *btnCopyURL = nullptr, *btnEmptyAdd = nullptr;
  List *catList = nullptr, *entryList = nullptr;
};
extern Main m;

Vault& V();

// The window's own steps (window.cpp).
void invalidate();
void auditState();
void show(HWND h, bool on);
void setVaultStatus(std::string_view t);
void refreshList();
void refreshCategoryFilter();
std::string catBadge(const std::string& cat);
COLORREF catColor(std::string_view cat);
void textIn(HDC dc, std::string_view t, int l, int tp, int r, int b, UINT fmt, COLORREF c, HFONT f);
inline constexpr UINT kOneLine = hxui::DTSingle | hxui::DTEllipsis | hxui::DTNoPrefix;

// The entry pane (entryform.cpp): detailMode 1 is the form, else the view of
// selectedID (or the empty pane when none is selected).
void clearListHighlight();
void hideViewPass();
void clearDetailForm();
std::vector<HWND> formGroup();
std::vector<HWND> viewGroup();
void updateDetailState();
void startNewEntry();
void startEditEntry();
void cancelEdit();
void doSaveEntry();
void doDeleteEntry();
void doUndoDelete();
void doCopy(std::string Entry::*field, const char* what, bool wipe);
void doTogglePass();
void doOpenURL();
void drawEntryDetail(HDC dc, const PassLayout& L);

// The system dialogs (dialogs.cpp), the defaults of WindowDialogs.
int systemMessageBox(const std::string& text, const std::string& caption, unsigned flags);
std::string askSavePath(const std::string& defName, const std::string& folder);
void doExport();

}  // namespace hx::pass::mainwin
