// The notes window's layout, chip flow, list rows and the save behind its
// title box and editor, without a window.
#include "../winlogic.h"

#include <gtest/gtest.h>

#include <set>

#include "frame/tests/testdir.h"

namespace hx::notes {
namespace {

using hx::testing::TempDir;

NotesMetrics metrics() {
  NotesMetrics m;
  m.lineH17 = 23;
  m.badgeH17 = 22;
  m.toolW = std::vector<int>(18, 60);
  return m;
}

// Every control inside the client area with 8 pixels to spare from its
// neighbours in the same band, the editor under the last toolbar row.
TEST(NotesLayout, StandardSizeAndSnappedMinimum) {
  for (auto [W, H] : {std::pair{1280, 800}, std::pair{940, 600}}) {
    NotesLayout L = computeNotesLayout(W, H, metrics());
    EXPECT_EQ(L.search, (Place{36, 171, 268, 36}));
    EXPECT_EQ(L.title, (Place{352, 171, W - 392, 36}));
    EXPECT_EQ(L.notesChip.y, 215);
    EXPECT_EQ(L.row3, 253);
    EXPECT_EQ(L.list, (Place{28, 309, 284, H - 309 - 44}));
    EXPECT_GE(L.trashChip.x - (L.notesChip.x + L.notesChip.w), 8);
    EXPECT_GE(L.tagEdit.x - (L.tagAdd.x + L.tagAdd.w), 8);
    EXPECT_EQ(L.tagEdit.x + L.tagEdit.w, L.title.x + L.title.w);
    EXPECT_LE(L.noteChips.x + L.noteChips.w + 16, L.tagAdd.x);
    for (const Place& t : L.tools) EXPECT_LE(t.x + t.w, W - 48) << W;
    const Place& last = L.tools.back();
    EXPECT_EQ(L.editor.y, last.y + 30 + 8);
    EXPECT_LE(L.editor.y + L.editor.h, H - 26 - 8);  // above the status bar
  }
}

TEST(NotesLayout, NarrowingWrapsTheToolbarAndShortensTheEditor) {
  NotesLayout wide = computeNotesLayout(1280, 800, metrics());
  NotesLayout narrow = computeNotesLayout(940, 800, metrics());
  int wideRows = wide.tools.back().y - wide.row3, narrowRows = narrow.tools.back().y - narrow.row3;
  EXPECT_EQ(wideRows, 38);
  EXPECT_EQ(narrowRows, 2 * 38);
  EXPECT_EQ(narrow.editor.y - wide.editor.y, 38);
  EXPECT_EQ(wide.editor.h - narrow.editor.h, 38);
  // Groups stand apart: the fifth chip starts a group.
  EXPECT_EQ(wide.tools[4].x - (wide.tools[3].x + 60), kGroupGap);
  EXPECT_EQ(wide.tools[3].x - (wide.tools[2].x + 60), kToolGap);
  // The editor never gets lower than 80 pixels.
  EXPECT_EQ(computeNotesLayout(940, 300, metrics()).editor.h, 80);
}

// The toolbar card grows by `top` while the hint shows in it: every row
// under it moves down by as much, and the list and editor end where they did.
TEST(NotesLayout, AGrownToolbarMovesThePanelsDown) {
  NotesLayout plain = computeNotesLayout(1280, 800, metrics());
  NotesMetrics m = metrics();
  m.top = 17;
  NotesLayout grown = computeNotesLayout(1280, 800, m);
  EXPECT_EQ(grown.top, 17);
  for (auto [a, b] :
       {std::pair{plain.search, grown.search}, std::pair{plain.title, grown.title},
        std::pair{plain.notesChip, grown.notesChip}, std::pair{plain.tagEdit, grown.tagEdit},
        std::pair{plain.tools.front(), grown.tools.front()}, std::pair{plain.noteChips, grown.noteChips}}) {
    EXPECT_EQ(b.y, a.y + 17);
    EXPECT_EQ(b.h, a.h);
  }
  EXPECT_EQ(grown.row3, plain.row3 + 17);
  for (auto [a, b] : {std::pair{plain.list, grown.list}, std::pair{plain.editor, grown.editor}}) {
    EXPECT_EQ(b.y, a.y + 17);
    EXPECT_EQ(b.y + b.h, a.y + a.h);
  }
}

TEST(ChipFlow, TwoRowsAtMostAndAChipTooWideEndsIt) {
  // 36..304: "全部" 40 then tags; 8 apart, rows 24 apart.
  auto xs = [](const std::vector<Place>& ps) {
    std::vector<std::pair<int, int>> o;
    for (auto& p : ps) o.push_back({p.x, p.y});
    return o;
  };
  EXPECT_EQ(xs(flowChips({40, 100, 100, 60, 201, 10}, 36, 253, 304, 8, 24, 22, 2)),
            (std::vector<std::pair<int, int>>{{36, 253}, {84, 253}, {192, 253}, {36, 277}}));
  // One row only: stops at the first that does not fit.
  EXPECT_EQ(flowChips({100, 100, 10}, 352, 0, 560, 8, 24, 22, 1).size(), 2u);
}

NoteRow row(std::string name, bool pinned, std::vector<std::string> tags = {}, std::string snippet = "s") {
  NoteRow r;
  r.name = std::move(name);
  r.pinned = pinned;
  r.tags = std::move(tags);
  r.snippet = std::move(snippet);
  return r;
}

TEST(ListRows, FilterBothTestsAndLetterCase) {
  std::vector<NoteRow> all = {row("Alpha.md", false, {"工作"}), row("beta.md", false, {"Home"}, "含 ALPHA 字样"),
                              row("gamma.md", false, {"工作", "Idea"})};
  auto names = [](const std::vector<NoteRow>& v) {
    std::vector<std::string> o;
    for (auto& r : v) o.push_back(r.name);
    return o;
  };
  EXPECT_EQ(names(filterNotes(all, "", "  alpha ")), (std::vector<std::string>{"Alpha.md", "beta.md"}));
  EXPECT_EQ(names(filterNotes(all, "", "idea")), (std::vector<std::string>{"gamma.md"}));
  EXPECT_EQ(names(filterNotes(all, "工作", "alpha")), (std::vector<std::string>{"Alpha.md"}));
  EXPECT_EQ(names(filterNotes(all, "工", "")).size(), 0u);  // the tag matches exactly
}

TEST(ListRows, PinnedSeparatorOnlyBetweenKinds) {
  ShownList mixed = buildRows(View::Notes, {row("a.md", true), row("b.md", false, {"x", "y"}), row("c.MD", false)});
  ASSERT_EQ(mixed.rows.size(), 4u);
  EXPECT_EQ(mixed.rows[0].title, "★ a");
  EXPECT_EQ(mixed.rows[1].sep, "置顶");
  EXPECT_EQ(mixed.toShown, (std::vector<int>{0, -1, 1, 2}));
  EXPECT_EQ(mixed.rows[3].title, "c.MD");
  EXPECT_NE(mixed.rows[2].sub.find("  #x #y"), std::string::npos);
  EXPECT_EQ(buildRows(View::Notes, {row("a.md", true)}).rows.size(), 1u);
  ShownList trash = buildRows(View::Trash, {row("a.md", true), row("b.md", false, {}, "")});
  EXPECT_EQ(trash.rows.size(), 2u);
  EXPECT_TRUE(trash.rows[1].trashBadge);
  EXPECT_EQ(trash.rows[1].sub.substr(0, 19), "（空笔记） · ");
}

TEST(ListRows, SnippetsCutByCodePoints) {
  std::string twentyFive = "一二三四五六七八九十一二三四五六七八九十一二三四五";
  EXPECT_EQ(subLine(twentyFive, 0).substr(0, 24 * 3 + 3), twentyFive.substr(0, 72) + "…");
  EXPECT_EQ(subLine("  ", 0).substr(0, 9), "空笔记");
  EXPECT_EQ(shortSnippet(twentyFive), twentyFive.substr(0, 60) + "…");
  EXPECT_EQ(monthDayTime(0).size(), 11u);
}

TEST(Actions, UntitledNames) {
  std::set<std::string> taken = {"未命名.md", "未命名-2.md"};
  EXPECT_EQ(untitledName([&](const std::string& n) { return taken.count(n) > 0; }), "未命名-3.md");
  EXPECT_EQ(untitledName([](const std::string&) { return false; }), "未命名.md");
}

TEST(Actions, SaveNeverReplacesAnotherNote) {
  TempDir d;
  d.write("a.md", "A");
  d.write("b.md", "B");
  std::string saved;
  // No note open: a title naming an existing note is refused, the note kept.
  EXPECT_EQ(saveFromEditor(d.str(), "", "b", "new", &saved), "已有同名笔记「b」，未覆盖；请换一个标题");
  EXPECT_EQ(d.read("b.md"), "B");
  // The open note's file vanished: the same.
  EXPECT_NE(saveFromEditor(d.str(), "gone.md", "a.md", "new", &saved), "");
  EXPECT_EQ(d.read("a.md"), "A");
  // Renaming onto an existing note is refused by the rename.
  EXPECT_EQ(saveFromEditor(d.str(), "a.md", "b", "x", &saved).text().rfind("重命名失败: ", 0), 0u);
  EXPECT_EQ(d.read("b.md"), "B");
  // A rename through the title moves the note; a case-only change does not rename.
  EXPECT_EQ(saveFromEditor(d.str(), "a.md", " c ", "C1", &saved), "");
  EXPECT_EQ(saved, "c.md");
  EXPECT_FALSE(std::filesystem::exists(d.file("a.md")));
  EXPECT_EQ(d.read("c.md"), "C1");
  EXPECT_EQ(saveFromEditor(d.str(), "c.md", "C.md", "C2", &saved), "");
  EXPECT_EQ(d.read("c.md"), "C2");
  // A new title with nothing open creates the note; a bad title is refused.
  EXPECT_EQ(saveFromEditor(d.str(), "", "new", "N", &saved), "");
  EXPECT_EQ(d.read("new.md"), "N");
  EXPECT_EQ(saveFromEditor(d.str(), "new.md", "a/b", "N", &saved), "笔记名不能包含路径分隔符等非法字符");
}

// (stored bytes, editor text, bytes to store): the editor shows CR LF.
TEST(Actions, NoteBytesKeepTheNotesOwnLineEnds) {
  const struct {
    const char *stored, *edited, *want;
  } cases[] = {
      {"a\nb\n", "a\r\nb\r\n", "a\nb\n"},                         // unchanged: the very bytes
      {"a\r\nb\nc\rd", "a\r\nb\r\nc\r\nd", "a\r\nb\nc\rd"},       // mixed, unchanged
      {"a\nb\n", "a\r\nXb\r\n", "a\nXb\n"},                       // one character typed
      {"a\nb\n", "a\r\n\r\nb\r\n", "a\n\nb\n"},                   // a typed line break takes LF
      {"a\r\nb", "a\r\nb\r\nc", "a\r\nb\r\nc"},                   // CR LF notes keep CR LF
      {"x\r\ny\nz\n", "x\r\ny\r\nQ\r\nz\r\n", "x\r\ny\nQ\nz\n"},  // more LF: LF
      {"hello", "新\r\n行", "新\r\n行"},                          // no line end yet: CR LF
      {"", "", ""},
      {"a\nb", "", ""},                          // all deleted
      {"一二\n三", "一二X\r\n三", "一二X\n三"},  // after a multi-byte character
      {"一二\n三", "一三\r\n三", "一三\n三"},    // one multi-byte character for another
      {"a\nb", "a\r\r\nb", "a\r\nb"},            // a CR typed before a line end
      {"a\rb", "a\r\nb\r\n", "a\rb\r\n"},        // lone CR kept
  };
  for (const auto& c : cases) EXPECT_EQ(noteBytes(c.stored, c.edited), c.want) << c.stored << " | " << c.edited;
}

TEST(Actions, SaveWritesOnlyAChangedText) {
  TempDir d;
  d.write("a.md", "one\ntwo\n");
  auto stamp = std::filesystem::last_write_time(d.file("a.md"));
  std::string stored = "one\ntwo\n", saved, written;
  EXPECT_EQ(saveFromEditor(d.str(), "a.md", "a", "one\r\ntwo\r\n", &saved, &stored, &written), "");
  EXPECT_EQ(saved, "a.md");
  EXPECT_EQ(written, stored);
  EXPECT_EQ(std::filesystem::last_write_time(d.file("a.md")), stamp);
  EXPECT_EQ(saveFromEditor(d.str(), "a.md", "a", "one\r\ntwo!\r\n", &saved, &stored, &written), "");
  EXPECT_EQ(d.read("a.md"), "one\ntwo!\n");
  EXPECT_EQ(written, "one\ntwo!\n");
  // A rename alone moves the file and keeps its bytes.
  stored = written;
  EXPECT_EQ(saveFromEditor(d.str(), "a.md", "b", "one\r\ntwo!\r\n", &saved, &stored, &written), "");
  EXPECT_EQ(saved, "b.md");
  EXPECT_EQ(d.read("b.md"), "one\ntwo!\n");
}

TEST(Actions, OpenDialogBuffer) {
  using namespace std::string_literals;
  EXPECT_EQ(openDialogPaths(L"C:\\d\\one.md\0\0"s), (std::vector<std::wstring>{L"C:\\d\\one.md"}));
  EXPECT_EQ(openDialogPaths(L"C:\\d\0a.md\0b.txt\0c.zip\0\0"s),
            (std::vector<std::wstring>{L"C:\\d\\a.md", L"C:\\d\\b.txt", L"C:\\d\\c.zip"}));
  EXPECT_EQ(openDialogPaths(L"C:\\\0a.md\0b.md\0\0"s), (std::vector<std::wstring>{L"C:\\a.md", L"C:\\b.md"}));
  EXPECT_TRUE(openDialogPaths(L"\0\0"s).empty());
}

}  // namespace
}  // namespace hx::notes
