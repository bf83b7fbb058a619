#pragma once
// The loopback control channel of hx-todo and its `ai` machine commands.
// Routes reach the store and the pet record through their own locks and the
// windows only through the hooks, which post messages to the UI thread.
#include <functional>
#include <string>
#include <vector>

#include "frame/http/http.h"
#include "frame/json.h"
#include "pet.h"
#include "remindq.h"
#include "store.h"

namespace hx::todo {

inline constexpr char kVersion[] = "1.1.0";
inline constexpr int kDefaultPort = 9730;

// What the routes ask of the windows; each may be empty.
struct UiHooks {
  std::function<void(int food)> fed;  // play the eating animation
  std::function<void()> show, hide;
  std::function<void(const RemindItem&)> remind;  // queue a reminder popup
};

json::Value aiSchema(int port);
void registerRoutes(http::Server& s, Store& store, Pet& pet, const UiHooks& ui, int port);

// One machine command's request: the method, the path with its query and the
// body (null for none); `err` set when the words are refused before any
// request; `schema` for the one action answered without a request.
struct AiRequest {
  std::string method, path;
  json::Value body;
  std::string err;
  bool schema = false;
};
// words: the action and its flags (the words after "ai").
AiRequest aiRequestFor(const std::vector<std::string>& words);

struct AiIO {
  // A reply, or ok false when no connection was made.
  std::function<http::ClientResult(int port, const std::string& method, const std::string& path,
                                   const std::string* body)>
      http;
  std::function<void(const std::string&)> writeLine;
  std::string portEnv;  // HX_TODO_PORT as read
};
AiIO liveAiIO();
// The words after "ai"; the exit code.
int aiMain(const std::vector<std::string>& words, const AiIO& io);

}  // namespace hx::todo
