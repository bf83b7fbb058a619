/*
 * Pins the exact texts, badges and tones built for candidate rows, evidence, previews, clean
 * results, journal batches and restores. The tests fill records in memory, partly through cand()
 * and dry(), and compare the returned rows and dialogs literally. The paths are plain text; no
 * test here creates a file. A change of wording, rounding or row order in the text functions
 * therefore has to be made here as well.
 */
#include <gtest/gtest.h>

#include "cleantext.h"

namespace hx::disk {
namespace {

// The tier goes in through setTier, and a test that wants another Selectable changes it after this
// call. The default of 100 bytes keeps sums easy to follow, and the "—" access time stands for one
// that is not known.
Candidate cand(const std::string& id, const std::string& tier, int64_t size = 100) {
  Candidate c;
  c.ID = id, c.Name = "名" + id, c.Path = "C:\\x\\" + id;
  setTier(c, tier);
  c.Size = size, c.Files = 1;
  c.LastWrite = "2024-05-01 09:30:00", c.LastAccess = "—";
  return c;
}

// A stamp of at least 16 bytes with a "-" among its first 10 loses its year and seconds, leaving
// bytes 5 to 15. Other text comes back unchanged, which lets "—" pass through.
TEST(CleanText, ShortTime) {
  struct Case {
    const char *in, *want;
  } cases[] = {
      {"2024-05-01 09:30:00", "05-01 09:30"},
      {"2024-05-01 09:30", "05-01 09:30"},             // exactly 16 bytes
      {"2024-05-01 09:3", "2024-05-01 09:3"},          // one byte short
      {"20240501 09:30:00 x", "20240501 09:30:00 x"},  // no "-" in the first 10 bytes
      {"—", "—"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(shortTime(c.in), c.want) << c.in;
}

// Covers each part of the line at once: 2048 bytes read as 2.00 KB, 1234 files gain a comma, the
// write time is shortened, and each of the three flags switches its own word.
TEST(CleanText, CandidateSub) {
  Candidate c = cand("t", "A", 2048);
  c.Files = 1234;
  EXPECT_EQ(candidateSub(c), "2.00 KB · 1,234 文件 · 改 05-01 09:30 · 访 — · 未占用 · 不可重建 · 不可还原");
  c.InUse = c.Rebuildable = c.Restorable = true;
  EXPECT_EQ(candidateSub(c), "2.00 KB · 1,234 文件 · 改 05-01 09:30 · 访 — · 有占用 · 可重建 · 可还原");
}

// A header row goes before the first candidate of each tier, so six candidates give nine rows. idx
// runs parallel to the rows and holds the candidate's index, or -1 for a header; a click on a row
// can only be resolved through it.
TEST(CleanText, CandidateRowsMarksAndHeaders) {
  Candidate locked = cand("b2", "B");
  locked.Selectable = false;  // a tier B row that may not be chosen reads as report-only
  std::vector<Candidate> cs = {cand("a1", "A"), cand("a2", "A"), cand("b1", "B"),
                               locked,          cand("b3", "B"), cand("c1", "C")};
  std::vector<int> idx;
  std::vector<Row> rows = candidateRows(cs, {"a1", "b3", "c1"}, &idx);
  struct Want {
    std::string title, badge, sep;
    Tone tone;
    int cand;
  } want[] = {
      {"", "", "A 放心清（默认勾选，可一键清理）", Tone::Muted, -1},
      {"☑ 名a1", "已选", "", Tone::Green, 0},
      {"☐ 名a2", "未选", "", Tone::Muted, 1},
      {"", "", "B 需确认（默认不勾选，必须逐项确认）", Tone::Muted, -1},
      {"☐ 名b1", "需确认", "", Tone::Amber, 2},
      {"✕ 名b2", "只报告", "", Tone::Muted, 3},
      {"☑ 名b3", "已选", "", Tone::Green, 4},
      {"", "", "C 只报告（只报告，不提供删除入口）", Tone::Muted, -1},
      {"✕ 名c1", "只报告", "", Tone::Muted, 5},  // checked or not, never checkable
  };
  ASSERT_EQ(rows.size(), std::size(want));
  ASSERT_EQ(idx.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].Title, want[i].title) << i;
    EXPECT_EQ(rows[i].Badge, want[i].badge) << i;
    EXPECT_EQ(rows[i].Sep, want[i].sep) << i;
    // Header rows have no badge, so the tone given for them in the table is not compared.
    if (!want[i].badge.empty()) EXPECT_EQ(rows[i].BadgeTone, want[i].tone) << i;
    EXPECT_EQ(idx[i], want[i].cand) << i;
  }
  // Row 0 is the tier A header, which puts the first candidate at row 1.
  EXPECT_EQ(rows[1].Sub, candidateSub(cs[0]));

  // Only checked candidates that may be chosen count.
  int n = -1;
  // Of the checked ids a1 and b3 count, giving 2 × 100 = 200 B; c1 is tier C and "gone" matches no
  // candidate. The 6 is the whole list, including rows that cannot be chosen.
  EXPECT_EQ(selectionStatus(cs, {"a1", "b3", "c1", "gone"}, &n), "已选 2/6 项 · 预计 200 B");
  EXPECT_EQ(n, 2);
  EXPECT_EQ(selectionStatus(cs, {}, &n), "已选 0/6 项 · 预计 0 B");
  EXPECT_EQ(n, 0);
}

// Each evidence line is split at its first full-width colon, so a second colon stays in the value.
// A line that starts with the colon, or has none, becomes a title with an empty value. The path
// row comes first and carries the tier badge; the note comes last.
TEST(CleanText, EvidenceRows) {
  Candidate c = cand("e", "B");
  c.Evidence = {"归属：崩溃转储 / CrashDumps", "最后修改：a：b", "：开头的冒号", "没有冒号的一行"};
  c.Note = "关闭程序后再清";
  DialogText d = evidenceDialog(c);
  EXPECT_EQ(d.Title, "证据明细 · 名e");
  EXPECT_EQ(d.Hint, "以下字段在清理前实测（大小/时间/占用/可重建/可还原）；删除内容与证据完全一致");
  EXPECT_TRUE(d.Primary.empty());
  std::vector<std::pair<std::string, std::string>> want = {{"路径", "C:\\x\\e"},   {"归属", "崩溃转储 / CrashDumps"},
                                                           {"最后修改", "a：b"},   {"：开头的冒号", ""},
                                                           {"没有冒号的一行", ""}, {"说明", "关闭程序后再清"}};
  ASSERT_EQ(d.Rows.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(std::make_pair(d.Rows[i].Title, d.Rows[i].Sub), want[i]) << i;
  EXPECT_EQ(d.Rows[0].Badge, "B 需确认");
  EXPECT_EQ(d.Rows[0].BadgeTone, Tone::Amber);
  // An empty note gives no row, which leaves five of the six.
  c.Note.clear();
  setTier(c, "A");
  d = evidenceDialog(c);
  EXPECT_EQ(d.Rows.size(), want.size() - 1);
  EXPECT_EQ(d.Rows[0].BadgeTone, Tone::Green);
}

DryRunItem dry(const std::string& name, int64_t files, int64_t bytes, std::vector<SkipItem> skipped = {}) {
  DryRunItem d;
  d.Name = name, d.Files = files, d.Bytes = bytes, d.Skipped = std::move(skipped);
  // The summary is computed from the finished item, so Skipped has to be filled before this line.
  if (!d.Skipped.empty()) d.Summary = skipSummary({d});
  return d;
}

// The hint adds up both items: 3 files, 3000 / 1024 = 2.93 KB, and one skip of each kind. The
// second item has no files left and turns amber, yet the confirm button stays because the first
// still has something to clean.
TEST(CleanText, PreviewDialog) {
  std::vector<DryRunItem> items = {dry("缓存", 3, 3000, {{"p", "r", "occupied"}}),
                                   dry("日志", 0, 0, {{"q", "r", "permission"}})};
  DialogText d = previewDialog(items);
  EXPECT_EQ(d.Title, "清理预演（确认后才会删除）");
  EXPECT_EQ(d.Primary, "确认清理");
  EXPECT_TRUE(d.Danger);
  EXPECT_EQ(
      d.Hint,
      "预演：可清理 3 个文件，共 2.93 KB；1 项因被占用跳过、1 项因权限不足跳过。删除一律送系统回收站，可用「还原上次清理」恢复");
  ASSERT_EQ(d.Rows.size(), 2u);
  EXPECT_EQ(d.Rows[0].Title, "✓ 缓存");
  EXPECT_EQ(d.Rows[0].Sub, "可清理 3 个文件，预计释放 2.93 KB；剔除 1 项（" + items[0].Summary + "）");
  EXPECT_EQ(std::make_pair(d.Rows[0].Badge, d.Rows[0].BadgeTone), std::make_pair(std::string("可清理"), Tone::Green));
  EXPECT_EQ(d.Rows[1].Title, "✗ 日志");
  EXPECT_EQ(std::make_pair(d.Rows[1].Badge, d.Rows[1].BadgeTone), std::make_pair(std::string("全部剔除"), Tone::Amber));

  // Every item lost all its files: nothing to confirm.
  d = previewDialog({dry("日志", 0, 0, {{"q", "r", "missing"}})});
  EXPECT_EQ(d.Title, "清理预演（没有可清理项）");
  EXPECT_TRUE(d.Primary.empty());
  EXPECT_EQ(d.Rows[0].Sub, "可清理 0 个文件，预计释放 0 B；剔除 1 项（" +
                               skipSummary({dry("x", 0, 0, {{"q", "r", "missing"}})}) + "）");
  // No items at all give a dialog without a title, unlike the case above where items exist but
  // hold nothing to clean.
  EXPECT_TRUE(previewDialog({}).Title.empty());
}

TEST(CleanText, CleanResultDialog) {
  CleanReport r;
  r.Succeeded = 1, r.Failed = 1, r.FreedBytes = 150, r.BatchID = "clr-1", r.Journal = "C:\\j\\clean-log.jsonl";
  // Filled by position, so reordering the struct's fields would silently shift these values. The
  // numbers are 150 bytes freed, 2 files moved and 1 skipped, as the row text below shows.
  CleanResult ok{"a", "转储", "A", true, 150, 2, 1, "", "recycle"};
  CleanResult bad{"b", "文档", "C", false, 0, 0, 0, "C 档为只报告项", ""};
  r.Items = {ok, bad};
  DialogText d = cleanResultDialog(r);
  EXPECT_EQ(d.Title, "清理结果");
  EXPECT_EQ(
      d.Hint,
      "成功 1 项，失败 1 项，实际释放 150 B；文件已进系统回收站，可点「还原上次清理」恢复。记录：C:\\j\\clean-log.jsonl");
  ASSERT_EQ(d.Rows.size(), 2u);
  EXPECT_EQ(d.Rows[0].Title, "✓ 转储");
  EXPECT_EQ(d.Rows[0].Sub, "实际释放 150 B；移入回收站 2 项；预演剔除 1 项");
  EXPECT_EQ(d.Rows[1].Title, "✗ 文档");
  // A failed item shows its error text in place of the freed size and counts.
  EXPECT_EQ(d.Rows[1].Sub, "C 档为只报告项");
  EXPECT_EQ(std::make_pair(d.Rows[1].Badge, d.Rows[1].BadgeTone), std::make_pair(std::string("失败"), Tone::Red));
  EXPECT_EQ(cleanDoneStatus(r), "清理完成：成功 1 项，失败 1 项，实际释放 150 B；批号 clr-1");

  // With no skips of its own the item's text loses its last clause, while a batch-wide skip count
  // above zero adds a closing row for the whole dry run.
  r.Items[0].Skipped = 0;
  r.DryRun.Skipped = 2, r.DryRun.Text = "2 项因被占用跳过";
  d = cleanResultDialog(r);
  EXPECT_EQ(d.Rows[0].Sub, "实际释放 150 B；移入回收站 2 项");
  ASSERT_EQ(d.Rows.size(), 3u);
  EXPECT_EQ(d.Rows[2].Title, "预演剔除");
  EXPECT_EQ(d.Rows[2].Sub, "2 项因被占用跳过（这些文件未做任何改动）");
  EXPECT_EQ(d.Rows[2].Badge, "跳过");
}

// One record per known result plus an unknown one, "odd", which falls back to the moved text and
// tone. The digest part varies too: a long one is shortened with an ellipsis, "abc" is shown
// whole, and an empty one drops out of the line.
TEST(CleanText, BatchDialog) {
  std::string sha(64, 'a');
  CleanBatch b;
  b.ID = "clr-7";
  b.Records = {{"2024-05-01 09:30:00", "C:\\a", 2048, sha, "recycled", ""},
               {"2024-05-01 09:30:01", "C:\\b", 10, "", "failed", "x"},
               {"2024-05-01 09:30:02", "C:\\c", 10, "abc", "purged", ""},
               {"2024-05-01 09:30:03", "C:\\d", 10, "", "skipped", ""},
               {"2024-05-01 09:30:04", "C:\\e", 1024, "", "odd", ""}};
  DialogText d = batchDialog(b);
  struct Want {
    std::string sub, badge;
    Tone tone;
  } want[] = {
      {"2024-05-01 09:30:00 · 2.00 KB · SHA-256 aaaaaaaaaaaa…", "已移入回收站", Tone::Green},
      {"2024-05-01 09:30:01 · 10 B", "失败", Tone::Red},
      {"2024-05-01 09:30:02 · 10 B · SHA-256 abc", "已永久清除", Tone::Muted},  // short digest shown whole
      {"2024-05-01 09:30:03 · 10 B", "跳过", Tone::Amber},
      {"2024-05-01 09:30:04 · 1.00 KB", "已移入回收站", Tone::Green},
  };
  ASSERT_EQ(d.Rows.size(), std::size(want));
  for (size_t i = 0; i < d.Rows.size(); ++i) {
    EXPECT_EQ(d.Rows[i].Title, b.Records[i].Path);
    EXPECT_EQ(d.Rows[i].Sub, want[i].sub) << i;
    EXPECT_EQ(std::make_pair(d.Rows[i].Badge, d.Rows[i].BadgeTone), std::make_pair(want[i].badge, want[i].tone)) << i;
  }
  // Only "recycled" records come back, even though an odd result reads as moved.
  EXPECT_EQ(restorableCount(b), 1);
  // The 2.00 KB is the size of the single recycled record; the 1024 bytes of the "odd" one are
  // left out.
  EXPECT_EQ(
      d.Hint,
      "批次 clr-7：5 条记录，其中 1 个文件可从回收站还原（共 2.00 KB）；还原后逐个校验 SHA-256。回收站条目清除不可还原。");
  EXPECT_EQ(d.Title, "本次清理记录（可还原）");
  EXPECT_EQ(d.Primary, "一键还原本次清理");
  EXPECT_FALSE(d.Danger);

  // Removes the only recycled record. The "odd" row is still listed, but the title changes and the
  // restore button disappears.
  b.Records.erase(b.Records.begin());
  d = batchDialog(b);
  EXPECT_EQ(d.Title, "本次清理记录（不可还原）");
  EXPECT_TRUE(d.Primary.empty());

  d = noBatchDialog("C:\\j\\clean-log.jsonl");
  EXPECT_EQ(d.Title, "没有清理记录");
  EXPECT_EQ(d.Hint, "还没有可还原的清理批次（记录文件 C:\\j\\clean-log.jsonl 不存在）");
  ASSERT_EQ(d.Rows.size(), 1u);
  EXPECT_EQ(std::make_pair(d.Rows[0].Title, d.Rows[0].Sub),
            std::make_pair(std::string("提示"), std::string("先执行一次清理，再回来点「还原上次清理」")));
}

// The hint is built from the report's counters, not by counting items: Restored is 3 although four
// restored items are listed below. Each item's check value picks the hash wording, and an empty
// one leaves the wording blank.
TEST(CleanText, RestoreResultDialog) {
  RestoreReport r;
  r.Restored = 3, r.Failed = 1, r.HashMatch = 1, r.HashDiff = 1;
  struct Case {
    const char* check;
    std::string sub;
  } cases[] = {{"match", "10 B · 哈希 一致"},
               {"mismatch", "10 B · 哈希 不一致"},
               {"unknown", "10 B · 哈希 未记录（大文件）"},
               {"", "10 B · 哈希 "}};
  for (const Case& c : cases) r.Items.push_back({"C:\\f", 10, true, "", c.check});
  r.Items.push_back({"C:\\g", 10, false, "目标已存在，未覆盖", ""});
  DialogText d = restoreResultDialog(r);
  EXPECT_EQ(d.Title, "本次清理还原结果");
  EXPECT_EQ(d.Hint, "还原 3 个，失败 1 个；SHA-256 一致 1，不一致 1（大文件未记录哈希）");
  ASSERT_EQ(d.Rows.size(), std::size(cases) + 1);
  // Covers the restored rows only; the failed item was added last and is checked after the loop,
  // where its reason replaces the size and hash.
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(d.Rows[i].Sub, cases[i].sub) << i;
    EXPECT_EQ(d.Rows[i].Badge, "已还原");
  }
  EXPECT_EQ(d.Rows.back().Sub, "目标已存在，未覆盖");
  EXPECT_EQ(std::make_pair(d.Rows.back().Badge, d.Rows.back().BadgeTone),
            std::make_pair(std::string("失败"), Tone::Red));
}

}  // namespace
}  // namespace hx::disk
