/*
 * Turns candidates, dry-run items, reports and journal batches into the wording the user sees,
 * keeping no state between calls. The clean view calls candidateRows and selectionStatus on each
 * rebuild of its list and maps a clicked row back to a candidate through the index vector filled
 * along with the rows. The dialog builders follow the course of a clean: evidence, preview,
 * result, then the journaled batch and its restore. Their Primary label is also a signal: the view
 * starts a clean only from a preview that has one, so leaving it empty blocks that step.
 */
#include "cleantext.h"

#include "frame/text.h"
#include "settings.h"

namespace hx::disk {
namespace {

// The full-width colon takes three bytes in UTF-8, which evidenceDialog counts on when it skips
// past it.
const char kColon[] = "：";

Row row(std::string title, std::string sub, std::string badge, Tone tone) {
  return Row{std::move(title), std::move(sub), std::move(badge), tone, {}};
}

Tone tierTone(const std::string& tier) { return tier == "A" ? Tone::Green : tier == "B" ? Tone::Amber : Tone::Muted; }

}  // namespace

std::string shortTime(const std::string& s) {
  // The length test keeps substr(5, 11) in range, and the dash must be within the first ten bytes,
  // where a date has it. "2024-03-05 14:07:09" gives "03-05 14:07"; an empty or short text passes
  // through unchanged.
  if (s.size() >= 16 && s.substr(0, 10).find('-') != std::string::npos) return s.substr(5, 11);
  return s;
}

std::string candidateSub(const Candidate& c) {
  return humanSize(c.Size) + " · " + humanCount(c.Files) + " 文件 · 改 " + shortTime(c.LastWrite) + " · 访 " +
         shortTime(c.LastAccess) + " · " + (c.InUse ? "有占用" : "未占用") + " · " +
         (c.Rebuildable ? "可重建" : "不可重建") + " · " + (c.Restorable ? "可还原" : "不可还原");
}

bool checkable(const Candidate& c) { return c.Tier != "C" && c.Selectable; }

std::vector<Row> candidateRows(const std::vector<Candidate>& cands, const std::set<std::string>& sel,
                               std::vector<int>* rowCand) {
  std::vector<Row> rows;
  // The view passes the same vector on each rebuild; old entries left in it would shift every
  // row's index.
  rowCand->clear();
  std::string tier;
  for (size_t i = 0; i < cands.size(); ++i) {
    const Candidate& c = cands[i];
    // Only a change from the previous candidate's tier opens a header, so the input must come
    // grouped by tier: A, A, B gives two headers, A, B, A gives three. The i == 0 test gives the
    // first group its header even if its tier is empty.
    if (i == 0 || c.Tier != tier) {
      Row h;
      h.Sep = c.TierLabel + "（" + c.TierHint + "）";
      rows.push_back(h);
      // Keeps rowCand as long as rows; the view ignores clicks on a row mapped to -1.
      rowCand->push_back(-1);
      tier = c.Tier;
    }
    std::string mark = "☐", badge = "未选";
    Tone tone = Tone::Muted;
    // Tested before the selection, so a candidate that can't be checked shows ✕ even when its id
    // is in sel.
    if (!checkable(c)) mark = "✕", badge = "只报告";
    else if (sel.count(c.ID)) mark = "☑", badge = "已选", tone = Tone::Green;
    else if (c.Tier == "B") badge = "需确认", tone = Tone::Amber;
    rows.push_back(row(mark + " " + c.Name, candidateSub(c), badge, tone));
    rowCand->push_back(int(i));
  }
  return rows;
}

std::string selectionStatus(const std::vector<Candidate>& cands, const std::set<std::string>& sel, int* selN) {
  int n = 0;
  int64_t size = 0;
  for (const Candidate& c : cands)
    if (c.Selectable && sel.count(c.ID)) ++n, size += c.Size;
  *selN = n;
  // The second number counts all candidates, report-only ones included, while the size covers just
  // the counted selection.
  return Format("已选 %d/%d 项 · 预计 %s", n, int(cands.size()), humanSize(size));
}

std::string reportOnlyStatus(const Candidate& c) {
  return "「" + c.Name + "」是 C 档只报告项（用户数据/系统目录/被占用文件），没有删除入口；双击可查看证据";
}

DialogText evidenceDialog(const Candidate& c) {
  DialogText d;
  d.Title = "证据明细 · " + c.Name;
  d.Hint = "以下字段在清理前实测（大小/时间/占用/可重建/可还原）；删除内容与证据完全一致";
  d.Rows.push_back(row("路径", c.Path, c.TierLabel, tierTone(c.Tier)));
  for (const std::string& line : c.Evidence) {
    size_t k = line.find(kColon);
    // Splits at the first colon only, so later ones stay in the value. In "大小：5" the colon is at
    // byte 6 and the value starts at byte 9. A line without a colon, or starting with one, becomes
    // a title whole.
    if (k != std::string::npos && k > 0) d.Rows.push_back(row(line.substr(0, k), line.substr(k + 3), "", Tone::Muted));
    else d.Rows.push_back(row(line, "", "", Tone::Muted));
  }
  if (!c.Note.empty()) d.Rows.push_back(row("说明", c.Note, "", Tone::Muted));
  return d;
}

DialogText previewDialog(const std::vector<DryRunItem>& items) {
  DialogText d;
  if (items.empty()) return d;
  DryRunSummary s = summarizeDryRun(items);
  int64_t total = 0;
  for (const DryRunItem& it : items) {
    std::string sub = Format("可清理 %d 个文件，预计释放 %s", it.Files, humanSize(it.Bytes));
    if (!it.Skipped.empty()) sub += Format("；剔除 %d 项（%s）", int64_t(it.Skipped.size()), it.Summary);
    // One deletable file is enough for the green row; files dropped from the same item show only
    // in the sub-line.
    if (it.Files > 0) d.Rows.push_back(row("✓ " + it.Name, sub, "可清理", Tone::Green));
    else d.Rows.push_back(row("✗ " + it.Name, sub, "全部剔除", Tone::Amber));
    total += it.Bytes;
  }
  d.Hint = Format("预演：可清理 %d 个文件，共 %s；%s。删除一律送系统回收站，可用「还原上次清理」恢复", s.Deletable,
                  humanSize(total), s.Text);
  // Without a deletable file Primary stays empty, and showDryRunPreview then shows the dialog and
  // ends without cleaning.
  if (s.Deletable > 0) {
    d.Title = "清理预演（确认后才会删除）";
    d.Primary = "确认清理";
    d.Danger = true;
  } else {
    d.Title = "清理预演（没有可清理项）";
  }
  return d;
}

DialogText cleanResultDialog(const CleanReport& r) {
  DialogText d;
  d.Title = "清理结果";
  d.Hint = Format("成功 %d 项，失败 %d 项，实际释放 %s；文件已进系统回收站，可点「还原上次清理」恢复。记录：%s",
                  r.Succeeded, r.Failed, humanSize(r.FreedBytes), r.Journal);
  for (const CleanResult& it : r.Items) {
    if (it.OK) {
      std::string sub = Format("实际释放 %s；移入回收站 %d 项", humanSize(it.FreedBytes), it.Moved);
      if (it.Skipped > 0) sub += Format("；预演剔除 %d 项", it.Skipped);
      d.Rows.push_back(row("✓ " + it.Name, sub, "成功", Tone::Green));
    } else {
      d.Rows.push_back(row("✗ " + it.Name, it.Error, "失败", Tone::Red));
    }
  }
  if (r.DryRun.Skipped > 0)
    d.Rows.push_back(row("预演剔除", r.DryRun.Text + "（这些文件未做任何改动）", "跳过", Tone::Amber));
  return d;
}

std::string cleanDoneStatus(const CleanReport& r) {
  return Format("清理完成：成功 %d 项，失败 %d 项，实际释放 %s；批号 %s", r.Succeeded, r.Failed,
                humanSize(r.FreedBytes), r.BatchID);
}

int restorableCount(const CleanBatch& b) {
  int n = 0;
  // The comparison adds 1 or 0. Keep this test equal to the one in batchDialog: showBatch decides
  // by this count whether a restore may follow, while the dialog decides by its own whether to
  // offer the button.
  for (const CleanRecord& rec : b.Records) n += rec.Result == "recycled";
  return n;
}

DialogText noBatchDialog(const std::string& journal) {
  DialogText d;
  d.Title = "没有清理记录";
  d.Hint = "还没有可还原的清理批次（记录文件 " + journal + " 不存在）";
  d.Rows.push_back(row("提示", "先执行一次清理，再回来点「还原上次清理」", "", Tone::Muted));
  return d;
}

DialogText batchDialog(const CleanBatch& b) {
  DialogText d;
  int n = 0;
  int64_t size = 0;
  for (const CleanRecord& rec : b.Records) {
    std::string sub = rec.Time + " · " + humanSize(rec.Size);
    // The journal writes 64 hex digits or none; a shorter digest is shown whole.
    if (!rec.SHA256.empty())
      sub += " · SHA-256 " + (rec.SHA256.size() > 12 ? rec.SHA256.substr(0, 12) + "…" : rec.SHA256);
    if (rec.Result == "failed") d.Rows.push_back(row(rec.Path, sub, "失败", Tone::Red));
    else if (rec.Result == "purged") d.Rows.push_back(row(rec.Path, sub, "已永久清除", Tone::Muted));
    else if (rec.Result == "skipped") d.Rows.push_back(row(rec.Path, sub, "跳过", Tone::Amber));
    else d.Rows.push_back(row(rec.Path, sub, "已移入回收站", Tone::Green));
    // Size is summed for recycled records only, so the total in the hint matches the number of
    // files that can come back.
    if (rec.Result == "recycled") ++n, size += rec.Size;
  }
  d.Hint = Format(
      "批次 %s：%d 条记录，其中 %d 个文件可从回收站还原（共 %s）；还原后逐个校验 SHA-256。回收站条目清除不可还原。",
      b.ID, int(b.Records.size()), n, humanSize(size));
  if (n == 0) {
    d.Title = "本次清理记录（不可还原）";
  } else {
    d.Title = "本次清理记录（可还原）";
    d.Primary = "一键还原本次清理";
  }
  return d;
}

DialogText restoreResultDialog(const RestoreReport& r) {
  DialogText d;
  d.Title = "本次清理还原结果";
  d.Hint = Format("还原 %d 个，失败 %d 个；SHA-256 一致 %d，不一致 %d（大文件未记录哈希）", r.Restored, r.Failed,
                  r.HashMatch, r.HashDiff);
  for (const RestoreResult& it : r.Items) {
    if (it.OK) {
      // Any other HashCheck value leaves the text after 哈希 blank.
      std::string check = it.HashCheck == "match"      ? "一致"
                          : it.HashCheck == "mismatch" ? "不一致"
                          : it.HashCheck == "unknown"  ? "未记录（大文件）"
                                                       : "";
      d.Rows.push_back(row(it.Path, humanSize(it.Size) + " · 哈希 " + check, "已还原", Tone::Green));
    } else {
      d.Rows.push_back(row(it.Path, it.Error, "失败", Tone::Red));
    }
  }
  return d;
}

}  // namespace hx::disk
