#pragma once
// The window's plain logic: byte counts, the list rows and where the
// selection goes after a refresh. No Win32, so tables test it.
#include <cstdint>
#include <string>
#include <vector>

#include "task.h"

namespace hx::dl {

std::string humanBytes(int64_t n);

enum class BadgeTone { Red, Accent, Amber, Green, Muted };
struct RowText {
  std::string title, sub, badge;
  BadgeTone tone = BadgeTone::Muted;
  double progress = 0;  // 0..1
};
RowText rowFor(const TaskView& v);

// The row to select after a refresh: the row of the task that was selected
// when it is still listed; when it is gone, the same row position when that
// row still exists; else none (-1).
int keepSelection(const std::vector<int64_t>& oldIDs, int oldSel, const std::vector<int64_t>& newIDs);

}  // namespace hx::dl
