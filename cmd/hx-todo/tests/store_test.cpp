#include "store.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "frame/tests/testdir.h"

using namespace hx::todo;
using hx::testing::TempDir;
using namespace std::chrono;

namespace {

// 2026-11-01 09:30:00 +08:00.
const TimePoint kNoon = TimePoint(seconds(1793496600));

// The store's callbacks capture this, so a Fixture must stay where it was built while its store is
// open. Members are destroyed in reverse order, so s goes first, while the clock value, logs and
// folder it may use still exist.
struct Fixture {
  TempDir dir;
  TimePoint now = kNoon;
  std::vector<std::string> logs;
  int changes = 0;
  std::unique_ptr<Store> s;

  StoreOptions opts() {
    StoreOptions o;
    // The lambda reads now at each call, so assigning f.now moves the time of a store that is
    // already open.
    o.clock = hx::remind::FixedZoneClock(8 * 3600, [this] { return now; });
    o.changed = [this] { changes++; };
    o.trashLog = [this](const std::string& l) { logs.push_back(l); };
    return o;
  }
  Store& open() {
    std::string err;
    // On a second call the new store is opened before the assignment destroys the old one.
    s = Store::Open(dir.str(), opts(), &err);
    EXPECT_TRUE(s) << err;
    return *s;
  }
  Todo add(const std::string& title, const std::string& prio = "", const std::string& due = "", bool today = false) {
    Todo t;
    EXPECT_EQ(s->Add(title, "", prio, due, today, {}, &t), "");
    return t;
  }
  std::vector<std::string> titles(std::string_view view, std::string_view q = "") {
    std::vector<std::string> out;
    for (const Todo& t : s->List(view, q)) out.push_back(t.Title);
    return out;
  }
};

}  // namespace

TEST(TodoStore, EmptyOrBlankFileOpensEmptyAndCorruptOneStopsUntouched) {
  // Blank text and a JSON null both count as an empty list, so numbering starts at 1.
  for (std::string text : {"", " \n\t ", "null"}) {
    Fixture f;
    f.dir.write("todos.json", text);
    f.open();
    EXPECT_EQ(f.add("a").ID, 1) << text;
  }
  // An object instead of an array, an id of the wrong type and a cut-off array: each must refuse
  // to open and leave the file's bytes alone.
  for (std::string text : {"{\"id\":1}", "[{\"id\":\"x\"}]", "[1,"}) {
    Fixture f;
    f.dir.write("todos.json", text);
    std::string err;
    EXPECT_FALSE(Store::Open(f.dir.str(), f.opts(), &err));
    // rfind with position 0 is a prefix test; the parser's own detail after the prefix is left
    // open.
    EXPECT_EQ(err.rfind("数据文件不是合法 JSON: ", 0), 0u) << err;
    EXPECT_EQ(f.dir.read("todos.json"), text);
  }
}

TEST(TodoStore, FileFormAndStamps) {
  Fixture f;
  f.open();
  Todo t;
  // The title is trimmed; the tags are trimmed, then blanks and repeats dropped, so four inputs
  // become a and b.
  ASSERT_EQ(f.s->Add("  写周报 ", "n<b>", "high", "2026-11-02", true, {" a ", "a", "", "b"}, &t), "");
  EXPECT_EQ(f.dir.read("todos.json"),
            "[\n  {\n    \"id\": 1,\n    \"title\": \"写周报\",\n    \"note\": \"n\\u003cb\\u003e\",\n"
            "    \"priority\": \"high\",\n    \"due\": \"2026-11-02\",\n    \"today\": true,\n    \"done\": false,\n"
            "    \"done_at\": \"\",\n    \"created_at\": \"2026-11-01T09:30:00+08:00\",\n    \"tags\": [\n"
            "      \"a\",\n      \"b\"\n    ]\n  }\n]");
  // Completion stamps cut the fraction off: 09:30:01.5 is written as 09:30:01, not rounded up to
  // :02.
  f.now += milliseconds(1500);
  ASSERT_EQ(f.s->Toggle(1, &t), "");
  EXPECT_EQ(t.DoneAt, "2026-11-01T09:30:01+08:00");
  EXPECT_EQ(f.changes, 2);
  EXPECT_FALSE(std::filesystem::exists(f.dir.path() / "todos.json.tmp"));
}

TEST(TodoStore, Validation) {
  Fixture f;
  f.open();
  struct Case {
    std::string title, prio, due, want;
  } cases[] = {
      {" ", "", "", "标题不能为空"},
      {"a", "High", "", "优先级仅支持 high / mid / low / none，收到: \"High\""},
      {"a", "", "2026-02-30", "到期日格式应为 YYYY-MM-DD，收到: \"2026-02-30\""},
      {"a", "", "2026-2-3", "到期日格式应为 YYYY-MM-DD，收到: \"2026-2-3\""},
      {"a", "", "2026/11/01", "到期日格式应为 YYYY-MM-DD，收到: \"2026/11/01\""},
      {"a", "", "2028-02-29", ""},
      {"a", "", "", ""},
  };
  // Just the last two cases are accepted, so id 1 below is the leap-day item of 2028.
  for (const Case& c : cases) EXPECT_EQ(f.s->Add(c.title, "", c.prio, c.due, false, {}, nullptr), c.want) << c.due;
  Todo t;
  ASSERT_TRUE(f.s->Find(1, &t));
  EXPECT_EQ(t.Priority, "none");

  TodoPatch p;
  // Adding with an empty priority stores "none", but a patch that sets it to empty is refused: a
  // set field is checked, an unset one is skipped.
  p.Priority = "";
  EXPECT_EQ(f.s->Update(1, p, nullptr), "优先级仅支持 high / mid / low / none，收到: \"\"");
  p = {};
  p.Title = "  ";
  EXPECT_EQ(f.s->Update(1, p, nullptr), "标题不能为空");
  EXPECT_EQ(f.s->Update(9, {}, nullptr), "待办不存在: id=9");
  EXPECT_EQ(f.s->Toggle(9, nullptr), "待办不存在: id=9");
}

TEST(TodoStore, UpdateDoneAndDue) {
  Fixture f;
  f.open();
  f.add("a", "", "2026-11-03");
  TodoPatch p;
  p.Done = true;
  Todo t;
  ASSERT_EQ(f.s->Update(1, p, &t), "");
  std::string doneAt = t.DoneAt;
  EXPECT_EQ(doneAt, "2026-11-01T09:30:00+08:00");
  f.now += hours(1);
  ASSERT_EQ(f.s->Update(1, p, &t), "");  // same state: the stamp stays
  EXPECT_EQ(t.DoneAt, doneAt);
  p = {};
  // An empty due date in a patch clears the stored one, unlike a field left unset. Reopening the
  // item also clears its completion stamp.
  p.Due = "";
  p.Tags = std::vector<std::string>{};
  p.Done = false;
  ASSERT_EQ(f.s->Update(1, p, &t), "");
  EXPECT_EQ(t.Due, "");
  EXPECT_EQ(t.DoneAt, "");
  EXPECT_TRUE(t.Tags.empty());
}

TEST(TodoStore, ViewsSortAndQuery) {
  Fixture f;
  f.open();
  f.add("mid-due-later", "mid", "2026-11-09");
  f.add("high-today", "high", "2026-11-01");
  f.add("low-yesterday", "low", "2026-10-31");
  f.add("mid-no-due", "mid");
  f.add("mid-due-soon", "mid", "2026-11-05");
  f.add("flagged", "", "", true);
  f.add("high-overdue", "high", "2026-10-01");
  // Priority decides first, in the order high, mid, low, none; within one priority the earlier due
  // date wins and items without a date come last.
  EXPECT_EQ(f.titles("inbox"), (std::vector<std::string>{"high-overdue", "high-today", "mid-due-soon", "mid-due-later",
                                                         "mid-no-due", "low-yesterday", "flagged"}));
  EXPECT_EQ(f.titles(""), f.titles("inbox"));
  // Overdue first, then the rest, each in the open order.
  EXPECT_EQ(f.titles("today"), (std::vector<std::string>{"high-overdue", "low-yesterday", "high-today", "flagged"}));
  Todo t;
  f.now += seconds(5);
  // Id 2 is finished five seconds before id 1, and the done view puts the latest completion first.
  ASSERT_EQ(f.s->Toggle(2, &t), "");
  f.now += seconds(5);
  ASSERT_EQ(f.s->Toggle(1, &t), "");
  EXPECT_EQ(f.titles("done"), (std::vector<std::string>{"mid-due-later", "high-today"}));
  EXPECT_TRUE(f.s->List("done", "zzz").empty());

  TodoPatch p;
  p.Note = "Ünïcode NOTE";
  p.Tags = std::vector<std::string>{"周报"};
  ASSERT_EQ(f.s->Update(4, p, nullptr), "");
  // The query is trimmed and compared without regard to case, beyond ASCII too. The first two
  // match the note, the third the tag, the last the title.
  for (std::string q : {" note ", "ÜNÏ", "周", "NO-DUE"})
    EXPECT_EQ(f.titles("inbox", q), std::vector<std::string>{"mid-no-due"}) << q;
}

TEST(TodoStore, Stats) {
  Fixture f;
  f.open();
  f.add("overdue", "", "2026-10-31");
  f.add("due-today", "", "2026-11-01");
  f.add("later", "", "2026-11-02");
  f.add("done-today");
  f.add("done-before");
  ASSERT_EQ(f.s->Toggle(4, nullptr), "");
  TodoPatch p;
  p.Done = true;
  // Item 5 is completed with the clock a day back, so it counts in done_total but not in
  // done_today. The today figure of 2 is the overdue item plus the one due today.
  f.now -= hours(24);
  ASSERT_EQ(f.s->Update(5, p, nullptr), "");
  f.now += hours(24);
  std::map<std::string, int64_t> want{{"done_today", 1}, {"done_total", 2}, {"open", 3},
                                      {"overdue", 1},    {"today", 2},      {"total", 5}};
  EXPECT_EQ(f.s->Stats(), want);
}

TEST(TodoStore, DeleteUndoRestore) {
  Fixture f;
  f.open();
  for (auto t : {"a", "b", "c", "d", "e", "f"}) f.add(t);
  Todo t;
  TrashEntry e;
  size_t total = 0;
  ASSERT_EQ(f.s->SoftDelete(6, &t, &e, &total), "");
  // Index counts from 0 while the log counts from 1, hence 5 here and 6 in the message.
  EXPECT_EQ(e.Index, 5);
  EXPECT_EQ(e.DeletedAt, "2026-11-01T09:30:00+08:00");
  EXPECT_EQ(total, 1u);
  EXPECT_EQ(f.logs.back(), "已删除待办「f」→ trash.json（原第 6 位，保留 7 天）");
  f.now += milliseconds(250);
  ASSERT_EQ(f.s->SoftDelete(2, &t, &e, &total), "");
  EXPECT_EQ(e.DeletedAt, "2026-11-01T09:30:00.25+08:00");
  EXPECT_EQ(f.s->TrashList()[0].Item.Title, "b");
  // The file keeps deletions oldest first, so f leads there, while TrashList gives the newest
  // first and starts with b.
  auto trashFile = hx::json::Parse(f.dir.read("trash.json"));
  ASSERT_TRUE(trashFile);
  EXPECT_EQ((*trashFile)[0]["source"], "todos.json");
  EXPECT_EQ((*trashFile)[0]["item"]["title"], "f");

  bool atEnd = true;
  ASSERT_EQ(f.s->UndoDelete(&t, &atEnd), "");  // the later deletion
  EXPECT_EQ(t.Title, "b");
  EXPECT_FALSE(atEnd);
  EXPECT_EQ(f.logs.back(), "已恢复待办「b」→ 原第 2 位");
  EXPECT_EQ(f.titles("inbox")[1], "b");

  // f was at position 5; the list shrinks to 3 and it comes back at the end.
  ASSERT_EQ(f.s->SoftDelete(1, nullptr, nullptr), "");
  // The list a b c d e has lost a and then c, leaving three items. The trash, newest first, is now
  // c, a, f, so index 2 below is f, whose old position 5 lies past the end.
  ASSERT_EQ(f.s->SoftDelete(3, nullptr, nullptr), "");
  ASSERT_EQ(f.s->RestoreTrash(2, &t, &atEnd), "");
  EXPECT_EQ(t.Title, "f");
  EXPECT_TRUE(atEnd);
  EXPECT_EQ(f.logs.back(), "已恢复待办「f」→ 列表末尾（原位置已被占用）");
  EXPECT_EQ(f.s->RestoreTrash(2, &t, &atEnd), "该删除记录已不存在（可能已被清理或恢复）");
  EXPECT_EQ(f.s->RestoreTrash(-1, &t, &atEnd), "该删除记录已不存在（可能已被清理或恢复）");
  ASSERT_EQ(f.s->UndoDelete(nullptr, nullptr), "");
  ASSERT_EQ(f.s->UndoDelete(nullptr, nullptr), "");
  EXPECT_EQ(f.s->UndoDelete(nullptr, nullptr), "没有可撤销的删除");
  EXPECT_FALSE(f.s->HasUndo());
  EXPECT_EQ(f.dir.read("trash.json"), "[]");
}

TEST(TodoStore, HighestIdReusedAfterRestartAndItsRestoreRefused) {
  Fixture f;
  f.open();
  f.add("a");
  f.add("b");
  ASSERT_EQ(f.s->SoftDelete(2, nullptr, nullptr), "");
  f.open();
  // After reopening, the next id follows the highest one in the list, which is 1; the trashed b,
  // also id 2, is not considered. Restoring b would then give two items the same id, so it is
  // refused and its entry stays in the trash.
  EXPECT_EQ(f.add("c").ID, 2);
  EXPECT_EQ(f.s->UndoDelete(nullptr, nullptr), "该条目已在列表中");
  EXPECT_TRUE(f.s->HasUndo());
}

TEST(TodoStore, TrashExpiresAtStartOnly) {
  Fixture f;
  f.open();
  f.add("old");
  f.add("young");
  f.add("kept");
  ASSERT_EQ(f.s->SoftDelete(1, nullptr, nullptr), "");
  f.now += seconds(1);
  ASSERT_EQ(f.s->SoftDelete(2, nullptr, nullptr), "");
  // The limit is inclusive: "old" was deleted exactly seven days ago and goes, while "young" is
  // one second short of that and stays.
  f.now = kNoon + hours(24 * 7);
  // Drops the messages of the two deletions so that the comparison sees just those of the restart.
  f.logs.clear();
  f.open();
  ASSERT_EQ(f.s->TrashList().size(), 1u);
  EXPECT_EQ(f.s->TrashList()[0].Item.Title, "young");
  EXPECT_EQ(f.logs, (std::vector<std::string>{
                        "清理过期删除记录：todos.json「old」删除于 2026-11-01 09:30（超过 7 天保留期）",
                        "启动清理完成：移除 1 条，保留 1 条最近删除", "载入最近删除 1 条（保留期 7 天）"}));
  EXPECT_EQ(hx::json::Parse(f.dir.read("trash.json"))->size(), 1u);
}

TEST(TodoStore, UnreadableTrashIsIgnoredAndKeptAsideBeforeTheFirstWrite) {
  Fixture f;
  f.dir.write("trash.json", "{broken");
  f.open();
  EXPECT_FALSE(f.s->HasUndo());
  ASSERT_EQ(f.logs.size(), 1u);
  EXPECT_EQ(f.logs[0].rfind("最近删除文件不是合法 JSON，已忽略: ", 0), 0u);
  EXPECT_EQ(f.dir.read("trash.json"), "{broken");
  // Adding an item does not write the trash; the deletion does, and it first saves the unreadable
  // content under the .bad name.
  f.add("a");
  ASSERT_EQ(f.s->SoftDelete(1, nullptr, nullptr), "");
  EXPECT_EQ(f.dir.read("trash.json.bad"), "{broken");
  EXPECT_EQ(hx::json::Parse(f.dir.read("trash.json"))->size(), 1u);
}

TEST(TodoStore, FailedWriteLeavesMemoryAsItWas) {
  Fixture f;
  f.open();
  f.add("a");
  // A folder where the file should be: the replacing rename fails.
  std::filesystem::remove(f.dir.path() / "todos.json");
  std::filesystem::create_directory(f.dir.path() / "todos.json");
  std::string e = f.s->Add("b", "", "", "", false, {}, nullptr);
  EXPECT_EQ(e.rfind("替换数据文件失败: ", 0), 0u) << e;
  EXPECT_EQ(f.s->SoftDelete(1, nullptr, nullptr).text().rfind("替换数据文件失败: ", 0), 0u);
  EXPECT_EQ(f.s->Toggle(1, nullptr).text().rfind("替换数据文件失败: ", 0), 0u);
  EXPECT_EQ(f.titles("inbox"), std::vector<std::string>{"a"});
  EXPECT_FALSE(f.s->HasUndo());
  std::filesystem::remove(f.dir.path() / "todos.json");
  // The failed Add used up no id, and the failed calls reported no change: the count of 2 is the
  // adds of a and c.
  EXPECT_EQ(f.add("c").ID, 2);
  EXPECT_EQ(f.changes, 2);
}
