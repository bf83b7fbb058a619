#pragma once
// hx-disk's modal list dialog: a title, a hint card, a list of rows, "关闭"
// and an optional primary button. While it is open its owner is disabled and
// a nested loop keeps the window thread's messages flowing.
#include <windows.h>

#include <string>
#include <vector>

#include "hxui/list.h"

namespace hx::disk {

struct dialogOptions {
  std::string Title;
  std::string Hint;
  std::vector<hxui::ListItem> Items;
  std::string PrimaryLabel;  // empty: no primary button
  bool PrimaryDanger = false;
};

// True only when the primary button closed the dialog; false at once when a
// dialog is already open or the window cannot be made.
bool showDialog(HWND owner, const dialogOptions& opt);

}  // namespace hx::disk
