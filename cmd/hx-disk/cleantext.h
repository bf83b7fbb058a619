#pragma once
// What the clean view and its dialogs say: the candidate rows with their
// marks and tier headers, the sub-line of a candidate, the evidence, the
// dry-run preview, the clean result, the journal of a batch and the restore
// result, each as rows and texts ready for the list dialog. No window here,
// so the tests read them as the user would.
#include <set>
#include <string>
#include <vector>

#include "candidates.h"
#include "clean.h"

namespace hx::disk {

enum class Tone { Green, Amber, Red, Muted };

struct Row {
  std::string Title, Sub, Badge;
  Tone BadgeTone = Tone::Muted;
  std::string Sep;  // not empty: a separator row with this text
};

// What a list dialog shows: title, hint, rows and the primary button (none
// when its label is empty).
struct DialogText {
  std::string Title, Hint;
  std::vector<Row> Rows;
  std::string Primary;
  bool Danger = false;
};

// "YYYY-MM-DD HH:MM:SS" → "MM-DD HH:MM"; other texts as they are.
std::string shortTime(const std::string& s);
std::string candidateSub(const Candidate& c);
// Tier A or B and selectable.
bool checkable(const Candidate& c);

// One header row before each tier and one row per candidate; rowCand gets,
// for each row, the candidate's index or -1 for a header.
std::vector<Row> candidateRows(const std::vector<Candidate>& cands, const std::set<std::string>& sel,
                               std::vector<int>* rowCand);
// "已选 n/m 项 · 预计 size" over the checked selectable candidates; *selN
// gets their number.
std::string selectionStatus(const std::vector<Candidate>& cands, const std::set<std::string>& sel, int* selN);
std::string reportOnlyStatus(const Candidate& c);

DialogText evidenceDialog(const Candidate& c);
// An empty item list gives an empty title: there is nothing to show.
DialogText previewDialog(const std::vector<DryRunItem>& items);
DialogText cleanResultDialog(const CleanReport& r);
std::string cleanDoneStatus(const CleanReport& r);
// The files of the batch that can come back from the recycle bin.
int restorableCount(const CleanBatch& b);
DialogText noBatchDialog(const std::string& journal);
DialogText batchDialog(const CleanBatch& b);
// The hint of the result dialog is also the status line's text after "还原完成：".
DialogText restoreResultDialog(const RestoreReport& r);

}  // namespace hx::disk
