#pragma once
// hx-zip's archive engine: packs files and folders into zip or tar.gz,
// unpacks either kind after every entry name has been checked, and lists
// entries with names stored in GBK by Chinese Windows made readable. Data is
// streamed through fixed buffers; the engine keeps no state between calls.
// No window system here: files are reached through the C runtime's wide
// calls, std::filesystem, and the few platform calls of fsys.cpp.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "frame/error.h"
#include "frame/json.h"

namespace hx::arch {

struct archItem {
  std::string rel;    // "/"-separated name inside the archive
  std::string local;  // absolute path on disk
  bool dir = false;
  int64_t size = 0;
  int64_t mtime = 0;  // Unix seconds
};

struct packResult {
  std::string Out;
  int64_t Size = 0, Orig = 0;
  int Count = 0;
};

struct archEntry {
  std::string Name, Raw;
  int64_t Size = 0, Compressed = 0;
  std::string Modified, Encoding;
  bool IsDir = false;
};
json::Value entryJSON(const archEntry& e);

// Each returns nothing on success, else the message shown to the user.
Error sniffFormat(const std::string& path, std::string* format);
bool containsCJK(std::string_view b);
// {name, encoding word}
std::pair<std::string, std::string> decodeEntryName(std::string_view raw, bool utf8Flag);
Error safeJoin(const std::string& dest, std::string_view name, std::string* target);
std::string slashJoin(const std::vector<std::string>& parts);
// A symbolic link, junction or other reparse point (fsys.cpp): packing does
// not walk into one, and unpacking never writes through one.
bool isLinkEntry(const std::string& path);
enum class pathKind { missing, link, other };
pathKind kindOf(const std::string& path);

// One entry of a folder listing (fsys.cpp).
struct dirEntry {
  std::string name;
  bool dir = false, link = false;
  int64_t size = 0, mtime = 0;  // mtime in Unix seconds
};
// The folder's entries, "." and ".." left out, in the system's order; "" or
// the failure ("open D:\x: ..." / "readdir D:\x: ...").
Error listDir(const std::string& dir, std::vector<dirEntry>* out);

// Makes folders and their missing parents for one unpack, remembering each
// folder made or found, so that the files of one folder ask the system once.
// It only makes folders: whether one is a link is asked before, by the
// unpack's check of every entry.
class folderMaker {
 public:
  Error make(const std::string& path);  // "" or "mkdir D:\x: ..."

 private:
  std::unordered_set<std::string> known_;
};

// The files an unpack writes, one after the other: each created (replacing
// one there), written in quarter-megabyte calls, its time set on the open
// handle before it closes. A file whose entry fails is removed, never left
// half-written. (One there already is overwritten in place, as writing
// beside it and renaming doubled the time of unpacking over a tree.) One
// buffer serves them all: memory gathered and given back per file costs the
// system more than a small file's writing.
class outFile {
 public:
  outFile() = default;
  outFile(const outFile&) = delete;
  outFile& operator=(const outFile&) = delete;
  ~outFile();                             // an unfinished file is abandoned
  Error create(const std::string& path);  // "" or "open D:\x: ..."
  bool write(const char* p, size_t n);    // false: see failure()
  std::string failure() const;            // the failed write's message
  // Writes what is buffered, sets the time (Unix seconds) when given and
  // closes; on failure the file is abandoned.
  Error finish(const int64_t* unixTime);
  // Closes and removes what was written of the current file.
  void abandon();

 private:
  static constexpr size_t kPiece = 256u << 10;
  bool flush();
  void* h_ = nullptr;
  std::string path_, buf_;
  unsigned long code_ = 0;
};

// Room on the destination's volume. An unpack asks once, before it writes
// anything, whether the files' stated sizes fit (each rounded up to a 4 KiB
// cluster, plus 4 KiB per entry for its record in the file system) with
// unpackMargin left free besides; while it writes, the bytes written are
// held to the stated sizes.
struct volumeRoom {
  uint64_t avail = 0;  // free to this user
  uint64_t total = 0;  // the volume's size
};
// fsys.cpp: the room of the volume holding dir, or of its nearest existing
// parent; "" or the failure.
Error roomAt(const std::string& dir, volumeRoom* out);
// What stays free on the volume after an unpack: 1% of the volume, at least
// 256 MiB (above the 200 MB at which Windows starts warning of a full disk,
// so the page file, updates and every other program's next save still find
// room) and at most 2 GiB (a large disk is not held back by more); but never
// more than a tenth of the volume, so a small stick stays usable.
uint64_t unpackMargin(uint64_t volumeTotal);
// The room one entry of the stated size takes, saturating.
uint64_t roomFor(uint64_t statedSize, uint64_t sofar);
// "" when need fits, else the message.
Error checkRoom(uint64_t need, const volumeRoom& room);

Error PackArchive(const std::vector<std::string>& paths, const std::string& out, const std::string& format,
                  const std::string& base, packResult* res);
Error UnpackArchive(const std::string& src, const std::string& dest, int* count, std::string* destAbs);
Error ListArchive(const std::string& src, std::string* hint, std::vector<archEntry>* entries);

}  // namespace hx::arch
