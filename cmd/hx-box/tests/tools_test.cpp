/*
 * Checks the tool catalogue, the path and availability helpers, the on/off store and the
 * window-presence cache against real files and fake probes. Tests that touch the disk work in a
 * TempDir of their own, and ages come from file times or a clock moved by hand, so no test waits.
 * The store tests put a tools.json in place or leave it out, load it with initToolStoreAt, change
 * it through Set, SetMany or switchTool, then compare the answers in memory with the bytes on
 * disk. A folder named tools.json.tmp is how they force a save to fail.
 */
#include "cmd/hx-box/tools.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <optional>
#include <set>

#include "frame/program.h"
#include "frame/tests/testdir.h"
#include "frame/text.h"
#include "hxui/theme.h"
#include "remind/settings.h"

namespace hx::box {

using remind::LoadSettings;

namespace {

using testing::TempDir;

// FILETIME counts 100 ns ticks from 1601 and Unix time counts seconds from 1970, so the
// 11644473600 seconds between them are added before scaling. For 1700000000 that gives 13344473600
// seconds, or 133444736000000000 ticks.
void setMtime(const std::string& path, int64_t unix) {
  // FILE_WRITE_ATTRIBUTES is the access SetFileTime needs; the contents are not opened for
  // writing.
  HANDLE h = CreateFileW(hx::Widen(path).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  // A fatal assertion returns from this helper alone, so the calling test would run on with the
  // file's time unchanged.
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  ULARGE_INTEGER t;
  t.QuadPart = uint64_t(unix + 11644473600LL) * 10000000ULL;
  FILETIME ft{t.LowPart, t.HighPart};
  // The two null arguments leave the creation and access times as they are; the availability check
  // reads the last write time.
  SetFileTime(h, nullptr, nullptr, &ft);
  CloseHandle(h);
}

// Pins the catalogue's size, its two ends and its defaults, so adding or dropping a row, or
// changing a default, means changing the numbers here too.
TEST(Catalogue, RowsColoursAndDefaults) {
  const auto& rows = toolList();
  ASSERT_EQ(rows.size(), 26u);
  EXPECT_EQ(rows.front().id, "clip");
  EXPECT_EQ(rows.back().id, "disk");
  // A set, so the comparison does not depend on the order of the rows.
  std::set<std::string> on;
  for (const auto& r : rows)
    if (r.defOn) on.insert(r.id);
  EXPECT_EQ(on, (std::set<std::string>{"clip", "pass", "notes", "vpn", "tunnel", "salary", "dudu"}));
  // Own colours for rows 1-7, 24, 25; the category's for the others.
  EXPECT_EQ(toolByID("vpn")->color, 0x00BFD42Du);
  // net has a colour of its own although its category has one too; diff has 0 in its row and takes
  // the colour of 文本与文档.
  EXPECT_EQ(toolByID("net")->color, 0x00F8BD38u);
  EXPECT_EQ(toolByID("diff")->color, 0x00FAA560u);
  // catColor has no branch for 开发者工具, so this is its fallback value.
  EXPECT_EQ(toolByID("icogen")->color, 0x00B8A394u);
  EXPECT_EQ(toolByID("todo")->classAlt, "HexiuTodoPet");
  // Window classes come from the program records; entries without a program
  // of ours have none.
  EXPECT_EQ(toolByID("tool")->cls, "HexiuToolMain");
  EXPECT_EQ(toolByID("salary")->cls, "HexiuBoxSalary");
  EXPECT_EQ(toolByID("net")->cls, "HxNetMainWnd");
  EXPECT_EQ(toolByID("site")->cls, "");
  EXPECT_EQ(toolByID("icogen")->cls, "");
  EXPECT_EQ(toolByID("nope"), nullptr);
}

// A program's card is its record's: the id, what it runs, its icon file and
// window classes, and its port in the capabilities; the two cards that are
// no program of the suite say those themselves.
TEST(Catalogue, ProgramCardsAreTheirRecords) {
  size_t cards = 0;
  for (const hx::ProgramId& p : hx::suitePrograms()) {
    // A record with an empty tool string has no card in the box and is not counted.
    if (!*p.tool) continue;
    const ToolMeta* m = toolByID(p.tool);
    ASSERT_NE(m, nullptr) << p.exe;
    EXPECT_EQ(m->run, std::string(p.exe) + ".exe");
    EXPECT_EQ(m->iconFile, p.icon);
    EXPECT_EQ(m->cls, p.windowClass);
    EXPECT_EQ(m->classAlt, p.altClass);
    ++cards;
  }
  EXPECT_EQ(cards + 2, toolList().size());  // every other card is one of the two below
  // The caps are given as they read once "{port}" is filled in: the row for diff ends in "HTTP
  // {port}" and shows "HTTP 9770". For send, 28890 is fixed text in the row and 28891 comes from
  // the record. The row for vault has no placeholder and stays as written.
  struct Case {
    const char *id, *run, *workdir, *iconFile, *caps;
  } cases[] = {
      {"diff", "hx-diff.exe", "", "", "AI diff/stat · HTTP 9770"},
      {"send", "hxsend.exe", "", "", "AI send-file · UDP 28890 / HTTP 28891"},
      {"dudu", "hxbeam.exe", "", "hx-dudu.ico", "手机→电脑 · HTTP 9630"},
      {"disk", "hx-disk.exe", "", "hx-disk.ico",
       "AI status/scan/candidates/clean/config · HTTP 28810 · -headless / -hidden"},
      {"vault", "hxvault.exe", "", "", "AI encrypt/decrypt · 本地 HTTP"},
      {"clip", "hxclip.exe", "", "hx-clip.ico", "CLI · HTTP"},
      {"icogen", "go", "hx-icogen", "", "无参数"},
      {"site", "hx-site/index.html", "", "hx-site.ico", "浏览器打开 · 外部程序"},
  };
  for (const Case& c : cases) {
    const ToolMeta* m = toolByID(c.id);
    ASSERT_NE(m, nullptr) << c.id;
    EXPECT_EQ(m->run, c.run) << c.id;
    EXPECT_EQ(m->workdir, c.workdir) << c.id;
    EXPECT_EQ(m->iconFile, c.iconFile) << c.id;
    EXPECT_EQ(m->caps, c.caps) << c.id;
  }
  EXPECT_TRUE(toolByID("site")->external);
}

TEST(ToolsRoot, SettingThenToolsFolderThenHubFolder) {
  TempDir d;
  // A setting wins once it is trimmed, even when its folder does not exist; nothing is checked on
  // disk.
  EXPECT_EQ(toolsRootDir("  D:\\missing  ", d.str()), "D:\\missing");
  // The tools folder is looked for at each call, so the answer changes from the hub folder to
  // tools as soon as the folder is created. A setting made of blanks counts as none.
  EXPECT_EQ(toolsRootDir("", d.str()), d.str());
  std::filesystem::create_directories(d.path() / "tools");
  EXPECT_EQ(toolsRootDir(" ", d.str()), d.file("tools"));
}

TEST(RunParts, ExeRowsBareCommandsAndWorkdir) {
  RunParts clip = toolRunParts(*toolByID("clip"), "C:\\r");
  EXPECT_EQ(clip.exePath, "C:\\r\\hxclip.exe");
  EXPECT_EQ(clip.workDir, "C:\\r");
  EXPECT_TRUE(clip.args.empty());
  // "go" does not end in .exe, so it is not joined to the root, and the row's workdir decides
  // where it runs.
  RunParts go = toolRunParts(*toolByID("icogen"), "C:\\r");
  EXPECT_EQ(go.exePath, "go");
  EXPECT_EQ(go.workDir, "C:\\r\\hx-icogen");
  // The row writes this path with a forward slash; the result has backslashes throughout.
  EXPECT_EQ(toolExternalPath(*toolByID("site"), "C:\\r"), "C:\\r\\hx-site\\index.html");
  EXPECT_EQ(toolRunHint(*toolByID("clip"), "C:\\r"), "C:\\r\\hxclip.exe（工作目录 C:\\r）");
}

TEST(Availability, Cases) {
  TempDir d;
  // A fixed present, 2023-11-14 22:13:20 UTC, so the build date in the text below can be
  // predicted.
  const int64_t now = 1700000000;
  std::string root = d.str();
  // Missing executable.
  auto a = toolAvailability(*toolByID("clip"), root, now);
  EXPECT_FALSE(a.canRun);
  EXPECT_EQ(a.text, "未构建：缺少 hxclip.exe（请先在对应仓库执行 build.ps1，或把 exe 放进工具根目录）");
  // Fresh and old executables; exactly 30 days is still fresh.
  d.write("hxclip.exe", "x");
  // 2592000 is 30 × 86400 and the check is a strict "greater than", so this is the oldest age
  // without a warning.
  setMtime(d.file("hxclip.exe"), now - 2592000);
  a = toolAvailability(*toolByID("clip"), root, now);
  EXPECT_TRUE(a.canRun);
  EXPECT_EQ(a.text, "可运行");
  // 31 days back is 14 October, 22:13 UTC. Local time shifts that by less than a day, so the text
  // starts with 2023-10- in every time zone.
  setMtime(d.file("hxclip.exe"), now - 31 * 86400);
  a = toolAvailability(*toolByID("clip"), root, now);
  EXPECT_TRUE(a.canRun);
  EXPECT_EQ(a.color, hxui::AMBER);
  EXPECT_EQ(a.text.rfind("可运行（构建于 2023-10-", 0), 0u) << a.text;
  EXPECT_NE(a.text.find("，可能过期）"), std::string::npos);
  // The hour depends on the time zone, so the length alone is compared: "2023-10-14 22:13:20" has
  // 19 characters.
  EXPECT_EQ(toolExeMtime(*toolByID("clip"), root).size(), 19u);
  EXPECT_EQ(toolExeMtime(*toolByID("pass"), root), "");
  // A folder under the executable's name is not the executable.
  std::filesystem::create_directories(d.path() / "hx-pass.exe");
  EXPECT_FALSE(toolAvailability(*toolByID("pass"), root, now).canRun);
  // Bare command and the external page.
  a = toolAvailability(*toolByID("icogen"), root, now);
  // Without an .exe ending the command is marked as a system command and exists stays false, which
  // selects this text.
  EXPECT_FALSE(a.canRun);
  EXPECT_EQ(a.text, "产物缺失：需 Go 工具链执行 go（本机未检测到 go）");
  a = toolAvailability(*toolByID("site"), root, now);
  EXPECT_FALSE(a.canRun);
  EXPECT_EQ(a.text, "站点文件缺失：" + root + "\\hx-site\\index.html（请把 hx-site\\index.html 放到工具根目录）");
  std::filesystem::create_directories(d.path() / "hx-site");
  d.write("hx-site\\index.html", "<p>");
  EXPECT_EQ(toolAvailability(*toolByID("site"), root, now).text, "可打开（浏览器）");
}

TEST(ToolIcons, FoundWithOrWithoutThePrefix) {
  TempDir d;
  d.write("clip.ico", "i");
  d.write("hx-diff.ico", "i");
  // Neither file exists under the name asked for: the first is found by dropping "hx-", the second
  // by adding it.
  EXPECT_EQ(toolIconPath("hx-clip.ico", d.str()), d.file("clip.ico"));
  EXPECT_EQ(toolIconPath("diff.ico", d.str()), d.file("hx-diff.ico"));
  d.write("hx-clip.ico", "i");
  EXPECT_EQ(toolIconPath("hx-clip.ico", d.str()), d.file("hx-clip.ico"));  // the name itself first
  EXPECT_EQ(toolIconPath("pdf.ico", d.str()), "");
  EXPECT_EQ(toolIconPath("", d.str()), "");
}

TEST(ToolStore, FreshStoreMigratesSettingsSwitchesAndSaves) {
  TempDir d;
  d.write("settings.json", R"({"tool_vpn":false})");
  auto s = LoadSettings(d.str());
  ASSERT_TRUE(s.store);
  std::unique_ptr<ToolState> st;
  std::string path = d.file("HexiuBox\\tools.json");
  // The HexiuBox folder does not exist yet, so this also shows that the parent folder is created.
  // The null last argument means no log, which is allowed.
  ASSERT_EQ(initToolStoreAt(path, s.store.get(), &st, nullptr), "");
  ASSERT_TRUE(st);
  // The six switches known to the settings are written and no others, with vpn off as in
  // settings.json. The keys are sorted because the map is.
  EXPECT_EQ(d.read("HexiuBox\\tools.json"),
            "{\n  \"clip\": true,\n  \"notes\": true,\n  \"pass\": true,\n  \"salary\": true,\n  \"tunnel\": true,\n  "
            "\"vpn\": false\n}");
  EXPECT_FALSE(st->On("vpn"));
  EXPECT_TRUE(st->On("dudu"));  // no entry: the row's default
  EXPECT_FALSE(st->On("diff"));
  EXPECT_FALSE(st->On("unknown"));
}

TEST(ToolStore, LenientReadOfOddContent) {
  // A value that is not a boolean counts as off and overrides the default: clip is on by default,
  // yet "yes" turns it off. Content that is no object gives no entries, so clip and pass keep
  // their default, on.
  struct Case {
    const char* text;
    bool clip, pass;
  } cases[] = {
      {R"({"clip":"yes","pass":false,"extra":true})", false, false},
      {"not json", true, true},
      {"[true]", true, true},
      {"null", true, true},
  };
  for (const auto& c : cases) {
    TempDir d;
    d.write("tools.json", c.text);
    std::unique_ptr<ToolState> st;
    ASSERT_EQ(initToolStoreAt(d.file("tools.json"), nullptr, &st, nullptr), "");
    EXPECT_EQ(st->On("clip"), c.clip) << c.text;
    EXPECT_EQ(st->On("pass"), c.pass) << c.text;
    EXPECT_EQ(d.read("tools.json"), c.text);  // reading never rewrites
  }
}

TEST(ToolStore, SwitchKeepsUnknownIdsAndKeepsUnreadableFileAside) {
  TempDir d;
  // No catalogue row has the id zzz, but its entry has to survive the save; sorted keys put it
  // after diff.
  d.write("tools.json", R"({"zzz":true})");
  std::unique_ptr<ToolState> st;
  ASSERT_EQ(initToolStoreAt(d.file("tools.json"), nullptr, &st, nullptr), "");
  ASSERT_EQ(st->Set("diff", true), "");
  EXPECT_EQ(d.read("tools.json"), "{\n  \"diff\": true,\n  \"zzz\": true\n}");

  TempDir e;
  e.write("tools.json", "{broken");
  // Loading broken text succeeds and leaves the file alone. The copy to tools.json.bad is made by
  // the first save.
  ASSERT_EQ(initToolStoreAt(e.file("tools.json"), nullptr, &st, nullptr), "");
  ASSERT_EQ(st->Set("clip", false), "");
  EXPECT_EQ(e.read("tools.json.bad"), "{broken");
  // Nothing could be read from the broken file, so the new one holds just the switch that was set.
  EXPECT_EQ(e.read("tools.json"), "{\n  \"clip\": false\n}");
}

TEST(ToolStore, FailedSaveUndoesTheSwitch) {
  TempDir d;
  d.write("tools.json", R"({"clip":true})");
  std::unique_ptr<ToolState> st;
  ASSERT_EQ(initToolStoreAt(d.file("tools.json"), nullptr, &st, nullptr), "");
  // The folder occupies the name tools.json.tmp, which makes the next save fail.
  std::filesystem::create_directories(d.path() / "tools.json.tmp");
  EXPECT_NE(st->SetMany({"clip", "diff"}, false), "");
  EXPECT_TRUE(st->On("clip"));
  EXPECT_FALSE(st->On("diff"));
  // diff had no entry before the call. The undo restores the whole map, so the entry is gone again
  // rather than left as false.
  EXPECT_EQ(st->snapshot().count("diff"), 0u);
  EXPECT_EQ(d.read("tools.json"), R"({"clip":true})");
}

TEST(Enabled, BuiltInCardsAlwaysOnAndCardList) {
  TempDir d;
  d.write("tools.json", R"({"remind":false,"settings":false})");
  std::unique_ptr<ToolState> st;
  ASSERT_EQ(initToolStoreAt(d.file("tools.json"), nullptr, &st, nullptr), "");
  // A null store answers with the rows' defaults. The loaded store has no entry for a catalogue
  // row, so it falls back to the same seven.
  for (const ToolState* s : {static_cast<const ToolState*>(nullptr), static_cast<const ToolState*>(st.get())}) {
    EXPECT_TRUE(toolEnabled(s, "remind"));
    EXPECT_TRUE(toolEnabled(s, "settings"));
    EXPECT_FALSE(toolEnabled(s, "nope"));
    EXPECT_EQ(enabledToolIDs(s).size(), 7u);
  }
  std::vector<std::string> ids;
  for (const auto& r : toolList()) ids.push_back(r.id);
  // With every row off, the two built-in cards are what is left, remind first and settings last;
  // tool cards go between them.
  ASSERT_EQ(st->SetMany(ids, false), "");
  auto cards = allToolCards(st.get());
  ASSERT_EQ(cards.size(), 2u);
  EXPECT_EQ(cards[0].id, "remind");
  EXPECT_EQ(cards[1].id, "settings");
  ASSERT_EQ(st->Set("diff", true), "");
  cards = allToolCards(st.get());
  ASSERT_EQ(cards.size(), 3u);
  // The row for diff names no icon file, so the card forms one from the id.
  EXPECT_EQ(cards[1].iconFile, "diff.ico");
  EXPECT_TRUE(cards[1].sw);
}

TEST(Status, Lines) {
  auto none = [](const std::string&) { return false; };
  auto alt = [](const std::string& c) { return c == "HexiuTodoPet"; };
  std::unique_ptr<ToolState> st;
  TempDir d;
  // diff has no entry here and is off by default, hence its 已停用 below.
  d.write("tools.json", R"({"todo":true,"site":true,"salary":true})");
  ASSERT_EQ(initToolStoreAt(d.file("tools.json"), nullptr, &st, nullptr), "");
  EXPECT_EQ(toolStatus("remind", st.get(), false, false, none).text, "运行中");
  EXPECT_EQ(toolStatus("settings", st.get(), false, false, none).text, "内置功能");
  EXPECT_EQ(toolStatus("diff", st.get(), false, false, none).text, "已停用");
  EXPECT_EQ(toolStatus("site", st.get(), false, false, none).text, "外部程序");
  // The window is up in this case too, yet a pending start is tested first and decides the text.
  EXPECT_EQ(toolStatus("todo", st.get(), true, false, alt).text, "启动中…");
  EXPECT_EQ(toolStatus("todo", st.get(), false, false, alt).text, "运行中");
  EXPECT_EQ(toolStatus("todo", st.get(), false, false, none).text, "已启用 · 未运行");
  // The salary clock is judged by its port only, never "starting".
  EXPECT_EQ(toolStatus("salary", st.get(), true, false, none).text, "已启用 · 未运行");
  EXPECT_EQ(toolStatus("salary", st.get(), false, true, none).text, "运行中");
}

TEST(Switch, OneOperationForEveryCaller) {
  EXPECT_EQ(switchTool(nullptr, "clip", true).outcome, ToolSwitch::NotReady);
  TempDir d;
  d.write("tools.json", "{}");
  std::unique_ptr<ToolState> st;
  ASSERT_EQ(initToolStoreAt(d.file("tools.json"), nullptr, &st, nullptr), "");
  // The cases run in order on one store, so the second clip row switches off what the first
  // switched on.
  struct Case {
    const char* id;
    bool on;
    ToolSwitch::Outcome outcome;
    bool startResident;
  } cases[] = {
      {"nope", true, ToolSwitch::UnknownTool, false},
      {"clip", true, ToolSwitch::Done, true},  // resident
      {"clip", false, ToolSwitch::Done, false},
      {"diff", true, ToolSwitch::Done, false},  // started on demand only
  };
  for (const Case& c : cases) {
    ToolSwitch sw = switchTool(st.get(), c.id, c.on);
    EXPECT_EQ(sw.outcome, c.outcome) << c.id;
    EXPECT_EQ(sw.startResident, c.startResident) << c.id;
    if (c.outcome == ToolSwitch::Done) EXPECT_EQ(st->On(c.id), c.on) << c.id;
  }
  std::filesystem::create_directories(d.path() / "tools.json.tmp");
  ToolSwitch sw = switchTool(st.get(), "pass", false);
  EXPECT_EQ(sw.outcome, ToolSwitch::SaveFailed);
  EXPECT_NE(sw.error, "");
  // pass had no entry, so undoing the failed switch brings back its default, on.
  EXPECT_TRUE(toolEnabled(st.get(), "pass"));
}

TEST(Switch, RunStateByWindowOrByTheSalaryChannel) {
  int asked = 0;
  auto salaryUp = [&] { return ++asked, true; };
  // windowUp is passed in as a fact. For salary it has no say in running, which the channel
  // decides, but canExit still needs it.
  struct Case {
    const char* id;
    bool windowUp, running, canExit;
  } cases[] = {
      {"diff", true, true, true},     {"diff", false, false, false},
      {"icogen", true, true, false},  // no class of its own to end
      {"salary", false, true, false}, {"salary", true, true, true},
  };
  for (const Case& c : cases) {
    RunState s = toolRunState(*toolByID(c.id), c.windowUp, salaryUp);
    EXPECT_EQ(s.running, c.running) << c.id << c.windowUp;
    EXPECT_EQ(s.canExit, c.canExit) << c.id << c.windowUp;
  }
  EXPECT_EQ(asked, 2);  // only the salary rows ask the channel
  // Without a channel check salary counts as not running, even with its window up.
  EXPECT_FALSE(toolRunState(*toolByID("salary"), true, nullptr).running);
}

}  // namespace
}  // namespace hx::box

namespace hx::box {
namespace {

TEST(ClassPresence, AnswersFromMemoryUntilOldOrForgotten) {
  using namespace std::chrono;
  // The cache reads this variable as its clock, so time passes when the test adds to it.
  steady_clock::time_point t{};
  std::map<std::string, int> probes;
  bool up = false;
  ClassPresence p([&](const std::string& cls) { return ++probes[cls], up; }, milliseconds(100), [&] { return t; });
  EXPECT_FALSE(p("A"));
  up = true;
  t += milliseconds(99);
  EXPECT_FALSE(p("A")) << "within its age the first answer stands";
  EXPECT_TRUE(p("B")) << "each class is probed on its own";
  t += milliseconds(1);
  // A's answer is now 100 ms old, no longer below the limit, so A is probed again. B was asked 1
  // ms ago and would still be answered from memory.
  EXPECT_TRUE(p("A"));
  EXPECT_EQ(probes["A"], 2);
  up = false;
  p.Forget();
  EXPECT_FALSE(p("A")) << "a launch or exit makes the next read fresh";
  EXPECT_FALSE(p("B"));
  EXPECT_EQ(probes["A"], 3);
  // B was probed at 99 ms and once more after Forget.
  EXPECT_EQ(probes["B"], 2);
}

TEST(ClassPresence, ReadersTakeTheLastAnswerWhileOneProbes) {
  using namespace std::chrono;
  steady_clock::time_point t{};
  // The probe has to call the cache it belongs to, so it goes through a pointer that is set once p
  // exists and is first used in the second probe.
  ClassPresence* self = nullptr;
  int probes = 0;
  std::optional<bool> seenDuringProbe;
  ClassPresence p(
      [&](const std::string& cls) {
        // This call arrives while the entry for A is marked as being probed. It can return because
        // the cache does not hold its mutex during a probe; otherwise the same thread would lock
        // that mutex twice.
        if (++probes == 2) seenDuringProbe = (*self)(cls);  // another reader, mid-probe
        return probes == 2;
      },
      milliseconds(100), [&] { return t; });
  self = &p;
  EXPECT_FALSE(p("A"));
  t += milliseconds(100);
  EXPECT_TRUE(p("A"));
  ASSERT_TRUE(seenDuringProbe.has_value());
  EXPECT_FALSE(*seenDuringProbe) << "the previous answer, without a second probe";
  EXPECT_EQ(probes, 2);
}

}  // namespace
}  // namespace hx::box
