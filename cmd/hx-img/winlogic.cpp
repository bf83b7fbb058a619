/*
 * Turns typed text into integers, caption widths into positions and a finished batch into list
 * rows, using nothing but the arguments.
 */
#include "winlogic.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "frame/text.h"

namespace hx::img {

int editToInt(std::string_view text, int def) {
  const std::string s(TrimSpace(text));
  const size_t i = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
  // A lone sign is no number: for "+" i equals the size, so def is returned.
  if (i == s.size() || !AllDigits(std::string_view(s).substr(i))) return def;
  // strtoll sets errno on overflow but never clears it, so an old ERANGE would reject a good
  // number.
  errno = 0;
  const long long v = std::strtoll(s.c_str(), nullptr, 10);
  if (errno == ERANGE || v < INT_MIN || v > INT_MAX) return def;
  return int(v);
}

std::vector<CaptionedBox> captionedBoxes(int x, const std::vector<int>& captionWidths, int boxW, int captionGap,
                                         int gap) {
  std::vector<CaptionedBox> out;
  for (int w : captionWidths) {
    // With x 100, widths 30 and 60, boxW 96 and gaps 8 and 16, the boxes stand at 138 and 318.
    CaptionedBox b{x, x + w + captionGap};
    out.push_back(b);
    x = b.boxX + boxW + gap;
  }
  return out;
}

std::vector<ResultRow> resultRows(const CompressResult& r) {
  std::vector<ResultRow> rows;
  rows.reserve(r.Items.size() + r.SkipList.size());
  for (const CompressItem& it : r.Items)
    rows.push_back({it.File,
                    Format("%dx%d %s → %dx%d %s", it.OldW, it.OldH, humanSizeCompact(it.OldSize), it.NewW, it.NewH,
                           humanSizeCompact(it.NewSize)),
                    Format("%+.1f%%", -it.Pct), it.Pct < 0 ? RowColour::Red : RowColour::Green});
  for (const SkippedItem& s : r.SkipList) rows.push_back({s.File, s.Reason, "跳过", RowColour::Muted});
  return rows;
}

}  // namespace hx::img
