#pragma once
// The folder scanner: a parallel listing of a folder into a size tree with
// the 30 largest files, live progress and stop, and the registry of scan
// tasks that the window, the control channel and the headless mode share.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "frame/error.h"
#include "frame/json.h"
#include "frame/pathsafe.h"

namespace hx::disk {

struct ScanOptions {
  std::string Path;
  int64_t Depth = 0;  // 0 or less: no limit
  bool IncludeSystem = false;
};

struct DirNode {
  std::string Name;
  std::string Path;
  std::atomic<int64_t> Size{0};
  std::atomic<int64_t> Files{0};
  std::string Err;
  DirNode* parent = nullptr;

  void addChild(std::shared_ptr<DirNode> c);
  std::vector<std::shared_ptr<DirNode>> children() const;
  void sortChildren();

 private:
  mutable std::mutex mu;
  std::vector<std::shared_ptr<DirNode>> Children;
};

struct FileHit {
  std::string Path;
  int64_t Size = 0;
};

struct ScanProgress {
  int64_t Files = 0, Dirs = 0, Bytes = 0, Denied = 0, ElapsedMS = 0;
  std::string Current;
  bool Aborted = false, Done = false;
};
json::Value progressJSON(const ScanProgress& p);

inline constexpr size_t kTopFiles = 30;
// Puts the file into the list kept by size descending, after every entry of
// its size, and cuts the list to kTopFiles; a file not larger than the last
// of a full list is not taken.
void offerTopInto(std::vector<FileHit>& top, const std::string& path, int64_t size);

// The form of a path handed to the Win32 file calls: shares as \\?\UNC\...,
// paths of 240 bytes and more or with a doubled backslash as \\?\...
std::string longPath(const std::string& p);
// The UTF-8 text of a UTF-16 name field up to its first zero unit.
std::string win32Name(const wchar_t* field, size_t units);
// The root node's name: the last element of the path, or the whole path when
// that is empty, "." or "\".
std::string rootName(const std::string& absPath);
// Number of scan workers for a processor count: twice it, within 8..16.
int workerCount(unsigned cpus);

struct dirQueue;

class Scanner {
 public:
  explicit Scanner(ScanOptions opt);
  ~Scanner();
  // The whole scan on this thread; empty on success, else the error text.
  Error Run();
  void Abort() { stop_.store(1); }
  ScanProgress Progress() const;
  std::vector<FileHit> TopFiles() const;
  std::shared_ptr<DirNode> Root() const;
  const ScanOptions& Options() const { return opt_; }

 private:
  void scanDir(DirNode* node, int depth);
  void offerTop(const std::string& dir, const wchar_t* name, int64_t size);
  void setCurrent(const std::string& p);

  ScanOptions opt_;
  std::shared_ptr<DirNode> root_;
  mutable std::mutex rootMu_;
  std::atomic<int64_t> started_{0};  // steady-clock ms, 0 before Run
  std::atomic<int64_t> files_{0}, dirs_{0}, bytes_{0}, denied_{0};
  std::atomic<int> stop_{0};
  std::shared_ptr<const std::string> current_;
  mutable std::mutex curMu_;
  std::unique_ptr<dirQueue> q_;
  std::atomic<bool> done_{false};
  mutable std::mutex topMu_;
  std::vector<FileHit> top_;
  // The size of the 30th entry once the list is full (-1 before): a file
  // not larger is not taken.
  std::atomic<int64_t> topBar_{-1};
};

struct ScanTask {
  std::string ID;
  ScanOptions Opt;
  std::shared_ptr<Scanner> SC;
  int64_t CreatedAt = 0;  // Unix seconds
  mutable std::mutex mu;
  int64_t FinishedAt = 0;
  std::string Err;
  std::string err() const {
    std::lock_guard<std::mutex> lk(mu);
    return Err;
  }
};

inline constexpr size_t kMaxTasks = 20;

Error ValidateScanOptions(const ScanOptions& opt);
// Registers a task and starts its scan on a thread of its own.
[[nodiscard]] std::shared_ptr<ScanTask> StartScanTask(ScanOptions opt, std::string* err);
std::shared_ptr<ScanTask> findTask(const std::string& id);
std::shared_ptr<ScanTask> lastScanTask();
std::string taskState(const ScanTask& t);
std::string newTaskID();

struct VolumeInfo {
  std::string Root;
  int64_t Total = 0, Free = 0, Used = 0;
  bool FreeKnown = false;
};
json::Value volumeJSON(const VolumeInfo& v);
VolumeInfo volumeOf(const std::string& path);
std::vector<std::string> driveList();

// 1 folder, 0 other, -1 missing or not reachable.
int pathKind(const std::string& p);

}  // namespace hx::disk
