/*
 * Keeps the settings record in step between its file and the copy in diskState(), and appends
 * lines to the day's log. loadConfig fills the copy, getConfig hands out a copy under the lock,
 * and setConfig replaces it and writes the file. Only loadConfig notices a file that is not JSON,
 * so it has to run before the first setConfig if that file is to be kept aside. Settings and log
 * have separate locks, and rememberScanPath logs a failed save after setConfig has released its
 * own.
 */
#include "settings.h"

#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <mutex>

#include "frame/ai.h"
#include "frame/file.h"
#include "frame/humansize.h"
#include "state.h"

namespace hx::disk {
namespace {

int normPort(int p) { return (p >= 1 && p <= 65535) ? p : kDefaultPort; }

// An empty base gets no separator, so the result is the bare tail; "C:\a" and "b" give "C:\a\b".
std::string joinPath(std::string base, std::string_view tail) {
  if (!base.empty() && base.back() != '\\' && base.back() != '/') base += '\\';
  return base.append(tail);
}

// Falls back to "." when the call returns 0. Trailing separators are cut only while the text is
// longer than 3 bytes, so "C:\" stays a root.
std::string tempDir() {
  wchar_t buf[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, buf);
  std::string t = n ? Narrow(std::wstring_view(buf, n)) : std::string(".");
  while (t.size() > 3 && (t.back() == '\\' || t.back() == '/')) t.pop_back();
  return t;
}

std::string madeDir(const char* var, std::string_view tail) {
  std::string base = envOr(var, "");
  if (base.empty()) base = tempDir();
  std::string dir = joinPath(base, tail);
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(Widen(dir)), ec);  // a failure shows on use
  return dir;
}

SYSTEMTIME nowLocal() {
  SYSTEMTIME st;
  GetLocalTime(&st);
  return st;
}

}  // namespace

json::Value configJSON(const Config& c) {
  json::Value v = json::Value::object();
  v["api_port"] = c.APIPort;
  v["default_path"] = c.DefaultPath;
  v["default_depth"] = c.DefaultDepth;
  v["include_system"] = c.IncludeSystem;
  return v;
}

Config parseConfig(std::string_view bytes) {
  Config c;
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  auto v = json::Parse(bytes);
  if (v && v->is_object()) {
    // Each member is read into a local and copied over only when Get succeeds, so a failed read
    // cannot disturb the default.
    int port = c.APIPort;
    if (json::Get(*v, "api_port", port)) c.APIPort = port;
    std::string path;
    if (json::Get(*v, "default_path", path)) c.DefaultPath = path;
    int64_t depth = 0;
    if (json::Get(*v, "default_depth", depth)) c.DefaultDepth = depth;
    bool sys = false;
    if (json::Get(*v, "include_system", sys)) c.IncludeSystem = sys;
  }
  c.APIPort = normPort(c.APIPort);
  return c;
}

std::string dataDir() { return madeDir("APPDATA", "Hexiu\\HxDisk"); }
std::string cacheDir() { return madeDir("LOCALAPPDATA", "Hexiu\\HxDisk\\logs"); }
std::string configPath() { return joinPath(dataDir(), "config.json"); }

std::string logPath() {
  SYSTEMTIME st = nowLocal();
  return joinPath(cacheDir(), Format("hx-disk-%04d%02d%02d.log", st.wYear, st.wMonth, st.wDay));
}

Config loadConfig() {
  std::string bytes;
  bool read = ReadFileBytes(configPath(), &bytes);
  Config c = read ? parseConfig(bytes) : Config{};
  std::string_view body = bytes;
  if (body.substr(0, 3) == "\xEF\xBB\xBF") body.remove_prefix(3);
  DiskState::Settings& st = diskState().settings;
  std::lock_guard<std::mutex> lk(st.mu);
  // parseConfig answers bad text with plain defaults, so the body is parsed again here to tell the
  // two apart. A file that could not be read does not count as broken.
  st.broken = read && !json::Parse(body);
  st.value = c;
  return c;
}

Config getConfig() {
  DiskState::Settings& st = diskState().settings;
  std::lock_guard<std::mutex> lk(st.mu);
  return st.value;
}

Error setConfig(Config c) {
  c.APIPort = normPort(c.APIPort);
  DiskState::Settings& st = diskState().settings;
  // The lock is held until the file is written, so concurrent saves reach memory and disk in the
  // same order.
  std::lock_guard<std::mutex> lk(st.mu);
  st.value = c;
  json::WriteOptions o;
  o.indent = 2;
  std::string err;
  if (st.broken) {
    // When the copy fails the function returns before the write: the bad file stays in place, and
    // broken stays set for the next save to try again.
    if (!KeepBadCopy(configPath(), &err)) return err;
    st.broken = false;
  }
  if (!WriteFileAtomic(configPath(), json::Write(configJSON(c), o), &err)) return err;
  return {};
}

void rememberScanPath(const std::string& path) {
  Config c = getConfig();
  if (c.DefaultPath == path) return;
  c.DefaultPath = path;
  if (std::string err = setConfig(c); !err.empty()) logf("保存配置失败：%v", err);
}

void logLine(std::string_view text) {
  // The time is taken under the lock, and the path is worked out anew for each line, so the log
  // moves to a new file after midnight.
  std::lock_guard<std::mutex> lk(diskState().logMu);
  SYSTEMTIME st = nowLocal();
  std::string line = Format("[%04d-%02d-%02d %02d:%02d:%02d.%03d] ", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute,
                            st.wSecond, st.wMilliseconds);
  line.append(text).push_back('\n');
  FILE* f = _wfopen(Widen(logPath()).c_str(), L"ab");
  if (!f) return;
  fwrite(line.data(), 1, line.size(), f);
  fclose(f);
}

std::string humanSize(int64_t n) { return hx::humanSize(n, {.gbPlaces = 2}); }

std::string humanCount(int64_t n) {
  std::string s = std::to_string(n);
  if (n < 1000) return s;
  std::string out;
  int lead = int(s.size() % 3);
  for (size_t i = 0; i < s.size(); ++i) {
    // With 7 digits lead is 1, so commas fall before indexes 1 and 4: "1,234,567". The int cast
    // matters: for lead 2 and index 1 the difference is -1, which as an unsigned value would be a
    // multiple of 3 and add a comma.
    if (i && (int(i) - lead) % 3 == 0) out += ',';
    out += s[i];
  }
  return out;
}

std::string localStamp() {
  SYSTEMTIME st = nowLocal();
  return Format("%04d-%02d-%02d %02d:%02d:%02d", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond);
}

std::string localStampOf(int64_t unixSeconds) {
  ULARGE_INTEGER u;
  // Shifts the epoch from 1970 to 1601 and turns seconds into 100 ns ticks: Unix 0 becomes
  // 116444736000000000.
  u.QuadPart = uint64_t(unixSeconds + 11644473600LL) * 10000000ULL;
  FILETIME ft{u.LowPart, u.HighPart}, lt;
  SYSTEMTIME st{};
  FileTimeToLocalFileTime(&ft, &lt);
  FileTimeToSystemTime(&lt, &st);
  return Format("%04d-%02d-%02d %02d:%02d:%02d", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond);
}

}  // namespace hx::disk
