#pragma once
// The window's plain logic, apart from any window so tests reach it: log
// rows from lines, the busy flag, where the margin box stands with its caption,
// and the checks an operation makes before it starts.
#include <atomic>
#include <string>
#include <string_view>
#include <vector>

namespace hx::pdf {

struct LogRow {
  std::string tag, title;
  enum Colour { Red, Green, Accent, Muted } colour = Muted;
};
LogRow logRow(std::string_view line);

// Keeps the newest max rows.
template <typename T>
void keepNewest(std::vector<T>& rows, size_t max) {
  if (rows.size() > max) rows.erase(rows.begin(), rows.begin() + std::ptrdiff_t(rows.size() - max));
}

// The image card's second line from the page button's right edge on: the
// margin box's caption, the margin box, then the output box, which starts
// one gap after them and keeps its right end. Screen pixels.
struct MarginRow {
  int captionX = 0, marginX = 0, outX = 0, outW = 0;
  bool operator==(const MarginRow&) const = default;
};
MarginRow marginRow(int pageRight, int captionW, int marginW, int outRight, int gap, int captionGap);

// Takes the busy flag; when it is taken already, queues the busy line for the
// operation and answers false.
bool beginOp(std::atomic<bool>& busy, std::string_view name);

// The box text with the paths appended, ";"-separated.
std::string appendPaths(std::string_view box, const std::vector<std::string>& paths);

// What a press of an operation's button starts with, read from the boxes:
// ok false with the status text (or, for the margin, a log line) to show.
struct OpStart {
  bool ok = false;
  std::string status;   // shown at once when not ok
  std::string logLine;  // queued when not ok (the margin check)
  std::vector<std::string> paths;
  std::string out, ranges;
  double margin = 36;
};
OpStart checkGenerate(std::string_view files, std::string_view out, std::string_view margin);
OpStart checkInfo(std::string_view path);
OpStart checkMerge(std::string_view inputs, std::string_view out);
OpStart checkSplit(std::string_view inputs, std::string_view out, std::string_view ranges);

}  // namespace hx::pdf
