// hxrename's engine: rules on names, the preview's checks, renames that never
// overwrite, the history and undo, and the window's queue preview.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "fsops.h"
#include "frame/tests/testdir.h"
#include "rules.h"
#include "winlogic.h"

namespace hx::ren {
namespace {

using hx::testing::TempDir;

// Exercises the rename engine from single names up to the queue preview behind the window. Rules
// and name checks run on plain strings; the preview, rename and history tests work on real files
// in temporary folders, and the history test also points APPDATA at one. This helper folds result
// and error into one string, so that a table row can expect either; "ERR:" marks the error.
std::string apply(std::string_view name, int64_t index, const Rules& r) {
  Result<std::string> out = applyRules(name, index, r);
  return out.ok() ? *out : "ERR:" + out.error().text();
}

TEST(RenameRules, Table) {
  auto suffix = [](const char* s) {
    Rules r;
    r.Suffix = s;
    return r;
  };
  Rules prefix;
  prefix.Prefix = "x";
  Rules dot;
  // Regex is off, so the dot is a plain character: "a.b.c" has the stem "a.b" and becomes "a_b.c".
  dot.Find = ".";
  dot.Replace = "_";
  Rules re;
  re.Regex = true;
  re.Find = "(\\d+)";
  re.Replace = "n$1";
  Rules badRe;
  badRe.Regex = true;
  badRe.Find = "[";
  Rules wipe;
  // Without a replacement the match is deleted. "x" then has nothing left and is an error, while
  // "x.txt" keeps its extension.
  wipe.Find = "x";
  Rules title;
  title.CaseMode = 3;
  Rules upper;
  upper.CaseMode = 2;
  Rules named;
  named.Regex = true;
  // On "ab3" group w is "ab" and group 2 is "3". "$1x" is read as one name, "1x", which no group
  // has, and there is no group 9, so both insert nothing and "3-ab-$--" remains.
  named.Find = "(?P<w>[a-z]+)(\\d)";
  named.Replace = "${2}-$w-$$-$1x-$9";
  Rules empties;
  empties.Regex = true;
  empties.Find = "a*";
  empties.Replace = "-";
  struct Case {
    const char* name;
    Rules r;
    int64_t index;
    const char* want;
  } cases[] = {
      {"photo.JPG", suffix("_v2"), 0, "photo_v2.JPG"},
      {"README", suffix("-old"), 0, "README-old"},
      {".gitignore", prefix, 0, "x.gitignore"},
      {"a.b.c", dot, 0, "a_b.c"},
      {"img12.png", re, 0, "imgn12.png"},
      {"x", wipe, 0, "ERR:结果为空名"},
      {"x.txt", wipe, 0, ".txt"},
      {"my file_name.txt", title, 0, "My File_Name.txt"},
      {"hello world-foo(bar)", title, 0, "Hello World-Foo(Bar)"},
      {"iPHONE.TXT", title, 0, "IPHONE.TXT"},
      {"ärger.txt", upper, 0, "ÄRGER.txt"},
      {"ab3.txt", named, 0, "3-ab-$--.txt"},
      {"baaac", empties, 0, "-b-c-"},
  };
  for (const Case& c : cases) EXPECT_EQ(apply(c.name, c.index, c.r), c.want) << c.name;
  // Compares the start only, since the rest of the message is the regex library's own wording.
  EXPECT_EQ(apply("a.txt", 0, badRe).rfind("ERR:正则无效: ", 0), 0u);
}

TEST(RenameRules, Numbering) {
  Rules n;
  n.NumberOn = true;
  n.NumberStart = 1;
  n.NumberPad = 3;
  n.NumberSep = "-";
  EXPECT_EQ(apply("a.txt", 0, n), "001-a.txt");
  EXPECT_EQ(apply("a.txt", 11, n), "012-a.txt");
  EXPECT_EQ(apply("a.txt", 999, n), "1000-a.txt");
  // The minus sign takes one of the three places.
  n.NumberStart = -5;
  EXPECT_EQ(apply("a.txt", 0, n), "-05-a.txt");
  n.NumberStart = 7;
  // A negative width pads on the right with blanks, which then stand before the separator.
  n.NumberPad = -3;
  EXPECT_EQ(apply("a", 0, n), "7  -a");
}

// Device names are refused in any case and with an extension, as "con.txt" shows; "CONSOLE.txt"
// and "COM10" merely begin like one and must pass.
TEST(RenameNames, UnsafeNames) {
  for (const char* bad :
       {"", " ", ".", "..", "a\\b", "a/b", "c:x", "CON", "con.txt", "LPT1", "Com9.log", "a.", "a ", "x\ty", "a:stream"})
    EXPECT_NE(unsafeName(bad), "") << bad;
  for (const char* good : {"a.txt", ".gitignore", "CONSOLE.txt", "文件.md", "COM10"})
    EXPECT_EQ(unsafeName(good), "") << good;
}

TEST(RenamePreview, Checks) {
  TempDir d;
  for (const char* f : {"a.txt", "b.txt", "c.TXT", "d.txt"}) d.write(f, "x");
  std::filesystem::create_directories(d.path() / L"sub");
  Rules upper;
  upper.CaseMode = 2;
  std::vector<previewItem> rows;
  // a.txt → A.txt is a change of case only.
  ASSERT_EQ(buildPreview(d.str(), {"a.txt"}, upper, &rows), "");
  EXPECT_EQ(rows[0].To, "A.txt");
  EXPECT_EQ(rows[0].Reason, "");
  Rules toA;
  // "b.txt" turns into the "a.txt" that is on disk, while "d.txt" holds no "b" and keeps its name.
  toA.Find = "b";
  toA.Replace = "a";
  ASSERT_EQ(buildPreview(d.str(), {"b.txt", "d.txt"}, toA, &rows), "");
  EXPECT_EQ(rows[0].Reason, "目标名已存在");
  EXPECT_EQ(rows[1].Reason, "");  // unchanged: never blocked as existing
  Rules colon;
  colon.Prefix = "x:";
  ASSERT_EQ(buildPreview(d.str(), {"a.txt"}, colon, &rows), "");
  EXPECT_EQ(rows[0].Reason, kIllegalReason);
  // Six Chinese characters of 3 bytes make 18, and nine signs with a blank before each make
  // another 18.
  EXPECT_EQ(std::string(kIllegalReason).size(), 36u);
  Rules lower;
  lower.CaseMode = 1;
  // The extensions keep their case, giving "a1.txt" and "a1.TXT"; they clash because targets are
  // compared in lower case. The reason names the earlier row's old name.
  ASSERT_EQ(buildPreview(d.str(), {"A1.txt", "a1.TXT"}, lower, &rows), "");
  EXPECT_EQ(rows[1].Reason, "与其他文件重名: A1.txt");
  EXPECT_NE(buildPreview(d.file("missing"), {"a.txt"}, lower, &rows), "");
}

TEST(RenameRun, ChecksFirstThenRenamesWithoutReplacing) {
  TempDir d;
  // Each file holds its own first name, so the content later tells which file ended up where.
  for (const char* f : {"a.txt", "b.txt", "c.txt"}) d.write(f, f);
  opRecord rec;
  // A swap is refused: "b.txt" is still taken, although the same request would move it away.
  EXPECT_EQ(runRename(d.str(), {{"a.txt", "b.txt"}, {"b.txt", "a.txt"}}, &rec), "目标名冲突: b.txt");
  EXPECT_EQ(runRename(d.str(), {{"a.txt", "x.txt"}, {"c.txt", "X.TXT"}}, &rec), "目标名冲突: x.txt");
  EXPECT_EQ(runRename(d.str(), {{"a.txt", "a?.txt"}}, &rec), "非法目标名: \"a?.txt\"");
  EXPECT_EQ(runRename(d.str(), {{"a.txt", "  "}}, &rec), "非法目标名: \"  \"");
  EXPECT_EQ(runRename(d.str(), {{"..\\a.txt", "z.txt"}}, &rec), "非法源文件名: \"..\\\\a.txt\"");
  // The five refused requests must leave no undo step behind and no file moved.
  EXPECT_TRUE(rec.Repo.empty());
  EXPECT_EQ(d.read("a.txt"), "a.txt");
  // A vanished source: the rest go on and the record lists them only.
  EXPECT_EQ(runRename(d.str(), {{"gone.txt", "g2.txt"}, {"a.txt", "A1.txt"}, {"b.txt", "b.txt"}}, &rec),
            "源文件不存在: gone.txt");
  // Of the three changes one had no source and one was no change. The remaining step is stored
  // turned round, from the new name back to the old.
  ASSERT_EQ(rec.Repo.size(), 1u);
  EXPECT_EQ(rec.Repo[0].From, "A1.txt");
  EXPECT_EQ(rec.Repo[0].To, "a.txt");
  EXPECT_EQ(d.read("A1.txt"), "a.txt");
  // A case-only change goes through.
  EXPECT_EQ(runRename(d.str(), {{"c.txt", "C.txt"}}, &rec), "");
  std::vector<fileRow> rows;
  ASSERT_EQ(listFiles(d.str(), &rows), "");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].Name, "A1.txt");
  EXPECT_EQ(rows[2].Name, "C.txt");
}

TEST(RenameHistory, PushUndoAndGuard) {
  TempDir d, app;
  // Keeps the history file inside the test's own folder.
  SetEnvironmentVariableW(L"APPDATA", Widen(app.str()).c_str());
  for (const char* f : {"a.txt", "b.txt", "c.txt"}) d.write(f, f);
  opRecord rec;
  ASSERT_EQ(runRename(d.str(), {{"a.txt", "1.txt"}, {"b.txt", "2.txt"}, {"c.txt", "3.txt"}}, &rec), "");
  ASSERT_EQ(recordApply(rec), "");
  // recordApply fills in the ID and the note of the record it is given.
  EXPECT_EQ(rec.ID.size(), 16u);
  EXPECT_EQ(rec.Note.rfind("重命名 ", 0), 0u);
  auto h = loadHistory();
  ASSERT_EQ(h.size(), 1u);
  EXPECT_EQ(h[0].Repo.size(), 3u);
  std::string text = app.read("HexiuRename\\history.json");
  EXPECT_EQ(text.rfind("[\n  {\n    \"id\": ", 0), 0u) << text;
  EXPECT_NE(text.back(), '\n');

  // A file took an old name meanwhile: that item fails, is not replaced, and
  // the record stays.
  d.write("b.txt", "newcomer");
  int64_t n = 0;
  std::string err = undoByID(rec.ID, &n);
  EXPECT_NE(err, "");
  // Two of the three steps could be undone. The third keeps its file as "2.txt", since "b.txt" is
  // taken by the newcomer.
  EXPECT_EQ(n, 2);
  EXPECT_EQ(d.read("b.txt"), "newcomer");
  EXPECT_EQ(d.read("2.txt"), "b.txt");
  EXPECT_EQ(d.read("a.txt"), "a.txt");
  EXPECT_EQ(loadHistory().size(), 1u);
  EXPECT_EQ(undoByID("0000000000000000", &n), "未找到该操作记录");

  // Undo of a clean record removes it.
  std::filesystem::remove(d.path() / L"b.txt");
  opRecord r2;
  ASSERT_EQ(runRename(d.str(), {{"a.txt", "A.txt"}}, &r2), "");
  ASSERT_EQ(recordApply(r2), "");
  ASSERT_EQ(undoByID(r2.ID, &n), "");
  EXPECT_EQ(n, 1);
  // The record left is the earlier one, whose undo was incomplete.
  EXPECT_EQ(loadHistory().size(), 1u);

  // Fifty-one applies keep fifty.
  for (int i = 0; i < 51; ++i) {
    opRecord r;
    r.Dir = d.str();
    r.Repo = {{"x", "y"}};
    ASSERT_EQ(recordApply(r), "");
  }
  EXPECT_EQ(loadHistory().size(), 50u);

  // An unreadable history is kept aside before a new record is written.
  app.write("HexiuRename\\history.json", "{broken");
  EXPECT_TRUE(loadHistory().empty());
  opRecord r3;
  r3.Dir = d.str();
  ASSERT_EQ(recordApply(r3), "");
  EXPECT_EQ(app.read("HexiuRename\\history.json.bad"), "{broken");
  EXPECT_EQ(loadHistory().size(), 1u);
  SetEnvironmentVariableW(L"APPDATA", nullptr);
}

TEST(RenameWindowLogic, FormAndQueue) {
  formInput in;
  in.replace = "x";
  // A replacement with nothing to find does not make a rule.
  EXPECT_FALSE(ruleFilled(collectRules(in)));
  in.caseIdx = 2;
  EXPECT_TRUE(ruleFilled(collectRules(in)));
  struct Pad {
    const char* text;
    // Numbers below 1 are raised to 1, text that is no number falls back to 2, and blanks around a
    // number are ignored.
    int64_t want;
  } pads[] = {{"0", 1}, {"-3", 1}, {"abc", 2}, {" 4 ", 4}};
  for (const Pad& p : pads) {
    formInput f;
    f.number = true;
    f.pad = p.text;
    EXPECT_EQ(collectRules(f).NumberPad, p.want) << p.text;
  }
  formInput f;
  f.number = true;
  EXPECT_EQ(collectRules(f).NumberStart, 1);

  Rules num = collectRules([] {
    formInput x;
    x.number = true;
    x.start = "1";
    x.pad = "2";
    x.sep = "-";
    return x;
  }());
  queueStats s;
  auto rows = queuePreview({"a.txt", "b.txt", "c.txt"}, {"b.txt"}, {num}, {"a.txt", "b.txt", "c.txt"}, &s);
  // A skipped file uses up no number, so "c.txt" gets 02, not 03.
  EXPECT_EQ(rows[0].to, "01-a.txt");
  EXPECT_TRUE(rows[1].skipped);
  EXPECT_EQ(rows[2].to, "02-c.txt");
  EXPECT_EQ(s.total, 3);
  EXPECT_EQ(s.changed, 2);

  Rules sfx, up;
  sfx.Suffix = "_x";
  up.CaseMode = 2;
  rows = queuePreview({"a.txt"}, {}, {sfx, up}, {"a.txt"}, &s);
  // The second rule works on the result of the first: "a_x" is upper-cased as a whole. In the
  // reverse order the suffix would stay lower case.
  EXPECT_EQ(rows[0].to, "A_X.txt");

  Rules bad;
  bad.Regex = true;
  bad.Find = "[";
  rows = queuePreview({"a.txt", "b.txt"}, {"b.txt"}, {bad}, {}, &s);
  EXPECT_EQ(rows[0].to, "");
  EXPECT_EQ(rows[0].reason.rfind("正则无效: ", 0), 0u);
  // The broken rule blocks "a.txt"; "b.txt" is skipped and does not count as blocked.
  EXPECT_EQ(s.blocked, 1);

  Rules lower;
  lower.CaseMode = 1;
  rows = queuePreview({"A.txt", "a.TXT"}, {}, {lower}, {"a.txt"}, &s);
  // The queue's reason for a duplicate leaves out the name of the other file.
  EXPECT_EQ(rows[1].reason, "与其他文件重名");
  EXPECT_EQ(ruleSummary(num), "序号 01 起 · 位数 2");
  Rules find;
  find.Find = "a";
  find.Replace = "b";
  find.Regex = true;
  find.Prefix = "p";
  EXPECT_EQ(ruleSummary(find), "正则 a → b · 前缀 p");
  EXPECT_EQ(ruleSummary(Rules{}), "（空规则）");
  EXPECT_EQ(ruleDetail(num), "查找替换作用于主名 · 后缀词在扩展名前 · 序号在主名最前");
}

}  // namespace
}  // namespace hx::ren
