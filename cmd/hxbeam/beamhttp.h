#pragma once
// The phone upload server of hxbeam: settings file, URL token, transfer
// records, the routes on every interface and the streamed storage of received
// files in a folder per day. Knows nothing of windows: the window reads the
// state through the accessors and learns of changes through onChange.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "frame/actions.h"
#include "frame/error.h"
#include "frame/http/http.h"
#include "frame/json.h"

namespace hx::beam {

inline constexpr int kDefaultPort = 9630;
inline constexpr size_t kMaxRecords = 500;

struct DuduFile {
  int64_t id = 0;
  std::string name;
  int64_t size = 0;
  int64_t total = 0;
  int64_t at = 0;  // unix nanoseconds
  bool done = false;
  bool failed = false;
};
json::Value recordJSON(const DuduFile& f);

struct DuduStat {
  int count = 0;
  int64_t bytes = 0;
};

// --- pure helpers ---------------------------------------------------------

// "%.2f GB", "%.1f MB", "%d B" or "%.1f KB".
std::string fmtSize(int64_t n);
// "%d 分钟" below an hour, else "%d 小时".
std::string duduDur(int64_t seconds);
// What follows the last "/" or backslash, a leading drive such as "C:" gone.
std::string lastElement(std::string_view name);
// A received name made safe to store: separators and ":" as "_", blanks
// trimmed, characters Windows refuses in names as "_", trailing dots and
// blanks dropped, reserved device names prefixed with "_", overlong names cut
// (extension kept); "未命名" when nothing usable is left.
std::string sanitizeName(std::string_view name);
// p itself when nothing exists there, else the first "<base>(n)<ext>".
std::string uniquePath(const std::string& p, const std::function<bool(const std::string&)>& exists);
// The path of name inside dir; "" when the result would leave dir.
std::string joinInside(const std::string& dir, const std::string& name);
// The phone's address from the interface list: the first private one
// (192.168/16, 10/8, 172.16/12), else the last, else "".
std::string pickLanIP(const std::vector<std::string>& addrs);
// The short text for a listen or serve failure.
std::string duduBindErrText(int port, std::string_view err);
// Equal texts, compared in time that depends on the lengths only.
bool tokenEqual(std::string_view a, std::string_view b);
// The lines of a long text for a narrow card: at most perLine characters
// each; a line with more text after it breaks after its last blank,
// backslash, "/", "，" or "；" (from the third character on), at most maxLines lines, the last ending in "…" when text
// is left over.
std::vector<std::string> wrapLines(std::string_view s, int perLine, int maxLines);
// "YYYY-MM-DD" of the local date.
std::string dayName(int64_t unixNanos);

// Refuses token checks from an address that failed too often: after
// `limit` wrong tokens within `window` the address is locked out for `lock`.
class Throttle {
 public:
  Throttle(int limit, int64_t windowNanos, int64_t lockNanos) : limit_(limit), window_(windowNanos), lock_(lockNanos) {}
  bool Locked(const std::string& addr, int64_t now);
  void Fail(const std::string& addr, int64_t now);

 private:
  struct Entry {
    int fails = 0;
    int64_t since = 0, until = 0;
  };
  std::mutex mu_;
  std::map<std::string, Entry> m_;
  int limit_;
  int64_t window_, lock_;
};

// --- the service ------------------------------------------------------------

struct Options {
  std::string dataDir;                                   // config.json lives here
  std::function<int64_t()> now;                          // unix nanoseconds; default the clock
  std::function<std::vector<std::string>()> interfaces;  // default the system's list
  std::function<void()> onChange;                        // the window repaints
  int uploadIdleMs = 120000;                             // an upload that stops moving this long ends
  int maxConnections = 64;
  std::string page, refusal;  // the phone page and the refusal page
};

class Dudu {
 public:
  explicit Dudu(Options o);
  ~Dudu();

  // Resolves the root, creates it, draws the token and starts serving on a
  // thread of its own.
  void Init(const std::string& flagDir, int port);
  // Closes the server and its connections (quit).
  void Close();

  std::string configPath() const;
  std::string defaultBackupDir() const;
  std::string loadConfig(bool* bad = nullptr) const;
  Error saveConfig(const std::string& dir) const;
  std::string resolveSaveDir(const std::string& flagDir);
  Error setBackupDir(const std::string& dir);  // the user's text on failure

  std::string saveRoot() const;
  std::string serviceErr() const;
  int port() const;
  std::string token() const;
  void rotateToken();
  std::string url() const;
  std::string lanIP() const;
  // The last phone: host and age in seconds; "" and -1 when none.
  std::pair<std::string, int64_t> client() const;
  int activeCount() const;
  DuduStat stats() const;
  std::vector<DuduFile> recent(size_t n) const;
  void hint(const std::string& text, bool failure = false);
  std::pair<std::string, bool> hintNow() const;  // text and failure flag

  int64_t addRecord(const std::string& name, int64_t total);
  void updateRecord(int64_t id, const std::function<void(DuduFile&)>& change);

  // The routes of the table of actions (actions.cpp).
  void registerRoutes(http::Server& s);
  // The listen result: "" while serving.
  bool Serving() const;

 private:
  // One row per route: the phone's page, its upload and list, and the
  // routes for this machine only.
  Actions actions();
  void changed();
  bool tokenOK(const http::Request& r);
  bool originOK(const http::Request& r) const;
  void touchClient(const http::Request& r);
  bool localOnly(const http::Request& r, http::Response& w) const;
  void onPage(const http::Request& r, http::Response& w);
  void onUpload(const http::Request& r, http::Response& w);
  void onFiles(const http::Request& r, http::Response& w);
  void onStatus(const http::Request& r, http::Response& w);
  void onConfig(const http::Request& r, http::Response& w);
  void serve();
  // Writes one part to path; the byte count, "" or the failure, *taken when
  // the name was claimed meanwhile.
  int64_t saveStream(const std::function<ptrdiff_t(char*, size_t, std::string*)>& read, const std::string& path,
                     int64_t id, size_t bufSize, std::string* err, bool* taken);

  Options o_;
  mutable std::mutex mu_;
  std::deque<DuduFile> files_;
  int64_t seq_ = 0;
  std::string token_, saveDir_, srvErr_, clientIP_;
  int port_ = kDefaultPort;
  int64_t clientAt_ = 0;
  std::string hint_;
  bool hintBad_ = false;
  std::shared_ptr<http::Server> srv_;
  bool closing_ = false;
  std::thread thread_;
  Throttle throttle_{30, int64_t(60) * 1000000000, int64_t(60) * 1000000000};
};

// Copy buffers shared by every upload (64 KiB and 1 MiB).
std::vector<char> takeBuffer(size_t size);
void giveBuffer(std::vector<char> b);

}  // namespace hx::beam
