/*
 * These tests pin down the scan engine from outside: settings parsing, path and text helpers, the
 * folder scanner, the task registry, the JSON tree and the CSV and Markdown exports. The pure
 * helpers are checked with tables of input and expected output. Tests that need real files use the
 * TempTree fixture, which builds a small tree of known sizes on disk, so totals, ranks and
 * percentages can be worked out by hand. The export tests also build DirNode trees in memory,
 * without a scan. Functions that can fail mostly report it as text, where an empty string means
 * success, so many checks compare with "" or with the exact Chinese message.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "api.h"
#include "frame/text.h"
#include "scan.h"
#include "settings.h"

namespace hx::disk {
namespace {

namespace fs = std::filesystem;

// Each row gives raw file bytes and the settings they must yield. A leading UTF-8 byte order mark
// is skipped. A port of 0 or 99999 falls back to kDefaultPort without spoiling the members beside
// it, so the third row still reads depth 3. Text that is not JSON, and empty text, give the
// defaults throughout.
TEST(Settings, ParseConfigTable) {
  struct Case {
    const char* bytes;
    int port;
    const char* path;
    int64_t depth;
    bool sys;
  } cases[] = {
      {"\xEF\xBB\xBF{\"api_port\":9000,\"default_path\":\"D:\\\\x\",\"default_depth\":2,\"include_system\":true}", 9000,
       "D:\\x", 2, true},
      {"{\"api_port\":0}", kDefaultPort, "", 0, false},
      {"{\"api_port\":99999,\"default_depth\":3}", kDefaultPort, "", 3, false},
      {"{not json", kDefaultPort, "", 0, false},
      // A member of the wrong kind keeps its default; the others are read.
      {"{\"api_port\":\"x\",\"default_path\":\"C:\\\\a\",\"include_system\":1}", kDefaultPort, "C:\\a", 0, false},
      {"", kDefaultPort, "", 0, false},
  };
  for (const Case& c : cases) {
    Config got = parseConfig(c.bytes);
    EXPECT_EQ(got.APIPort, c.port) << c.bytes;
    EXPECT_EQ(got.DefaultPath, c.path) << c.bytes;
    EXPECT_EQ(got.DefaultDepth, c.depth) << c.bytes;
    EXPECT_EQ(got.IncludeSystem, c.sys) << c.bytes;
  }
}

// The unit changes at exactly 1024, so 1023 stays in bytes and 1536 becomes 1.50 KB. Bytes carry
// no decimals, and a negative size stays in bytes. In counts, the sign must not be taken for a
// digit when grouping: -1234 is pinned here as "-1234".
TEST(Settings, HumanSizeAndCount) {
  struct {
    int64_t n;
    const char* size;
  } sizes[] = {{-5, "-5 B"},
               {0, "0 B"},
               {1023, "1023 B"},
               {1024, "1.00 KB"},
               {1536, "1.50 KB"},
               {1048576, "1.00 MB"},
               {int64_t(3) << 30, "3.00 GB"}};
  for (auto& c : sizes) EXPECT_EQ(humanSize(c.n), c.size) << c.n;
  struct {
    int64_t n;
    const char* text;
  } counts[] = {{-1234, "-1234"}, {999, "999"}, {1000, "1,000"}, {1234567, "1,234,567"}, {123456, "123,456"}};
  for (auto& c : counts) EXPECT_EQ(humanCount(c.n), c.text) << c.n;
}

// The length limit lies between 239 and 240 characters: "C:\" is 3 long, so 236 letters make 239,
// which is left alone, and 237 make 240, which gets the prefix. A doubled separator brings the
// prefix even on a short path, and the doubling is kept. A path that already has the prefix must
// not get a second one.
TEST(Scan, LongPathTable) {
  std::string p239 = "C:\\" + std::string(236, 'a');
  std::string p240 = "C:\\" + std::string(237, 'a');
  struct {
    std::string in, out;
  } cases[] = {
      {"\\\\?\\C:\\x", "\\\\?\\C:\\x"},
      {"\\\\server\\share\\x", "\\\\?\\UNC\\server\\share\\x"},
      {"C:\\a\\\\b", "\\\\?\\C:\\a\\\\b"},
      {"C:\\a\\b", "C:\\a\\b"},
      {p239, p239},
      {p240, "\\\\?\\" + p240},
  };
  for (auto& c : cases) EXPECT_EQ(longPath(c.in), c.out) << c.in;
}

// A drive root is its own name, and a trailing separator does not make the name of a folder empty.
// JoinListed adds a separator only where the folder does not end in one.
TEST(Scan, NamesAndWorkers) {
  EXPECT_EQ(rootName("C:\\"), "C:\\");
  EXPECT_EQ(rootName("C:\\data\\logs"), "logs");
  EXPECT_EQ(rootName("C:\\data\\logs\\"), "logs");
  EXPECT_EQ(JoinListed("C:\\", "x"), "C:\\x");
  EXPECT_EQ(JoinListed("C:\\a", "x"), "C:\\a\\x");
  EXPECT_EQ(JoinListed("\\\\srv\\share", "x"), "\\\\srv\\share\\x");
  // The letters after the zero stand for what a longer earlier name could leave in a reused
  // buffer; they must not show up in the result.
  const wchar_t name[6] = {L'a', L'b', 0, L'z', L'z', L'z'};
  EXPECT_EQ(win32Name(name, 6), "ab");
  // No terminator here: the length passed in has to stop the read.
  const wchar_t full[3] = {L'a', L'b', L'c'};
  EXPECT_EQ(win32Name(full, 3), "abc");
  // The results fit twice the argument, held between 8 and 16: 4 gives 8, 6 gives 12, 64 is capped
  // at 16.
  EXPECT_EQ(workerCount(1), 8);
  EXPECT_EQ(workerCount(4), 8);
  EXPECT_EQ(workerCount(6), 12);
  EXPECT_EQ(workerCount(8), 16);
  EXPECT_EQ(workerCount(64), 16);
}

TEST(Scan, TopFilesKeepsThirtyLargest) {
  std::vector<FileHit> top;
  // Thirty equal entries fill the list, so the later offers test what happens at the limit.
  for (int i = 0; i < 30; ++i) offerTopInto(top, "f" + std::to_string(i), 100);
  offerTopInto(top, "same", 100);  // equal to the last: not taken
  ASSERT_EQ(top.size(), 30u);
  for (auto& h : top) EXPECT_NE(h.Path, "same");
  offerTopInto(top, "big", 500);
  ASSERT_EQ(top.size(), 30u);
  EXPECT_EQ(top.front().Path, "big");
  EXPECT_EQ(top.back().Path, "f28");  // the last of the equal ones dropped out
  // A new file goes after every entry of its size.
  std::vector<FileHit> t2;
  offerTopInto(t2, "a", 10);
  offerTopInto(t2, "b", 20);
  offerTopInto(t2, "c", 10);
  ASSERT_EQ(t2.size(), 3u);
  EXPECT_EQ(t2[0].Path, "b");
  EXPECT_EQ(t2[1].Path, "a");
  EXPECT_EQ(t2[2].Path, "c");
}

// Blanks alone count as no path. Depth 0 is valid because it means no limit, so only negative
// values are refused, and "" is the answer for good options.
TEST(Scan, ValidateOptions) {
  EXPECT_EQ(ValidateScanOptions({"  ", 0, false}),
            "缺少 path 参数：请给出要扫描的盘符或目录，如 \"C:\\\\\" 或 \"D:\\\\data\"");
  EXPECT_EQ(ValidateScanOptions({"C:\\", -1, false}), "depth 不能为负数（0 表示不限制层数）");
  EXPECT_EQ(ValidateScanOptions({"C:\\", 0, false}), "");
}

// Gives each test its own empty folder below the system temp folder and removes it afterwards. The
// scanner then sees just the files the test wrote, which is what makes exact totals possible.
class TempTree : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t buf[MAX_PATH];
    GetTempPathW(MAX_PATH, buf);
    // The process id and the test name keep runs that go on at the same time out of each other's
    // folders.
    root = fs::path(buf) / ("hxdisk-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Leftovers of an earlier run with the same id would change the totals, so the folder is
    // emptied before it is made.
    fs::remove_all(root);
    fs::create_directories(root);
  }
  void TearDown() override {
    // The error code overload is used so that a file still held open cannot make the cleanup
    // throw.
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  // Writes n bytes to a path relative to root, creating the folders above it first. Sizes are
  // exact because the stream is binary.
  void file(const fs::path& rel, size_t n) {
    fs::create_directories((root / rel).parent_path());
    std::ofstream(root / rel, std::ios::binary) << std::string(n, 'x');
  }
  std::string str() const { return Narrow(root.wstring()); }
  fs::path root;
};

TEST_F(TempTree, ScanTotalsDepthAndOrder) {
  file("top.bin", 10);
  file("small\\a.bin", 100);
  file("big\\b.bin", 1000);
  file("big\\deep\\c.bin", 5000);
  file("big\\deep\\deeper\\d.bin", 7);

  // The depth limits how far down folders are entered, and 0 means no limit. At depth 1 the scan
  // takes top.bin, a.bin and b.bin: 10 + 100 + 1000 = 1110 bytes in 2 folders. Depth 2 adds "deep"
  // with its 5000 bytes, making 6110. Without a limit, d.bin adds 7. The root itself is not
  // counted among the folders.
  struct {
    int depth;
    int64_t bytes, files, dirs;
  } cases[] = {{0, 6117, 5, 4}, {1, 1110, 3, 2}, {2, 6110, 4, 3}};
  for (auto& c : cases) {
    Scanner s({str(), c.depth, false});
    ASSERT_EQ(s.Run(), "");
    ScanProgress p = s.Progress();
    EXPECT_TRUE(p.Done);
    EXPECT_EQ(p.Bytes, c.bytes) << c.depth;
    EXPECT_EQ(p.Files, c.files) << c.depth;
    EXPECT_EQ(p.Dirs, c.dirs) << c.depth;
    auto root = s.Root();
    ASSERT_TRUE(root);
    EXPECT_EQ(root->Size.load(), c.bytes);
    // Children come largest first, so "big" leads at each depth tried, although its size differs:
    // 1000 at depth 1, 6000 at depth 2 and 6007 without a limit.
    auto kids = root->children();
    ASSERT_EQ(kids.size(), 2u);
    EXPECT_EQ(kids[0]->Name, "big");
    EXPECT_EQ(kids[1]->Name, "small");
    EXPECT_EQ(kids[0]->Path, str() + "\\big");
    // A folder at the limit has its own files counted, but nothing below it is listed.
    if (c.depth == 1) EXPECT_TRUE(kids[0]->children().empty());
  }
  Scanner s({str(), 0, false});
  ASSERT_EQ(s.Run(), "");
  auto top = s.TopFiles();
  ASSERT_EQ(top.size(), 5u);
  EXPECT_EQ(top[0].Path, str() + "\\big\\deep\\c.bin");
  EXPECT_EQ(top[0].Size, 5000);
}

// A scan that cannot open its start folder returns the message, never gets a root and is not
// marked done, unlike an aborted one.
TEST_F(TempTree, MissingFolderFailsWithoutRoot) {
  Scanner s({str() + "\\nope", 0, false});
  EXPECT_EQ(s.Run(), "目录不存在或无法访问：" + str() + "\\nope");
  EXPECT_FALSE(s.Root());
  EXPECT_FALSE(s.Progress().Done);
  EXPECT_EQ(s.Progress().ElapsedMS, 0);
}

TEST_F(TempTree, AbortedScanKeepsPartialTree) {
  for (int i = 0; i < 40; ++i) file(fs::path("d" + std::to_string(i)) / "f.bin", 1);
  Scanner s({str(), 0, false});
  // Aborting before Run makes the outcome certain; an abort during the scan would race with its
  // end. Run still has to set up a root and finish with both Done and Aborted set.
  s.Abort();
  EXPECT_EQ(s.Run(), "扫描已中止");
  EXPECT_TRUE(s.Progress().Aborted);
  EXPECT_TRUE(s.Progress().Done);
  EXPECT_TRUE(s.Root());
}

TEST_F(TempTree, TasksStateAndRegistry) {
  file("a.bin", 3);
  std::string err;
  // A refused start returns no task and fills err. Blank path, file instead of folder, and missing
  // path each have their own message.
  EXPECT_FALSE(StartScanTask({"  ", 0, false}, &err));
  EXPECT_EQ(err, "扫描路径不能为空");
  EXPECT_FALSE(StartScanTask({str() + "\\a.bin", 0, false}, &err));
  EXPECT_EQ(err, "不是目录：" + str() + "\\a.bin");
  EXPECT_FALSE(StartScanTask({str() + "\\none", 0, false}, &err));
  EXPECT_EQ(err, "路径不存在或无法访问：" + str() + "\\none");

  std::vector<std::shared_ptr<ScanTask>> tasks;
  // Starts one task more than the registry keeps, so the first must be dropped and the second must
  // still be found.
  for (size_t i = 0; i <= kMaxTasks; ++i) {
    auto t = StartScanTask({str(), 0, false}, &err);
    ASSERT_TRUE(t) << err;
    EXPECT_EQ(t->ID.size(), 16u);
    tasks.push_back(t);
    Sleep(i == 0 ? 1100 : 0);  // the first one is the oldest by its second
  }
  EXPECT_EQ(lastScanTask(), tasks.back());
  EXPECT_FALSE(findTask(tasks.front()->ID));
  EXPECT_EQ(findTask(tasks[1]->ID), tasks[1]);
  // The tasks vector shares ownership, so even the task dropped from the registry can be followed
  // to its end. Each gets up to 3000 waits of 10 ms, about 30 seconds.
  for (auto& t : tasks) {
    // Twenty-one scans run at once beside the other test programs: give them time.
    for (int i = 0; i < 3000 && taskState(*t) == "running"; ++i) Sleep(10);
    EXPECT_EQ(taskState(*t), "done");
  }
  // A folder that goes away before the scan begins ends as failed.
  fs::create_directories(root / "gone");
  fs::remove(root / "gone");
  // The task is put together by hand because StartScanTask refuses a missing folder at once.
  // Storing the result of Run in Err is what turns the state to "failed".
  ScanTask t;
  t.SC = std::make_shared<Scanner>(ScanOptions{str() + "\\gone", 0, false});
  t.Err = t.SC->Run();
  EXPECT_EQ(taskState(t), "failed");
}

TEST(Api, ParseIntAndBriefTree) {
  // Leading blanks and a sign are accepted, and reading stops at the first character that is no
  // digit, so " 9a" gives 9. At least one digit is needed: "-" alone fails.
  struct {
    const char* in;
    bool ok;
    int64_t v;
  } cases[] = {{" 9a", true, 9},  {"-12", true, -12}, {"+7x", true, 7},
               {"abc", false, 0}, {"", false, 0},     {"-", false, 0}};
  for (auto& c : cases) {
    int64_t v = 0;
    EXPECT_EQ(parseInt(c.in, &v), c.ok) << c.in;
    if (c.ok) EXPECT_EQ(v, c.v) << c.in;
  }
  // A wide tree is cut at the budget, depth first.
  DirNode root;
  root.Name = "r";
  for (int i = 0; i < 1000; ++i) {
    auto c = std::make_shared<DirNode>();
    c->Name = "c" + std::to_string(i);
    root.addChild(c);
  }
  int budget = 800;
  json::Value v = briefTree(root, 0, 8, &budget);
  // The root takes one unit of the 800, which leaves 799 of the 1000 children.
  EXPECT_EQ(v["children"].size(), 799u);
  // briefTree counts the budget down through the pointer, so it is refilled before the next call.
  budget = 800;
  v = briefTree(root, 0, 0, &budget);
  // With a depth limit of 0 the key is left out altogether, not written as an empty list.
  EXPECT_FALSE(v.contains("children"));
}

}  // namespace
}  // namespace hx::disk

#include "export.h"

namespace hx::disk {
namespace {

// Builds one tree node and hooks it into its parent, which holds it from then on. The link back to
// the parent is a plain pointer, so the caller must keep the top node alive while the tree is in
// use.
std::shared_ptr<DirNode> node(DirNode* parent, const std::string& name, int64_t size) {
  auto n = std::make_shared<DirNode>();
  n->Name = name;
  n->Path = (parent ? parent->Path + "\\" : std::string()) + name;
  n->Size = size;
  n->parent = parent;
  if (parent) parent->addChild(n);
  return n;
}

TEST(Export, FlattenStopsOnlyBeforeEnteringAFolder) {
  auto root = node(nullptr, "R", 0);
  for (const char* c : {"c1", "c2", "c3"}) {
    auto k = node(root.get(), c, 1);
    for (int i = 0; i < 3; ++i) node(node(k.get(), std::string(c) + "s" + std::to_string(i), 1).get(), "deep", 1);
  }
  std::vector<std::string> names;
  // With a limit of 2, c1 is the first entry and may still be entered. c1s0 is the second, so from
  // there no folder is entered and no "deep" appears. Siblings already being listed are still
  // finished, which is why 6 names come back.
  for (const flatDir& d : flattenTree(*root, 2)) names.push_back(d.Name + "@" + std::to_string(d.Depth));
  EXPECT_EQ(names, (std::vector<std::string>{"c1@0", "c1s0@1", "c1s1@1", "c1s2@1", "c2@0", "c3@0"}));
}

TEST(Export, ShareEntriesGiveTheFolderFilesTheirOwnShare) {
  struct Case {
    int64_t size, files;  // the folder's totals
    std::vector<std::pair<const char*, int64_t>> kids;
    std::vector<std::string> want;  // name=size, largest first
  };
  const Case cases[] = {
      // The folder's own 4.4 MB beside a 2-byte subfolder: two entries, not one.
      {4400002, 31, {{"deep", 2}}, {"（本目录文件）=4400000", "deep=2"}},
      {100, 2, {{"a", 60}, {"b", 40}}, {"a=60", "b=40"}},  // nothing of its own
      {100, 2, {{"a", 30}, {"b", 30}}, {"（本目录文件）=40", "a=30", "b=30"}},
      {90, 3, {{"a", 30}, {"b", 30}}, {"a=30", "b=30", "（本目录文件）=30"}},  // ties: own files last
      {50, 1, {}, {"（本目录文件）=50"}},                                      // files only
      {0, 2, {}, {"（本目录文件）=0"}},                                        // empty files still count
      {0, 0, {}, {}},
  };
  for (const Case& c : cases) {
    auto root = node(nullptr, "R", c.size);
    root->Files = c.files;
    // Each child accounts for one file. What remains of the folder's totals is its own share: 100
    // - 30 - 30 = 40 bytes in the third case.
    for (auto [name, size] : c.kids) node(root.get(), name, size)->Files = 1;
    std::vector<std::string> got;
    for (const ShareEntry& e : shareEntries(*root)) {
      got.push_back(e.Name + "=" + std::to_string(e.Size));
      // The entry for the folder's own files stands for no subfolder, so its Node is null; code
      // that follows Node has to check for that.
      EXPECT_EQ(e.Node == nullptr, e.Name == kOwnFilesName);
    }
    EXPECT_EQ(got, c.want) << c.size;
  }
  auto root = node(nullptr, "R", 4400002);
  root->Files = 31;
  node(root.get(), "deep", 2)->Files = 1;
  // The file count is split the same way as the size: 31 in total less 1 in "deep" leaves 30.
  EXPECT_EQ(shareEntries(*root)[0].Files, 30);
}

// Quotes go round a field with a comma, a quote, a line break or a leading blank, and round a lone
// backslash and dot; inner quotes are doubled. An empty field stays bare. For Markdown tables,
// each pipe is escaped on its own, so two in a row give two escapes.
TEST(Export, CsvFieldTable) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {{"plain", "plain"}, {"a,b", "\"a,b\""}, {"say \"x\"", "\"say \"\"x\"\"\""}, {" lead", "\" lead\""},
               {"\\.", "\"\\.\""}, {"", ""},           {"line\nbreak", "\"line\nbreak\""}};
  for (auto& c : cases) EXPECT_EQ(csvField(c.in), c.out) << c.in;
  EXPECT_EQ(pipes("a|b||c"), "a\\|b\\|\\|c");
}

TEST_F(TempTree, ExportsOfAScan) {
  // The comma in the folder name forces quoting in the path columns. The sizes add up to 450, so
  // the shares are 300/450 = 66.67%, 150/450 = 33.33% and 50/450 = 11.11%.
  file("a,b\\x.bin", 300);
  file("pq\\y.bin", 100);
  file("pq\\deep\\z.bin", 50);
  ScanTask t;
  t.Opt = {str(), 0, false};
  t.SC = std::make_shared<Scanner>(t.Opt);
  ASSERT_EQ(t.SC->Run(), "");
  std::string csv = scanCSV(t, 20000);
  ASSERT_EQ(csv.rfind("\xEF\xBB\xBF类型,名称,路径,大小(字节),大小,文件数,占比,层级\n根目录,", 0), 0u);
  EXPECT_NE(csv.find("\n目录,\"a,b\",\"" + str() + "\\a,b\",300,300 B,1,66.67%,1\n"), std::string::npos);
  EXPECT_NE(csv.find("\n目录,deep," + str() + "\\pq\\deep,50,50 B,1,11.11%,2\n"), std::string::npos);
  // Rows for large files leave the last column, the level, empty.
  EXPECT_NE(csv.find("\n大文件,x.bin,\"" + str() + "\\a,b\\x.bin\",300,300 B,1,66.67%,\n"), std::string::npos);
  std::string md = scanMarkdown(t, 20000);
  EXPECT_EQ(md.rfind("# 磁盘占用报告 - " + str() + "\n\n- 生成时间：", 0), 0u);
  EXPECT_NE(md.find("- 目录总量：**450 B**（450 字节）\n- 文件数：3；目录数：3\n"), std::string::npos);
  EXPECT_NE(md.find("| 2 | pq | 150 B | 33.33% | 2 |\n| 3 | &nbsp;&nbsp;deep | 50 B | 11.11% | 1 |\n"),
            std::string::npos);
  EXPECT_NE(md.find("| 2 | " + str() + "\\pq\\y.bin | 100 B |\n"), std::string::npos);
  std::string out = str() + "\\out.csv";
  ASSERT_EQ(exportCSV(t, out, 20000), "");
  ASSERT_EQ(exportCSV(t, out, 20000), "");  // replaces
  // The task holds a finished scan, so writing out.csv into the scanned folder does not alter the
  // next export, and the file matches the text made earlier.
  EXPECT_EQ(fs::file_size(root / "out.csv"), csv.size());
  EXPECT_EQ(exportMarkdown(t, str() + "\\no\\such\\dir\\r.md", 10).text().rfind("写入失败：", 0), 0u);
}

}  // namespace
}  // namespace hx::disk

namespace hx::disk {
namespace {

TEST_F(TempTree, BrokenSettingsAreKeptBeforeTheFirstWrite) {
  // Settings are looked up below APPDATA, so pointing it at the temp folder keeps the test away
  // from the user's real ones.
  _putenv_s("APPDATA", str().c_str());
  file("Hexiu\\HxDisk\\x", 0);
  std::ofstream(root / "Hexiu" / "HxDisk" / "config.json", std::ios::binary) << "{broken";
  // Unreadable settings load as defaults. The broken text must survive in config.json.bad once
  // setConfig writes the new file.
  Config c = loadConfig();
  EXPECT_EQ(c.APIPort, kDefaultPort);
  EXPECT_EQ(c.DefaultPath, "");
  c.DefaultDepth = 3;
  ASSERT_EQ(setConfig(c), "");
  std::ifstream bad(root / "Hexiu" / "HxDisk" / "config.json.bad", std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(bad)), {}), "{broken");
  std::ifstream now(root / "Hexiu" / "HxDisk" / "config.json", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(now)), {});
  // The file is compared as a whole, which pins the member order, the two-blank indent and the
  // missing final line break.
  EXPECT_EQ(
      text,
      "{\n  \"api_port\": 28810,\n  \"default_path\": \"\",\n  \"default_depth\": 3,\n  \"include_system\": false\n}");
  EXPECT_EQ(loadConfig().DefaultDepth, 3);
}

}  // namespace
}  // namespace hx::disk
