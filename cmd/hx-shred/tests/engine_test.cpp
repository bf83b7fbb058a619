/*
 * Checks the shredder's engine: which paths it refuses, how typed paths become an ordered list of
 * targets, what each overwriting pass writes, and what is returned, logged and left on disk. Tests
 * that touch files build their tree in a TempDir, and most plan with expandItems, run the plan
 * with execItems and then look at the disk again. The items between those two calls are plain
 * data, so several tests change an item or the disk there to show that the shred checks again for
 * itself. Messages are compared as exact text, or by their opening words where only those are
 * fixed here. The log is read back through tailEntries, so a test finds its own line by path and
 * not by position.
 */
#include "engine.h"
#include "channel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <thread>

#include "frame/tests/testdir.h"
#include "frame/text.h"

using namespace hx::shred;
using hx::testing::TempDir;

namespace {

// Flattens a plan to text so that one comparison covers order, kind and file count: a folder
// holding one file reads "top\sub|dir1", while a file or a link is its bare path. Sizes are not
// shown and need their own checks.
std::vector<std::string> paths(const std::vector<shredItem>& items) {
  std::vector<std::string> out;
  for (const auto& it : items) out.push_back(it.Path + (it.IsDir ? "|dir" + std::to_string(it.Files) : ""));
  return out;
}

// Walks backwards, so when a path was logged more than once the latest line wins. A path that was
// not logged gives null.
const logEntry* findEntry(const std::vector<logEntry>& all, const std::string& path) {
  for (auto it = all.rbegin(); it != all.rend(); ++it)
    if (it->Path == path) return &*it;
  return nullptr;
}

}  // namespace

// An empty string means the path may be shredded. Matching ignores case and respects whole folder
// names, so C:\Windows2 and C:\Program Files Extra pass while c:\windows\system32\x.dll does not.
// The drive counts too: D:\Windows\x passes. A message quotes the path as it was typed but the
// protected folder in its own spelling. A share's root is refused with or without its last
// backslash; a file on the share is not.
TEST(Protect, RootsAndSystemFolders) {
  struct Case {
    const char* path;
    std::string want;
  } cases[] = {
      {"C:\\", "拒绝粉碎磁盘根目录: C:\\"},
      {"c:\\", "拒绝粉碎磁盘根目录: c:\\"},
      {"D:\\", "拒绝粉碎磁盘根目录: D:\\"},
      {"\\\\srv\\share\\", "拒绝粉碎磁盘根目录: \\\\srv\\share\\"},
      {"\\\\srv\\share", "拒绝粉碎磁盘根目录: \\\\srv\\share"},
      {"C:\\Windows", "拒绝粉碎系统关键目录内的路径: C:\\Windows（位于保护目录 C:\\Windows）"},
      {"c:\\windows\\system32\\x.dll",
       "拒绝粉碎系统关键目录内的路径: c:\\windows\\system32\\x.dll（位于保护目录 C:\\Windows）"},
      {"C:\\Program Files\\x\\y.txt",
       "拒绝粉碎系统关键目录内的路径: C:\\Program Files\\x\\y.txt（位于保护目录 C:\\Program Files）"},
      {"C:\\Program Files (x86)\\a",
       "拒绝粉碎系统关键目录内的路径: C:\\Program Files (x86)\\a（位于保护目录 C:\\Program Files (x86)）"},
      {"c:\\PROGRAMDATA", "拒绝粉碎系统关键目录内的路径: c:\\PROGRAMDATA（位于保护目录 C:\\ProgramData）"},
      {"C:\\Program Files Extra\\y.txt", ""},
      {"C:\\Windows2", ""},
      {"D:\\Windows\\x", ""},
      {"\\\\srv\\share\\x.txt", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(checkProtected(c.path), c.want) << c.path;
}

TEST(Expand, RefusalsComeBeforeTheDisk) {
  // None of these paths is looked at on disk: each is refused by its text.
  Expansion x = expandItems({"D:\\logs\\*.log", "  \"C:\\Windows\\hx-none.txt\"  ", "c:\\", "x?y", "   ", "\"\""});
  EXPECT_TRUE(x.items.empty());
  // Six inputs give four messages, in input order. The blank and the empty pair of quotes are
  // dropped without an error, and the second path loses its spaces and quotes before the check, so
  // its message shows the bare path.
  EXPECT_EQ(x.errors, (std::vector<std::string>{
                          "路径包含通配符，拒绝粉碎: D:\\logs\\*.log",
                          "拒绝粉碎系统关键目录内的路径: C:\\Windows\\hx-none.txt（位于保护目录 C:\\Windows）",
                          "拒绝粉碎磁盘根目录: c:\\",
                          "路径包含通配符，拒绝粉碎: x?y",
                      }));
}

TEST(Expand, FilesFoldersAndDuplicates) {
  TempDir d;
  std::filesystem::create_directories(std::filesystem::path(hx::Widen(d.file("top\\sub\\deep"))));
  std::filesystem::create_directories(std::filesystem::path(hx::Widen(d.file("top\\empty"))));
  std::filesystem::create_directories(std::filesystem::path(hx::Widen(d.file("bare"))));
  d.write("top\\b.txt", "bb");
  d.write("top\\a.txt", "a");
  d.write("top\\sub\\c.txt", "ccc");
  d.write("top\\sub\\deep\\d.txt", "");
  d.write("one.txt", "12345");
  std::string top = d.file("top");
  // one.txt comes in twice, quoted and in capitals, and top\a.txt is named again after the walk of
  // top has found it. Each must be planned once, and the repeats are not errors. The missing path
  // is reported without stopping the others.
  Expansion x = expandItems({"\"" + d.file("one.txt") + "\"", d.file("ONE.TXT"), top, d.file("top\\a.txt"),
                             d.file("bare"), d.file("missing.txt")});
  EXPECT_EQ(x.errors, std::vector<std::string>{"路径不存在: " + d.file("missing.txt")});
  // Files come before folders, and a folder comes after the folders inside it, so each is empty by
  // its turn. The count covers only files directly inside: sub shows 1 for c.txt and leaves d.txt
  // to deep. The named folder top is not a target itself.
  EXPECT_EQ(paths(x.items), (std::vector<std::string>{
                                d.file("one.txt"),
                                top + "\\a.txt",
                                top + "\\b.txt",
                                top + "\\sub\\c.txt",
                                top + "\\sub\\deep\\d.txt",
                                top + "\\sub\\deep|dir1",
                                top + "\\empty|dir0",
                                top + "\\sub|dir1",
                            }));
  EXPECT_EQ(x.items[0].Size, 5);
  EXPECT_EQ(x.items[2].Size, 2);
  // An empty folder alone expands to nothing, and that is no error.
  Expansion bare = expandItems({d.file("bare")});
  EXPECT_TRUE(bare.items.empty());
  EXPECT_TRUE(bare.errors.empty());
}

TEST(Passes, Patterns) {
  using P = Pattern;
  // Even passes alternate zeros and ones, and odd passes are random: pass 4 of 7 (counted from 0)
  // is zeros, pass 6 ones. A run of three is the exception: its second pass is ones and its last
  // is random.
  const P Z = P::Zero, O = P::One, R = P::Random;
  std::vector<std::vector<P>> want = {
      {Z}, {Z, R}, {Z, O, R}, {Z, R, O, R}, {Z, R, O, R, Z}, {Z, R, O, R, Z, R}, {Z, R, O, R, Z, R, O}};
  for (int n = 1; n <= 7; ++n) {
    std::vector<P> got;
    for (int p = 0; p < n; ++p) got.push_back(passPattern(p, n));
    EXPECT_EQ(got, want[size_t(n - 1)]) << n;
  }
}

// The unit is chosen before rounding, so 1048575 bytes, just under 1 MB, reads 1024.00 KB. MB is
// the largest unit in kSizes, so 5 GB stays 5120.00 MB. Negative counts are printed as plain
// bytes.
TEST(Sizes, HumanSize) {
  struct Case {
    int64_t n;
    const char* want;
  } cases[] = {
      {0, "0 字节"},
      {1023, "1023 字节"},
      {-5, "-5 字节"},
      {1024, "1.00 KB"},
      {1048575, "1024.00 KB"},
      {1048576, "1.00 MB"},
      {int64_t(5) << 30, "5120.00 MB"},
  };
  for (const auto& c : cases) EXPECT_EQ(humanSize(c.n, kSizes), c.want) << c.n;
}

TEST(Log, LinesAndTail) {
  logEntry e;
  e.Time = "2026-01-02 03:04:05";
  e.Path = "D:\\<a>&b";
  e.Passes = 3;
  e.OK = true;
  EXPECT_EQ(encodeEntry(e), R"({"time":"2026-01-02 03:04:05","path":"D:\\\u003ca\u003e\u0026b","passes":3,"ok":true})");
  logEntry f;
  f.Time = "t";
  f.Path = "p";
  f.IsDir = true;
  f.Files = 2;
  f.Error = "删除目录失败: x";
  EXPECT_EQ(encodeEntry(f), R"({"time":"t","path":"p","is_dir":true,"files":2,"ok":false,"error":"删除目录失败: x"})");

  // Mixes both line endings and blank lines with three lines that must be skipped: text that is
  // not JSON, an entry whose ok is a string, and an array. Only e, f and the last entry, r, are
  // left.
  std::string text = encodeEntry(e) + "\r\n" + "not json\n" + R"({"time":"t","path":"q","ok":"yes"})" + "\n" + "[1]\n" +
                     encodeEntry(f) + "\n\n" + R"({"time":"t","path":"r","ok":false,"size":7})" + "\r\n\r\n";
  auto all = tailText(text, 100);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].Path, "D:\\<a>&b");
  EXPECT_EQ(all[1].Files, 2);
  EXPECT_EQ(all[2].Size, 7);
  // The limit keeps the newest entries but returns them oldest first, so p comes before r. The
  // blank lines around them do not use up the limit.
  auto last = tailText(text, 2);
  ASSERT_EQ(last.size(), 2u);
  EXPECT_EQ(last[0].Path, "p");
  EXPECT_TRUE(tailText("\r\n", 5).empty());
}

TEST(Shred, OverwritePatternsKeepLength) {
  TempDir d;
  // The half chunk makes the last write shorter than the block; writing a whole block there would
  // lengthen the file and fail the comparisons below.
  const size_t n = 2 * kChunk + kChunk / 2;  // two whole chunks and a half one
  d.write("big.bin", std::string(n, 'x'));
  ASSERT_EQ(overwrite(d.file("big.bin"), 1), "");
  EXPECT_EQ(d.read("big.bin"), std::string(n, '\0'));
  // What stays on disk is the last pass: zeros after a run of one, ones (0xFF) after a run of
  // seven.
  ASSERT_EQ(overwrite(d.file("big.bin"), 7), "");
  EXPECT_EQ(d.read("big.bin"), std::string(n, '\xFF'));
  // A random pass repeats one 1 MiB block over the whole file.
  ASSERT_EQ(overwrite(d.file("big.bin"), 2), "");
  std::string got = d.read("big.bin");
  ASSERT_EQ(got.size(), n);
  EXPECT_EQ(got.substr(0, kChunk), got.substr(kChunk, kChunk));
  // The first of the two passes writes zeros, so a block that is not all zeros shows that the
  // random pass reached the file.
  EXPECT_NE(got.substr(0, kChunk), std::string(kChunk, '\0'));
  d.write("empty.bin", "");
  EXPECT_EQ(overwrite(d.file("empty.bin"), 3), "");
  EXPECT_EQ(d.read("empty.bin"), "");
  EXPECT_EQ(overwrite(d.file("gone.bin"), 1).text().rfind("打开文件失败: ", 0), 0u);
}

TEST(Shred, RandomSiblingName) {
  std::string n = randomSiblingName("D:\\dir\\secret.txt");
  // Twelve is eight random characters plus ".tmp". The length is asserted first because the fixed
  // offsets below rely on it: the folder takes 0 to 6, the random part 7 to 14, and the extension
  // starts at 15.
  ASSERT_EQ(n.size(), std::string("D:\\dir\\").size() + 12);
  EXPECT_EQ(n.substr(0, 7), "D:\\dir\\");
  EXPECT_EQ(n.substr(15), ".tmp");
  for (char c : n.substr(7, 8)) EXPECT_TRUE((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) << n;
}

TEST(Shred, FilesGoFoldersStayUntilEmpty) {
  TempDir d;
  std::filesystem::create_directories(std::filesystem::path(hx::Widen(d.file("f\\sub"))));
  d.write("f\\a.txt", "secret-a");
  d.write("f\\sub\\b.txt", "secret-b");
  d.write("ro.txt", "read only");
  // A read-only file can be neither opened for writing nor deleted in the ordinary way, so success
  // here shows that the shred deals with the attributes first.
  SetFileAttributesW(hx::Widen(d.file("ro.txt")).c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
  Expansion x = expandItems({d.file("f"), d.file("ro.txt")});
  ASSERT_TRUE(x.errors.empty());
  std::vector<std::pair<int, int>> progress;
  auto res = execItems(x.items, 3, [&](int done, int total) { progress.emplace_back(done, total); });
  // The four targets are f\a.txt, f\sub\b.txt, the folder f\sub and ro.txt: a named folder's files
  // and subfolders are finished before the next named path begins.
  ASSERT_EQ(res.size(), 4u);
  for (const auto& r : res) EXPECT_TRUE(r.OK) << r.Path << " " << r.Error;
  EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{1, 4}, {2, 4}, {3, 4}, {4, 4}}));
  EXPECT_EQ(res[0].Size, 8);
  EXPECT_EQ(res[3].Path, d.file("ro.txt"));
  EXPECT_TRUE(res[2].IsDir);
  EXPECT_EQ(res[2].Files, 1);
  // The named folder stays, empty; nothing else is left beside the test's files.
  EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(hx::Widen(d.file("f")))));
  EXPECT_TRUE(std::filesystem::is_empty(std::filesystem::path(hx::Widen(d.file("f")))));
  std::vector<std::wstring> left;
  for (const auto& de : std::filesystem::directory_iterator(std::filesystem::path(hx::Widen(d.str()))))
    left.push_back(de.path().filename().wstring());
  // A shredded file left behind under a temporary name would show up in this listing.
  EXPECT_EQ(left, std::vector<std::wstring>{L"f"});
  auto log = tailEntries(10000);
  const logEntry* e = findEntry(log, d.file("f\\a.txt"));
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(e->OK);
  EXPECT_EQ(e->Passes, 3);
  EXPECT_EQ(e->Size, 8);
  // Nineteen is the length of a time such as "2026-01-02 03:04:05".
  EXPECT_EQ(e->Time.size(), 19u);
}

TEST(Shred, FailuresAreReportedAndLogged) {
  TempDir d;
  std::filesystem::create_directories(std::filesystem::path(hx::Widen(d.file("full"))));
  d.write("full\\keep.txt", "x");
  // Built by hand as a folder that still holds a file, a state the normal order of a plan avoids.
  // Removing a folder does not reach into it, so this must fail and leave keep.txt alone.
  shredItem dir{d.file("full"), true, 0, 1};
  ShredResult r = removeDirLeaf(dir, 5);
  EXPECT_FALSE(r.OK);
  EXPECT_EQ(r.Passes, 5);
  EXPECT_EQ(r.Error.rfind("删除目录失败: ", 0), 0u) << r.Error;
  const logEntry* e = findEntry(tailEntries(10000), d.file("full"));
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Passes, 0);  // a failed folder's line carries no passes
  EXPECT_TRUE(e->IsDir);

  ShredResult gone = shredFile(d.file("none.txt"), 1);
  EXPECT_EQ(gone.Error.rfind("路径已不存在: ", 0), 0u) << gone.Error;
  // A folder given to the file shredder is turned down for its kind, before its contents are
  // touched.
  ShredResult isDir = shredFile(d.file("full"), 1);
  EXPECT_EQ(isDir.Error, "该路径是目录，应以目录方式粉碎");
  EXPECT_EQ(d.read("full\\keep.txt"), "x");
}

// Each target keeps where it lay when it was planned; one that now lies
// elsewhere (a folder on its way swapped for a link) is refused untouched.
TEST(Shred, ATargetThatNowLiesElsewhereIsRefused) {
  TempDir d;
  std::filesystem::create_directories(std::filesystem::path(hx::Widen(d.file("box\\sub"))));
  d.write("box\\a.txt", "keep a");
  Expansion x = expandItems({d.file("box")});
  ASSERT_EQ(paths(x.items), (std::vector<std::string>{d.file("box\\a.txt"), d.file("box\\sub|dir0")}));
  std::vector<std::string> real;
  for (shredItem& it : x.items) {
    // An empty Own would skip the comparison, as the hand-built items in SecondJobIsRefusedAtOnce
    // show by being shredded without one, so the test means nothing unless the plan filled it in.
    ASSERT_FALSE(it.Own.empty()) << it.Path;
    real.push_back(it.Own);
    // Keeps the last name and changes the folder, so box\a.txt is now expected at elsewhere\a.txt.
    // The true place was saved first because the message names both.
    it.Own = d.file("elsewhere\\" + it.Path.substr(it.Path.find_last_of('\\') + 1));
  }
  auto res = execItems(x.items, 1);
  ASSERT_EQ(res.size(), 2u);
  EXPECT_FALSE(res[0].OK);
  EXPECT_EQ(res[0].Error, movedMsg(d.file("box\\a.txt"), real[0], d.file("elsewhere\\a.txt")));
  EXPECT_FALSE(res[1].OK);
  EXPECT_EQ(res[1].Error, "删除目录失败: " + movedMsg(d.file("box\\sub"), real[1], d.file("elsewhere\\sub")));
  EXPECT_EQ(d.read("box\\a.txt"), "keep a");
  // The folder is empty, so a plain removal would have succeeded; that it is still there shows the
  // check came first.
  EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(hx::Widen(d.file("box\\sub")))));
}

TEST(Shred, SecondJobIsRefusedAtOnce) {
  TempDir d;
  d.write("a.txt", "a");
  d.write("b.txt", "b");
  std::atomic<bool> inside{false}, release{false};
  std::vector<ShredResult> first;
  std::thread t([&] {
    first = execItems({{d.file("a.txt"), false, 1, 0}}, 1, [&](int, int) {
      // The progress callback runs while the first job is still inside execItems, so waiting here
      // keeps that job open until the second call has returned.
      inside = true;
      while (!release) std::this_thread::yield();
    });
  });
  while (!inside) std::this_thread::yield();
  auto busy = execItems({{d.file("b.txt"), false, 1, 0}}, 1);
  // Release and join come before the assertions: an ASSERT that returned with the thread still
  // joinable would end the process, and first may be read only once the thread has finished.
  release = true;
  t.join();
  ASSERT_EQ(busy.size(), 1u);
  // A job that is turned away gives a single result that names no target.
  EXPECT_EQ(busy[0].Path, "");
  EXPECT_FALSE(busy[0].OK);
  EXPECT_EQ(busy[0].Error, "已有粉碎任务正在执行，请稍后再试");
  EXPECT_EQ(d.read("b.txt"), "b");
  ASSERT_EQ(first.size(), 1u);
  EXPECT_TRUE(first[0].OK);
}

// A link met as a target or inside a walked folder is removed as a link where
// the system allows that, and refused where it does not: what it points at,
// outside the named targets, keeps its bytes either way.
TEST(Shred, LinksAreRemovedNotFollowed) {
  TempDir d;
  std::filesystem::create_directories(std::filesystem::path(hx::Widen(d.file("outside"))));
  std::filesystem::create_directories(std::filesystem::path(hx::Widen(d.file("target"))));
  d.write("outside\\keep.txt", "keep me");
  // Lets an account without administrator rights create links when Windows is in developer mode.
  // Where that fails too, the check of the entry's kind below skips the test.
  const DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
  CreateSymbolicLinkW(hx::Widen(d.file("target\\dirlink")).c_str(), hx::Widen(d.file("outside")).c_str(),
                      flags | SYMBOLIC_LINK_FLAG_DIRECTORY);
  CreateSymbolicLinkW(hx::Widen(d.file("target\\filelink")).c_str(), hx::Widen(d.file("outside\\keep.txt")).c_str(),
                      flags);
  EntryKind k = inspectEntry(d.file("target\\filelink")).kind;
  if (k != EntryKind::Link && k != EntryKind::StuckLink) GTEST_SKIP() << "the system made no link";
  Expansion x = expandItems({d.file("target")});
  if (k == EntryKind::Link) {
    // The folder link is listed without "|dir" and nothing beneath it appears, so the walk took it
    // as an entry to remove and did not go through it.
    EXPECT_EQ(paths(x.items), (std::vector<std::string>{d.file("target\\dirlink"), d.file("target\\filelink")}));
    auto res = execItems(x.items, 3);
    for (const auto& r : res) EXPECT_TRUE(r.OK) << r.Path << " " << r.Error;
    EXPECT_TRUE(std::filesystem::is_empty(std::filesystem::path(hx::Widen(d.file("target")))));
  } else {
    EXPECT_TRUE(x.items.empty());
    EXPECT_EQ(x.errors.size(), 2u);
  }
  EXPECT_EQ(d.read("outside\\keep.txt"), "keep me");
}

// A file with a second name is refused before anything is written, by the
// expansion, by a walk, and by the shred itself when the second name came
// later; its bytes stay.
TEST(Shred, HardLinkedFilesAreRefused) {
  TempDir d;
  std::filesystem::create_directories(std::filesystem::path(hx::Widen(d.file("box"))));
  std::filesystem::create_directories(std::filesystem::path(hx::Widen(d.file("outside"))));
  d.write("outside\\shared.txt", "shared bytes");
  d.write("box\\plain.txt", "plain");
  ASSERT_TRUE(CreateHardLinkW(hx::Widen(d.file("box\\twin.txt")).c_str(),
                              hx::Widen(d.file("outside\\shared.txt")).c_str(), nullptr));
  Expansion named = expandItems({d.file("box\\twin.txt")});
  EXPECT_TRUE(named.items.empty());
  EXPECT_EQ(named.errors, std::vector<std::string>{hardLinkMsg(d.file("box\\twin.txt"), 2)});
  Expansion walked = expandItems({d.file("box")});
  // One refused file does not spoil the walk: its neighbour is still planned, and the refusal is
  // reported beside it.
  EXPECT_EQ(paths(walked.items), std::vector<std::string>{d.file("box\\plain.txt")});
  EXPECT_EQ(walked.errors, std::vector<std::string>{hardLinkMsg(d.file("box\\twin.txt"), 2)});
  // Planned while it had one name, shredded after it got a second.
  d.write("late.txt", "late");
  Expansion late = expandItems({d.file("late.txt")});
  ASSERT_EQ(late.items.size(), 1u);
  ASSERT_TRUE(CreateHardLinkW(hx::Widen(d.file("late2.txt")).c_str(), hx::Widen(d.file("late.txt")).c_str(), nullptr));
  auto res = execItems(late.items, 1);
  ASSERT_EQ(res.size(), 1u);
  EXPECT_FALSE(res[0].OK);
  EXPECT_EQ(res[0].Error, hardLinkMsg(d.file("late.txt"), 2));
  // Both names share the same bytes, so reading the second one shows whether anything was written
  // through the first.
  EXPECT_EQ(d.read("late2.txt"), "late");
  // overwrite refuses by itself when called directly, so the rule does not depend on its callers.
  EXPECT_EQ(overwrite(d.file("late.txt"), 1), hardLinkMsg(d.file("late.txt"), 2));
  EXPECT_EQ(d.read("outside\\shared.txt"), "shared bytes");
  EXPECT_EQ(d.read("box\\twin.txt"), "shared bytes");
}

TEST(Protect, UsersOwnFoldersButNotTheirContents) {
  // The list is passed in, so these cases give the same answers whatever account runs them.
  const std::vector<std::string> user = {"C:\\Users", "C:\\Users\\ann", "C:\\Users\\ann\\Desktop", "E:\\Docs"};
  struct Case {
    const char* path;
    std::string want;
  } cases[] = {
      {"C:\\Users", "拒绝粉碎用户个人文件夹本身: C:\\Users（其中的文件和子目录可以粉碎）"},
      {"c:\\users\\ANN\\", "拒绝粉碎用户个人文件夹本身: c:\\users\\ANN\\（其中的文件和子目录可以粉碎）"},
      {"C:\\Users\\ann\\Desktop", "拒绝粉碎用户个人文件夹本身: C:\\Users\\ann\\Desktop（其中的文件和子目录可以粉碎）"},
      {"E:\\Docs", "拒绝粉碎用户个人文件夹本身: E:\\Docs（其中的文件和子目录可以粉碎）"},
      // A folder holding a moved known folder would empty it.
      {"E:\\", "拒绝粉碎磁盘根目录: E:\\"},
      {"C:\\Users\\ann\\Desktop\\old", ""},
      {"C:\\Users\\ann\\notes.txt", ""},
      {"C:\\Users\\bob", ""},
      {"E:\\Docs\\x.txt", ""},
      {"E:\\Docs2", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(checkProtected(c.path, user), c.want) << c.path;
  EXPECT_EQ(checkProtected("E:\\Old", {"E:\\Old\\Docs"}),
            "拒绝粉碎包含用户个人文件夹的目录: E:\\Old（内含 E:\\Old\\Docs）");
  // The system's own list holds the profile, its known folders, the
  // application-data folders and the public folder.
  const auto& sys = userFolders();
  ASSERT_GE(sys.size(), 12u);
  for (const char* want : {"\\Desktop", "\\Documents", "\\Downloads", "\\Pictures", "\\Music", "\\Videos", "\\AppData",
                           "\\AppData\\Roaming", "\\AppData\\Local", "\\Public"})
    EXPECT_TRUE(std::any_of(sys.begin(), sys.end(), [&](const std::string& s) {
      // Compares only the end of each entry, since the drive and account name differ between
      // machines. The size test comes first so that the subtraction cannot wrap below zero.
      return s.size() > strlen(want) && hx::EqualFoldASCII(s.substr(s.size() - strlen(want)), want);
    })) << want;
}

TEST(Result, AnyFailedTargetFailsTheRun) {
  ShredResult good{"D:\\a.txt", false, 1, 0, 3, true, ""};
  ShredResult bad{"D:\\sub", true, 0, 0, 3, false, "删除目录失败: x"};
  // One success and one failure: both are counted, yet ok is false, so a caller that reads only ok
  // still learns that something was left.
  hx::json::Value mixed = resultDoc({good, bad}, 3, nullptr);
  EXPECT_EQ(mixed["ok"].get<bool>(), false);
  EXPECT_EQ(mixed["success"].get<int>(), 1);
  EXPECT_EQ(mixed["failed_count"].get<int>(), 1);
  EXPECT_EQ(resultDoc({good, good}, 3, nullptr)["ok"].get<bool>(), true);
  EXPECT_EQ(resultDoc({bad}, 3, nullptr)["ok"].get<bool>(), false);
}
