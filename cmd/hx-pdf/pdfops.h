#pragma once
// Info, merge and split over the object reader and the writer. Each input is
// read whole, each output built in memory, checked, then written atomically;
// inputs are never changed. No <windows.h>.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "frame/json.h"
#include "pdfparse.h"
#include "frame/error.h"

namespace hx::pdf {

struct pdfInfoResult {
  bool Ok = true;
  std::string Version;
  int64_t Pages = 0;
  bool Encrypted = false;
  int64_t Size = 0;
  std::vector<double> PageSize;
  bool MaybeEstimated = false;
  std::vector<std::vector<double>> MediaBoxes;
  std::string Note;
};
json::Value infoJSON(const pdfInfoResult& r);

Result<pdfInfoResult> runInfo(const std::string& path);
int64_t countTrailerPages(const pdfFile& f);

Result<int64_t> parsePageNum(std::string_view text, int64_t total);
Result<std::vector<int64_t>> parsePageRanges(std::string_view text, int64_t total);
Result<std::vector<std::vector<int64_t>>> parseRangeSegments(std::string_view text, int64_t total);

Result<std::shared_ptr<pdfFile>> loadForEdit(const std::string& path, const std::string& op);
int versionMinor(std::string_view v);
size_t bodyDictEnd(std::string_view body);
using Mapper = std::function<std::optional<int64_t>(int64_t)>;
std::string remapRefsWith(std::string_view body, const Mapper& m);
std::optional<std::string> rawValueOf(std::string_view raw, std::string_view key);
std::string fixupPageBody(std::string_view body, const std::unordered_map<int64_t, int64_t>& map,
                          std::string_view rootRaw, int64_t parent);

struct MergeResult {
  int64_t pages = 0;
  int64_t size = 0;
};
Result<MergeResult> runMerge(const std::vector<std::string>& srcs, const std::string& out);
// One file per segment, "<name>_<n>.pdf" in outDir. The segments are written
// to temporaries and put in place together at the end: a failure, or
// `cancelled` answering true between segments (the caller went away), removes
// them and leaves no output. More segments than pages are refused before any
// page list is built.
Result<std::vector<std::string>> runSplit(const std::string& src, const std::string& ranges, const std::string& outDir,
                                          const std::function<bool()>& cancelled = {});

// Same file on the local system once made absolute, letters in any case.
bool samePath(const std::string& a, const std::string& b);

}  // namespace hx::pdf
