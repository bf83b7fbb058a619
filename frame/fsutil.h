#pragma once
// Paths and folders for stores and catalogues: making a folder with its
// parents, the few facts a catalogue needs about a file, and joining and
// cutting paths. Paths are UTF-8; the Win32 calls live in fsutil.cpp so the
// stores stay free of <windows.h>. Reading and writing whole files is
// frame/file.h's.
#include <cstdint>
#include <string>
#include <string_view>
#include "frame/error.h"

namespace hx {

// Creates the folder and every missing parent; "" or "mkdir <folder>:
// <the system's text>" ("not a directory" when the name is taken by
// something else), with the system's code.
Error makeDirs(const std::string& dir);

// How a program words a folder it could not make.
struct DirWords {
  std::string_view notDir = "not a directory";           // the name is taken by something else
  std::string (*sysText)(unsigned long code) = nullptr;  // frame's SysErrText when none
};
// The same walk over the path as the caller spelt it, no separator changed or
// dropped: "" for an empty path or when every folder is there or was made;
// else "mkdir <the folder that could not be made>: <words>", carrying the
// system's code (ERROR_ALREADY_EXISTS when the name is taken by something
// other than a folder).
Error makeDirs(const std::string& dir, const DirWords& words);
// The C runtime's words for the code of a folder that could not be made, as
// the standard library's folder calls give them: "Not a directory" for a name
// taken by something else, "Permission denied", "Invalid argument"...
std::string runtimeDirText(unsigned long code);

struct FileFacts {
  bool exists = false;  // something is there
  bool isDir = false;
  bool timeOk = false;    // the modification time could be read
  int64_t mtimeUnix = 0;  // seconds since 1970 (UTC)
};
FileFacts fileFacts(const std::string& path);

bool dirExists(const std::string& path);

// Joins two path pieces with a backslash, as the platform writes them; a
// piece that is empty leaves the other as it is, and a folder that already
// ends in a separator gets none added.
std::string joinPath(std::string_view a, std::string_view b);
// The folder made absolute ("." and ".." resolved, backslashes, no trailing
// separator but a root's); when the system cannot make it absolute, the
// folder as given with its separators made backslashes and no trailing one.
std::string fullFolderPath(const std::string& dir);
// The folder part of a path ("" when it has none).
std::string dirOf(const std::string& path);
// The last piece of a path (all of it when it has no separator).
std::string baseName(std::string_view path);
// The path made absolute by the system ("." and ".." resolved, backslashes),
// a trailing separator dropped but a root's ("C:\\"); the system's words
// when it cannot ("invalid argument" for a path holding a NUL).
[[nodiscard]] Error absPath(std::string_view path, std::string* abs);
// The path as the system makes it absolute, a trailing separator kept and ""
// taken as "."; "" when the system cannot.
std::string systemFullPath(std::string_view path);

// The folder of the running executable: the path up to its last separator,
// the root kept whole ("C:\\", "\\"); "" when the path cannot be read or has
// no separator.
std::string exeDir();

}  // namespace hx
