// Settings file, received files and UDP discovery on Win32.
#include "store.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <thread>

#include "frame/ai.h"
#include "frame/crypto.h"
#include "frame/errmsg.h"
#include "frame/file.h"
#include "frame/log.h"
#include "frame/text.h"
#include "frame/win/win.h"

namespace hx::send {

// Keeps hxsend's settings on disk, claims names for received files and finds other devices by UDP
// broadcast. loadConfig starts from defaultConfig, lays the file's values over it and writes the
// result back when there is no device id yet. Discovery::Run first proves that broadcasting works,
// then binds the listener, starts a detached announcer and stays in the receive loop that feeds
// the book. RefreshNow reaches the announcer through State, the flag and condition variable they
// share.
std::string exeName() {
  wchar_t buf[32768];
  DWORD n = GetModuleFileNameW(nullptr, buf, 32768);
  // A return equal to the buffer size means the path was cut, so it counts as a failure like 0
  // does.
  if (n == 0 || n >= 32768) return "hxsend.exe";
  std::string p = Narrow(std::wstring_view(buf, n));
  size_t s = p.find_last_of("\\/");
  return s == std::string::npos ? p : p.substr(s + 1);
}

std::string configPath() {
  std::string d = exeDir();
  return d.empty() ? "hxsend-config.json" : joinPath(d, "hxsend-config.json");
}

// The result has two hex digits per byte, so newHexID(8) gives 16 characters.
std::string newHexID(int bytes) {
  std::string r;
  if (!crypto::RandomBytes(size_t(bytes), &r)) {
    // The system's generator failing is next to impossible; the time keeps
    // ids apart all the same.
    uint64_t t = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
    r.assign(reinterpret_cast<const char*>(&t), std::min<size_t>(8, size_t(bytes)));
    // The clock fills at most 8 bytes; longer ids are padded with zero bytes so the length holds
    // on this path too.
    r.resize(size_t(bytes), '\0');
  }
  return crypto::Hex(r);
}

// deviceID stays empty here on purpose of the callers: loadConfig takes an empty id as the sign
// that one must be made and saved.
Config defaultConfig() {
  Config c;
  wchar_t host[256];
  DWORD n = 256;
  if (GetComputerNameExW(ComputerNamePhysicalDnsHostname, host, &n)) c.deviceName = Narrow(std::wstring_view(host, n));
  if (c.deviceName.empty()) c.deviceName = "我的设备";
  wchar_t home[32768];
  DWORD h = GetEnvironmentVariableW(L"USERPROFILE", home, 32768);
  std::string hd = (h > 0 && h < 32768) ? Narrow(std::wstring_view(home, h)) : "";
  c.saveDir = joinPath(joinPath(hd, "Downloads"), "Hexiu互传");
  return c;
}

bool saveConfig(const std::string& path, const Config& c, std::string* err) {
  return WriteFileAtomic(path, EncodeConfig(c), err);
}

// *err is written on success too, as "", so a caller may test the text alone. A failure is logged
// even when err is null.
bool Settings::Save(std::string* err) const {
  Config c = FileForm();
  std::string e;
  bool ok = saveConfig(path_, c, &e);
  if (!ok) logInfo("保存配置失败: %s", e);
  if (err) *err = e;
  return ok;
}

// DecodeConfig writes over the defaults, so a setting the file lacks, or gives in the wrong type,
// keeps its default. Once an id is present the file is only read, never rewritten.
Config loadConfig(const std::string& path) {
  Config c = defaultConfig();
  std::string bytes, err;
  bool notFound = false;
  bool bad = false;
  if (ReadFileBytes(path, &bytes, &err, &notFound)) {
    if (!DecodeConfig(bytes, &c)) bad = true;
  }
  if (c.deviceID.empty()) {
    c.deviceID = newHexID(8);
    // A file that did not parse is kept beside it; when even that copy
    // fails the file stays as it is and the new id lives for this run.
    if (bad && !KeepBadCopy(path)) return c;
    // A file that cannot be written is ignored: the id holds for this run
    // and is made anew at the next start.
    (void)saveConfig(path, c);
  }
  return c;
}

bool claimFile(const std::string& dir, const std::string& name, void** file, std::string* used, std::string* err) {
  // n = 0 tries the name as sent and later rounds add the number, so with a.txt and a(1).txt taken
  // the third round creates a(2).txt.
  for (int n = 0; n < 100000; ++n) {
    std::string cand = numberedName(name, n);
    std::string full = joinPath(dir, cand);
    Utf16Ptr w(full);
    if (!w.get()) {
      *err = "open " + full + ": invalid argument";
      return false;
    }
    // CREATE_NEW makes the existence check and the creation one step; checking first and creating
    // afterwards would let two receipts pick one name. While the handle is open, others may read
    // the file but not write or delete it.
    HANDLE h = CreateFileW(w, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      *file = h;
      *used = cand;
      return true;
    }
    DWORD e = GetLastError();
    // A folder of the same name can be reported as access denied instead of "exists". Attributes
    // that can be read show that something holds the name, so the next number is tried; otherwise
    // the denial concerns the directory itself and numbering would not help.
    if (e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS ||
        (e == ERROR_ACCESS_DENIED && GetFileAttributesW(w) != INVALID_FILE_ATTRIBUTES))
      continue;
    *err = "open " + full + ": " + SysErrText(e);
    return false;
  }
  *err = "open " + joinPath(dir, name) + ": too many files of this name";
  return false;
}

// The figure is what the calling user may still use, which a disk quota can make smaller than the
// volume's free space.
int64_t freeBytes(const std::string& path) {
  ULARGE_INTEGER avail;
  Utf16Ptr w(path);
  if (!w.get() || !GetDiskFreeSpaceExW(w, &avail, nullptr, nullptr)) return -1;
  return int64_t(avail.QuadPart);
}

// ---- discovery ----

struct Discovery::State {
  // mu guards wake. Run's detached announcer holds its own reference to this state, so the mutex
  // and the condition variable outlive the Discovery object if need be.
  std::mutex mu;
  std::condition_variable cv;
  bool wake = false;
};

Discovery::Discovery(std::shared_ptr<Settings> s, Book* b)
    : settings(std::move(s)), book(b), state(std::make_shared<State>()) {}

void Discovery::RefreshNow() {
  std::lock_guard<std::mutex> lk(state->mu);
  // wake stays set until the announcer takes it, so five requests before it runs lead to one
  // announcement.
  if (state->wake) return;
  state->wake = true;
  state->cv.notify_all();
}

namespace {

// Process-wide: Winsock starts once for the whole process.
std::once_flag wsaOnce;
void wsaUp() {
  std::call_once(wsaOnce, [] {
    WSADATA d;
    WSAStartup(MAKEWORD(2, 2), &d);
  });
}

// Socket errors in words: the system's table has no text for some of them.
std::string sockErrText(int code) {
  // These texts end up in the messages Run prints and logs; other codes fall through to the
  // system's own wording.
  switch (code) {
    case WSAENETUNREACH: return "network is unreachable";
    case WSAEHOSTUNREACH: return "no route to host";
    case WSAEADDRINUSE: return "address already in use";
    case WSAEADDRNOTAVAIL: return "cannot assign requested address";
    case WSAEACCES: return "permission denied";
    case WSAENETDOWN: return "network is down";
  }
  return SysErrText(DWORD(code));
}

std::string wsaErr(const char* op) { return std::string(op) + ": " + sockErrText(WSAGetLastError()); }

sockaddr_in bcastAddr(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_BROADCAST);
  return a;
}

// Broadcasting must be allowed before the connect: Windows refuses a connect
// to the broadcast address without it.
SOCKET broadcastSocket(int port, bool connectIt, std::string* err) {
  // The caller owns the returned socket and must close it. On failure it is already closed and
  // *err names the step that failed.
  SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) {
    *err = wsaErr("socket");
    return s;
  }
  BOOL on = TRUE;
  if (setsockopt(s, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on), sizeof on) != 0) {
    *err = wsaErr("setsockopt");
    closesocket(s);
    return INVALID_SOCKET;
  }
  if (connectIt) {
    sockaddr_in a = bcastAddr(port);
    // Connecting a UDP socket sends nothing; it only makes the system pick a route, which is what
    // Run's probe wants to know.
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      *err = "dial udp 255.255.255.255:" + std::to_string(port) + ": " + sockErrText(WSAGetLastError());
      closesocket(s);
      return INVALID_SOCKET;
    }
  }
  return s;
}

// Settings are read and a socket is opened anew each time, so a changed name or port goes out with
// the next announcement. A failed send is dropped, since another follows within about three
// seconds.
void announceOnce(const Settings& st) {
  Config c = st.Get();
  std::string err;
  SOCKET s = broadcastSocket(c.udpPort, false, &err);
  if (s == INVALID_SOCKET) return;
  Announce a{"hxsend", c.deviceID, c.deviceName, c.httpPort, kVersion};
  std::string msg = EncodeAnnounce(a);
  sockaddr_in to = bcastAddr(c.udpPort);
  sendto(s, msg.data(), int(msg.size()), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  closesocket(s);
}

}  // namespace

void Discovery::Run() {
  wsaUp();
  Config c = settings->Get();
  std::string err;
  // The probe is only a test of whether a broadcast can be routed; it is closed unused, and
  // announceOnce opens its own sockets.
  SOCKET probe = broadcastSocket(28890, true, &err);
  if (probe == INVALID_SOCKET) probe = broadcastSocket(c.udpPort, true, &err);
  if (probe == INVALID_SOCKET) {
    aiWriteText(Format("UDP 广播不可用: %s（发现功能停用，可手动互传）\n", err));
    logInfo("UDP 广播不可用: %s（发现功能停用，可手动互传）", err);
    return;
  }
  closesocket(probe);

  SOCKET l = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  int one = 1;
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_port = htons(uint16_t(c.udpPort));
  any.sin_addr.s_addr = htonl(INADDR_ANY);
  if (l == INVALID_SOCKET ||
      setsockopt(l, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&one), sizeof one) != 0 ||
      bind(l, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) {
    // The error text is built before closesocket, which may replace the thread's last error code.
    std::string e = wsaErr("listen udp");
    if (l != INVALID_SOCKET) closesocket(l);
    aiWriteText(Format("UDP 监听失败: %s\r\n", e));
    logInfo("UDP 监听失败: %s", e);
    return;
  }

  // The announcer captures these shared pointers rather than this, because it is detached and
  // never ends.
  auto st = state;
  auto settingsRef = settings;
  std::thread([st, settingsRef] {
    using clock = std::chrono::steady_clock;
    auto next = clock::now();
    announceOnce(*settingsRef);
    next += std::chrono::seconds(3);
    for (;;) {
      {
        std::unique_lock<std::mutex> lk(st->mu);
        // An early wake does not move the schedule: woken at 1 s with next at 3 s, it announces at
        // once and again at 3 s.
        st->cv.wait_until(lk, next, [&] { return st->wake; });
        st->wake = false;
      }
      auto now = clock::now();
      // Ticks that passed while busy collapse into one.
      while (next <= now) next += std::chrono::seconds(3);
      announceOnce(*settingsRef);
    }
  }).detach();

  char buf[2048];
  for (;;) {
    sockaddr_storage from{};
    int fl = sizeof from;
    int n = recvfrom(l, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fl);
    if (n < 0) {
      // A datagram larger than the buffer arrives cut; it simply fails to decode.
      if (WSAGetLastError() == WSAEMSGSIZE) n = sizeof buf;
      else break;
    }
    auto a = DecodeAnnounce(std::string_view(buf, size_t(n)));
    std::string own = settings->Get().deviceID;
    // The device's own broadcast can come back to this socket; the id comparison keeps it from
    // being entered as a peer. The id is read for each datagram, so a change applies at once.
    if (!a || a->app != "hxsend" || a->id.empty() || a->id == own) continue;
    if (from.ss_family != AF_INET) continue;
    char ip[INET_ADDRSTRLEN] = {};
    auto* sin = reinterpret_cast<sockaddr_in*>(&from);
    if (!inet_ntop(AF_INET, &sin->sin_addr, ip, sizeof ip)) continue;
    // The address is the datagram's sender, as the announcement carries none; the port is the HTTP
    // port from the payload, not the UDP source port.
    Peer p{a->id, a->name, ip, int(a->port), a->v, false};
    book->Upsert(p);
  }
  closesocket(l);
}

std::vector<std::string> localIPs() {
  std::vector<std::string> out;
  ULONG size = 16 << 10;
  std::string buf;
  ULONG rc = ERROR_BUFFER_OVERFLOW;
  for (int i = 0; i < 3 && rc == ERROR_BUFFER_OVERFLOW; ++i) {
    buf.resize(size);
    // On ERROR_BUFFER_OVERFLOW the call leaves the needed size in size, and the next round grows
    // buf to it. Several rounds are allowed because adapters can appear between two calls.
    rc = GetAdaptersAddresses(AF_UNSPEC, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
                              nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buf.data()), &size);
  }
  if (rc != NO_ERROR) return out;
  // The list's nodes and addresses point into buf, so buf must stay untouched until the loop ends.
  for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buf.data()); a; a = a->Next) {
    if (a->OperStatus != IfOperStatusUp || a->IfType == IF_TYPE_SOFTWARE_LOOPBACK) continue;
    for (auto* u = a->FirstUnicastAddress; u; u = u->Next) {
      const sockaddr* sa = u->Address.lpSockaddr;
      char ip[INET_ADDRSTRLEN] = {};
      if (sa->sa_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, ip, sizeof ip);
      } else if (sa->sa_family == AF_INET6) {
        auto* s6 = reinterpret_cast<const sockaddr_in6*>(sa);
        // IPv6 addresses are left out unless they wrap an IPv4 one; those carry it in the last 4
        // of their 16 bytes, hence index 12.
        if (!IN6_IS_ADDR_V4MAPPED(&s6->sin6_addr)) continue;
        inet_ntop(AF_INET, &s6->sin6_addr.s6_addr[12], ip, sizeof ip);
      } else {
        continue;
      }
      out.push_back(ip);
    }
  }
  return out;
}

}  // namespace hx::send
