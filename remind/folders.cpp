/*
 * Finds the data and log folders, appends lines to side logs and copies old data files into the
 * current folder. The folder lookups fall back step by step, and the two defaults end at "." so
 * their callers get a usable path text. The migration uses the same log writer for its results,
 * and checks the two folders with samePath before it touches a file.
 */
#include "remind/folders.h"

#include <windows.h>

#include <ctime>

#include "frame/ai.h"
#include "frame/file.h"
#include "frame/fsutil.h"
#include "frame/log.h"
#include "frame/text.h"
#include "frame/win/win.h"

namespace hx::remind {
namespace {

using hx::joinPath;
using hx::makeDirs;

std::string inHexiu(const std::string& base) { return joinPath(joinPath(base, "Hexiu"), "HxRemind"); }

bool fullPath(const std::string& p, std::wstring* out) {
  std::wstring w = hx::Widen(p);
  // With no buffer the call returns the size needed, terminator included.
  DWORD n = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
  if (n == 0) return false;
  std::wstring buf(n, L'\0');
  n = GetFullPathNameW(w.c_str(), n, buf.data(), nullptr);
  // On success the length comes without the terminator, so a value that fills the buffer means the
  // path grew between the two calls.
  if (n == 0 || n >= buf.size()) return false;
  // Drops the terminator, then trailing slashes go so that "C:\data\" equals "C:\data"; the limit
  // of 3 keeps the root "C:\" intact.
  buf.resize(n);
  while (buf.size() > 3 && (buf.back() == L'\\' || buf.back() == L'/')) buf.pop_back();
  *out = buf;
  return true;
}

// An ordinal comparison does not depend on the user's language settings.
bool equalFold(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), int(a.size()), b.c_str(), int(b.size()), TRUE) == CSTR_EQUAL;
}

// Folders count too, and a failure to read the attributes counts as absent.
bool entryExists(const std::string& path) {
  return GetFileAttributesW(hx::Widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

std::string userDataDir(std::string* err) {
  std::string cfg = hx::envOr("APPDATA", "");
  if (cfg.empty()) {
    if (err) *err = "%AppData% is not defined";
    return "";
  }
  return inHexiu(cfg);
}

std::string userLogDir() {
  if (std::string local = hx::envOr("LOCALAPPDATA", ""); !local.empty()) return inHexiu(local);
  if (std::string cfg = userDataDir(); !cfg.empty()) return cfg;
  return ".";
}

std::string defaultLogPath() { return joinPath(userLogDir(), "hx-remind.log"); }

std::string defaultDataDir() {
  if (std::string d = userDataDir(); !d.empty()) return d;
  if (std::string d = hx::exeDir(); !d.empty()) return d;
  return ".";
}

bool samePath(const std::string& a, const std::string& b) {
  std::wstring fa, fb;
  if (!fullPath(a, &fa) || !fullPath(b, &fb)) return equalFold(hx::Widen(a), hx::Widen(b));
  return equalFold(fa, fb);
}

void writeLogFileIn(const std::string& dir, const std::string& name, const std::string& tag,
                    const std::string& message) {
  // The standard log comes first, so the message is still reported there when the file cannot be
  // opened.
  hx::LogLine(tag + ": " + message);
  if (!makeDirs(dir).empty()) return;
  // Append access puts the data at the file's end, and sharing for writing lets other handles log
  // to the same file meanwhile.
  HANDLE f = CreateFileW(hx::Widen(joinPath(dir, name)).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  std::time_t t = std::time(nullptr);
  std::tm lt{};
  localtime_s(&lt, &t);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &lt);
  std::string line = "[" + std::string(stamp) + "] " + message + "\n";
  DWORD n = 0;
  WriteFile(f, line.data(), DWORD(line.size()), &n, nullptr);
  CloseHandle(f);
}

void writeLogFile(const std::string& name, const std::string& tag, const std::string& message) {
  writeLogFileIn(userLogDir(), name, tag, message);
}

const std::vector<std::string>& legacyFiles() {
  static const std::vector<std::string> names = {"reminders.json", "settings.json", "pom.json", "avatar.png",
                                                 "remind.log"};
  return names;
}

void migrateLegacyData(const std::string& legacy, const std::string& target, const std::string& logDir) {
  migrateFiles(legacy, target, logDir, legacyFiles());
}

void migrateFiles(const std::string& legacy, const std::string& target, const std::string& logDir,
                  const std::vector<std::string>& names) {
  // Copying a folder onto itself would be pointless, and an empty path would make the joined names
  // point somewhere else.
  if (legacy.empty() || target.empty() || samePath(legacy, target)) return;
  auto log = [&](const std::string& m) { writeLogFileIn(logDir, "migrate.log", "迁移", m); };
  if (std::string e = makeDirs(target); !e.empty()) {
    log("创建目标目录失败 " + target + ": " + e);
    return;
  }
  for (const std::string& name : names) {
    std::string src = joinPath(legacy, name), dst = joinPath(target, name);
    // An existing target wins, so data already in use is not overwritten by the old copy and
    // repeated calls do nothing for finished files.
    if (!entryExists(src) || entryExists(dst)) continue;
    std::string bytes, err;
    if (!hx::ReadFileBytes(src, &bytes, &err)) {
      log("读取旧文件失败 " + src + ": " + err);
      // One unreadable file does not stop the others; while its target is missing, the next call
      // tries it again.
      continue;
    }
    if (!hx::WriteFileAtomic(dst, bytes, &err)) {
      log("写入新文件失败 " + dst + ": " + err);
      continue;
    }
    log(hx::Format("已迁移 %s -> %s（%d 字节，旧文件保留）", src, dst, int64_t(bytes.size())));
  }
}

}  // namespace hx::remind
