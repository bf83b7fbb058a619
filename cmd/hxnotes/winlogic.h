#pragma once
// The notes window's arithmetic and wording that need no window: where every
// control goes for a client size, how the filter and tag chips flow, what
// the list shows for the store's rows, the save behind the title box and
// editor, the name of a new note and the file-open dialog's result buffer.
// No <windows.h>, so tests reach all of it directly.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "store.h"

#include "frame/error.h"

namespace hx::notes {

// ---- layout ----

// What the layout takes from the toolkit: the line height of the 17-pixel
// font, the badge height in it, the toolkit's scale and the toolbar chips'
// widths in table order.
struct NotesMetrics {
  int lineH17 = 23;
  int badgeH17 = 22;
  std::function<int(int)> scale = [](int n) { return n; };
  std::vector<int> toolW;
  int tagAddW = 100, tagEditW = 116;  // the two tag chips, as wide as their labels need
  int top = 0;  // how much the toolbar card grew (the hint line shows in it): what lies under it moves down
};

struct Place {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Place&) const = default;
};

struct NotesLayout {
  int W = 0, H = 0;
  int top = 0;  // the metrics' top: the toolbar card is this much taller, the panels this much lower
  Place search, title;
  Place notesChip, trashChip, tagAdd, tagEdit;
  int row3 = 0;  // filter chips and the first toolbar row
  std::vector<Place> tools;
  Place list, editor;
  Place noteChips;  // where the open note's tag chips may go
};

// The toolbar's groups (chips per group, in table order); a wider gap sets
// each group apart.
inline constexpr int kToolGroups[] = {4, 3, 4, 5, 2};
inline constexpr int kToolGap = 8, kGroupGap = 20;

NotesLayout computeNotesLayout(int W, int H, const NotesMetrics& m);

// The smallest client size the window keeps (design pixels) and its first one.
inline constexpr int kMinClientW = 940, kMinClientH = 600, kStartClientW = 1280, kStartClientH = 800;

// Chips in a flow of rows from x0 to the right limit: the first row at y0,
// later rows `rowStep` lower, at most maxRows rows, `gap` between chips. A
// chip that fits no further row ends the flow. Answers each shown chip's
// place (width as given).
std::vector<Place> flowChips(const std::vector<int>& widths, int x0, int y0, int rightLimit, int gap, int rowStep,
                             int chipH, int maxRows);

// ---- list rows ----

enum class View { Notes, Trash };

// "03-07 09:05" of a Unix time in local time.
std::string monthDayTime(int64_t unixNs);
std::string subLine(std::string_view snippet, int64_t mtimeNs);
std::string shortSnippet(std::string_view snippet);

// Notes that carry the tag (when set) and hold the search key (when the
// trimmed text is not empty) in the name, the snippet or the tags, all
// compared in lower case.
std::vector<NoteRow> filterNotes(const std::vector<NoteRow>& all, std::string_view tag, std::string_view search);

struct RowText {
  std::string title, sub, sep;
  bool trashBadge = false;
};
struct ShownList {
  std::vector<RowText> rows;
  std::vector<int> toShown;  // list position → shown row, -1 for a separator
};
ShownList buildRows(View v, const std::vector<NoteRow>& shown);

// ---- actions ----

// The first of "未命名.md", "未命名-2.md", ... that `exists` says is free.
std::string untitledName(const std::function<bool(const std::string&)>& exists);

// The bytes a note's file gets for the editor's text when it held `stored`
// on opening. The editor shows every line end as CR LF; what the user did
// not change keeps its bytes, so an unchanged text gives `stored` back, and
// line breaks in the changed part take the note's own line end: LF when the
// note has more LF than CR LF ends, else CR LF (the form a new note gets).
std::string noteBytes(std::string_view stored, std::string_view edited);

// The window's save of its title box and editor. The title is checked and
// gets ".md"; an open note whose name changes (other than in letter case) is
// renamed first. A title naming another note that exists is refused when no
// note is open or the open note's file has vanished: a save never replaces
// another note. With `stored` (the open note's bytes as opened or last
// saved) the text is written as noteBytes gives it, and not at all when that
// is what the open note's file holds. Answers "" with the saved name (and in
// *written the bytes the note now holds), or the message to show.
Error saveFromEditor(const std::string& dir, const std::string& openName, std::string_view title, std::string_view text,
                     std::string* saved, const std::string* stored = nullptr, std::string* written = nullptr);

// The file-open dialog's result buffer (multiple selection, explorer style):
// one full path, or the folder and then each name; empty for none.
std::vector<std::wstring> openDialogPaths(const std::wstring& buffer);

// The name without a trailing ".md" (lower case only).
std::string noteTitle(std::string_view name);

}  // namespace hx::notes
