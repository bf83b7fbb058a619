#pragma once
// hx-dup's file work on the platform: the walk, the two hashes, the
// last-write time, and the two ways a copy is removed.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine.h"

#include "frame/error.h"

namespace hx::dup {

// Called for each wanted file as soon as its folder is listed, on the
// walk's threads (at once, from several), before the walk ends; what it
// returns lands in that file's Tag.
using FileFound = std::function<int64_t(const fileEntry&)>;
// Error texts are returned; "" on success.
Error walkFiles(const std::string& root, bool recursive, int64_t minSize, const std::vector<std::string>& exts,
                bool skipSpecial, const Progress& progress, std::vector<fileEntry>* out, const FileFound& found = {});
bool dirHasSpecialAttr(const std::string& path);
// The sample: the first and the last 4 KiB of a file larger than 8 KiB, the
// whole file otherwise (so for those the sample is the full hash).
inline constexpr int64_t kSampleSpan = 4096;
inline constexpr int64_t kWholeSample = 2 * kSampleSpan;
// With full given, a file of at most kReadWhole bytes is read whole once
// and *full gets its full hash too ("" when the file was larger): an open
// costs more under Wine than reading that much.
inline constexpr int64_t kReadWhole = 64 * 1024;
// With id given, *id gets the identity of the file read (all but its volume,
// which is the root's: the walk never enters a link, so never another volume).
Error sampleHash(const std::string& path, int64_t size, std::string* hex, std::string* full = nullptr,
                 FileIdentity* id = nullptr);
Error fullHash(const std::string& path, std::string* hex, FileIdentity* id = nullptr);
// The root where the search begins: its final path and its volume's serial
// number. False when it cannot be opened.
bool rootAtScan(const std::string& root, std::string* finalPath, uint64_t* volume);
// The identity of what the path names, a link at its end not followed
// (follow false) or followed; *finalPath (when given) gets the final path.
bool identityAt(const std::string& path, bool follow, FileIdentity* id, std::string* finalPath = nullptr);
// Last-write time in Unix seconds, following links; false when unreadable.
bool modTimeOf(const std::string& path, int64_t* unixSec);
// Whether the path's metadata can be read (following links); *size gets the size.
bool pathExists(const std::string& path, int64_t* size = nullptr);
bool isDir(const std::string& path);

// The path, its NUL and one more NUL; false when the path holds a NUL.
bool shFromUTF16(const std::string& path, std::wstring* out);
// To the recycle bin one by one, stopping at the first failure.
Error recycleFiles(const std::vector<std::string>& paths);
// Permanent removal; a file already gone counts as removed.
Error removeFile(const std::string& path);

// What one cleanup checks each member against (judgeRemoval's terms).
struct RemovalTerms {
  std::string root, rootFinal;  // the scan's root, and its final path at the scan
  std::string kept;             // the copy that stays, as the group names it
  FileIdentity keptFile;        // what it leads to now, links followed
  std::string keptWhy;          // why it is not the copy the scan saw, or ""
};
// Removes one member of a group, "hard" or to the recycle bin, through a
// handle opened on it without following a link at its end and checked to be
// the file the scan saw under its root (judgeRemoval). "" when removed; a
// member already gone counts as removed in the hard mode when what its path
// leads to still lies under the root. Otherwise the refusal or the failure.
Error removeMember(const dupFile& member, const std::string& mode, const RemovalTerms& t);

int64_t nowUnix();

}  // namespace hx::dup
