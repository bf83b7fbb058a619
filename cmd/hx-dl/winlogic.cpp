/*
 * Turns task data into what the list window shows, with no Win32 calls. rowFor() takes one
 * TaskView and fills a RowText, formatting sizes with humanBytes() and shortening a failure's text
 * with firstChars(). keepSelection() is separate: it compares the ids listed before and after a
 * refresh and gives the row to select. Nothing here keeps state between calls.
 */
#include "winlogic.h"

#include <algorithm>

#include "frame/humansize.h"
#include "frame/text.h"
#include "frame/utf8.h"

namespace hx::dl {

std::string humanBytes(int64_t n) {
  if (n < 0) return "?";  // a size the server never gave
  return humanSize(n, {.kbPlaces = 1, .mbPlaces = 1, .gbPlaces = 2, .gap = ""});
}

namespace {
// The first n characters (code points) of s, and whether it was longer.
std::string firstChars(const std::string& s, size_t n, bool* cut) {
  size_t count = 0, i = 0;
  while (i < s.size() && count < n) {
    char32_t r;
    size_t k = DecodeRune(s, i, r);
    // A zero length from DecodeRune still steps one byte, so the loop ends on any input.
    i += k ? k : 1;
    count++;
  }
  *cut = i < s.size();
  return s.substr(0, i);
}
}  // namespace

RowText rowFor(const TaskView& v) {
  const Task& t = v.t;
  RowText r;
  r.title = t.Name.empty() ? t.URL : t.Name;
  r.sub = Format("ID %d · %s / %s", t.ID, humanBytes(t.Done), humanBytes(t.Total));
  if (t.Status == kRunning && t.Speed > 0) r.sub += Format(" · %s/s", humanBytes(t.Speed));
  if (t.Status == kFailed && !t.Err.empty()) {
    bool cut = false;
    std::string e = firstChars(t.Err, 60, &cut);
    r.sub += " · " + e + (cut ? "…" : "");
  }
  if (t.Status == kFailed) r.badge = kFailed, r.tone = BadgeTone::Red;
  else if (t.Status == kDone) r.badge = kDone, r.tone = BadgeTone::Accent;
  else if (t.Status == kPaused) r.badge = kPaused, r.tone = BadgeTone::Amber;
  else if (t.Status == kRunning) r.badge = t.RangeOK ? "下载中" : "下载中·无续传", r.tone = BadgeTone::Green;
  else r.badge = v.partExists ? "等待·将续传" : "等待", r.tone = BadgeTone::Muted;
  // Percent becomes the fraction RowText holds: 45 gives 0.45.
  r.progress = v.progress / 100;
  return r;
}

int keepSelection(const std::vector<int64_t>& oldIDs, int oldSel, const std::vector<int64_t>& newIDs) {
  if (oldSel < 0 || oldSel >= int(oldIDs.size())) return -1;
  auto it = std::find(newIDs.begin(), newIDs.end(), oldIDs[size_t(oldSel)]);
  if (it != newIDs.end()) return int(it - newIDs.begin());
  // With ids {5,7,9} and row 1 selected, a new list {5,9} selects row 1, now task 9; with row 2
  // selected and a new list {5,7}, nothing is selected.
  return oldSel < int(newIDs.size()) ? oldSel : -1;
}

}  // namespace hx::dl
