#pragma once
// The batch of hx-img: one source (an image file or a folder walked
// recursively) compressed into a separate output folder under the same
// relative paths. The window, the control channel and the `ai` command call
// RunCompress alike; it keeps no state between runs, shares no lock with
// other runs and touches no window. Within a run the images are compressed
// by several workers, the report and the progress still in walk order.
// No <windows.h>.
#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "frame/error.h"
#include "frame/json.h"
#include "frame/pathsafe.h"

namespace hx::img {

struct CompressOptions {
  std::string Src;
  std::string Out;
  std::string Format;  // "png" or "jpeg" after normalisation
  int Quality = 0;     // 1..100 after normalisation
  int MaxWidth = 0;    // 0 keeps the size
  bool Overwrite = false;
};

struct CompressItem {
  std::string File;  // relative to the source, "/" separated
  std::string Out;   // output path as built
  int64_t OldSize = 0, NewSize = 0;
  int OldW = 0, OldH = 0, NewW = 0, NewH = 0;
  double Pct = 0;
};

struct SkippedItem {
  std::string File;
  std::string Reason;
};

struct CompressResult {
  bool OK = true;
  std::string Out;
  int Total = 0;
  int Skipped = 0;
  int64_t SavedBytes = 0;
  double SavedPct = 0;
  std::vector<CompressItem> Items;
  std::vector<SkippedItem> SkipList;
};

struct CompressError {
  std::string msg;
};

using Progress = std::function<void(int done, int total)>;

// The run's error, or its report. progress(done, total) runs on the
// caller's thread: (0, total), then 1, 2, ... as images finish.
using CompressOutcome = std::variant<CompressResult, CompressError>;
[[nodiscard]] CompressOutcome RunCompress(const std::string& src, const std::string& out, const std::string& format,
                                          int64_t quality, int64_t maxWidth, bool overwrite,
                                          const Progress& progress = nullptr);

CompressOptions defaultCompressOptions(const std::string& src, const std::string& out, const std::string& format,
                                       int64_t quality, int64_t maxWidth, bool overwrite);

// Nothing when the output may be written, else the refusal.
Error checkOutNotInsideSrc(const std::string& src, bool srcIsDir, const std::string& out);

// One image; exactly one of *item and *skip is filled.
void compressOne(const std::string& path, const std::string& rel, const std::string& outPath, const CompressOptions& o,
                 CompressItem* item, SkippedItem* skip, bool* written);

// Half away from zero, to two decimals.
double round2(double v);

// The report as JSON, keys in declared order.
json::Value resultJSON(const CompressResult& r);

}  // namespace hx::img
