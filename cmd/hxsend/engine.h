#pragma once
// hxsend's engine without windows: the settings record and its file, the
// naming of received files, the device book and the announcement datagram.
// The window, the transfer service and the machine commands all go through
// these.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "frame/error.h"
#include "frame/json.h"

namespace hx::send {

inline constexpr const char* kVersion = "2.0.0";
inline constexpr int kDefaultHTTPPort = 28891;
inline constexpr int kDefaultUDPPort = 28890;

// ---- settings ----
struct Config {
  std::string deviceName;
  std::string deviceID;
  int httpPort = kDefaultHTTPPort;
  int udpPort = kDefaultUDPPort;
  std::string saveDir;
};

// The file's bytes: two-space indent, keys in field order, no final newline.
std::string EncodeConfig(const Config& c);
// Present keys (any letter case) over the defaults; a key of the wrong type
// keeps its default. False when the text is not a JSON object at all.
bool DecodeConfig(std::string_view text, Config* c);

// The record the whole process shares. The display name may be replaced
// while other threads read it, so it is read and written under a lock.
class Settings {
 public:
  explicit Settings(Config c, std::string path) : c_(std::move(c)), path_(std::move(path)) {}
  Config Get() const;       // with the run's port
  Config FileForm() const;  // as the file holds it
  std::string Name() const;
  void SetName(std::string name);  // and saves the file
  void SetDir(std::string dir);    // and saves the file
  void SetHTTPPort(int port);      // for this run only
  [[nodiscard]] bool Save(std::string* err = nullptr) const;
  const std::string& Path() const { return path_; }

 private:
  mutable std::mutex mu_;
  Config c_;
  int runPort_ = 0;
  std::string path_;
};

std::string configPath();
Config defaultConfig();
// Loads the file over the defaults; makes and saves a device id when it has
// none. A file that does not parse is kept as "<path>.bad" before anything
// is written over it.
Config loadConfig(const std::string& path);
[[nodiscard]] bool saveConfig(const std::string& path, const Config& c, std::string* err = nullptr);
std::string newHexID(int bytes);  // lowercase hex of n random bytes

// ---- received names ----
// The last path element of a name as sent: trailing separators dropped, then
// a drive prefix, then everything up to the last separator ("\\" when only
// separators were given).
std::string lastElement(std::string_view name);
// A name safe to create in the receive folder: no separators, no "..", no
// stream colon or other characters Windows refuses, no control characters,
// no trailing dot or space, no reserved device name; "unnamed" when nothing
// is left; at most 180 bytes (the end is kept).
std::string sanitizeName(std::string_view name);
// stem(n)ext for n > 0, the name itself for n == 0.
std::string numberedName(std::string_view name, int n);
// RFC 5987 value of a file name ("UTF-8''" not included).
std::string rfc5987(std::string_view name);
// Invalid UTF-8 sequences dropped.
std::string dropInvalidUTF8(std::string_view s);
// Control characters replaced by blanks, for log lines.
std::string logSafe(std::string_view s);
size_t runeCount(std::string_view s);

// ---- device book ----
struct Peer {
  std::string id, name, ip;
  int port = 0;
  std::string version;
  bool self = false;
};
json::Value PeerJSON(const Peer& p);

struct Announce {
  std::string app, id, name;
  int64_t port = 0;
  std::string v;
};
std::string EncodeAnnounce(const Announce& a);
// Keys in any letter case; a value of the wrong type makes it invalid.
std::optional<Announce> DecodeAnnounce(std::string_view bytes);

class Book {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  explicit Book(Clock now = nullptr);
  void Upsert(const Peer& p);
  // Rows seen within 15 s, Self marked, Self first then by name (bytes);
  // older rows are dropped.
  std::vector<Peer> List(const std::string& ownID);
  std::function<void()> onChanged;

 private:
  std::mutex mu_;
  Clock now_;
  std::unordered_map<std::string, Peer> peers_;
  std::unordered_map<std::string, std::chrono::steady_clock::time_point> seen_;
};

// Whether an IPv4 address (dotted) or IPv6 text is loopback, private
// (10/8, 172.16/12, 192.168/16, fc00::/7) or link-local (169.254/16, fe80::/10).
bool isLocalNetAddr(std::string_view ip);
// "1.2.3.4:5" / "[::1]:5" → the address without port and brackets.
std::string hostOfAddr(std::string_view addr);
// A dotted IPv4 address or an IPv6 one (no brackets, no zone).
bool isIPLiteral(std::string_view s);
// Whether a push's Host names this device the way peers reach it: by
// address (IPv4, or IPv6 in brackets) or by one of the PC's own names (any
// letter case), with the service's port. A page of some other name that
// resolves to this PC (DNS rebinding) carries that name and fails.
bool pushHostAllowed(std::string_view host, int port, const std::vector<std::string>& ownNames);

}  // namespace hx::send
