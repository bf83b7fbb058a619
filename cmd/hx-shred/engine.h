#pragma once
// The shredder's engine: paths typed by a person or sent by a script become
// targets (wildcards, volume roots and the protected system folders refused,
// folders walked down to their files), each file is overwritten in place,
// renamed to a random name and deleted, emptied subfolders are removed
// deepest first, and every target leaves one line in the shred log.
//
// Planning (expansion, the protection check, pass patterns, the log's lines)
// is free of the window system; the destructive calls live in wipe.cpp.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/error.h"
#include "frame/humansize.h"
#include "frame/json.h"

namespace hx::shred {

inline constexpr char kVersion[] = "1.1.0";
inline constexpr char kAppName[] = "禾岫文件粉碎";
inline constexpr int kMinPasses = 1, kMaxPasses = 7, kDefaultPasses = 3;
inline constexpr size_t kChunk = size_t(1) << 20;

struct shredItem {
  std::string Path;
  bool IsDir = false;
  int64_t Size = 0;
  int Files = 0;
  // A link (symbolic link, junction, mount point) that the system lets us
  // remove as itself: only the name goes, what it points at is never opened.
  bool IsLink = false;
  // Where the target lay when it was planned, the folders above it resolved
  // (not part of the JSON). The shred refuses a target that now lies
  // elsewhere: a folder on the way swapped for a link since the plan would
  // lead it outside the request.
  std::string Own;
};

struct ShredResult {
  std::string Path;
  bool IsDir = false;
  int64_t Size = 0;
  int Files = 0;
  int Passes = 0;
  bool OK = false;
  std::string Error;
};

struct logEntry {
  std::string Time;
  std::string Path;
  bool IsDir = false;
  int64_t Size = 0;
  int Files = 0;
  int Passes = 0;
  bool OK = false;
  std::string Error;
};

json::Value itemJSON(const shredItem& it);
json::Value resultJSON(const ShredResult& r);
json::Value entryJSON(const logEntry& e);

// ---- expansion and protection (no file is changed) ----

// What a name on disk is, found without writing anything (wipe.cpp). A name
// is a link when it carries the reparse mark or when a handle opened on it
// ends somewhere else than the name's own resolved path: under Wine a Unix
// symbolic link to a file looks like a plain file and only the second test
// finds it.
enum class EntryKind {
  Missing,     // no such name
  Unreadable,  // listed but its details cannot be read
  File,        // a plain file with one name
  Folder,      // a real folder
  HardLinked,  // a file with other names: overwriting would change them too
  Link,        // a link that can be removed as itself
  StuckLink,   // a link whose removal would reach its target (Wine's Unix links)
};
struct EntryFacts {
  EntryKind kind = EntryKind::Missing;
  std::string own;     // the name's own path with the folders above it resolved
  std::string target;  // for a link, where it leads when that is known
  int64_t size = 0;
  unsigned long links = 0;
  std::string err;  // why it is Missing or Unreadable
};
// own and attrs: the entry's own resolved path and its listed attributes when
// the caller knows them (a walk knows its folder and has its listing), else
// they are looked up here.
inline constexpr uint32_t kUnknownAttrs = 0xFFFFFFFFu;
EntryFacts inspectEntry(const std::string& path, const std::string& own = "", uint32_t attrs = kUnknownAttrs);

// The names in a folder (without "." and ".."), with their listed
// attributes, in byte order of their UTF-8 text; empty when it cannot be read.
struct Listed {
  std::string name;
  uint32_t attrs = 0;
};
std::vector<Listed> listFolder(const std::string& dir);

// Refusals of a name that would reach beyond itself.
std::string hardLinkMsg(const std::string& path, unsigned long links);
std::string stuckLinkMsg(const std::string& path, const std::string& target);
std::string movedMsg(const std::string& path, const std::string& now, const std::string& planned);

// The user's own folders that are kept like the system folders: the
// profiles folder, the profile, the roots of the known folders, the
// application-data folders ("AppData" and its roaming and local folders) and
// the public profile, each also where it really lies when it is a link
// (wipe.cpp; read once).
const std::vector<std::string>& userFolders();

// Splits at ";" and trims; blanks dropped.
std::vector<std::string> SplitPaths(std::string_view text);

struct Expansion {
  std::vector<shredItem> items;
  std::vector<std::string> errors;
};
Expansion expandItems(const std::vector<std::string>& paths);

// The refusal message for a volume root or a path in a protected folder,
// empty when the path may be shredded.
Error checkProtected(const std::string& abs);
Error checkProtected(const std::string& abs, const std::vector<std::string>& userDirs);
bool sameOrUnder(const std::string& path, const std::string& dir);
// The drive ("C:") or share ("\\server\share") a path begins with, or "".
std::string volumeName(std::string_view path);
// Lower case the way file names compare on the platform.
std::string foldCase(std::string_view s);

// ---- the job ----

// The pattern of pass p (from 0) of `passes`, written over buf: 0x00, 0xFF
// or random bytes.
void fillBuf(std::vector<unsigned char>& buf, int p, int passes);
enum class Pattern { Zero, One, Random };
Pattern passPattern(int p, int passes);

using Progress = std::function<void(int done, int total)>;
// One result per item in item order, or the single busy result when another
// job of this process runs.
[[nodiscard]] std::vector<ShredResult> execItems(const std::vector<shredItem>& items, int passes,
                                                 const Progress& progress = {});

// Platform side (wipe.cpp). planned: where the file lay when it was
// planned (shredItem::Own); when given, a file that now lies elsewhere is
// refused.
[[nodiscard]] ShredResult shredFile(const std::string& path, int passes, const std::string& planned = "");
[[nodiscard]] ShredResult removeDirLeaf(const shredItem& item, int passes);
Error overwrite(const std::string& path, int passes);  // nothing or the error
std::string randomSiblingName(const std::string& path);
[[nodiscard]] bool randomBytes(unsigned char* p, size_t n);

// ---- sizes and the log ----

// Sizes as the shredder shows them: two places, MB the largest unit, bytes
// counted in 字节 (frame/humansize.h).
inline constexpr SizeStyle kSizes{.bytes = "字节"};

// "YYYY-MM-DD HH:MM:SS" in local time (from wipe.cpp's clock).
std::string nowStamp();
// One compact log line without its line feed.
std::string encodeEntry(const logEntry& e);
// A line of the log; false when it is not an entry's JSON object.
bool parseEntry(std::string_view line, logEntry* e);
// The last n entries of the log's text, oldest first.
std::vector<logEntry> tailText(std::string_view text, int n);

// The log file beside the executable ("." when its folder is unknown).
std::string logFilePath();
void logShred(logEntry e);
std::vector<logEntry> tailEntries(int n);

}  // namespace hx::shred
