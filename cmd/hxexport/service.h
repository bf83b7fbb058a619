#pragma once
// The export service: the recent-files list, the default output folder,
// temporary pages and one export from a fragment to a file (or the
// clipboard). The control channel, the `ai` commands and the window's worker
// all export through exportTo.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "edge.h"
#include "frame/error.h"
#include "frame/fsutil.h"

namespace hx::xport {

inline constexpr const char* kVersion = "2.0.0";
inline constexpr const char* kAppName = "禾岫导出";
inline constexpr int64_t kMaxSource = 10 << 20;  // bytes of a Markdown file

// "recent.json": newest first, no two equal, at most 12. One lock guards the
// read-modify-write of the file for every caller in the process; the file is
// written atomically and a malformed one is kept as "recent.json.bad".
class RecentList {
 public:
  explicit RecentList(std::string path) : path_(std::move(path)) {}
  // The list, or nothing when the file is missing, unreadable or malformed.
  std::optional<std::vector<std::string>> load() const;
  // Puts the path at the head; failures are silent (logged).
  void push(const std::string& entry);
  const std::string& path() const { return path_; }

 private:
  std::optional<std::vector<std::string>> loadLocked(bool* malformed) const;
  std::string path_;  // "" when the application-data folder is unknown
  mutable std::mutex mu_;
};

// %APPDATA%\HexiuExport\recent.json, or "" without an application-data folder.
std::string recentPath();
// Downloads in the home folder when it is a folder, else the home folder,
// else ".".
std::string defaultOutDir();
// The system's temporary folder with a trailing separator.
std::string systemTempDir();
bool isDir(const std::string& path);
bool isFile(const std::string& path);

// What an export needs from outside; tests put fakes here.
struct ExportDeps {
  Renderer* edge = nullptr;
  std::function<Error(std::string_view html)> clip;  // "" or the error
  RecentList* recent = nullptr;
  std::string tempDir;  // with a trailing separator
  std::function<std::string()> defaultDir;
};
// The real ones (Edge, the clipboard, the user's recent list).
ExportDeps& realDeps();

enum class Failure { None, Write, Temp, Render, Clip };
struct Outcome {
  Failure kind = Failure::None;
  std::string err;      // the cause, without the caller's prefix
  std::string warning;  // the cut-image warning, with the PNG written
  int height = 0;
  int64_t size = 0;  // of the written file
  bool ok() const { return kind == Failure::None; }
};

// Writes a temporary page for Edge: tempDir + prefix (+ "m-" when measuring)
// + nanoseconds + ".html". Nothing or the cause.
Error writeTmpPage(const ExportDeps& d, const std::string& prefix, std::string_view title, std::string_view fragment,
                   bool measuring, std::string* path);

// One export of a converted fragment. mode: "html", "pdf", "png" or "wx"
// (the clipboard; out unused). Temporary pages carry tmpPrefix and are gone
// on every way out; a failed export leaves nothing at out.
[[nodiscard]] Outcome exportTo(const ExportDeps& d, std::string_view mode, std::string_view fragment,
                               std::string_view title, const std::string& out, const std::string& tmpPrefix);

}  // namespace hx::xport
