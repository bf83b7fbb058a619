/*
 * Points the current user's WinINet proxy at a loopback port and later puts the earlier settings
 * back. switchOnKeeping saves the registry values to a JSON file before sysProxyEnable overwrites
 * them, so a run that dies still leaves something to restore from. restoreKept reads that file and
 * writes the registry only while it still holds the address recorded there. An empty Error means
 * success throughout.
 */
#include "sysproxy.h"

#include <windows.h>
#include <wininet.h>

#include "frame/file.h"
#include "frame/json.h"
#include "frame/log.h"
#include "frame/text.h"

namespace hx::vpn {

namespace {
const wchar_t* kKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// Tells WinINet that the settings changed and must be read again; it has to follow the last
// registry write, or programs could pick up a half-made change.
void refreshWinINET() {
  InternetSetOptionW(nullptr, INTERNET_OPTION_SETTINGS_CHANGED, nullptr, 0);
  InternetSetOptionW(nullptr, INTERNET_OPTION_REFRESH, nullptr, 0);
}

// A value that is already absent counts as success, since the aim is only that it be gone.
Error regDelete(const std::string& name) {
  HKEY k;
  LONG st = RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_SET_VALUE, &k);
  if (st != ERROR_SUCCESS) return Format("打开注册表失败: 0x%x", int64_t(st));
  st = RegDeleteValueW(k, Widen(name).c_str());
  RegCloseKey(k);
  return st == ERROR_SUCCESS || st == ERROR_FILE_NOT_FOUND ? "" : Format("写入 %s 失败: 0x%x", name, int64_t(st));
}
}  // namespace

// Any type other than "REG_DWORD" is stored as a string. The number is checked before the key is
// opened, so a bad one leaves the registry untouched.
Error regAdd(const std::string& name, const std::string& value, const std::string& type) {
  DWORD dw = 0;
  if (type == "REG_DWORD") {
    // The ten-digit cap keeps std::stoull from throwing on overflow; 4294967295 is the largest
    // value accepted, and 4294967296 fails the last test.
    if (value.empty() || !AllDigits(value) || value.size() > 10 || std::stoull(value) > 0xffffffffULL)
      return "strconv.ParseUint: parsing " + Quote(value) + ": invalid syntax";
    dw = DWORD(std::stoull(value));
  }
  HKEY k;
  LONG st = RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_SET_VALUE, &k);
  if (st != ERROR_SUCCESS) return Format("打开注册表失败: 0x%x", int64_t(st));
  std::wstring w = Widen(value);
  if (type == "REG_DWORD") {
    st = RegSetValueExW(k, Widen(name).c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dw), 4);
  } else {
    // The size is in bytes and includes the terminator: "abc" gives (3 + 1) * 2 = 8.
    st = RegSetValueExW(k, Widen(name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(w.c_str()),
                        DWORD((w.size() + 1) * 2));
  }
  RegCloseKey(k);
  return st == ERROR_SUCCESS ? "" : Format("写入 %s 失败: 0x%x", name, int64_t(st));
}

// Numbers come back as decimal text, so a DWORD 1 reads as "1" and can be kept in JSON and handed
// back to regAdd unchanged.
bool regQuery(const std::string& name, std::string* out) {
  BYTE buf[260];
  DWORD size = sizeof buf, type = 0;
  LONG st = RegGetValueW(HKEY_CURRENT_USER, kKey, Widen(name).c_str(), 0xffff, &type, buf, &size);
  if (st != ERROR_SUCCESS) return false;
  if (type == REG_SZ) {
    size_t n = size / 2;
    std::wstring w(reinterpret_cast<wchar_t*>(buf), n);
    while (!w.empty() && w.back() == 0) w.pop_back();
    *out = Narrow(w);
    return true;
  }
  if (type == REG_DWORD && size >= 4) {
    DWORD v;
    memcpy(&v, buf, 4);
    *out = std::to_string(v);
    return true;
  }
  return false;
}

// ProxyEnable is written last, so a failure on the address or the bypass list does not turn the
// proxy on.
Error sysProxyEnable(int port, const std::string& bypass) {
  std::string e = regAdd("ProxyServer", Format("127.0.0.1:%d", int64_t(port)), "REG_SZ");
  if (e.empty())
    e = regAdd("ProxyOverride", bypass.empty() ? "localhost;127.*;10.*;172.16.*;192.168.*;<local>" : bypass, "REG_SZ");
  if (e.empty()) e = regAdd("ProxyEnable", "1", "REG_DWORD");
  if (e.empty()) refreshWinINET();
  return e;
}

// Clears only the switch; the server and bypass values stay in the registry.
Error sysProxyDisable() {
  std::string e = regAdd("ProxyEnable", "0", "REG_DWORD");
  if (e.empty()) refreshWinINET();
  return e;
}

// "C:\app\config.json" gives "C:\app\sysproxy-kept.json"; a path without a separator gives the
// bare file name.
std::string keptPathFor(const std::string& configPath) {
  size_t i = configPath.find_last_of("\\/");
  return (i == std::string::npos ? std::string() : configPath.substr(0, i + 1)) + "sysproxy-kept.json";
}

namespace {
const char* const kNames[] = {"ProxyEnable", "ProxyServer", "ProxyOverride"};

// A process that cannot be opened counts as gone, as does a pid of zero or less.
bool processAlive(int64_t pid) {
  if (pid <= 0) return false;
  HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
  if (!h) return false;
  DWORD code = 0;
  bool alive = GetExitCodeProcess(h, &code) && code == STILL_ACTIVE;
  CloseHandle(h);
  return alive;
}
}  // namespace

Error switchOnKeeping(const std::string& keptPath, int port, const std::string& bypass) {
  std::string data;
  bool notFound = false;
  // Only a missing file leads to a snapshot. If a copy exists, the registry may already hold the
  // proxy's own address, and a new snapshot would replace the user's values with it.
  if (!ReadFileBytes(keptPath, &data, nullptr, &notFound) && notFound) {
    json::Value kept = json::Value::object();
    for (const char* n : kNames) {
      std::string v;
      // Null records that the value did not exist, which restoreKept answers by deleting it.
      kept[n] = regQuery(n, &v) ? json::Value(v) : json::Value(nullptr);
    }
    kept["ours"] = Format("127.0.0.1:%d", int64_t(port));
    kept["pid"] = int64_t(GetCurrentProcessId());
    std::string err;
    if (!WriteFileAtomic(keptPath, json::Write(kept) + "\n", &err)) return "保存原系统代理失败: " + err;
  } else {
    // A kept copy from an earlier switch stays the user's; this run owns it now.
    auto kept = json::Parse(data);
    if (kept && kept->is_object()) {
      (*kept)["ours"] = Format("127.0.0.1:%d", int64_t(port));
      (*kept)["pid"] = int64_t(GetCurrentProcessId());
      if (std::string err; !WriteFileAtomic(keptPath, json::Write(*kept) + "\n", &err))
        return "保存原系统代理失败: " + err;
    }
  }
  return sysProxyEnable(port, bypass);
}

// False also covers the cases with nothing to do: no kept file, an owner still running, or a proxy
// since pointed elsewhere. *err is set only when a registry write fails.
bool restoreKept(const std::string& keptPath, bool ownerGoneOnly, std::string* err) {
  std::string data;
  if (!ReadFileBytes(keptPath, &data)) return false;
  auto kept = json::Parse(data);
  if (!kept || !kept->is_object()) {
    if (!KeepBadCopy(keptPath)) return false;  // a file that could not be copied aside is kept
    DeleteFileW(Widen(keptPath).c_str());
    return false;
  }
  int64_t pid = 0;
  (void)json::Get(*kept, "pid", pid);  // a field of the wrong kind reads as absent
  // This process's own pid passes even with ownerGoneOnly; a missing pid reads as 0 and counts as
  // a dead owner.
  if (ownerGoneOnly && pid != int64_t(GetCurrentProcessId()) && processAlive(pid)) return false;
  std::string ours, enable, server;
  (void)json::Get(*kept, "ours", ours);
  // If the proxy was switched off or given another server since, that choice stands: nothing is
  // written and the kept file is simply deleted.
  bool pointsAtUs =
      regQuery("ProxyEnable", &enable) && enable == "1" && regQuery("ProxyServer", &server) && server == ours;
  bool wrote = false;
  std::string e;
  if (pointsAtUs) {
    // Each value is tried even after a failure, and the first error is the one reported.
    for (const char* n : {"ProxyServer", "ProxyOverride"}) {
      const json::Value* v = json::Member(*kept, n);
      Error r = (v && v->is_string()) ? regAdd(n, v->get<std::string>(), "REG_SZ") : regDelete(n);
      if (e.empty()) e = r;
    }
    const json::Value* en = json::Member(*kept, "ProxyEnable");
    // Without a kept string the switch goes to "0" rather than being deleted.
    std::string r = regAdd("ProxyEnable", (en && en->is_string()) ? en->get<std::string>() : "0", "REG_DWORD");
    if (e.empty()) e = r;
    refreshWinINET();
    wrote = true;
  }
  // The file goes only when no write failed, so a failed restore can be tried again.
  if (e.empty()) {
    DeleteFileW(Widen(keptPath).c_str());
  } else if (err) {
    *err = e;
  }
  return wrote && e.empty();
}

}  // namespace hx::vpn
