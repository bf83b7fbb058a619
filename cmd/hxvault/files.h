#pragma once
// Files as the container's streams, and the one way hxvault writes a result:
// into a temporary name beside the target, renamed over it only when the
// whole result was written and checked. A failure leaves no file behind, so
// no half-opened (unauthenticated) plain text ever appears under the name.
#include <cstdint>
#include <string>

#include "container.h"

namespace hx::vault {

class InFile {
 public:
  ~InFile();
  bool Open(const std::string& path, std::string* err);  // err: "open <path>: <reason>"
  Pull pull();
 private:
  void* h_ = nullptr;
};

class OutFile {
 public:
  ~OutFile();  // an uncommitted result is deleted
  // Creates the temporary file beside path.
  bool Create(const std::string& path, std::string* err);
  Push push();
  // Closes and renames over the target.
  bool Commit(std::string* err);
  void Discard();
 private:
  void* h_ = nullptr;
  std::string path_, tmp_;
};

}  // namespace hx::vault
