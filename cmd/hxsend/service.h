#pragma once
// hxsend's transfer service: the inbox, the receive routes other devices
// push to, the local routes scripts call, and the push client that the send
// routes, the window and the machine commands share.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine.h"
#include "frame/http/http.h"
#include "frame/json.h"
#include "store.h"

namespace hx::send {

struct Item {
  std::string id, kind, from, text, file;
  int64_t size = 0;
  int64_t at = 0;
  std::string path, status;
};
json::Value ItemJSON(const Item& it);
// A list of entries as the inbox route gives it; false when it is not one.
bool DecodeItems(std::string_view body, std::vector<Item>* out);

class Inbox {
 public:
  std::string Add(Item it);  // new id and time; newest first; at most 200
  void SetStatus(const std::string& id, const std::string& status);
  // The receipt is complete: name, size and path set, status cleared.
  void Complete(const std::string& id, const std::string& file, int64_t size, const std::string& path);
  std::vector<Item> Snapshot() const;
  bool FindText(const std::string& id, std::string* text) const;
  bool FindFile(const std::string& id, std::string* file, std::string* path) const;
  std::function<void()> onChanged;

 private:
  void Changed() {
    if (onChanged) onChanged();
  }
  mutable std::mutex mu_;
  std::vector<Item> items_;
};

// ---- push client ----
// A peer's address: an IPv4/IPv6 literal or "localhost" and a port.
struct Target {
  std::string host;
  int port = 0;
};
// "host:port" ("[v6]:port"); "" or the reason it is not one.
Error parseTarget(std::string_view hostPort, Target* t);
// "200 OK", "404 Not Found"...
std::string statusLine(int code);
// The text push: "" on delivery, else "对方不可达: ..." or "对方拒绝: ...".
// timeoutMs 0 waits as long as the peer makes progress.
Error pushText(const Target& t, const std::string& from, const std::string& text, int timeoutMs);
// The file push, its body produced while it is sent from `data` (the file's
// bytes); `counted` (may be empty) hears of every piece handed on.
Error pushFile(const Target& t, const std::string& from, const std::string& fileName, http::Pull data,
               const std::function<void(size_t)>& counted = nullptr);
// Streams a local file through pushFile; "无法打开文件: ..." when it cannot be read.
Error pushLocalFile(const Target& t, const std::string& from, const std::string& path,
                    const std::function<void(size_t)>& counted = nullptr);

// ---- service ----
struct Service {
  std::shared_ptr<Settings> settings;
  Book* book = nullptr;
  Inbox* inbox = nullptr;
  // Puts a text on the clipboard.
  std::function<Error(const std::string&)> clipboard;
  // Free bytes kept on the receive folder's volume; a receipt that would eat
  // into them stops.
  int64_t diskReserve = int64_t(64) << 20;
};
Error clipboardText(const std::string& text);

// The routes' handlers; the table of actions names their paths.
void apiRoot(Service& sv, const http::Request& r, http::Response& w);
void apiSelf(Service& sv, const http::Request& r, http::Response& w);
void apiPeers(Service& sv, const http::Request& r, http::Response& w);
void apiConfig(Service& sv, const http::Request& r, http::Response& w);
void apiSendText(Service& sv, const http::Request& r, http::Response& w);
void apiSendFile(Service& sv, const http::Request& r, http::Response& w);
void apiRecvText(Service& sv, const http::Request& r, http::Response& w);
void apiRecvFile(Service& sv, const http::Request& r, http::Response& w);
void apiInbox(Service& sv, const http::Request& r, http::Response& w);
void apiCopy(Service& sv, const http::Request& r, http::Response& w);
void apiFile(Service& sv, const http::Request& r, http::Response& w);
void apiSchema(Service& sv, const http::Request& r, http::Response& w);

// The machine command `word` (one of the table's) with the words after it:
// the settings file is read and the word's flags parsed first.
int aiRun(const std::string& word, const std::vector<std::string>& rest);

// Read from the table of actions (actions.cpp).
void registerRoutes(http::Server& s, Service& svc);
json::Value aiSchema(int port);
int aiMain(const std::vector<std::string>& args);

}  // namespace hx::send
