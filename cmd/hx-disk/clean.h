#pragma once
// The dry run and the clean of chosen candidates into the recycle bin, the
// clean journal "clean-log.jsonl", the restore of a journaled batch and the
// journal's CSV form.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "candidates.h"
#include "frame/error.h"
#include "frame/json.h"

namespace hx::disk {

struct SkipItem {
  std::string Path, Reason, Kind;
};
struct DryRunItem {
  std::string ID, Name, Tier;
  std::vector<std::string> Deletable;
  int64_t Bytes = 0, Files = 0;
  std::vector<SkipItem> Skipped;
  std::string Summary;
};
struct DryRunSummary {
  int64_t Candidates = 0, Deletable = 0, Skipped = 0, Occupied = 0, Permission = 0, Missing = 0, Referenced = 0;
  std::string Text;
};
struct CleanResult {
  std::string ID, Name, Tier;
  bool OK = false;
  int64_t FreedBytes = 0, Moved = 0, Skipped = 0;
  std::string Error, Method;
};
struct CleanRecord {
  std::string Time, Path;
  int64_t Size = 0;
  std::string SHA256, Result, Reason;
};
struct CleanBatch {
  std::string ID, StartedAt, FinishedAt;
  std::vector<std::string> Requested;
  DryRunSummary Dropped;
  std::vector<CleanRecord> Records;
};
struct CleanReport {
  int64_t Requested = 0, Succeeded = 0, Failed = 0, FreedBytes = 0;
  std::vector<CleanResult> Items;
  DryRunSummary DryRun;
  std::string BatchID, Journal, StartedAt, FinishedAt;
};
struct RestoreResult {
  std::string Path;
  int64_t Size = 0;
  bool OK = false;
  std::string Error, HashCheck;
};
struct RestoreReport {
  std::string BatchID;
  int64_t Requested = 0, Restored = 0, Failed = 0, HashMatch = 0, HashDiff = 0;
  std::vector<RestoreResult> Items;
};

json::Value dryRunItemJSON(const DryRunItem& d);
json::Value summaryJSON(const DryRunSummary& s);
json::Value cleanResultJSON(const CleanResult& r);
json::Value batchJSON(const CleanBatch& b);
bool batchFromJSON(const json::Value& v, CleanBatch* out);
json::Value restoreResultJSON(const RestoreResult& r);

// (ok, kind, reason) of one file.
bool classifySkip(const std::string& path, std::string* kind, std::string* reason);
DryRunItem dryRunCandidate(const Candidate& c);
std::string skipSummary(const std::vector<DryRunItem>& items);
DryRunSummary summarizeDryRun(const std::vector<DryRunItem>& items);
CleanReport cleanCandidates(const std::vector<std::string>& ids, bool includeSystem);
CleanResult cleanOneCandidate(const Candidate& c, const DryRunItem& dr, CleanBatch& batch);
Error recycleSupported(const std::string& path);
Error moveToRecycleBin(const std::string& path);
// One shell call for many paths: its return code and whether it was aborted.
uint32_t recycleBatch(const std::vector<std::string>& paths, bool* aborted);

std::string cleanLogPath();
void appendBatch(const CleanBatch& b);
std::optional<CleanBatch> latestBatch();
std::vector<CleanBatch> readBatches(int limit);

// Moves the newest recycle-bin entry of the path back; the record file's
// path on success, else "" with *err set.
[[nodiscard]] std::string restoreFromRecycle(const std::string& path, std::string* err);
RestoreReport restoreBatch(const CleanBatch* b);
std::string cleanLogCSV(const std::vector<CleanBatch>& batches);
Error exportCleanLogCSV(const std::string& target, int limit);

}  // namespace hx::disk
