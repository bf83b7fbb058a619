#pragma once
// hx-pass's loopback control channel: session tokens handed out by unlock,
// the entry routes over the one open vault, and the capability document.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "clip.h"
#include "frame/error.h"
#include "frame/http/http.h"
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
  explicit Sessions(std::function<int64_t()> nowSec, size_t cap = kMaxSessions) : now_(std::move(nowSec)), cap_(cap) {}
  // A new token valid for kTokenLifeSec; fails when the random source does.
  Result<std::string> create();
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
json::Value aiSchema(int port);

void registerRoutes(http::Server& s, ChannelDeps& d, int port);

// The routes' handlers, each over the channel's dependencies.
using Route = void (*)(ChannelDeps& d, const http::Request& r, http::Response& w);
void apiStatus(ChannelDeps& d, const http::Request& r, http::Response& w);
void apiSetup(ChannelDeps& d, const http::Request& r, http::Response& w);
void apiUnlock(ChannelDeps& d, const http::Request& r, http::Response& w);
void apiLock(ChannelDeps& d, const http::Request& r, http::Response& w);
// GET lists, POST adds.
void apiEntries(ChannelDeps& d, const http::Request& r, http::Response& w);
// "/api/entries/{id}": PUT updates, DELETE moves to the trash.
void apiEntryByID(ChannelDeps& d, const http::Request& r, http::Response& w);
void apiReveal(ChannelDeps& d, const http::Request& r, http::Response& w);
void apiCopy(ChannelDeps& d, const http::Request& r, http::Response& w);
void apiStrength(ChannelDeps& d, const http::Request& r, http::Response& w);
void apiGenerate(ChannelDeps& d, const http::Request& r, http::Response& w);
void apiChangeMaster(ChannelDeps& d, const http::Request& r, http::Response& w);
void apiExport(ChannelDeps& d, const http::Request& r, http::Response& w);

// A handler over d; behindSession checks the session token before anything else.
http::Handler onDeps(ChannelDeps* d, Route f);
http::Handler behindSession(ChannelDeps* d, Route f);
// A 200 JSON reply in the channel's form.
void writeReply(http::Response& w, const json::Value& v);

// The copy both the route and the `copy` command run: the entry's password
// onto the clipboard, in the formats that keep it out of histories. On
// failure *status is the channel's reply status for it; on success *copied
// is the entry, its password the caller's to wipe.
Error copyPassword(Vault& v, Clipboard& cb, int64_t id, Entry* copied, int* status);

// An entry as the channel and the list command show it: never the password,
// only whether there is one.
json::Value entryView(const Entry& e);

// "" and the decimal integer part of a JSON value, as the id readers take it.
std::string fmtAny(const json::Value* v);

}  // namespace hx::pass
