#pragma once
// File-system seams of the hub's stores: reading a whole file, writing one
// through a temporary sibling that then replaces it, and the few facts the
// catalogue needs about a file. Paths are UTF-8; the Win32 calls live in
// fsutil.cpp so the stores stay free of <windows.h>.
#include <cstdint>
#include <string>

namespace hx {

enum class ReadStatus { ok, missing, failed };

struct ReadResult {
  ReadStatus status = ReadStatus::failed;
  std::string data;
  std::string error;  // system text when failed
};
ReadResult readWholeFile(const std::string& path);

// Writes `data` to `tmp` (created or truncated), flushes it to disk, then moves
// it over `path` with write-through. On failure *stage says which step failed
// ("write" or "replace") and the system text is returned; "" on success.
std::string writeViaTemp(const std::string& path, const std::string& tmp, const std::string& data,
                         std::string* stage);

// Creates the folder and every missing parent; "" or the system text.
std::string makeDirs(const std::string& dir);
// Copies a file that could not be parsed to "<path>.bad" (and logs it) so that
// a later save does not destroy what the user had. "" or the failure text;
// on failure the file must not be written over.
std::string keepBadCopy(const std::string& path);

struct FileFacts {
  bool exists = false;    // something is there
  bool isDir = false;
  bool timeOk = false;    // the modification time could be read
  int64_t mtimeUnix = 0;  // seconds since 1970 (UTC)
};
FileFacts fileFacts(const std::string& path);

bool dirExists(const std::string& path);

// The system's text for an error code (English, without the final period).
std::string systemErrorText(unsigned long code);

// Joins two path pieces with a backslash, as the platform writes them.
std::string joinPath(const std::string& a, const std::string& b);
// The folder part of a path ("" when it has none).
std::string dirOf(const std::string& path);
// The last piece of a path.
std::string baseName(const std::string& path);

}  // namespace hx
