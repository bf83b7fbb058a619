#pragma once
// Whole-file reads and the one atomic write every store goes through.
#include <cstdint>
#include <string>
#include <string_view>

namespace hx {

struct AtomicWriteOptions {
  // The temp file, in the same folder as the target; empty: "<path>.tmp".
  std::string tempPath;
  // The file is readable and writable by the current user only (a protected
  // access list with that user's one entry), as for stores holding secrets.
  bool ownerOnly = false;
};

// Writes bytes to a temp file beside path, flushes it to disk and moves it
// over path (replacing it, write-through). On failure the target is left as
// it was, the temp file is removed, *err (when given) holds a message such as
// "write D:\x.json.tmp: There is not enough space on the disk." and the result
// is false.
[[nodiscard]] bool WriteFileAtomic(const std::string& path, std::string_view bytes, std::string* err = nullptr,
                                   const AtomicWriteOptions& o = {});

// Writes all of bytes to an open file handle (a HANDLE) in calls of a
// quarter megabyte: a call of whole megabytes makes the system gather that
// much fresh memory at once for the file's cache, which costs several times
// the copying itself (1.8 s instead of 0.35 s of system time per GiB in
// 4 MiB calls under Wine). Returns 0, or the failing call's error code;
// *written (when given) counts the bytes the file took.
[[nodiscard]] unsigned long WriteAllInPieces(void* file, std::string_view bytes, size_t* written = nullptr);

// Creates the file when missing and gives it the owner-only access list of
// AtomicWriteOptions::ownerOnly (also when it existed). For logs that are
// opened for appending afterwards. False with *err on failure.
[[nodiscard]] bool EnsureOwnerOnlyFile(const std::string& path, std::string* err = nullptr);

// Appends the bytes to the file; a file made here gets the owner-only list.
[[nodiscard]] bool AppendFileOwnerOnly(const std::string& path, std::string_view bytes, std::string* err = nullptr);

// Reads the whole file. *notFound tells a missing file (or folder) apart from
// other failures.
[[nodiscard]] bool ReadFileBytes(const std::string& path, std::string* out, std::string* err = nullptr,
                                 bool* notFound = nullptr);

// The size a file-status query reports for the path; 0, with *err (when
// given) holding the query's message, when it fails. A missing file thus
// counts as 0 bytes for callers that take the size alone.
[[nodiscard]] int64_t fileSize(const std::string& path, std::string* err = nullptr);

// The path the system reaches now, every link on the way followed (the last
// element's too): the final path of an open handle, in the drive-letter form
// without the "\\?\" prefix ("\\?\UNC\s\x" comes back as "\\s\x"). False
// with *err; *notFound tells a missing path (or folder on the way) apart.
// Wine may report a Unix symbolic link to a file as a plain file, so callers
// ask here instead of looking for a reparse attribute.
[[nodiscard]] bool FinalPath(const std::string& path, std::string* out, std::string* err = nullptr,
                             bool* notFound = nullptr);

// A fresh name beside path for a file written in its place:
// "<path>.<process id>-<n>.tmp", n counting up in this process.
std::string TempPathBeside(const std::string& path);

// Moves the finished temp file over path (replacing it, write-through). On
// failure the temp file is removed, path is left as it was and *err says why.
[[nodiscard]] bool CommitTemp(const std::string& tmp, const std::string& path, std::string* err = nullptr);

// Before a store that could not be parsed is written anew: copies it to
// "<path>.bad" (replacing an older copy) and logs that. Returns false when the
// copy failed; the caller must then keep the file and not write over it.
[[nodiscard]] bool KeepBadCopy(const std::string& path, std::string* err = nullptr);

// ---- where a name really leads ----
// Destructive tools compare these two answers before they write or delete:
// when the final path of a handle opened on a name is not the name's own
// path, the name is a link (a symbolic link, a junction, a mount point, or
// under Wine a Unix symbolic link that carries no reparse mark at all) and
// whatever the handle reaches lies elsewhere.

// The final path of an open file or folder handle (GetFinalPathNameByHandleW,
// drive-letter form) without its "\\?\" prefix; "\\?\UNC\" becomes "\\".
[[nodiscard]] bool HandleFinalPath(void* handle, std::string* out, std::string* err = nullptr);

// The number of names (hard links) the handle's file has
// (GetFileInformationByHandle's nNumberOfLinks); 0 when it cannot be read.
unsigned long HandleLinkCount(void* handle);

// The path an entry has once the folders above it are resolved: the final
// path of its folder joined with the entry's own name as that folder lists it
// (the long name). The entry itself is not followed, so a link gets its own
// path, not its target's. False with *err when the folder or the entry cannot
// be read.
[[nodiscard]] bool EntryOwnPath(const std::string& path, std::string* out, std::string* err = nullptr);

// Two paths compared as the file system compares names: case folded, "/" as
// "\", one trailing "\" ignored.
bool SamePath(std::string_view a, std::string_view b);

}  // namespace hx
