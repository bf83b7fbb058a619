#pragma once
// A finished scan as a CSV list or a Markdown report, and the shares of a
// folder that the ranking and the treemap draw.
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
// What a folder holds, as the ranking and the treemap show its shares: each
// subfolder, and the files lying directly in the folder as one more entry
// (no node) when there are any, so that every entry's size is its share of
// the folder's total. Largest first, ties in the folder's order with its
// own files last. Sizes are read once.
inline constexpr char kOwnFilesName[] = "（本目录文件）";
struct ShareEntry {
  std::string Name;
  int64_t Size = 0, Files = 0;
  std::shared_ptr<DirNode> Node;  // null for the folder's own files
};
std::vector<ShareEntry> shareEntries(const DirNode& folder);
// One CSV field: quoted when it holds a comma, quote, CR or LF, begins with
// white space or is exactly "\.".
std::string csvField(const std::string& s);
// A Markdown table cell: every "|" as "\|".
std::string pipes(const std::string& s);
Error exportCSV(const ScanTask& t, const std::string& file, size_t limit);
Error exportMarkdown(const ScanTask& t, const std::string& file, size_t limit);
// The texts the two exports write.
std::string scanCSV(const ScanTask& t, size_t limit);
std::string scanMarkdown(const ScanTask& t, size_t limit);

}  // namespace hx::disk
