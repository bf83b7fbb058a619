#pragma once
// The window's arithmetic and wording that need no window: the geometry of
// every control as a function of the client size and two font heights, the
// colour rule of the status lines, the category colours and filter, and the
// texts the list, the detail view and the recently-deleted window derive
// from stored values. No <windows.h>, so tests reach all of it directly.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "vault.h"

namespace hx::pass {

// What the layout takes from the toolkit: the bare line heights of the title
// and the small font, and the toolkit's scale for the gaps written Scale(n).
struct PassMetrics {
  int titleH = 0;
  int smallH = 0;
  std::function<int(int)> scale = [](int n) { return n; };
};

struct PassLayout {
  int w, h;
  int subY, searchX, searchY, searchW, searchH;
  int catBtnX, catBtnY, catBtnW, catBtnH, catMenuX, catMenuY, catMenuW;
  int leftX, leftY, leftW, leftH, rightX, rightY, rightW, rightH;
  int listX, listY, listW, listH;
  int fieldX, fieldW, editH, field2X, field2W, labelY;
  int nameY, userY, passY, urlY, catY, noteY, noteH, cardBtnY, cardBtnH;
  int urlW, catX, catW;  // the address and the category share a row
  int saveEntryX, saveEntryW, cancelEntryX, cancelEntryW, editEntryX, editEntryW, delEntryX, delEntryW;
  int viewNameY, viewMetaY, viewLineY, viewUserY, viewPassY, viewUrlY, viewNoteLabelY, viewNoteY, viewNoteH;
  int emptyBtnX, emptyBtnY, emptyBtnW, emptyBtnH, smallBtnW, smallBtnH;
  int userCopyX, passShowX, passCopyX, urlOpenX, urlCopyX;
  int btnY, btnH, newX, newW, exportX, exportW, undoX, undoW, trashX, trashW, lockX, vaultStatusY;
  int cardX, cardY, cardW, cardH, glyphX, glyphY;
  int masterX, masterY, masterW, masterH, unlockX, unlockY, unlockW, unlockH, setupX, setupW;
  int lockStatusY, lockStatusH;
  // Derived heights the painter shares with the layout.
  int titleBoxH, lineH;
};

// The toolkit's smallest text box and button that a pointer hits well.
inline constexpr int kBoxH = 36, kSmallBtnH = 30;
// The category's label and hint: that it is free text is said in the label,
// so the hint, its examples, reads whole in half the row.
inline constexpr char kCategoryLabel[] = "分类（自由填写）";
inline constexpr char kCategoryHint[] = "如：工作 / 开发 / 生活";

PassLayout computePassLayout(int w, int h, const PassMetrics& m);
// One to five rows of rowH under a gap of s8; the menu scrolls beyond five.
int catMenuHeight(int rows, int rowH, int s8);

enum class Tone { Muted, Red, Green, Accent, Amber };
// The colour a status line takes from its own text.
Tone statusTone(std::string_view text);
// 0..3: the category's place in the palette ACCENT, GREEN, AMBER, ACCENTLight.
int catColorIndex(std::string_view category);

inline constexpr char kAllCats[] = "全部";
inline constexpr char kNoCat[] = "未分类";
// Entries per category over the whole vault; the empty category counts as
// kNoCat. Keys in byte order.
std::map<std::string, int> categoryCounts(const std::vector<Entry>& all);
// The entries the filter keeps: all for kAllCats (or empty), the ones with no
// category for kNoCat, else those whose category equals it exactly.
std::vector<Entry> filterCategory(std::vector<Entry> entries, std::string_view filter);

// The address the shell is asked to open: trimmed, "https://" put in front
// unless it starts with http:// or https://; "" when nothing is left.
std::string urlToOpen(std::string_view url);
// "ui", "api" and "" in words; any other source as stored.
std::string trashSourceName(std::string_view source);
// "2025-03-01 09:30" of a stored RFC 3339 time in the offset it carries; the
// stored text when it does not parse.
std::string storedMinute(std::string_view rfc);
// The detail view's meta line for an entry's updated time.
std::string updatedLine(std::string_view updatedAt, const Clock& c);

}  // namespace hx::pass
