#pragma once
// The download worker (WinHTTP) and the recycle-bin move.
#include <memory>
#include <optional>
#include <string>

#include "frame/recycle.h"
#include "task.h"

namespace hx::dl {

inline constexpr char kUserAgent[] = "HexiuDl/1.1.0";

// One task's download from its part file to its end; reports through the
// manager (addDone, settle, finish). Returns when the task has settled; a
// cancellation ends it at once even while a read is blocked.
void runDownload(Manager& m, std::shared_ptr<Task> task, std::shared_ptr<Cancel> cancel);

// Under the manager's mutex: takes a better name from a Content-Disposition
// value, moving the part file along. True when the name changed.
bool applyContentDisposition(Task& t, const std::string& value);

[[nodiscard]] std::optional<recycleError> recycleSupported(const std::string& path);
[[nodiscard]] std::optional<recycleError> moveToRecycleBin(const std::string& path);

}  // namespace hx::dl
