#pragma once
// The routes both clients' control channels answer the same way: the root
// document, the status, the settings (read masked, replaced by the
// program's own merge) and the log ring. Each program's table of actions
// names them with its own texts.
#include <functional>
#include <string>

#include "frame/http/http.h"
#include "frame/json.h"

namespace hx::vpnui {

struct ChannelBase {
  std::string app, desc, exe, version;
  int uiPort = 0;
  std::function<json::Value()> status;
  // The settings document with every password masked.
  std::function<json::Value()> maskedConfig;
  std::function<void(const http::Request&, http::Response&)> postConfig;
};

// The handlers of "/", "/api/status", "/api/config" (GET and POST) and
// "/api/logs".
struct BaseRoutes {
  http::Handler root, status, config, logs;
};
BaseRoutes baseRoutes(ChannelBase base);

// f for a POST, else 405.
void onlyPost(const http::Request& r, http::Response& w, const std::function<void()>& f);

}  // namespace hx::vpnui
