#pragma once
// A finished scan as a CSV list or a Markdown report, and the first-level
// ranking the treemap draws from.
#include <memory>
#include <string>
#include <vector>

#include "scan.h"

namespace hx::disk {

struct flatDir {
  std::string Name, Path;
  int64_t Size = 0, Files = 0;
  int Depth = 0;
  int ParentAt = -1;
};

// Pre-order rows below the root; a node whose walk began lists all its
// children, so the list may run past the limit.
std::vector<flatDir> flattenTree(const DirNode& root, size_t limit);
std::vector<std::shared_ptr<DirNode>> topDirsSorted(const DirNode& root);
// One CSV field: quoted when it holds a comma, quote, CR or LF, begins with
// white space or is exactly "\.".
std::string csvField(const std::string& s);
// A Markdown table cell: every "|" as "\|".
std::string pipes(const std::string& s);
std::string exportCSV(const ScanTask& t, const std::string& file, size_t limit);
std::string exportMarkdown(const ScanTask& t, const std::string& file, size_t limit);
// The texts the two exports write.
std::string scanCSV(const ScanTask& t, size_t limit);
std::string scanMarkdown(const ScanTask& t, size_t limit);

}  // namespace hx::disk
