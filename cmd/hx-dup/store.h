#pragma once
// The search itself, the last-scan store every face of hx-dup shares, and the
// cleanup of one group against it.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine.h"

namespace hx::dup {

// The search; "" on success with *out filled (group ids still 0).
Error findDuplicates(const std::string& root, bool recursive, int64_t minSize, const std::vector<std::string>& exts,
                     bool skipSpecial, const Progress& progress, scanResult* out);
// The members read again for their times.
dupGroup buildGroup(const std::vector<fileEntry>& entries);

// %APPDATA%\HexiuDup, or "" (the working folder) when that is unknown.
std::string scanDataDir();
std::string scanDataFile();

class Store {
 public:
  explicit Store(std::string file) : file_(std::move(file)) {}
  // Reads the file; an unreadable or malformed one leaves the store as it was.
  void loadScan();
  void setScan(scanResult s);
  std::optional<scanResult> getScan() const;
  std::optional<dupGroup> findGroup(int64_t id) const;
  std::optional<dupGroup> applyCleanResult(int64_t id, const std::vector<std::string>& deleted);
  const std::string& file() const { return file_; }
  // Beside the scan file: how the search saw the root and each member
  // ("last-scan.seen.json" beside "last-scan.json").
  std::string seenFile() const;
  // The identities read at start are decoded on first need, by a cleanup:
  // they are as large as the scan, and nothing else asks for them.
  void readySeen();

 private:
  Error saveScanLocked();
  void keepScanLocked();  // saves, logging a failure
  void seenLocked();      // decodes the identities read at start, once
  mutable std::mutex mu_;
  std::string file_;
  std::optional<scanResult> cur_;
  bool badOnDisk_ = false;      // the file did not decode: keep it aside before writing
  bool badSeenOnDisk_ = false;  // the same for the identities beside it
  bool seenPending_ = false;    // seenText_ read at start, not decoded yet
  std::string seenText_;
};

// The process's store on scanDataFile().
Store& store();

// Plans, checks, removes and records one group's cleanup; "" on success.
Error execClean(Store& st, int64_t id, const std::string& keepPath, const std::string& mode, cleanResult* out);

}  // namespace hx::dup
