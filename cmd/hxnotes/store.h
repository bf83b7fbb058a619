#pragma once
// The notes folder: one Markdown file per note, flat, plus ".meta.json"
// (pins, tags, deletion state, imported creation times) and the trash folder
// ".trash". Window, channel, `ai` commands, exports and imports all go through
// these operations. Errors are returned as their Chinese message ("" is
// success).
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "frame/error.h"
#include "frame/fsutil.h"
#include "frame/json.h"

namespace hx::notes {

inline constexpr const char* kVersion = "2.7.0";
inline constexpr const char* kTitle = "禾岫笔记";

// ---- files and times ----

std::string trashDir(std::string_view dir);
std::string exportDir(std::string_view dir);
struct FileInfo {
  bool isDir = false;
  int64_t size = 0;
  int64_t mtimeNs = 0;  // Unix nanoseconds
  int64_t ctimeNs = 0;  // 0 when the file system keeps none
};
// False with the query's message; *notFound tells a missing path apart.
[[nodiscard]] bool statPath(const std::string& path, FileInfo* fi, std::string* err = nullptr,
                            bool* notFound = nullptr);
bool fileExists(const std::string& path);
// Names of the folder's plain files (or of every entry), ascending byte order.
[[nodiscard]] bool listDir(const std::string& dir, std::vector<std::string>* names, std::string* err,
                           bool filesOnly = true);
// The folder and its parents made; a failure names the folder asked for, in
// the C runtime's words ("not a directory" when a file has its name).
Error makeNoteDirs(const std::string& dir);
Error moveFile(const std::string& from, const std::string& to);
// Sets the modification time (access time: now); false on failure.
[[nodiscard]] bool setMtime(const std::string& path, int64_t unixNs);

int64_t nowNanos();
int localOffsetSec(int64_t unixSec);
std::string rfc3339Local(int64_t unixNs);  // fraction digits as needed
std::string stampLocal(int64_t unixNs);    // "20240501-093000"
std::string localClock(int64_t unixNs);    // "2024-05-01 09:30:00"

bool validUTF8(std::string_view s);
std::string dropInvalidUTF8(std::string_view s);
std::string replaceInvalidUTF8(std::string_view s);  // U+FFFD per bad byte

// ---- store ----

struct NoteRow {
  std::string name;
  int64_t mtimeNs = 0;
  int64_t size = 0;
  std::string snippet;
  bool pinned = false;
  std::vector<std::string> tags;
};
json::Value rowJSON(const NoteRow& r);
json::Value rowsJSON(const std::vector<NoteRow>& rows);  // [] when none

bool isNoteFileName(std::string_view name);
Error validNoteName(std::string_view name, std::string* norm);
std::string defaultNoteDir();
std::string makeSnippet(std::string_view content);
Error listNotes(const std::string& dir, std::vector<NoteRow>* rows);
void decorateRows(const std::string& dir, std::vector<NoteRow>& rows);
Error searchNotes(const std::string& dir, std::string_view query, std::vector<NoteRow>* rows);
Error readNote(const std::string& dir, std::string_view name, std::string* content, int64_t* mtimeNs);
Error saveNote(const std::string& dir, std::string_view name, std::string_view content, std::string* norm);
Error renameNote(const std::string& dir, std::string_view from, std::string_view to, std::string* norm);

// ---- metadata ----

struct NoteMeta {
  bool pinned = false;
  int64_t pinnedAt = 0;
  bool deleted = false;
  int64_t deletedAt = 0;
  std::vector<std::string> tags;
  int64_t created = 0;  // Unix nanoseconds
};
// A null entry counts as none but is written back as it was.
using MetaMap = std::map<std::string, std::optional<NoteMeta>>;

std::mutex& metaLock();
// *bad: the file exists but does not parse (its copy is kept before the next write).
MetaMap readMetaLocked(const std::string& dir, bool* bad = nullptr);
Error saveMetaLocked(const std::string& dir, const MetaMap& m);
std::string encodeMeta(const MetaMap& m);
NoteMeta GetMeta(const std::string& dir, const std::string& name);
Error SetMeta(const std::string& dir, const std::string& name, const NoteMeta& m);
Error mutateMetaLocked(const std::string& dir, const std::string& name, const std::function<void(NoteMeta&)>& change);
void metaRename(const std::string& dir, const std::string& from, const std::string& to);
void metaRenameLocked(const std::string& dir, const std::string& from, const std::string& to);
Error togglePin(const std::string& dir, const std::string& name);
std::vector<std::string> parseTags(std::string_view text);
Error setNoteTags(const std::string& dir, const std::string& name, std::string_view text);
std::vector<std::string> allTags(const std::string& dir);
Error uniqueTrashName(const std::string& trash, const std::string& name, std::string* out);
Error deleteNote(const std::string& dir, std::string_view name);
Error restoreNote(const std::string& dir, std::string_view trashName, std::string* restored);
Error purgeNote(const std::string& dir, std::string_view trashName);
Error listTrash(const std::string& dir, std::vector<NoteRow>* rows);
std::pair<int64_t, int64_t> countStats(std::string_view text);

// Splits "a (2).md" style names: stem and extension from the last ".".
std::pair<std::string, std::string> splitExt(std::string_view name);

}  // namespace hx::notes
