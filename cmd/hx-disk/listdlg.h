#pragma once
// hx-disk's one kind of modal dialog (class HexiuDiskDialog): a title, a hint
// in a card, a scrolling list of rows, "关闭" and, when asked for, a primary
// button. Every result and detail view of the window shows through it.
#include <windows.h>

#include <string>
#include <vector>

#include "hxui/list.h"

namespace hx::disk {

struct dialogOptions {
  std::string Title;
  std::string Hint;  // wrapped in the card over about two lines; the rest is cut
  std::vector<hxui::ListItem> Items;
  std::string PrimaryLabel;    // empty: no primary button
  bool PrimaryDanger = false;  // red fill instead of the accent fill
};

inline constexpr int kDialogListID = 7002;

// Shows the dialog over the owner (disabled meanwhile) and returns when it
// closes: true only when the primary button closed it. Messages of the
// thread are handled meanwhile. False at once, showing nothing, while
// another dialog is open or when the window cannot be made. Window thread
// only.
bool showDialog(HWND owner, const dialogOptions& opt);

}  // namespace hx::disk
