#pragma once
// The few file-system steps of the download manager, with UTF-8 paths.
#include <cstdint>
#include <string>

#include "frame/error.h"
#include "frame/fsutil.h"

namespace hx::dl {

bool pathExists(const std::string& path);
// The file's size; -1 when it cannot be read.
int64_t sizeOf(const std::string& path);
// Creates the folder with its missing parents; "" or "mkdir <folder>: " and
// the system's message ("不是文件夹" when a file has the name).
Error makeFolder(const std::string& path);
// Moves a file; never replaces an existing target. "" or the system's message.
Error moveNoReplace(const std::string& from, const std::string& to);
using hx::fullFolderPath;
using hx::joinPath;
// The user's home folder joined with "Downloads", "." when there is none.
std::string defaultDownloadDir();

}  // namespace hx::dl
