#pragma once
// The notes main window, its notes dialog and the Markdown editing keys. The
// window works on the same store as the channel and the `ai` commands; notes
// the channel writes appear at the window's next list refresh.
#include <functional>
#include <string>
#include <vector>

#include "frame/error.h"

namespace hx::notes {

struct UIStart {
  std::string noteDir;
  // Starts the control channel once the window stands.
  std::function<bool()> serve;
  bool hidden = false;
  std::string openName;
};

// Returns "" when the message loop has ended, else the error that kept the
// window from being made.
Error runUI(const UIStart& s);

// The system dialogs the window asks; a test puts its own answers in.
struct NotesDialogs {
  // MessageBoxW's answer (IDOK, IDYES, ...), owner as a window handle.
  std::function<int(void* owner, const std::string& text, const std::string& caption, unsigned flags)> messageBox;
  // The picked files' full paths, none when cancelled.
  std::function<std::vector<std::string>(void* owner)> openFiles;
};
void setNotesDialogs(NotesDialogs d);

// Commands a WM_COMMAND with notification code 0 carries: each button's and
// chip's action under an id of its own, so scripts and tests press them
// without pointing at pixels. A hidden or disabled control presses nothing.
enum NotesCommand : unsigned {
  kCmdNew = 9101,
  kCmdSave,
  kCmdPin,
  kCmdExport,
  kCmdDelete,
  kCmdBackup,
  kCmdImport,
  kCmdRestore,
  kCmdPurge,
  kCmdViewNotes,
  kCmdViewTrash,
  kCmdTagAdd,
  kCmdTagEdit,
  kCmdTool = 9201,  // + the toolbar chip's index
  kCmdDlgOK = 9301,
  kCmdDlgCancel,
  kCmdDlgChoice,  // + the choice's index in its row
};

}  // namespace hx::notes
