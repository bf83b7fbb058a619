#pragma once
// hx-pass's loopback control channel: session tokens handed out by unlock,
// the entry routes over the one open vault, and the capability document.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "clip.h"
#include "frame/http.h"
#include "frame/json.h"
#include "vault.h"

namespace hx::pass {

inline constexpr int kDefaultPort = 9720;
inline constexpr int64_t kTokenLifeSec = 900;
// Live tokens kept at most; the one closest to expiry gives way to a new one.
inline constexpr size_t kMaxSessions = 256;
inline constexpr const char* kVersion = "1.3.2";

class Sessions {
 public:
  explicit Sessions(std::function<int64_t()> nowSec, size_t cap = kMaxSessions)
      : now_(std::move(nowSec)), cap_(cap) {}
  // A new token valid for kTokenLifeSec; "" with *err when the random source fails.
  std::string create(std::string* err);
  // Valid tokens are renewed; an expired one is removed.
  bool check(const std::string& token);
  void dropAll();
  size_t size();

 private:
  std::function<int64_t()> now_;
  size_t cap_;
  std::mutex mu_;
  std::map<std::string, int64_t> expiry_;
};

struct ChannelDeps {
  Vault* vault = nullptr;
  Sessions* sessions = nullptr;
  Clipboard* clip = nullptr;
  Sleeper sleep = realSleep;
  // Asks the main window to bring itself in line with the vault (nothing
  // while the program runs without one).
  std::function<void()> refresh;
};

// The capability document for that port.
json::Value buildSchema(int port);

void registerRoutes(http::Server& s, ChannelDeps& d, int port);

// An entry as the channel and the list command show it: never the password,
// only whether there is one.
json::Value entryView(const Entry& e);

// "" and the decimal integer part of a JSON value, as the id readers take it.
std::string fmtAny(const json::Value* v);

}  // namespace hx::pass
