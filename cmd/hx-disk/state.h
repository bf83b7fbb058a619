#pragma once
// What hx-disk keeps between calls for the life of the process, in one record
// the program owns: the settings as last read or written, the scan tasks, the
// last clean batch, the candidate cache, the recycle-bin folder a test names,
// and what the channel and the window share of this run. The channel's
// threads, the window and the one-shot runs reach it through diskState();
// each part has its own lock.
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "candidates.h"
#include "clean.h"
#include "scan.h"
#include "settings.h"

namespace hx::disk {

struct DiskState {
  struct Settings {
    std::mutex mu;
    Config value;
    // The file read at start was not JSON: it is kept as "<name>.bad"
    // before the first write replaces it.
    bool broken = false;
  } settings;
  std::mutex logMu;  // one line at a time in the log file

  struct Tasks {
    std::mutex mu;
    std::vector<std::shared_ptr<ScanTask>> all;  // registration order
    std::shared_ptr<ScanTask> last;
  } tasks;

  // The newest batch of the clean journal, once written or read.
  struct Batch {
    std::mutex mu;
    std::optional<CleanBatch> last;
  } batch;

  // The short-lived cache of the last collection, and the lock that lets one
  // collection run at a time.
  struct Candidates {
    std::mutex mu, scanMu;
    CandidateList list;
    std::chrono::steady_clock::time_point at;
    bool includeSystem = false, ok = false;
  } candidates;

  // Tests and portable set-ups name the one recycle-bin folder to read.
  struct Recycle {
    std::mutex mu;
    std::string root;
  } recycle;

  // What the channel and the window share: the port served and the last
  // clean and restore of this run.
  struct Channel {
    std::atomic<int> port{0};
    std::mutex cleanMu, restoreMu;
    std::shared_ptr<const CleanReport> lastClean;
    std::shared_ptr<const RestoreReport> lastRestore;
  } channel;
};

DiskState& diskState();

}  // namespace hx::disk
