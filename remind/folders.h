#pragma once
// Where hx-remind keeps its data and logs, its side logs ("migrate.log",
// "trash.log") and the one-time copy of the data an older build kept beside
// the executable.
#include <string>
#include <vector>

namespace hx::remind {

// %APPDATA%\Hexiu\HxRemind; "" with *err when the user configuration folder is unknown.
std::string userDataDir(std::string* err = nullptr);
// %LOCALAPPDATA%\Hexiu\HxRemind, else Hexiu\HxRemind in the user
// configuration folder, else ".".
std::string userLogDir();
std::string defaultLogPath();
// userDataDir, else the executable's folder, else ".".
std::string defaultDataDir();

// Both made absolute and cleaned, then compared ignoring case; the texts as
// given when either cannot be made absolute.
bool samePath(const std::string& a, const std::string& b);

// "tag: message" to the standard log, then "[YYYY-MM-DD HH:MM:SS] message"
// appended to the file `name` in the log folder (silently nothing when the
// folder or file cannot be opened).
void writeLogFile(const std::string& name, const std::string& tag, const std::string& message);
// The same into a given folder (the log folder, for tests another one).
void writeLogFileIn(const std::string& dir, const std::string& name, const std::string& tag,
                    const std::string& message);

// The legacy files, in copy order.
const std::vector<std::string>& legacyFiles();

// Copies each legacy file of `legacy` that `target` lacks, whole and through
// a temporary sibling, so an interrupted copy never leaves a half file that
// would stop the next start's copy. The sources stay as they are. Lines go to
// "migrate.log" in logDir.
void migrateLegacyData(const std::string& legacy, const std::string& target, const std::string& logDir);
// The same copy for another program's list of files (hx-todo's form).
void migrateFiles(const std::string& legacy, const std::string& target, const std::string& logDir,
                  const std::vector<std::string>& names);

}  // namespace hx::remind
