#pragma once
// The owner-drawn scrolling list (class "HXUI_LIST"): rows with a title, an
// optional sub-line, badge and progress bar, or separator rows; one selected
// row; mouse-wheel scrolling and a thin scroll bar that can be dragged; the
// empty state when there are no rows. The parent hears of a selection changed
// by a click (WM_COMMAND code 1) and of a double click (code 2) with the
// list's control id. Optional check-box mode for multiple selection. All work
// runs on the thread that owns the window.
#include <windows.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace hxui {

struct ListItem {
  std::string Title;
  std::string Sub;          // empty = no second line
  COLORREF SubColor = 0;    // 0 = MUTED
  std::string Badge;        // empty = no badge
  COLORREF BadgeColor = 0;  // 0 = ACCENT
  double Progress = 0;      // 0..1; a bar only above 0
  std::string Sep;          // non-empty: a separator row showing this text
};

// The disk tool's list adds a loading skeleton, draws its progress bar inside
// the sub-line and records its decorations for the layout audit.
enum class ListForm { Standard, Disk };
ListForm listFormFor(std::string_view program);

inline constexpr WORD ListSelChanged = 1;
inline constexpr WORD ListDblClick = 2;

struct List {
  HWND Hwnd = nullptr;
  std::vector<ListItem> items;
  int itemH = 0, titleH = 0, subH = 0;
  int hover = -1;  // row under the pointer (may be a separator)
  int sel = -1;
  int scrollY = 0;
  int id = 0;
  bool tracking = false;
  bool dragging = false;
  int dragOff = 0;
  std::string emptyTit, emptySub;
  bool skeleton = false;  // disk form: placeholder bars while there are no rows
  std::function<void()> OnEmptyClick;
  COLORREF Surface = 0;  // 0 = CARD
  bool Border = false;
  std::function<void()> OnKillFocus;
  bool Multi = false;  // check-box mode; set through SetMulti
  std::function<void()> OnCheck;
  std::set<int> checked;
  ListForm form = ListForm::Standard;

  void Reset(const std::vector<ListItem>& rows);
  void ResetKeep(const std::vector<ListItem>& rows, int newSel);
  void Append(const std::vector<ListItem>& rows);
  void UpdateTexts(const std::vector<ListItem>& rows);
  void Select(int i);
  int Selected() const { return sel; }
  int Count() const { return int(items.size()); }
  ListItem ItemAt(int i) const;
  int ItemHeight() const { return itemH; }
  void SetItemHeight(int designPx);
  void SetEmpty(std::string_view title, std::string_view sub);
  void SetEmptyText(std::string_view title, std::string_view sub) { SetEmpty(title, sub); }
  void SetSkeleton(bool on);
  void SetMulti(bool on);
  void SetAllChecked(bool on);
  std::vector<int> CheckedIndexes() const;
  int CheckedCount() const { return int(checked.size()); }
  bool IsChecked(int i) const { return checked.count(i) != 0; }

  // Geometry, in the logical units of the painter.
  int rowHeight(int i) const;
  int rowTop(int i) const;
  int totalHeight() const;
  int maxScroll() const;
  void clampScroll();
  int itemAtY(int y) const;
  struct Thumb {
    int x = 0, top = 0, h = 0, trackH = 0;
  };
  Thumb thumbGeom() const;
  void scrollToPoint(int wantTop);
};

struct ListArgs {
  HWND parent = nullptr;
  HINSTANCE inst = nullptr;
  int x = 0, y = 0, w = 0, h = 0;  // window pixels, used as given
  int id = 0;
  ListForm form = listFormFor("");  // NewList takes the program's form
};

// The object lives until the process ends; Hwnd stays 0 when the window
// could not be created.
List* CreateList(const ListArgs& a);
List* NewList(HWND parent, HINSTANCE h, int x, int y, int w, int hgt, int id);

// The list as WM_PAINT draws it, into a canvas of cw x ch.
void drawList(HDC dc, int cw, int ch, const List& l);

List* ListOf(HWND hwnd);

}  // namespace hxui
