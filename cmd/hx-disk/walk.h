#pragma once
// The file-system tools the cleanup stands on: a bounded file walk and its
// filters, the hard zones no cleanup may touch, the lock and delete probes,
// the running program names, file digests and the recycle bin's records.
// Stateless; callable from any thread.
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "frame/pathsafe.h"

namespace hx::disk {

// A local time as Unix seconds; 0 stands for unset.
using Stamp = int64_t;
inline constexpr int64_t kDay = 86400;

struct metaFile {
  std::string Path;
  int64_t Size = 0;
  Stamp MTime = 0;
  Stamp ATime = 0;
};

struct recycleItem {
  std::string IPath, RPath, Original;
  int64_t Size = 0;
  Stamp Deleted = 0;
};

Stamp filetimeTime(uint32_t low, uint32_t high);
bool olderThan(Stamp t, int64_t ageSeconds);
// "YYYY-MM-DD HH:MM" in local time; "—" when unset.
std::string timeText(Stamp t);
Stamp nowStamp();

void walkMeta(const std::string& root, int maxFiles, const std::function<void(const metaFile&)>& visit);
std::vector<metaFile> collectOlder(const std::string& root, int64_t ageSeconds, int maxFiles);
std::vector<metaFile> collectAll(const std::string& root, int maxFiles);
std::vector<metaFile> collectLogs(const std::string& root, int64_t ageSeconds);
std::vector<metaFile> collectDownloadsBig(const std::string& root);
std::vector<metaFile> collectOldInstallers(const std::string& root);
struct Stats {
  int64_t size = 0, count = 0;
  std::string lw, la;
};
Stats scanStats(const std::string& root, int maxFiles);
void measurePath(const std::string& path, int64_t* size, int64_t* files);

// Why the path lies in a hard zone, or "" (reads SystemRoot and USERPROFILE).
std::string hardZoneReason(const std::string& path);
// "ok", "missing", "denied" or "occupied".
std::string probeExclusive(const std::string& path);
// "ok", "missing", "permission" or "referenced".
std::string probeDelete(const std::string& path);
std::set<std::string> runningProcessNames();
// Lower-case hex SHA-256 of the content, "" when it cannot be read.
std::string hashFile(const std::string& path);

// A version-2 "$I" record's bytes; false when short or its length runs past
// the end. rPath is formed from iPath.
bool decodeRecycleInfo(std::string_view bytes, const std::string& iPath, recycleItem* out);
bool parseRecycleInfo(const std::string& iPath, recycleItem* out);
// The folders that hold recycle bins: each drive root's "$Recycle.Bin", or,
// when HX_DISK_RECYCLE_ROOT names one at start-up, that folder alone.
std::vector<std::string> recycleRoots();
void setRecycleRootOverride(const std::string& root);
std::vector<recycleItem> listOldRecycle(int64_t ageSeconds);

// Whether the path exists; *isDir tells a folder.
bool statPath(const std::string& path, bool* isDir = nullptr, int64_t* size = nullptr, unsigned long* err = nullptr);
std::vector<std::string> listNames(const std::string& dir, bool* ok);

}  // namespace hx::disk
