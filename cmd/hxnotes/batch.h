#pragma once
// Exports (one note as md/txt/html; the whole collection as a JSON backup or
// a Markdown archive) and both imports (the older single-pass one and the
// batch import with de-duplication). No window: the channel, the `ai`
// commands and later the window call the same operations.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "frame/error.h"
#include "frame/json.h"

namespace hx::notes {

// ---- exports ----

Error exportNote(const std::string& dir, std::string_view name, std::string_view format, std::string* path);

struct NoteBackup {
  std::string name, title, content;
  std::vector<std::string> tags;
  bool pinned = false;
  int64_t pinnedAt = 0;
  bool deleted = false;
  int64_t deletedAt = 0;
  std::string created, updated;
};
json::Value backupJSON(const NoteBackup& b);
Error collectBackups(const std::string& dir, std::vector<NoteBackup>* out);
Error batchExportJSON(const std::string& dir, std::string* path);
Error batchExportMarkdownZip(const std::string& dir, std::string* path);

// ---- older import ----

struct ImportResult {
  int64_t imported = 0, skipped = 0;
  std::vector<std::string> details;
  json::Value toJSON() const;
};
inline constexpr int64_t kImportFileCap = int64_t(32) << 20;
inline constexpr int64_t kUploadCap = int64_t(64) << 20;
Error saveImportedNote(const std::string& dir, std::string_view name, std::string_view content, bool* imported,
                       std::string* detail);
Error importOne(const std::string& dir, std::string_view fileName, std::string_view bytes, ImportResult* r);
// One file's bytes as a form part or a folder entry: size cap, then importOne.
void importFileBytes(const std::string& dir, std::string_view name, std::string_view bytes, ImportResult* r);
Error importFolder(const std::string& dir, const std::string& src, ImportResult* r);

// ---- batch import ----

// What one run may read: a file on disk, an archive entry (nested archives
// included), everything gathered in the run. Sizes are checked in 64 bits
// before anything is allocated.
struct BatchCaps {
  int64_t file = int64_t(256) << 20;
  int64_t entry = int64_t(32) << 20;
  int64_t run = int64_t(512) << 20;
};

struct BatchSummary {
  int64_t imported = 0, skipped = 0, failed = 0;
  std::optional<std::vector<std::string>> details;
  std::string logPath;
  json::Value toJSON() const;
};
using Progress = std::function<void(int64_t index, int64_t count, const std::string& label)>;
BatchSummary batchImport(const std::string& dir, const std::vector<std::string>& paths, bool force,
                         const Progress& progress = {}, const BatchCaps& caps = {});
std::string dedupKey(std::string_view title, std::string_view content);
bool unsafeZipPath(std::string_view name);
std::string pathExt(std::string_view entryName);
Error uniqueNoteName(const std::string& dir, std::string_view stem, std::string* out);
std::string summaryText(const BatchSummary& s);

// The batch state of the process: one run at a time.
class BatchState {
 public:
  bool tryStart();
  void finish();
  bool running();
  void setProgress(std::string text);
  std::string progress();
  // The window's run: started with its first progress text and no finished
  // summary; its summary is kept until the window takes it.
  bool tryStartWith(std::string progress);
  void finishWith(BatchSummary s);
  std::optional<BatchSummary> takeFinished();
  // Called (outside the lock, on the caller's thread) after each progress
  // change, so a window can repaint; it must only post or invalidate.
  void setListener(std::function<void()> onProgress);

 private:
  std::mutex mu_;
  bool running_ = false;
  std::string progress_;
  std::optional<BatchSummary> finished_;
  std::function<void()> listener_;
};
BatchState& batchState();

}  // namespace hx::notes
