#pragma once
// Interim stand-in for the toolkit's scrolling list while that control is
// being finished: the few things the tool list needs (rows with a title and a
// sub-line, one selected row, a click selects and tells the parent through
// WM_COMMAND with the control id and code 1). Same names as the toolkit's
// List, so the switch is a change of include.
#include <windows.h>

#include <string>
#include <vector>

namespace hx::tool {

struct ListItem {
  std::string Title;
  std::string Sub;
};

struct ToolList {
  HWND Hwnd = nullptr;
  int id = 0;
  int sel = -1;
  int itemH = 0;  // screen pixels
  std::vector<ListItem> rows;

  void SetItemHeight(int design);
  void Reset(std::vector<ListItem> items);
  void Select(int row);  // no notification
  int rowAt(int y) const;
};

// x, y, w, h in screen pixels (the caller scales them).
ToolList* NewList(HWND parent, HINSTANCE inst, int x, int y, int w, int h, int id);

}  // namespace hx::tool
