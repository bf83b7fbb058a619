/*
 * Wraps the Win32 calls for paths, folders, new files, adapter addresses and local time, with
 * paths held as narrow strings and widened at each call. Failures come back as a text that names
 * the path or the step, joined with the system's message. The writability test combines several
 * pieces: it makes the folder, creates a probe through OutFile, then closes and deletes it. The
 * reason for a failed probe travels through a per-thread error code that OutFile::Create leaves
 * behind.
 */
#include "beamsys.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <windows.h>

#include <chrono>
#include <ctime>

#include "frame/crypto.h"
#include "frame/errmsg.h"
#include "frame/file.h"
#include "frame/fsutil.h"
#include "frame/text.h"
#include "frame/win/win.h"

namespace hx::beam {

bool pathExists(const std::string& path) {
  Utf16Ptr w(path);
  return w.get() && GetFileAttributesW(w) != INVALID_FILE_ATTRIBUTES;
}

bool isDir(const std::string& path) {
  Utf16Ptr w(path);
  if (!w.get()) return false;
  DWORD a = GetFileAttributesW(w);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

namespace {

// Success does not reset it, so it means something only right after Create returned false on the
// same thread.
thread_local DWORD lastCode = 0;  // the code behind the last failure to open a file here

}  // namespace

Error mkdirAll(const std::string& dir) {
  // Trailing separators are cut, but a drive root keeps its own: "C:\" stays as it is, because
  // "C:" alone means the current folder of that drive.
  std::string d = dir;
  while (d.size() > 1 && (d.back() == '\\' || d.back() == '/') && !(d.size() == 3 && d[1] == ':')) d.pop_back();
  if (d.empty()) return dir + ": " + SysMessage(ERROR_PATH_NOT_FOUND);
  Error e = makeDirs(d, DirWords{});
  return e ? Error(dir + ": " + SysMessage(e.code()), e.code()) : Error();
}

bool removeFile(const std::string& path) {
  Utf16Ptr w(path);
  return w.get() && DeleteFileW(w);
}

std::string envVar(const char* name) {
  std::wstring n = Widen(name);
  DWORD len = GetEnvironmentVariableW(n.c_str(), nullptr, 0);
  if (len == 0) return "";
  // The first call counts the terminating NUL, the second does not: "abc" gives 4, then 3, so the
  // resize drops the NUL.
  std::wstring v(len, L'\0');
  len = GetEnvironmentVariableW(n.c_str(), v.data(), len);
  v.resize(len);
  return Narrow(v);
}

std::string exeFolder() { return exeDir(); }

OutFile::~OutFile() {
  if (h_) CloseHandle(h_);
}

bool OutFile::Create(const std::string& path, std::string* err, bool* taken) {
  *taken = false;
  Utf16Ptr w(path);
  // CREATE_NEW makes the existence check and the creation one step, so two uploads cannot both
  // claim a name; the loser gets *taken. Others may read the file while it is open, but not write
  // or delete it.
  HANDLE h = w.get() ? CreateFileW(w, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL, nullptr)
                     : INVALID_HANDLE_VALUE;
  if (h == INVALID_HANDLE_VALUE) {
    DWORD e = w.get() ? GetLastError() : ERROR_INVALID_NAME;
    lastCode = e;
    *taken = e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS;
    *err = "open " + path + ": " + SysMessage(e);
    return false;
  }
  h_ = h;
  return true;
}

bool OutFile::Write(const char* p, size_t n, std::string* err) {
  if (DWORD code = WriteAllInPieces(h_, std::string_view(p, n))) {
    *err = "write: " + SysMessage(code);
    return false;
  }
  return true;
}

bool OutFile::Close(std::string* err) {
  if (!h_) return true;
  BOOL ok = CloseHandle(h_);
  // Cleared even when closing failed, so neither the destructor nor a second Close touches the old
  // handle.
  h_ = nullptr;
  if (!ok) *err = "close: " + SysMessage(GetLastError());
  return ok;
}

Error dirWritable(const std::string& dir, bool* denied) {
  *denied = false;
  if (Error made = mkdirAll(dir)) {
    *denied = made.code() == ERROR_ACCESS_DENIED;
    return made;
  }
  std::string e;
  std::string rnd;
  (void)crypto::RandomBytes(6, &rnd);  // without the random suffix the probe is still a file of our own name
  std::string probe = dir + "\\.hxbeam-wtest-" + crypto::Hex(rnd);
  OutFile f;
  bool taken = false;
  if (!f.Create(probe, &e, &taken)) {
    *denied = lastCode == ERROR_ACCESS_DENIED;
    return e;
  }
  // The probe was made, which is all the test asks; it is removed either way.
  (void)f.Close(&e);
  removeFile(probe);
  return "";
}

std::vector<std::string> interfaceIPv4(bool* ok) {
  std::vector<std::string> out;
  if (ok) *ok = false;
  ULONG size = 16384;
  std::string buf;
  ULONG rc = ERROR_BUFFER_OVERFLOW;
  // On overflow the call stores the needed size in size, and the next round allocates that much.
  // The list can grow between calls, hence up to three tries.
  for (int i = 0; i < 3 && rc == ERROR_BUFFER_OVERFLOW; i++) {
    buf.assign(size, '\0');
    rc = GetAdaptersAddresses(AF_UNSPEC, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
                              nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buf.data()), &size);
  }
  if (rc != NO_ERROR) return out;
  if (ok) *ok = true;
  for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buf.data()); a; a = a->Next) {
    for (auto* u = a->FirstUnicastAddress; u; u = u->Next) {
      const sockaddr* sa = u->Address.lpSockaddr;
      if (!sa) continue;
      const unsigned char* b = nullptr;
      if (sa->sa_family == AF_INET) {
        b = reinterpret_cast<const unsigned char*>(&reinterpret_cast<const sockaddr_in*>(sa)->sin_addr);
      } else if (sa->sa_family == AF_INET6) {
        const unsigned char* v6 = reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr.s6_addr;
        bool mapped = v6[10] == 0xFF && v6[11] == 0xFF;
        for (int k = 0; k < 10 && mapped; k++) mapped = v6[k] == 0;
        if (mapped) b = v6 + 12;
      }
      if (!b || b[0] == 127) continue;
      out.push_back(Format("%d.%d.%d.%d", int(b[0]), int(b[1]), int(b[2]), int(b[3])));
    }
  }
  return out;
}

LocalTime localTime(int64_t unixNanos) {
  __time64_t t = unixNanos / 1000000000;
  // Division rounds toward zero, so times before 1970 need a step down: -1.5 s gives -1, then -2.
  if (unixNanos < 0 && unixNanos % 1000000000) t--;
  struct tm lt {};
  _localtime64_s(&lt, &t);
  struct tm copy = lt;
  // Reading the local fields as if they were UTC yields the offset by subtraction, 28800 at UTC+8,
  // daylight saving included. The copy is there because _mkgmtime64 may rewrite its argument.
  __time64_t asUTC = _mkgmtime64(&copy);
  return {lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec, int(asUTC - t)};
}

int64_t nowNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace hx::beam
