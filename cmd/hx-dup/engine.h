#pragma once
// hx-dup's records and the parts of the duplicate search and cleanup that
// only reason about names, numbers and JSON: the extension filter, grouping
// and ordering, the scan file's form, path comparison and the cleanup plan.
// No <windows.h> here; the file work is in files.h.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/error.h"
#include "frame/humansize.h"
#include "frame/json.h"

namespace hx::dup {

// Who a file is, as the system tells files apart: the serial number of its
// volume and its number on that volume, with the size and the last-write
// time (100 ns ticks since 1601) it had when it was looked at. A name can
// come to lead to another file (a folder on the way replaced by a link, the
// file replaced); its identity cannot.
struct FileIdentity {
  bool Known = false;  // looked at
  uint64_t Volume = 0;
  uint64_t Index = 0;
  int64_t Size = 0;
  int64_t WriteTicks = 0;
};
bool sameFile(const FileIdentity& a, const FileIdentity& b);

struct fileEntry {
  std::string Path;
  int64_t Size = 0;
  int64_t ModUnix = 0;  // as the listing gave it: the link's own for a link
  bool Link = false;    // a reparse point, whose target's time is read again
  int64_t Tag = -1;     // what the walk's finder gave back for this file
  FileIdentity Id{};    // as the search read the file's content
};

struct dupFile {
  std::string Path;
  int64_t Size = 0;
  std::string ModTime;  // RFC 3339, local time, to the second
  int64_t ModUnix = 0;
  bool Deleted = false;
  FileIdentity Id{};  // at the scan; not part of the stored document
};

struct dupGroup {
  int64_t ID = 0;
  std::vector<dupFile> Files;
  int64_t Size = 0;
  int64_t Wasted = 0;
  bool Cleaned = false;
};

struct scanResult {
  std::string Dir;
  std::string ScannedAt;
  int64_t Files = 0;
  std::vector<dupGroup> Groups;
  int64_t Wasted = 0;
  // Not part of the stored document: the root's final path (every link on
  // the way followed) when the search began.
  std::string RootFinal;
};

struct cleanFailure {
  std::string Path;
  std::string Err;
};

struct cleanResult {
  int64_t GroupID = 0;
  std::string Mode;
  std::string Kept;
  std::vector<std::string> Deleted;
  std::vector<cleanFailure> Failed;
};

// (stage, files collected so far, candidates); may be empty.
using Progress = std::function<void(const std::string& stage, int64_t n, int64_t candidates)>;

// ---- walk filter ----

// Trimmed, lowercased, blank entries dropped, "." put in front when missing.
std::vector<std::string> extSet(const std::vector<std::string>& exts);
// The text from the last "." of the last path element (either slash ends an
// element), lowercased; "" when that element has no dot.
std::string extOf(std::string_view path);
// Whether a file of this size and path passes the minimum and the set.
bool wanted(std::string_view path, int64_t size, int64_t minSize, const std::vector<std::string>& set);
// The two folder names skipped below the root, in any letter case.
bool isSkipName(std::string_view name);

// ---- time ----

// RFC 3339 in local time, to the second, "Z" for a zero offset.
std::string rfc3339Local(int64_t unixSec);

// ---- groups ----

// Size × (live members − 1), never below 0.
int64_t wastedOf(const dupGroup& g);
// Groups by wasted bytes, largest first; members by time, then path bytes.
void orderGroups(std::vector<dupGroup>& groups);

// ---- the scan file ----

json::Value groupJSON(const dupGroup& g);
json::Value groupsJSON(const std::vector<dupGroup>& gs);  // null when empty
json::Value scanJSON(const scanResult& s);
// The last scan as the groups reply of `ai groups` and the channel: its
// fields and "ok", keys in byte order.
json::Value groupsReply(const scanResult& s);
// The stored document: indented by two, <, > and & escaped, no line feed.
std::string encodeScan(const scanResult& s);
// False when the text is not a scan record (a key of the wrong kind).
bool decodeScan(std::string_view text, scanResult* out);

// The file kept beside the stored scan: how the search saw the root and each
// member (the stored document's form stays as it is). Keyed by the scan's
// root and start time; one line per member.
std::string encodeSeen(const scanResult& s);
// Gives the members of s the identities of the text and s its root's final
// path. False when the text is not such a record; true without a change when
// it belongs to another scan.
bool decodeSeen(std::string_view text, scanResult* s);

// ---- paths and the plan ----

// Trimmed and cleaned by the Windows rules ("/" as "\", doubled separators,
// "." and ".." elements, trailing separator, "" as ".").
std::string normalizePath(std::string_view p);
// Cleaned without trimming: how the walk joins a folder and a name.
std::string cleanPath(std::string_view p);
std::string joinPath(std::string_view dir, std::string_view name);
bool pathEquals(std::string_view a, std::string_view b);
bool underRoot(std::string_view root, std::string_view path);

struct plan {
  std::string Kept;
  std::vector<dupFile> Delete;
};
// Empty error text on success.
Error planDeletion(const dupGroup& g, std::string_view keepPath, plan* out);

// What the check before a removal found where a path leads now: the final
// path of a handle opened on it (a link at its end not followed) and the
// identity read through that handle.
struct FileNow {
  std::string Final;
  FileIdentity Id;
};
// Why the file at path (named so by the scan of root, whose final path was
// then rootFinal, and seen then as scanned) is not the file the scan saw
// under that root, as a phrase after the path; "" when it is.
Error notAsScanned(std::string_view root, std::string_view rootFinal, const FileIdentity& scanned, const FileNow& now);
// The refusal of one member's removal, or "" to go ahead: the member must be
// the file the scan saw under its root, must not be the file the copy that
// stays leads to (keptFile, the kept path with its links followed), and the
// kept copy must itself be the one the scan saw (keptWhy, its notAsScanned).
Error judgeRemoval(std::string_view root, std::string_view rootFinal, const dupFile& member, const FileNow& now,
                   std::string_view kept, const FileIdentity& keptFile, std::string_view keptWhy);

// The failure text of a bad mode, or "" with *mode settled.
Error cleanMode(std::string_view given, std::string* mode);

// A decimal integer with an optional sign, as Go's Atoi reads it.
bool parseDecimal(std::string_view s, int64_t* out);

}  // namespace hx::dup
