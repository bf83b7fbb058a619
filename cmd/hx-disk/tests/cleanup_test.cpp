/*
 * Checks the file walk, recycle-bin records, file probes, candidate splitting and the clean
 * journal. The codec, table, candidate and journal tests work on values in memory, while those on
 * the Tree fixture use real files in a temporary folder of their own. The recycle bin is imitated
 * there: infoRecord builds the "$I" records, file() writes the "$R" contents beside them, and
 * setRecycleRootOverride points the reader at that folder.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "candidates.h"
#include "clean.h"
#include "frame/text.h"
#include "walk.h"

namespace hx::disk {
namespace {

namespace fs = std::filesystem;

// A version-2 "$I" record for the path, deleted at the Unix time.
std::string infoRecord(const std::wstring& path, int64_t size, int64_t unixDeleted, int extraLen = 0) {
  // The fixed part is 28 bytes: the version at 0, the size at 8, the deletion time at 16 and the
  // path length at 24, each number low byte first. The path follows as UTF-16.
  std::string b(28, '\0');
  b[0] = 2;
  for (int i = 0; i < 8; ++i) b[8 + i] = char(uint64_t(size) >> (8 * i));
  // Unix seconds become 100 ns ticks since 1601: 1700000000 gives 133444736000000000.
  uint64_t ft = uint64_t(unixDeleted + 11644473600LL) * 10000000ULL;
  for (int i = 0; i < 8; ++i) b[16 + i] = char(ft >> (8 * i));
  // The length counts the closing zero unit. extraLen makes it disagree with the text: a positive
  // value claims units that are not there, and -1 leaves the zero out of the count.
  uint32_t n = uint32_t(path.size() + 1 + extraLen);
  for (int i = 0; i < 4; ++i) b[24 + i] = char(n >> (8 * i));
  for (wchar_t c : path) b += char(c & 0xff), b += char(c >> 8);
  b += std::string(2, '\0');
  return b;
}

TEST(Walk, RecycleRecordCodec) {
  recycleItem r;
  std::string ok = infoRecord(L"C:\\tmp\\报告.txt", 1234, 1700000000);
  ASSERT_TRUE(decodeRecycleInfo(ok, "C:\\$Recycle.Bin\\S-1\\$IABC.txt", &r));
  EXPECT_EQ(r.Original, "C:\\tmp\\报告.txt");
  EXPECT_EQ(r.Size, 1234);
  EXPECT_EQ(r.Deleted, 1700000000);
  // The content file lies beside its record, under the same name with "$R" in place of "$I".
  EXPECT_EQ(r.RPath, "C:\\$Recycle.Bin\\S-1\\$RABC.txt");
  // Not ok: 27 bytes, a zero length, a length running past the end.
  EXPECT_FALSE(decodeRecycleInfo(ok.substr(0, 27), "x\\$I1", &r));
  std::string zero = ok;
  zero[24] = zero[25] = zero[26] = zero[27] = 0;
  EXPECT_FALSE(decodeRecycleInfo(zero, "x\\$I1", &r));
  // Four path units and the zero make 5 stored units, but the record claims 10.
  EXPECT_FALSE(decodeRecycleInfo(infoRecord(L"C:\\a", 1, 1, 5), "x\\$I1", &r));
  // No zero unit within n units: the n units are the path.
  std::string noZero = infoRecord(L"C:\\ab", 1, 1, -1);
  // Drops the closing zero as well, so the 5 units claimed are exactly the 5 stored.
  noZero.resize(noZero.size() - 2);
  ASSERT_TRUE(decodeRecycleInfo(noZero, "x\\$I1", &r));
  EXPECT_EQ(r.Original, "C:\\ab");
}

// Program Files counts on whatever drive and at whatever depth, while Windows\Temp and ProgramData
// stay outside the zones. Letter case and slash direction make no difference, and ".." is resolved
// first, so x\..\Pictures is caught. The profile folders match as plain prefixes, which is why
// DocumentsBackup is a zone too.
TEST(Walk, HardZonesTable) {
  // The table's paths assume these two folders, so they are set here instead of taken from the
  // machine. The change lasts for the whole process.
  _putenv_s("SystemRoot", "C:\\Windows");
  _putenv_s("USERPROFILE", "C:\\Users\\me");
  struct {
    const char* path;
    bool zone;
  } cases[] = {
      {"C:\\Program Files (x86)\\app\\a.dll", true},
      {"D:\\Games\\Program Files\\x.exe", true},
      {"E:\\x\\Program Files", true},
      {"C:\\ProgramData\\x.log", false},
      {"C:\\Users\\me\\DocumentsBackup\\a.txt", true},
      {"c:/users/ME/desktop/a.txt", true},
      {"C:\\Users\\me\\Downloads\\a.txt", false},
      {"C:\\Users\\me\\x\\..\\Pictures\\a.png", true},
      {"C:\\Windows\\WinSxS\\x", true},
      {"C:\\Windows\\Temp\\x", false},
      {"D:\\any\\pagefile.sys", true},
      {"C:\\Users\\me\\ntuser.dat.LOG1", true},
      {"C:\\System Volume Information\\x", true},
      {"", false},
  };
  for (auto& c : cases) EXPECT_EQ(!hardZoneReason(c.path).empty(), c.zone) << c.path;
}

// Time 0 means unknown: it prints as "—" and counts as older than the age asked for. A zero
// FILETIME maps to that same 0, not to a date in 1601.
TEST(Walk, TimesTable) {
  EXPECT_EQ(timeText(0), "—");
  EXPECT_TRUE(olderThan(0, 1000000));
  EXPECT_FALSE(olderThan(nowStamp(), 60));
  EXPECT_TRUE(olderThan(nowStamp() - 8 * kDay, 7 * kDay));
  EXPECT_EQ(filetimeTime(0, 0), 0);
  EXPECT_EQ(timeText(nowStamp()).size(), 16u);
}

// Gives each test an empty folder named after the process and the test, so parallel runs do not
// collide. SetUp also deletes what an aborted run may have left under that name.
class Tree : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t buf[MAX_PATH];
    GetTempPathW(MAX_PATH, buf);
    root = fs::path(buf) / ("hxdisk-clean-" + std::to_string(GetCurrentProcessId()) + "-" +
                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root);
  }
  void TearDown() override {
    // The override outlives the fixture, so it is cleared here; otherwise a later test would read
    // a deleted folder.
    setRecycleRootOverride("");
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  std::string file(const std::string& rel, const std::string& content) {
    fs::path p = root / fs::path(Widen(rel));
    fs::create_directories(p.parent_path());
    // The temporary stream is closed at the end of the statement, so the bytes are written before
    // the path is returned.
    std::ofstream(p, std::ios::binary) << content;
    return Narrow(p.wstring());
  }
  std::string str(const std::string& rel = "") const {
    return Narrow((rel.empty() ? root : root / fs::path(Widen(rel))).wstring());
  }
  fs::path root;
};

// The cap counts files visited, not files accepted: with 100 files and a cap of 10 the callback
// runs 10 times.
TEST_F(Tree, WalkCapCountsRejectedFiles) {
  for (int i = 0; i < 100; ++i) file("d\\f" + std::to_string(i), "x");
  int seen = 0;
  walkMeta(str(), 10, [&](const metaFile&) { ++seen; });
  EXPECT_EQ(seen, 10);
  // Fresh files are not older than a day: nothing passes, the walk still stops.
  EXPECT_TRUE(collectOlder(str(), kDay, 10).empty());
  // A cap of 0 means no limit, and a missing folder gives an empty result, not an error. The 100
  // files of one byte each make size and count equal.
  EXPECT_EQ(collectAll(str(), 0).size(), 100u);
  EXPECT_TRUE(collectAll(str("missing"), 0).empty());
  Stats s = scanStats(str(), 0);
  EXPECT_EQ(s.size, 100);
  EXPECT_EQ(s.count, 100);
  EXPECT_EQ(scanStats(str("missing"), 0).lw, "—");
  int64_t size = 0, n = 0;
  measurePath(str(), &size, &n);
  EXPECT_EQ(n, 100);
}

TEST_F(Tree, ProbesAndHash) {
  std::string p = file("a.txt", "abc");
  EXPECT_EQ(probeExclusive(p), "ok");
  EXPECT_EQ(probeDelete(p), "ok");
  EXPECT_EQ(probeExclusive(str("nope")), "missing");
  EXPECT_EQ(probeDelete(str("nope")), "missing");
  // Hashing the file after both probes also shows that probeDelete leaves it in place.
  EXPECT_EQ(hashFile(p), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(hashFile(str("nope")), "");
  // This handle shares reading, writing and deleting, yet the exclusive probe still has to report
  // the file as occupied, because such an open tolerates no other handle.
  HANDLE h = CreateFileW(Widen(p).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(probeExclusive(p), "occupied");
  std::string kind, reason;
  EXPECT_FALSE(classifySkip(p, &kind, &reason));
  EXPECT_EQ(kind, "occupied");
  CloseHandle(h);
  // The same file passes once the handle is closed, so the open handle was the only reason for the
  // refusal.
  EXPECT_TRUE(classifySkip(p, &kind, &reason));
  EXPECT_FALSE(classifySkip(str("nope"), &kind, &reason));
  EXPECT_EQ(reason, "路径不可达（文件已不存在）");
}

TEST_F(Tree, FakeRecycleBinListsAndRestores) {
  std::string bin = str("$Recycle.Bin");
  setRecycleRootOverride(bin);
  // The folders back\deep do not exist yet, so the restore has to create them.
  std::string target = str("back\\deep\\a.txt");
  int64_t now = nowStamp();
  // Two entries of the same path (letter case differs): the later one wins.
  std::ofstream(fs::path(Widen(file("$Recycle.Bin\\S-1\\$I001.txt", ""))), std::ios::binary)
      << infoRecord(Widen(target), 5, now - 31 * kDay);
  file("$Recycle.Bin\\S-1\\$R001.txt", "older");
  std::string upper = target;
  for (char& c : upper) c = char(toupper(static_cast<unsigned char>(c)));
  std::ofstream(fs::path(Widen(file("$Recycle.Bin\\S-1\\$I002.txt", ""))), std::ios::binary)
      << infoRecord(Widen(upper), 5, now - 29 * kDay);
  file("$Recycle.Bin\\S-1\\$R002.txt", "newer");
  // A folder entry is never listed as old.
  std::ofstream(fs::path(Widen(file("$Recycle.Bin\\S-1\\$I003", ""))), std::ios::binary)
      << infoRecord(L"C:\\x", 1, now - 90 * kDay);
  fs::create_directories(root / "$Recycle.Bin" / "S-1" / "$R003");

  // With a limit of 30 days the 31-day entry is listed and the 29-day one is not. The 90-day entry
  // is left out because its "$R003" is a folder.
  auto old = listOldRecycle(30 * kDay);
  ASSERT_EQ(old.size(), 1u);
  EXPECT_EQ(old[0].Original, target);

  std::string err;
  // On success the path of the record used is returned and err is empty; on failure the path is
  // empty and err holds the reason.
  EXPECT_EQ(restoreFromRecycle(target, &err), str("$Recycle.Bin\\S-1\\$I002.txt"));
  EXPECT_EQ(err, "");
  std::ifstream in(fs::path(Widen(target)), std::ios::binary);
  std::string got((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(got, "newer");
  // The older entry still matches this path, but the file just restored is in the way and is not
  // overwritten.
  EXPECT_EQ(restoreFromRecycle(target, &err), "");
  EXPECT_EQ(err, "目标已存在，未覆盖：" + target);
  EXPECT_EQ(restoreFromRecycle(str("other"), &err), "");
  EXPECT_EQ(err, "回收站里找不到该文件的还原记录（可能已被清空）：" + str("other"));
}

// Three of ten files are locked, so "cache" keeps 7 files and 100 - 30 = 70 bytes, and the rest
// become a tier C row "cache-locked". In "all" every listed file is locked, so it is not split but
// turned into a report row that cannot be chosen. Three candidates in thus give four out.
TEST(Candidates, SplitAndOrder) {
  Candidate big;
  big.ID = "cache";
  big.Name = "缓存";
  setTier(big, "A");
  big.Kind = "contents";
  for (int i = 0; i < 10; ++i) big.fileList.push_back("f" + std::to_string(i));
  big.Files = 10;
  big.Size = 100;
  big.lockedFiles = {{"f1", 10, 0, 0}, {"f2", 10, 0, 0}, {"f3", 10, 0, 0}};
  big.InUse = true;
  Candidate all = big;
  all.ID = "all";
  all.fileList = {"f1", "f2", "f3"};
  Candidate report;
  report.ID = "docs";
  setTier(report, "C");
  report.Kind = "report";
  report.Size = 1000000;
  auto out = splitOccupied({big, all, report});
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0].Files, 7);
  EXPECT_EQ(out[0].Size, 70);
  EXPECT_EQ(out[0].fileList.size(), 7u);
  EXPECT_FALSE(out[0].InUse);
  EXPECT_EQ(out[1].ID, "cache-locked");
  EXPECT_EQ(out[1].Tier, "C");
  EXPECT_EQ(out[1].Files, 3);
  EXPECT_TRUE(out[1].InUse);
  EXPECT_EQ(out[2].ID, "all");
  EXPECT_EQ(out[2].Name, "缓存（被占用）");
  EXPECT_EQ(out[2].Kind, "report");
  EXPECT_FALSE(out[2].Selectable);
  sortCandidates(out);
  // A first, then C rows in use before the larger report row.
  EXPECT_EQ(out[0].ID, "cache");
  EXPECT_TRUE(out[1].InUse);
  EXPECT_TRUE(out[2].InUse);
  EXPECT_EQ(out[3].ID, "docs");
}

// Skips are pooled by kind over all items, and the kinds are not listed in the order they were
// met: "missing" comes first in the input but fourth in the text. The totals add up likewise, 3 +
// 3 skips and b's 4 files.
TEST(Clean, SkipSummaryTable) {
  DryRunItem a, b;
  EXPECT_EQ(skipSummary({a}), "没有条目被剔除");
  a.Skipped = {{"1", "", "missing"}, {"2", "", "occupied"}, {"3", "", "occupied"}};
  b.Skipped = {{"4", "", "hardzone"}, {"5", "", "referenced"}, {"6", "", "permission"}};
  b.Files = 4;
  EXPECT_EQ(
      skipSummary({a, b}),
      "2 项因被占用跳过、1 项因权限不足跳过、1 项因被引用/权限不足跳过、1 项因路径不可达跳过、1 项因命中硬禁区跳过");
  DryRunSummary s = summarizeDryRun({a, b});
  EXPECT_EQ(s.Candidates, 2);
  EXPECT_EQ(s.Deletable, 4);
  EXPECT_EQ(s.Skipped, 6);
  EXPECT_EQ(s.Occupied, 2);
  EXPECT_EQ(s.Missing, 1);
}

TEST(Clean, JournalLineAndCSV) {
  CleanBatch b;
  b.ID = "clr-20250101-010203";
  b.StartedAt = b.FinishedAt = "2025-01-01 01:02";
  b.Requested = {"old-logs"};
  b.Records = {{"2025-01-01 01:02", "C:\\a<b>.log", 12, "ab", "recycled", ""},
               {"2025-01-01 01:02", "C:\\q\"x", 0, "", "failed", "say \"no\""}};
  std::string line = json::Write(batchJSON(b));
  // Searching backwards from position 0 can match only at the start, so this is a prefix test that
  // also fixes the order of the keys.
  EXPECT_EQ(
      line.rfind("{\"id\":\"clr-20250101-010203\",\"started_at\":\"2025-01-01 01:02\",\"finished_at\":\"2025-01-01 "
                 "01:02\",\"requested_ids\":[\"old-logs\"],\"dry_run\":{\"candidates\":0,",
                 0),
      0u);
  EXPECT_NE(line.find("C:\\\\a\\u003cb\\u003e.log"), std::string::npos);
  EXPECT_EQ(line.find("\"reason\":\"\""), std::string::npos);  // empty reason left out
  CleanBatch back;
  // Reads the written line back, which shows that the quotes in the reason survive the round trip.
  ASSERT_TRUE(batchFromJSON(*json::Parse(line), &back));
  EXPECT_EQ(back.Records.size(), 2u);
  EXPECT_EQ(back.Records[1].Reason, "say \"no\"");
  CleanBatch empty;
  empty.ID = "clr-x";
  // A batch without records is written with null, not with an empty array.
  EXPECT_NE(json::Write(batchJSON(empty)).find("\"records\":null"), std::string::npos);
  // The CSV starts with a byte order mark and has one row per record, so the empty batch adds
  // none. Texts are quoted with inner quotes doubled, and the size stays a bare number.
  std::string csv = cleanLogCSV({b, empty});
  EXPECT_EQ(csv,
            "\xEF\xBB\xBF批次,时间,路径,大小(字节),结果,原因,哈希SHA256\n"
            "\"clr-20250101-010203\",\"2025-01-01 01:02\",\"C:\\a<b>.log\",12,\"recycled\",\"\",\"ab\"\n"
            "\"clr-20250101-010203\",\"2025-01-01 01:02\",\"C:\\q\"\"x\",0,\"failed\",\"say \"\"no\"\"\",\"\"\n");
}

}  // namespace
}  // namespace hx::disk
