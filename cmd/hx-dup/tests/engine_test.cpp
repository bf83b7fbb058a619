// hx-dup's engine on real folders: the walk's filters and skipped folders,
// the two hash stages, grouping and ids, the store, paths and the plan.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <tuple>

#include "engine.h"
#include "files.h"
#include "frame/crypto.h"
#include "frame/file.h"
#include "frame/log.h"
#include "frame/tests/testdir.h"
#include "store.h"

namespace hx::dup {
namespace {

using hx::testing::TempDir;

void mkdir(const TempDir& d, const std::string& name) { std::filesystem::create_directories(d.path() / Widen(name)); }

void setTime(const std::string& path, int64_t unixSec) {
  HANDLE h = CreateFileW(Widen(path).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ULARGE_INTEGER u;
  u.QuadPart = uint64_t(unixSec + 11644473600LL) * 10000000ULL;
  FILETIME ft{u.LowPart, u.HighPart};
  SetFileTime(h, nullptr, nullptr, &ft);
  CloseHandle(h);
}

std::vector<std::string> names(const std::string& root, const std::vector<fileEntry>& es) {
  std::vector<std::string> out;
  for (const fileEntry& e : es) out.push_back(e.Path.substr(root.size() + 1));
  return out;
}

TEST(DupFilter, ExtensionsAndMinimum) {
  auto set = extSet({" JPG ", "", ".Png", "  "});
  EXPECT_EQ(set, (std::vector<std::string>{".jpg", ".png"}));
  struct Case {
    const char* path;
    int64_t size, min;
    bool want;
  } cases[] = {
      {"D:\\x\\a.jpg", 10, 10, true}, {"D:\\x\\B.JPG", 10, 10, true},     {"D:\\x\\a.jpg", 9, 10, false},
      {"D:\\x\\noext", 10, 0, false}, {"D:\\x.jpg\\noext", 10, 0, false}, {"D:\\x\\a.png", 0, -5, true},
      {"D:/x/c.gif", 10, 0, false},
  };
  for (const Case& c : cases) EXPECT_EQ(wanted(c.path, c.size, c.min, set), c.want) << c.path;
  EXPECT_EQ(extOf("archive.tar.gz"), ".gz");
  EXPECT_EQ(extOf("a/b.c/d"), "");
  EXPECT_TRUE(wanted("noext", 0, 0, {}));
}

TEST(DupWalk, SkipsSpecialFoldersBelowTheRootOnly) {
  TempDir d;
  for (const char* f : {"$Recycle.Bin", "SYSTEM VOLUME INFORMATION", "hid", "ro", "sub"}) mkdir(d, f);
  for (const char* f :
       {"$Recycle.Bin\\a.bin", "SYSTEM VOLUME INFORMATION\\b.bin", "hid\\c.bin", "ro\\d.bin", "sub\\e.bin", "top.bin"})
    d.write(f, "x");
  SetFileAttributesW(Widen(d.file("hid")).c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_DIRECTORY);
  SetFileAttributesW(Widen(d.file("ro")).c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY);
  std::vector<fileEntry> got;
  ASSERT_EQ(walkFiles(d.str(), true, 0, {}, true, nullptr, &got), "");
  // Wine keeps no read-only mark on folders; where the system keeps it, the
  // folder is skipped like a hidden one.
  bool roKept = GetFileAttributesW(Widen(d.file("ro")).c_str()) & FILE_ATTRIBUTE_READONLY;
  std::vector<std::string> want = {"sub\\e.bin", "top.bin"};
  if (!roKept) want.insert(want.begin(), "ro\\d.bin");
  EXPECT_EQ(names(d.str(), got), want);
  // Without the attribute rule only the two names are skipped.
  ASSERT_EQ(walkFiles(d.str(), true, 0, {}, false, nullptr, &got), "");
  EXPECT_EQ(names(d.str(), got), (std::vector<std::string>{"hid\\c.bin", "ro\\d.bin", "sub\\e.bin", "top.bin"}));
  // The same folders as roots are scanned.
  for (const char* root : {"$Recycle.Bin", "hid"}) {
    ASSERT_EQ(walkFiles(d.file(root), true, 0, {}, true, nullptr, &got), "");
    EXPECT_EQ(got.size(), 1u) << root;
  }
  // Not recursive: sub-folders are ignored.
  ASSERT_EQ(walkFiles(d.str(), false, 0, {}, true, nullptr, &got), "");
  EXPECT_EQ(names(d.str(), got), (std::vector<std::string>{"top.bin"}));
  EXPECT_NE(walkFiles(d.file("missing"), false, 0, {}, true, nullptr, &got).text().find("无法读取目录 "),
            std::string::npos);
  EXPECT_EQ(walkFiles(d.file("missing"), true, 0, {}, true, nullptr, &got), "");
  EXPECT_TRUE(got.empty());
  SetFileAttributesW(Widen(d.file("ro")).c_str(), FILE_ATTRIBUTE_DIRECTORY);
}

// The walk lists folders on several threads; the files still come in the
// order of a depth-first walk with each folder's entries in name order, at
// every depth and with the filters applied at every depth.
TEST(DupWalk, OrderIsDepthFirstByNameAtEveryDepth) {
  TempDir d;
  std::vector<std::string> want = {"Z.bin", "a\\c.bin", "a\\m\\k.bin",           "a\\z.bin",
                                   "a.bin", "b.bin",    "c\\deep\\d1\\d2\\x.bin"};
  for (int i = 0; i < 40; ++i) {
    std::string f = std::string("f") + char('0' + i / 10) + char('0' + i % 10);
    want.push_back(f + "\\" + f + ".bin");
    want.push_back(f + "\\sub\\inner.bin");
  }
  for (const std::string& f : want) {
    size_t cut = f.rfind('\\');
    if (cut != std::string::npos) mkdir(d, f.substr(0, cut));
    d.write(f, "data");
  }
  d.write("a\\m\\small.bin", "x");  // below the minimum
  d.write("a\\note.txt", "data");   // outside the extension set
  std::vector<fileEntry> got;
  ASSERT_EQ(walkFiles(d.str(), true, 2, {"BIN"}, true, nullptr, &got), "");
  EXPECT_EQ(names(d.str(), got), want);
  // A root given with a trailing separator and "/" is joined clean.
  ASSERT_EQ(walkFiles(d.str() + "/", true, 2, {"BIN"}, true, nullptr, &got), "");
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got[1].Path, d.str() + "\\a\\c.bin");
}

TEST(DupHash, SampleIsFirstAndLastFourKiB) {
  TempDir d;
  std::string a(8193, 'a'), b = a;
  b[4096] = 'b';  // the middle byte, outside the sample
  d.write("a", a);
  d.write("b", b);
  std::string ha, hb, fa, fb;
  ASSERT_EQ(sampleHash(d.file("a"), 8193, &ha), "");
  ASSERT_EQ(sampleHash(d.file("b"), 8193, &hb), "");
  EXPECT_EQ(ha, hb);
  EXPECT_EQ(ha, crypto::Hex(crypto::Sha256(a.substr(0, 4096) + a.substr(8193 - 4096))));
  ASSERT_EQ(fullHash(d.file("a"), &fa), "");
  ASSERT_EQ(fullHash(d.file("b"), &fb), "");
  EXPECT_NE(fa, fb);
  EXPECT_EQ(fa, crypto::Hex(crypto::Sha256(a)));
  std::string small(8192, 's');
  d.write("s", small);
  std::string hs;
  ASSERT_EQ(sampleHash(d.file("s"), 8192, &hs), "");
  EXPECT_EQ(hs, crypto::Hex(crypto::Sha256(small)));
  EXPECT_NE(sampleHash(d.file("missing"), 10, &hs), "");
}

// A file read whole in one open gives the same sample as the two reads, and
// its full hash; a larger one leaves the full hash to its own pass.
TEST(DupHash, SmallFileReadOnceGivesBothHashes) {
  TempDir d;
  for (size_t size : {size_t(8193), size_t(kReadWhole), size_t(kReadWhole + 1)}) {
    std::string a(size, '\0');
    for (size_t i = 0; i < size; ++i) a[i] = char(i * 31 + i / 7);
    d.write("f", a);
    std::string sample, full, alone;
    ASSERT_EQ(sampleHash(d.file("f"), int64_t(size), &sample, &full), "") << size;
    ASSERT_EQ(sampleHash(d.file("f"), int64_t(size), &alone), "") << size;
    EXPECT_EQ(sample, alone) << size;
    EXPECT_EQ(sample, crypto::Hex(crypto::Sha256(a.substr(0, 4096) + a.substr(size - 4096)))) << size;
    EXPECT_EQ(full, size <= size_t(kReadWhole) ? crypto::Hex(crypto::Sha256(a)) : "") << size;
  }
}

TEST(DupSearch, GroupsOrderedIdsAndStore) {
  TempDir d;
  mkdir(d, "s");
  std::string big(10000, 'b'), mid(3000, 'm');
  d.write("b1.bin", big);
  d.write("s\\b2.bin", big);
  d.write("m1.bin", mid);
  d.write("m2.bin", mid);
  d.write("m3.bin", mid);
  std::string other = mid;
  other[0] = 'x';
  d.write("m4.bin", other);
  d.write("e1", "");
  d.write("e2", "");
  setTime(d.file("m1.bin"), 1700000300);
  setTime(d.file("m2.bin"), 1700000100);
  setTime(d.file("m3.bin"), 1700000200);
  scanResult s;
  ASSERT_EQ(findDuplicates(d.str(), true, 0, {}, true, nullptr, &s), "");
  EXPECT_EQ(s.Files, 8);
  ASSERT_EQ(s.Groups.size(), 3u);
  // 10000 wasted, then 6000, then the empty files' 0.
  EXPECT_EQ(s.Groups[0].Wasted, 10000);
  EXPECT_EQ(s.Groups[1].Wasted, 6000);
  EXPECT_EQ(s.Groups[2].Size, 0);
  EXPECT_EQ(s.Groups[2].Wasted, 0);
  EXPECT_EQ(s.Wasted, 16000);
  ASSERT_EQ(s.Groups[1].Files.size(), 3u);
  EXPECT_EQ(s.Groups[1].Files[0].Path, d.file("m2.bin"));  // oldest first
  EXPECT_EQ(s.Groups[1].Files[2].Path, d.file("m1.bin"));
  EXPECT_EQ(s.Groups[1].Files[0].ModUnix, 1700000100);

  // A minimum of exactly the middle size keeps those files and the big ones.
  scanResult s2;
  ASSERT_EQ(findDuplicates(d.str(), true, 3000, {}, true, nullptr, &s2), "");
  EXPECT_EQ(s2.Files, 6);
  ASSERT_EQ(findDuplicates(d.str(), true, 3001, {}, true, nullptr, &s2), "");
  EXPECT_EQ(s2.Files, 2);

  Store st(d.file("data\\last-scan.json"));
  st.setScan(s);
  auto cur = st.getScan();
  ASSERT_TRUE(cur);
  for (size_t i = 0; i < cur->Groups.size(); ++i) EXPECT_EQ(cur->Groups[i].ID, int64_t(i) + 1);
  std::string text = d.read("data\\last-scan.json");
  EXPECT_EQ(text.rfind("{\n  \"dir\": ", 0), 0u) << text;
  EXPECT_NE(text.back(), '\n');

  // Deleting one of three copies, then a second one.
  auto g = st.applyCleanResult(2, {d.file("m2.bin")});
  ASSERT_TRUE(g);
  EXPECT_EQ(g->Wasted, 3000);
  EXPECT_FALSE(g->Cleaned);
  g = st.applyCleanResult(2, {Narrow(Widen(d.file("M3.BIN")))});  // another letter case marks nothing
  EXPECT_EQ(g->Wasted, 3000);
  g = st.applyCleanResult(2, {d.file("m3.bin")});
  EXPECT_EQ(g->Wasted, 0);
  EXPECT_TRUE(g->Cleaned);
  EXPECT_EQ(st.getScan()->Wasted, 16000);
  EXPECT_FALSE(st.applyCleanResult(9, {d.file("m1.bin")}));

  // Another store reads the file back as it was saved.
  Store again(st.file());
  again.loadScan();
  ASSERT_TRUE(again.getScan());
  EXPECT_EQ(encodeScan(*again.getScan()), encodeScan(*st.getScan()));
}

// Files larger than a whole read that share their size and both sampled
// ends but differ in the middle: only the full reading tells them apart,
// with three copies of one content, two of another and a lone third.
TEST(DupSearch, SameSampleDifferentMiddleOnlyFullHashGroups) {
  TempDir d;
  mkdir(d, "x");
  mkdir(d, "x\\y");
  std::string a(100 * 1024, 'a'), b = a, c = a;
  b[50 * 1024] = 'b';
  c[60 * 1024] = 'c';
  for (const char* n : {"a1", "x\\a2", "x\\y\\a3"}) d.write(n, a);
  for (const char* n : {"b1", "x\\y\\b2"}) d.write(n, b);
  d.write("x\\c1", c);
  scanResult s;
  ASSERT_EQ(findDuplicates(d.str(), true, 0, {}, true, nullptr, &s), "");
  EXPECT_EQ(s.Files, 6);
  ASSERT_EQ(s.Groups.size(), 2u);
  std::vector<std::string> g0, g1;
  for (const dupFile& f : s.Groups[0].Files) g0.push_back(f.Path.substr(d.str().size() + 1));
  for (const dupFile& f : s.Groups[1].Files) g1.push_back(f.Path.substr(d.str().size() + 1));
  std::sort(g0.begin(), g0.end());
  std::sort(g1.begin(), g1.end());
  EXPECT_EQ(g0, (std::vector<std::string>{"a1", "x\\a2", "x\\y\\a3"}));
  EXPECT_EQ(g1, (std::vector<std::string>{"b1", "x\\y\\b2"}));
  EXPECT_EQ(s.Wasted, 3 * int64_t(a.size()));
}

// Many folders of files of every reading kind (read in one call, sampled
// whole, read whole with the sample, sampled then read again, large), some
// alike only at both ends, searched while the hashing threads race: the
// groups are exactly the files of equal content, and the same each time.
TEST(DupSearch, GroupsEqualContentGroupsUnderConcurrency) {
  TempDir d;
  std::map<std::string, std::vector<std::string>> byContent;  // content -> relative paths
  const size_t sizes[] = {100, 8192, 30000, 100000, (1 << 20) + 5};
  int n = 0;
  for (int dir = 0; dir < 8; ++dir) {
    std::string sub = "d" + std::to_string(dir);
    mkdir(d, sub);
    for (size_t size : sizes) {
      for (int variant = 0; variant < 3; ++variant) {
        // Variant 0 everywhere; 1 in half the folders, its middle changed;
        // 2 in one folder only (alone, or alike at both ends).
        if ((variant == 1 && dir % 2) || (variant == 2 && dir != 3)) continue;
        std::string c(size, '\0');
        for (size_t i = 0; i < size; ++i) c[i] = char(i * 7 + size);
        if (variant) c[size / 2] = char(c[size / 2] ^ variant);
        std::string rel = sub + "\\f" + std::to_string(n++);
        d.write(rel, c);
        byContent[c].push_back(rel);
      }
    }
  }
  std::set<std::set<std::string>> want;
  for (const auto& [c, paths] : byContent)
    if (paths.size() > 1) want.insert(std::set<std::string>(paths.begin(), paths.end()));
  ASSERT_EQ(want.size(), 2 * std::size(sizes));
  for (int round = 0; round < 3; ++round) {
    scanResult s;
    ASSERT_EQ(findDuplicates(d.str(), true, 0, {}, true, nullptr, &s), "");
    EXPECT_EQ(s.Files, n);
    std::set<std::set<std::string>> got;
    for (const dupGroup& g : s.Groups) {
      std::set<std::string> members;
      for (const dupFile& f : g.Files) members.insert(f.Path.substr(d.str().size() + 1));
      got.insert(members);
    }
    EXPECT_EQ(got, want) << "round " << round;
  }
}

// The stored document is the JSON writer's form of scanJSON(), and reads
// back whole; the same record written in another layout, compact or with
// its keys in another order, reads back too.
TEST(DupStore, DocumentFormAndReadingBack) {
  scanResult s;
  s.Dir = "D:\\照片 <&> \"q\"";
  s.ScannedAt = "2024-01-02T03:04:05+08:00";
  s.Files = 12345678901;
  s.Wasted = 9;
  dupGroup g;
  g.ID = 1, g.Size = 3, g.Wasted = 6, g.Cleaned = true;
  for (const char* p : {"a\\b\tc\x01", "\xe2\x80\xa8 line sep \xf0\x9f\x98\x80", "bad \xff\xfe utf-8", "/ \\ \x7f"})
    g.Files.push_back({p, 3, "2024-01-02T03:04:05Z", -5, true});
  g.Files[1].Deleted = false;
  s.Groups.push_back(g);
  dupGroup empty;
  empty.ID = 2;
  s.Groups.push_back(empty);  // no members: "files" is null

  json::WriteOptions pretty;
  pretty.indent = 2;
  pretty.escapeHTML = true;
  for (const scanResult& rec : {s, scanResult{}}) {
    const std::string text = encodeScan(rec);
    ASSERT_EQ(text, json::Write(scanJSON(rec), pretty));
    const json::Value doc = scanJSON(rec);
    std::string first;
    for (const std::string& form : {text, json::Write(doc), json::Write(json::SortedKeys(doc), pretty)}) {
      scanResult back;
      ASSERT_TRUE(decodeScan(form, &back)) << form;
      // Every layout gives the same record.
      if (first.empty()) first = encodeScan(back);
      EXPECT_EQ(encodeScan(back), first) << form;
    }
  }
  scanResult back;
  std::string text = encodeScan(s);
  ASSERT_TRUE(decodeScan(text, &back));
  EXPECT_EQ(back.Dir, s.Dir);
  EXPECT_EQ(back.Files, s.Files);
  ASSERT_EQ(back.Groups.size(), 2u);
  EXPECT_TRUE(back.Groups[1].Files.empty());
  ASSERT_EQ(back.Groups[0].Files.size(), 4u);
  for (size_t i : {0, 1, 3}) EXPECT_EQ(back.Groups[0].Files[i].Path, s.Groups[0].Files[i].Path);
  EXPECT_EQ(back.Groups[0].Files[2].Path, "bad \xef\xbf\xbd\xef\xbf\xbd utf-8");  // U+FFFD for each bad byte
  EXPECT_FALSE(back.Groups[0].Files[1].Deleted);
  EXPECT_TRUE(decodeScan("{\"dir\":\"x\",\"groups\":[]}", &back));
  EXPECT_TRUE(back.Groups.empty());
  EXPECT_FALSE(decodeScan(text.substr(0, text.size() - 1), &back));
  std::string wrongKind = text;
  wrongKind.replace(wrongKind.find("\"size\": 3"), 10, "\"size\": \"3\"");
  EXPECT_FALSE(decodeScan(wrongKind, &back));
}

TEST(DupStore, MalformedFileIsKeptAside) {
  TempDir d;
  for (const char* bad : {"{not json", "{\"files\":\"many\"}", "[]"}) {
    d.write("last-scan.json", bad);
    Store st(d.file("last-scan.json"));
    st.loadScan();
    EXPECT_FALSE(st.getScan()) << bad;
    scanResult s;
    s.Dir = "D:\\x";
    st.setScan(s);
    EXPECT_EQ(d.read("last-scan.json.bad"), bad);
    EXPECT_NE(d.read("last-scan.json").find("D:\\\\x"), std::string::npos);
  }
  Store none(d.file("absent.json"));
  none.loadScan();
  EXPECT_FALSE(none.getScan());
}

// A scan that cannot be saved says so in the log with the system's reason:
// the next start would otherwise show an older scan, or none, unexplained.
TEST(DupStore, AFailedSaveIsLoggedWithItsReason) {
  TempDir d;
  std::filesystem::create_directories(hx::Widen(d.file("scan.json")));  // nothing can replace it
  std::string lines;
  LogToFunc([&](std::string_view l) { lines += l; });
  Store st(d.file("scan.json"));
  st.setScan(scanResult{});
  LogToStderr();
  EXPECT_NE(lines.find("扫描结果保存失败: rename "), std::string::npos) << lines;
}

TEST(DupPaths, NormalizeEqualsUnderRoot) {
  struct Norm {
    const char* in;
    const char* out;
  } norms[] = {
      {" D:/x//y/./z/ ", "D:\\x\\y\\z"},
      {"D:\\x\\..\\y", "D:\\y"},
      {"D:\\", "D:\\"},
      {"", "."},
      {"a\\..", "."},
      {"\\\\srv\\share\\a\\..\\b", "\\\\srv\\share\\b"},
  };
  for (const Norm& n : norms) EXPECT_EQ(normalizePath(n.in), n.out) << n.in;
  EXPECT_TRUE(pathEquals("D:\\X\\A.bin", " d:/x/a.bin "));
  EXPECT_TRUE(pathEquals("D:\\文件\\Ä.bin", "d:\\文件\\ä.bin"));
  EXPECT_FALSE(pathEquals("D:\\x\\a.bin", "D:\\x\\b.bin"));
  struct Under {
    const char* root;
    const char* path;
    bool under;
  } unders[] = {
      {"D:\\x", "D:\\x\\a.bin", true}, {"D:\\", "D:\\x\\a.bin", true},   {"D:\\x", "D:\\xy\\a.bin", false},
      {"D:\\x", "D:\\X", false},       {"d:\\X\\", "D:\\x\\s\\a", true}, {"D:\\x", "D:\\x\\..\\y\\a", false},
  };
  for (const Under& u : unders) EXPECT_EQ(underRoot(u.root, u.path), u.under) << u.root << " " << u.path;
}

dupGroup group(std::vector<dupFile> files) {
  dupGroup g;
  g.ID = 4;
  g.Size = 10;
  g.Files = std::move(files);
  g.Wasted = wastedOf(g);
  return g;
}

TEST(DupPlan, KeeperChoice) {
  dupGroup g =
      group({{"D:\\b\\x.bin", 10, "", 5, false}, {"D:\\a\\x.bin", 10, "", 5, false}, {"D:\\c.bin", 10, "", 1, false}});
  plan p;
  ASSERT_EQ(planDeletion(g, "", &p), "");
  EXPECT_EQ(p.Kept, "D:\\a\\x.bin");  // newest; equal times: byte order
  ASSERT_EQ(p.Delete.size(), 2u);
  EXPECT_EQ(p.Delete[0].Path, "D:\\b\\x.bin");
  dupGroup upper = group({{"D:\\a.bin", 10, "", 5, false}, {"D:\\B.bin", 10, "", 5, false}});
  ASSERT_EQ(planDeletion(upper, "", &p), "");
  EXPECT_EQ(p.Kept, "D:\\B.bin");
  ASSERT_EQ(planDeletion(g, "  d:/C.BIN ", &p), "");
  EXPECT_EQ(p.Kept, "D:\\c.bin");
  g.Files[2].Deleted = true;
  EXPECT_EQ(planDeletion(g, "D:\\c.bin", &p), "保留路径不在组 4 的成员中: D:\\c.bin（组内文件均不存在或已删除）");
  g.Files[1].Deleted = true;
  EXPECT_EQ(planDeletion(g, "", &p), "组 4 已无可清理的冗余副本（已清理完成）");
  std::string mode;
  EXPECT_EQ(cleanMode(" hard ", &mode), "");
  EXPECT_EQ(mode, "hard");
  EXPECT_EQ(cleanMode("", &mode), "");
  EXPECT_EQ(mode, "recycle");
  EXPECT_EQ(cleanMode("HARD", &mode), "无效的清理模式 \"HARD\"（可用: recycle=移入回收站 / hard=直接删除）");
}

TEST(DupClean, HardModeRemovesAndRecords) {
  TempDir d;
  std::string body(2000, 'q');
  for (const char* f : {"a.bin", "b.bin", "c.bin"}) d.write(f, body);
  setTime(d.file("c.bin"), 1800000000);
  scanResult s;
  ASSERT_EQ(findDuplicates(d.str(), true, 0, {}, true, nullptr, &s), "");
  Store st(d.file("scan.json"));
  st.setScan(s);
  cleanResult r;
  EXPECT_EQ(execClean(st, 7, "", "hard", &r), "组 7 不存在（当前共 1 组，请先扫描或查看 GET /api/groups）");
  EXPECT_NE(execClean(st, 1, "", "Hard", &r).text().find("无效的清理模式 \"Hard\""), std::string::npos);
  ASSERT_EQ(execClean(st, 1, "", " hard ", &r), "");
  EXPECT_EQ(r.Kept, d.file("c.bin"));
  EXPECT_EQ(r.Deleted, (std::vector<std::string>{d.file("a.bin"), d.file("b.bin")}));
  EXPECT_TRUE(r.Failed.empty());
  EXPECT_FALSE(d.exists("a.bin") || d.exists("b.bin"));
  EXPECT_TRUE(d.exists("c.bin"));
  EXPECT_TRUE(st.findGroup(1)->Cleaned);
  EXPECT_EQ(execClean(st, 1, "", "hard", &r), "组 1 已清理完成，无需重复清理");
}

TEST(DupClean, RefusesOutsideRootAndVanishedKeeper) {
  TempDir d;
  std::string body(2000, 'q');
  mkdir(d, "in");
  for (const char* f : {"in\\a.bin", "in\\b.bin", "out.bin"}) d.write(f, body);
  setTime(d.file("in\\a.bin"), 1800000000);
  scanResult s;
  s.Dir = d.file("in");
  s.Groups.push_back(group({{d.file("out.bin"), 2000, "", 1, false},
                            {d.file("in\\b.bin"), 2000, "", 2, false},
                            {d.file("in\\a.bin"), 2000, "", 3, false}}));
  s.Groups[0].Size = 2000;
  Store st(d.file("scan.json"));
  st.setScan(s);
  cleanResult r;
  EXPECT_EQ(execClean(st, 1, "", "hard", &r),
            "安全校验失败：路径 " + d.file("out.bin") + " 不在扫描根目录 " + d.file("in") + " 之下，拒绝删除");
  EXPECT_TRUE(d.exists("out.bin") && d.exists("in\\b.bin"));
  // The keeper gone: nothing else is removed.
  s.Groups[0].Files.erase(s.Groups[0].Files.begin());
  st.setScan(s);
  std::filesystem::remove(d.path() / L"in" / L"a.bin");
  EXPECT_NE(execClean(st, 1, "", "hard", &r).text().find("保留文件已不存在"), std::string::npos);
  EXPECT_TRUE(d.exists("in\\b.bin"));
}

// The check before a removal, on identities made up for it: the scan saw
// the root at E:\real\x (named D:\x) and the member as file 7 of volume 1.
TEST(DupIdentity, JudgeRemoval) {
  const FileIdentity seen{true, 1, 7, 2000, 5555};
  const dupFile member{"D:\\x\\a.bin", 2000, "", 1, false, seen};
  const FileIdentity keptFile{true, 1, 9, 2000, 5555};
  auto with = [](FileIdentity id, auto change) {
    change(id);
    return id;
  };
  const std::string refused = "安全校验失败：路径 D:\\x\\a.bin ";
  struct Case {
    const char* what;
    dupFile m;
    std::string rootFinal;
    FileNow now;
    bool keptIsIt;  // the kept copy leads to this very file
    std::string keptWhy, want;
  } cases[] = {
      {"as scanned", member, "E:\\real\\x", {"E:\\real\\x\\a.bin", seen}, false, "", ""},
      {"letter case of the final path", member, "E:\\real\\x", {"e:\\REAL\\x\\a.bin", seen}, false, "", ""},
      {"no identity kept",
       {"D:\\x\\a.bin", 2000, "", 1, false, {}},
       "E:\\real\\x",
       {"E:\\real\\x\\a.bin", seen},
       false,
       "",
       refused + "没有扫描时记下的文件身份（扫描结果来自旧版本或已被改动，请重新扫描），拒绝删除"},
      {"no root kept",
       member,
       "",
       {"E:\\real\\x\\a.bin", seen},
       false,
       "",
       refused + "没有扫描时记下的文件身份（扫描结果来自旧版本或已被改动，请重新扫描），拒绝删除"},
      {"led out of the root",
       member,
       "E:\\real\\x",
       {"F:\\other\\x\\a.bin", seen},
       false,
       "",
       refused + "经链接实际指向 F:\\other\\x\\a.bin，不在扫描根目录 D:\\x 之下，拒绝删除"},
      {"a folder beside the root",
       member,
       "E:\\real\\x",
       {"E:\\real\\xy\\a.bin", seen},
       false,
       "",
       refused + "经链接实际指向 E:\\real\\xy\\a.bin，不在扫描根目录 D:\\x 之下，拒绝删除"},
      {"another file",
       member,
       "E:\\real\\x",
       {"E:\\real\\x\\a.bin", with(seen, [](auto& i) { i.Index = 8; })},
       false,
       "",
       refused + "已不是扫描时的那个文件（卷序列号或文件编号不同，请重新扫描），拒绝删除"},
      {"another volume",
       member,
       "E:\\real\\x",
       {"E:\\real\\x\\a.bin", with(seen, [](auto& i) { i.Volume = 2; })},
       false,
       "",
       refused + "已不是扫描时的那个文件（卷序列号或文件编号不同，请重新扫描），拒绝删除"},
      {"written since",
       member,
       "E:\\real\\x",
       {"E:\\real\\x\\a.bin", with(seen, [](auto& i) { i.WriteTicks++; })},
       false,
       "",
       refused + "在扫描后已被改动（大小或修改时间与扫描时不同，请重新扫描），拒绝删除"},
      {"grown since",
       member,
       "E:\\real\\x",
       {"E:\\real\\x\\a.bin", with(seen, [](auto& i) { i.Size++; })},
       false,
       "",
       refused + "在扫描后已被改动（大小或修改时间与扫描时不同，请重新扫描），拒绝删除"},
      {"the kept copy's file",
       member,
       "E:\\real\\x",
       {"E:\\real\\x\\a.bin", seen},
       true,
       "",
       refused + "经链接实际指向保留的文件 D:\\x\\k.bin，拒绝删除"},
      {"the kept copy not the scanned one",
       member,
       "E:\\real\\x",
       {"E:\\real\\x\\a.bin", seen},
       false,
       "已不是扫描时的那个文件",
       "安全校验失败：保留的文件 D:\\x\\k.bin 已不是扫描时的那个文件，删除 D:\\x\\a.bin "
       "可能丢掉这份内容的最后一份，拒绝删除"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(
        judgeRemoval("D:\\x", c.rootFinal, c.m, c.now, "D:\\x\\k.bin", c.keptIsIt ? seen : keptFile, c.keptWhy).text(),
        c.want)
        << c.what;
}

// The identities travel beside the stored scan and come back only to the
// scan they were taken for.
TEST(DupIdentity, SeenRecordBesideTheScan) {
  TempDir d;
  scanResult s;
  s.Dir = "D:\\x";
  s.ScannedAt = "2024-01-02T03:04:05Z";
  s.RootFinal = "E:\\real\\x";
  s.Groups.push_back(group({{"D:\\x\\a.bin", 10, "", 1, false, {true, 0xFFFFFFFFu, ~uint64_t(0) - 1, 10, 123}},
                            {"D:\\x\\<b> & \"c\".bin", 10, "", 2, false, {true, 1, 2, 10, -4}},
                            {"D:\\x\\unread.bin", 10, "", 3, false, {}}}));
  scanResult back = s;
  for (dupFile& f : back.Groups[0].Files) f.Id = {};
  back.RootFinal.clear();
  ASSERT_TRUE(decodeSeen(encodeSeen(s), &back));
  EXPECT_EQ(back.RootFinal, "E:\\real\\x");
  for (size_t i = 0; i < 3; ++i) {
    const FileIdentity &a = s.Groups[0].Files[i].Id, &b = back.Groups[0].Files[i].Id;
    EXPECT_EQ(std::tie(a.Known, a.Volume, a.Index, a.Size, a.WriteTicks),
              std::tie(b.Known, b.Volume, b.Index, b.Size, b.WriteTicks))
        << i;
  }
  scanResult other = s;
  other.ScannedAt = "2024-01-02T03:04:06Z";
  for (dupFile& f : other.Groups[0].Files) f.Id = {};
  other.RootFinal.clear();
  ASSERT_TRUE(decodeSeen(encodeSeen(s), &other));
  EXPECT_FALSE(other.Groups[0].Files[0].Id.Known);
  EXPECT_EQ(other.RootFinal, "");
  for (const char* bad : {"{not json", "{\"dir\":\"D:\\\\x\",\"scanned_at\":\"\",\"root_final\":\"\",\"files\":[[1]]}"})
    EXPECT_FALSE(decodeSeen(bad, &back)) << bad;

  // The store writes it beside the scan file and reads it back; one that
  // cannot be read is kept aside before it is written anew.
  Store st(d.file("last-scan.json"));
  st.setScan(s);
  EXPECT_EQ(st.seenFile(), d.file("last-scan.seen.json"));
  Store again(st.file());
  again.loadScan();
  again.readySeen();
  ASSERT_TRUE(again.getScan());
  EXPECT_EQ(again.getScan()->RootFinal, "E:\\real\\x");
  EXPECT_EQ(again.getScan()->Groups[0].Files[1].Id.Index, 2u);
  d.write("last-scan.seen.json", "{broken");
  Store third(st.file());
  third.loadScan();
  third.readySeen();
  ASSERT_TRUE(third.getScan());
  EXPECT_FALSE(third.getScan()->Groups[0].Files[0].Id.Known);
  third.setScan(*third.getScan());
  EXPECT_EQ(d.read("last-scan.seen.json.bad"), "{broken");
}

// On real files: a member replaced after the scan by another file of the
// same name, size, content and time is refused, the untouched one goes, and
// a scan read back without its identities removes nothing.
TEST(DupClean, RefusesWhatIsNoLongerTheScannedFile) {
  TempDir d;
  std::string body(3000, 'r');
  for (const char* f : {"a.bin", "b.bin", "c.bin"}) d.write(f, body);
  for (const char* f : {"a.bin", "b.bin"}) setTime(d.file(f), 1600000000);
  scanResult s;
  ASSERT_EQ(findDuplicates(d.str(), true, 0, {}, true, nullptr, &s), "");
  ASSERT_EQ(s.Groups.size(), 1u);
  for (const dupFile& f : s.Groups[0].Files) EXPECT_TRUE(f.Id.Known) << f.Path;
  std::string rootFinal;
  ASSERT_TRUE(FinalPath(d.str(), &rootFinal));
  EXPECT_EQ(s.RootFinal, rootFinal);
  Store st(d.file("data\\last-scan.json"));
  st.setScan(s);

  // A store without the identities (a scan file of an older version).
  std::filesystem::remove(Widen(st.seenFile()));
  Store old(st.file());
  old.loadScan();
  cleanResult r;
  ASSERT_EQ(execClean(old, 1, "", "hard", &r), "");
  EXPECT_TRUE(r.Deleted.empty());
  ASSERT_EQ(r.Failed.size(), 2u);
  EXPECT_EQ(r.Failed[0].Err, "安全校验失败：路径 " + d.file("a.bin") +
                                 " 没有扫描时记下的文件身份（扫描结果来自旧版本或已被改动，请重新扫描），拒绝删除");
  EXPECT_TRUE(d.exists("a.bin") && d.exists("b.bin"));

  std::filesystem::remove(d.path() / L"b.bin");
  d.write("other.bin", "x");  // takes the freed file number, if the system reuses it at once
  d.write("b.bin", body);
  setTime(d.file("b.bin"), 1600000000);
  ASSERT_EQ(execClean(st, 1, "", "hard", &r), "");
  EXPECT_EQ(r.Kept, d.file("c.bin"));
  EXPECT_EQ(r.Deleted, (std::vector<std::string>{d.file("a.bin")}));
  ASSERT_EQ(r.Failed.size(), 1u);
  EXPECT_EQ(r.Failed[0].Err, "安全校验失败：路径 " + d.file("b.bin") +
                                 " 已不是扫描时的那个文件（卷序列号或文件编号不同，请重新扫描），拒绝删除");
  EXPECT_FALSE(d.exists("a.bin"));
  EXPECT_EQ(d.read("b.bin"), body);
}

}  // namespace
}  // namespace hx::dup
