#pragma once
// Files as the container's streams, and the one way hxvault writes a result:
// into a temporary name beside the target, renamed over it only when the
// whole result was written and checked. A failure leaves no file behind, so
// no half-opened (unauthenticated) plain text ever appears under the name.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "container.h"

namespace hx::vault {

class InFile {
 public:
  ~InFile();
  [[nodiscard]] bool Open(const std::string& path, std::string* err);  // err: "open <path>: <reason>"
  Pull pull();

 private:
  void* h_ = nullptr;
};

// Pieces are written by a thread of the file's own, so the caller reads and
// seals the next ones meanwhile; a failed write is told by the next push or
// by Commit. A second thread flushes what was written every few megabytes:
// the result must be on the disk before it takes its name, and the disk
// then works while the rest is still being sealed instead of all of it at
// the end.
class OutFile {
 public:
  ~OutFile();  // an uncommitted result is deleted
  // Creates the temporary file beside path.
  [[nodiscard]] bool Create(const std::string& path, std::string* err);
  Push push();
  // Closes and renames over the target.
  [[nodiscard]] bool Commit(std::string* err);
  void Discard();

 private:
  void writeLoop();
  void syncLoop();
  [[nodiscard]] bool drain(std::string* err);  // waits for the queued pieces and ends the thread

  void* h_ = nullptr;
  std::string path_, tmp_;
  std::thread writer_, syncer_;
  std::mutex mu_;
  std::condition_variable cv_, syncCv_;
  std::deque<std::string> queue_;
  std::vector<std::string> spare_;  // written pieces' buffers, reused
  size_t queued_ = 0;
  uint64_t written_ = 0, synced_ = 0;  // bytes on the file, and flushed
  bool closing_ = false;
  std::string werr_;
};

}  // namespace hx::vault
