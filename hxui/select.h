#pragma once
// The owner-drawn drop-down select (class "HXUI_SELECT"): a box showing the
// current option with an arrow, drawn on the card colour. A click opens the
// list of all options in place by growing the control's own window above or
// below the box, hiding the siblings the open list covers; a click on an
// option picks it and closes the list. OnSelect gets a newly picked index.
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace hxui {

// The open list's fixed sizes in window pixels (not scaled).
inline constexpr int selectRowH = 28;
inline constexpr int selectPadY = 4;

struct Select {
  HWND Hwnd = nullptr;
  HWND parent = nullptr;
  std::vector<std::string> items;
  int sel = 0;            // -1 or out of range = none shown
  int hover = -1;         // option under the pointer while open
  bool expanded = false;  // the option list is open
  bool up = false;        // the list opens above the box
  // Opens below the box while the parent has room there (above otherwise),
  // for a box whose window paints text right above it.
  bool preferBelow = false;
  int x = 0, y = 0, w = 0, h = 0;  // closed geometry in parent client coordinates
  std::vector<HWND> hidden;        // siblings hidden while open
  bool tracking = false;
  std::function<void(int)> OnSelect;

  int SelIndex() const { return sel; }
  // Selects i without a callback; ignored out of range or when already selected.
  void SetIndex(int i);
  // New options; a selection out of range becomes 0 (-1 for no options). Closes the list.
  void SetItems(std::vector<std::string> list, int newSel);
  void Collapse();

  void setExpanded(bool on);
  // The option at a logical y while open: its index, or -1.
  int itemAt(int my) const;
  int listTop() const { return up ? 0 : h; }
  int listHeight() const { return int(items.size()) * selectRowH + 2 * selectPadY; }
};

struct SelectArgs {
  HWND parent = nullptr;
  HINSTANCE inst = nullptr;
  int x = 0, y = 0, w = 0, h = 0;  // window pixels, used as given
  std::vector<std::string> items;
  int sel = 0;
  std::function<void(int)> onSelect;
};

// The object lives until the process ends; Hwnd stays 0 when the window
// could not be created.
Select* CreateSelect(const SelectArgs& a);
Select* NewSelect(HWND parent, HINSTANCE h, int x, int y, int w, int hgt, std::vector<std::string> items, int sel,
                  std::function<void(int)> onSelect);

// The select's face as WM_PAINT draws it, into a canvas of w x h.
void drawSelect(HDC dc, int w, int h, const Select& s);

// Finds the select of a window (nullptr for other windows).
Select* SelectOf(HWND hwnd);

}  // namespace hxui
