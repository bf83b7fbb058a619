/*
 * Turns plain values into what the notes window places, lists and writes, keeping no state between
 * calls. Metrics and a client size become control rectangles; store rows pass through filterNotes
 * and then buildRows, whose toShown leads from a list position back to the filtered row. On a
 * save, saveFromEditor checks the title, renames if needed, and has noteBytes merge the edited
 * text into the stored bytes before anything is written. Indexes from toShown hold only for the
 * same filtered vector that buildRows was given.
 */
#include "winlogic.h"

#include <algorithm>

#include "frame/text.h"
#include "frame/unicode.h"

namespace hx::notes {

// Works from top to bottom, each row's y coming from the one above. With the default metrics, T is
// 23+2+8 = 33, the search row starts at 171, the view chips at 215 and the first toolbar row at
// 253.
NotesLayout computeNotesLayout(int W, int H, const NotesMetrics& m) {
  auto S = m.scale;
  NotesLayout L;
  L.W = W;
  L.H = H;
  L.top = m.top;
  int T = m.lineH17 + S(2) + S(8);
  int y1 = T + 138 + m.top, boxH = S(36), chipH = S(30);
  L.search = {36, y1, 268, boxH};
  L.title = {352, y1, W - 392, boxH};
  int y2 = y1 + boxH + S(8);
  L.notesChip = {36, y2, 56, chipH};
  L.trashChip = {100, y2, 104, chipH};
  // The tag chips end where the title box ends, whatever their labels need.
  L.tagEdit = {W - 40 - m.tagEditW, y2, m.tagEditW, chipH};
  // Placed leftwards from tagEdit. At W = 1280 with default widths, tagEdit starts at 1124 and
  // tagAdd at 1016, which leaves noteChips 648 wide.
  L.tagAdd = {L.tagEdit.x - 8 - m.tagAddW, y2, m.tagAddW, chipH};
  L.row3 = y2 + chipH + S(8);

  int x = 352, y = L.row3;
  std::size_t group = 0, inGroup = 0;
  for (std::size_t i = 0; i < m.toolW.size(); ++i) {
    int w = m.toolW[i];
    // The x != 352 test keeps a chip wider than the whole row on the row it starts, instead of
    // leaving an empty row above it.
    if (x != 352 && x + w > W - 48) {
      x = 352;
      y += 38;
    }
    L.tools.push_back({x, y, w, chipH});
    x += w + kToolGap;
    // Once the groups in the table are used up, further chips get the plain gap. The wider gap
    // adds only the difference, since kToolGap is already in x; a chip that wraps starts at 352
    // and drops it.
    if (group < std::size(kToolGroups) && ++inGroup == std::size_t(kToolGroups[group])) {
      ++group;
      inGroup = 0;
      x += kGroupGap - kToolGap;
    }
  }
  int lastRow = y;
  // The list clears the filter chip row under row3: by default max(294, 253+22+10+24) = 309.
  int listY = std::max(294 + m.top, L.row3 + m.badgeH17 + S(10) + 24);
  L.list = {28, listY, 284, H - listY - 44};
  // Starts below the last toolbar row, so each wrapped row costs 38 of height. The floor of 80
  // keeps the height positive in a short window, where the editor may then pass the bottom edge.
  L.editor = {352, lastRow + chipH + 8, W - 392, std::max(80, H - lastRow - chipH - 54)};
  // Beside the view chips, under the title box, left of "＋ 标签".
  L.noteChips = {352, y2 + (chipH - m.badgeH17) / 2, (L.tagAdd.x - 16) - 352, m.badgeH17};
  return L;
}

// The result is always a prefix of widths, so place i belongs to chip i; a narrower chip after one
// that does not fit is not tried. With x0 0, limit 110, gap 8 and three chips of 50, two sit at 0
// and 58 and the third wraps.
std::vector<Place> flowChips(const std::vector<int>& widths, int x0, int y0, int rightLimit, int gap, int rowStep,
                             int chipH, int maxRows) {
  std::vector<Place> out;
  int x = x0, row = 0;
  for (int w : widths) {
    if (x + w > rightLimit) {
      if (row + 1 >= maxRows) break;
      ++row;
      x = x0;
      if (x + w > rightLimit) break;
    }
    out.push_back({x, y0 + row * rowStep, w, chipH});
    x += w + gap;
  }
  return out;
}

namespace {

// The first n code points of a UTF-8 text, and whether it was longer.
std::string firstPoints(std::string_view s, std::size_t n, bool* longer) {
  std::size_t count = 0, i = 0;
  for (; i < s.size(); ++i) {
    // Continuation bytes are not counted, so the cut falls just before a lead byte and never
    // splits a character.
    if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
    if (count == n) break;
    ++count;
  }
  *longer = i < s.size();
  return std::string(s.substr(0, i));
}

std::string clipped(std::string_view snippet, std::size_t n, const char* empty) {
  std::string_view t = TrimSpace(snippet);
  if (t.empty()) return empty;
  bool longer = false;
  std::string head = firstPoints(t, n, &longer);
  return longer ? head + "…" : head;
}

std::string joined(const std::vector<std::string>& v, std::string_view sep) {
  std::string o;
  for (std::size_t i = 0; i < v.size(); ++i) o += (i ? std::string(sep) : "") + v[i];
  return o;
}

}  // namespace

// Needs localClock's text to begin with a four-digit year and a dash: the 11 characters from
// position 5 are then month, day, hour and minute. Text shorter than 5 would make substr throw.
std::string monthDayTime(int64_t unixNs) { return localClock(unixNs).substr(5, 11); }

std::string subLine(std::string_view snippet, int64_t mtimeNs) {
  return clipped(snippet, 24, "空笔记") + " · " + monthDayTime(mtimeNs);
}

std::string shortSnippet(std::string_view snippet) { return clipped(snippet, 20, "（空笔记）"); }

// The tag must equal one of the row's tags exactly, letter case included; only the search text is
// folded. Tags are searched as one space-joined string, so a key with a space can match across two
// neighbouring tags. The input order is kept.
std::vector<NoteRow> filterNotes(const std::vector<NoteRow>& all, std::string_view tag, std::string_view search) {
  std::string key = ToLowerText(TrimSpace(search));
  std::vector<NoteRow> out;
  for (const NoteRow& r : all) {
    if (!tag.empty() && std::find(r.tags.begin(), r.tags.end(), tag) == r.tags.end()) continue;
    if (!key.empty()) {
      bool hit = ToLowerText(r.name).find(key) != std::string::npos ||
                 ToLowerText(r.snippet).find(key) != std::string::npos ||
                 ToLowerText(joined(r.tags, " ")).find(key) != std::string::npos;
      if (!hit) continue;
    }
    out.push_back(r);
  }
  return out;
}

std::string noteTitle(std::string_view name) {
  if (name.size() >= 3 && name.substr(name.size() - 3) == ".md") name.remove_suffix(3);
  return std::string(name);
}

ShownList buildRows(View v, const std::vector<NoteRow>& shown) {
  ShownList out;
  std::size_t pinned = std::count_if(shown.begin(), shown.end(), [](const NoteRow& r) { return r.pinned; });
  // The separator appears only when pinned and unpinned notes are both present, and goes before
  // the first unpinned row, so the input should have pinned rows first. Two pinned notes and one
  // plain give toShown 0, 1, -1, 2.
  bool sep = v == View::Notes && pinned > 0 && pinned < shown.size();
  bool sepDone = false;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const NoteRow& r = shown[i];
    if (sep && !sepDone && !r.pinned) {
      RowText s;
      s.sep = "置顶";
      out.rows.push_back(s);
      out.toShown.push_back(-1);
      sepDone = true;
    }
    RowText t;
    t.title = (r.pinned ? "★ " : "") + noteTitle(r.name);
    if (v == View::Trash) {
      t.trashBadge = true;
      t.sub = shortSnippet(r.snippet) + " · " + monthDayTime(r.mtimeNs);
    } else {
      t.sub = subLine(r.snippet, r.mtimeNs);
      if (!r.tags.empty()) t.sub += "  #" + joined(r.tags, " #");
    }
    out.rows.push_back(t);
    out.toShown.push_back(int(i));
  }
  return out;
}

// Ends only when exists answers false, so the predicate must do so for some number.
std::string untitledName(const std::function<bool(const std::string&)>& exists) {
  if (!exists("未命名.md")) return "未命名.md";
  for (int i = 2;; ++i) {
    std::string n = "未命名-" + std::to_string(i) + ".md";
    if (!exists(n)) return n;
  }
}

namespace {

// Where the byte at offset `shown` of crlf(stored) comes from in `stored`;
// `shown` is never inside a CR LF pair of the shown text.
std::size_t storedOffset(std::string_view stored, std::size_t shown) {
  // Walks both texts together, i in the stored bytes and k in the shown ones; a lone LF or CR
  // advances k by two. For stored "a\nb", shown offset 3 gives stored offset 2.
  std::size_t i = 0, k = 0;
  while (k < shown && i < stored.size()) {
    char c = stored[i];
    if (c == '\r' && i + 1 < stored.size() && stored[i + 1] == '\n') i += 2, k += 2;
    else if (c == '\r' || c == '\n') i += 1, k += 2;
    else i += 1, k += 1;
  }
  return i;
}

// The text as the editor shows it: every line end (CR LF, LF or a lone CR)
// as CR LF.
std::string shownText(std::string_view s) {
  std::string out;
  out.reserve(s.size() + s.size() / 16);
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;
    if (s[i] == '\r' || s[i] == '\n') out += "\r\n";
    else out += s[i];
  }
  return out;
}

bool utf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

// Keeps the longest common prefix p and suffix s of the shown and edited texts and replaces only
// what lies between. Stored "a\nb\nc" edited to "a\r\nX\r\nc" gives p = 3, s = 3 and a middle of
// "X", so the result is "a\nX\nc".
std::string noteBytes(std::string_view stored, std::string_view edited) {
  std::string shown = shownText(stored);
  if (shown == edited) return std::string(stored);
  std::size_t n = std::min(shown.size(), edited.size());
  std::size_t p = 0;
  while (p < n && shown[p] == edited[p]) ++p;
  // The suffix is limited to n - p so that it cannot overlap the prefix: "aa" edited to "aaa" has
  // p = 2, s = 0 and inserts one "a".
  std::size_t s = 0;
  while (s < n - p && shown[shown.size() - 1 - s] == edited[edited.size() - 1 - s]) ++s;
  // Both ends on whole characters and whole line ends.
  while (p > 0 && (shown[p - 1] == '\r' || (p < shown.size() && utf8Continuation(shown[p])))) --p;
  while (s > 0 && (shown[shown.size() - s] == '\n' || utf8Continuation(shown[shown.size() - s]))) --s;
  std::size_t lf = 0, crlfEnds = 0;
  for (std::size_t i = 0; i < stored.size(); ++i) {
    if (stored[i] != '\n') continue;
    if (i > 0 && stored[i - 1] == '\r') ++crlfEnds;
    else ++lf;
  }
  std::string mid(edited.substr(p, edited.size() - s - p));
  if (lf > crlfEnds) {
    std::string m;
    for (std::size_t i = 0; i < mid.size(); ++i)
      if (!(mid[i] == '\r' && i + 1 < mid.size() && mid[i + 1] == '\n')) m += mid[i];
    mid = std::move(m);
  }
  // The widening above keeps both offsets out of CR LF pairs, as storedOffset requires.
  std::size_t from = storedOffset(stored, p), to = storedOffset(stored, shown.size() - s);
  return std::string(stored.substr(0, from)) + mid + std::string(stored.substr(to));
}

Error saveFromEditor(const std::string& dir, const std::string& openName, std::string_view title, std::string_view text,
                     std::string* saved, const std::string* stored, std::string* written) {
  std::string norm;
  if (std::string e = validNoteName(TrimSpace(title), &norm); !e.empty()) return e;
  bool openExists = !openName.empty() && fileExists(joinPath(dir, openName));
  // A change in letter case alone counts as the same note, so it skips the rename and goes on
  // under the new spelling.
  bool sameNote = !openName.empty() && ToLowerText(openName) == ToLowerText(norm);
  if (openExists && !sameNote) {
    std::string renamed;
    if (std::string e = renameNote(dir, openName, norm, &renamed); !e.empty()) return "重命名失败: " + e;
  } else if (!openExists && fileExists(joinPath(dir, norm))) {
    return Format("已有同名笔记「%s」，未覆盖；请换一个标题", noteTitle(norm));
  }
  std::string bytes = stored ? noteBytes(*stored, text) : std::string(text);
  // Filled before the write, so the caller may rely on it only when the answer is "". A failed
  // write can also follow a rename that has already happened.
  if (written) *written = bytes;
  // The open note's file already holds these bytes: nothing is written, so
  // neither its contents nor its time change.
  if (stored && openExists && bytes == *stored) {
    *saved = norm;
    return "";
  }
  std::string out;
  if (std::string e = saveNote(dir, norm, bytes, &out); !e.empty()) return "保存失败: " + e;
  *saved = out;
  return "";
}

// An empty string ends the list, as in the dialog's double NUL. "C:\notes", "a.md", "b.md" become
// "C:\notes\a.md" and "C:\notes\b.md"; a single entry is already a full path.
std::vector<std::wstring> openDialogPaths(const std::wstring& buffer) {
  std::vector<std::wstring> parts;
  std::size_t i = 0;
  while (i < buffer.size() && buffer[i] != L'\0') {
    std::size_t end = buffer.find(L'\0', i);
    if (end == std::wstring::npos) end = buffer.size();
    parts.push_back(buffer.substr(i, end - i));
    i = end + 1;
  }
  if (parts.size() <= 1) return parts;
  std::wstring folder = parts[0];
  // A drive root such as "C:\" already ends in a backslash and must not get a second.
  if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
  std::vector<std::wstring> out;
  for (std::size_t k = 1; k < parts.size(); ++k) out.push_back(folder + parts[k]);
  return out;
}

}  // namespace hx::notes
