#pragma once
// The Win32 side of hxsend's engine: where the settings live, claiming a
// received file's name, the disk's free space, and discovery on UDP.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine.h"
#include "frame/error.h"
#include "frame/fsutil.h"

namespace hx::send {

// Creates a new file in dir under name, or under name(1), name(2)... when
// that is taken: the create itself is exclusive, so two receipts of one name
// never share a file. The open handle (a HANDLE) goes to *file and the name
// used to *used. False with the system's message in *err.
[[nodiscard]] bool claimFile(const std::string& dir, const std::string& name, void** file, std::string* used,
                             std::string* err);
// Free bytes for the caller on the volume of path; -1 when unknown.
int64_t freeBytes(const std::string& path);
using hx::joinPath;
std::string exeName();

// ---- discovery ----
struct Discovery {
  Discovery(std::shared_ptr<Settings> s, Book* b);
  std::shared_ptr<Settings> settings;
  Book* book = nullptr;
  // Asks the announcer for an announcement now; a request while one waits
  // is dropped.
  void RefreshNow();
  // Runs for the life of the process (call on a thread of its own); returns
  // when discovery cannot start or the listener fails.
  void Run();

  struct State;
  std::shared_ptr<State> state;
};
std::vector<std::string> localIPs();

}  // namespace hx::send
