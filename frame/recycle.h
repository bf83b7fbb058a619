#pragma once
// The error of a refused or failed move to the recycle bin. Callers tell it
// apart from other failures: the file it names was kept where it was.
#include <string>
#include <utility>

namespace hx {

struct recycleError {
  std::string msg;
  explicit recycleError(std::string m = {}) : msg(std::move(m)) {}
  // The error text is the message, unchanged.
  const std::string& Error() const { return msg; }
};

}  // namespace hx
