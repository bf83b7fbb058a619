#pragma once
// hx-net's loopback control channel's handlers (the table of actions reading
// them is actions.h) and the running settings every part of the program
// reads and changes.
#include <string>
#include <string_view>

#include "frame/error.h"
#include "frame/http/http.h"
#include "frame/json.h"
#include "netcore.h"

namespace hx::net {

Config currentConfig();
void setConfig(const Config& c);
// Read, change, save and install as one step: concurrent updates from the
// window and the channel never lose each other's change. The change returns
// no error to go on, or an error that leaves everything as it was; a failed
// save is returned as its error and also leaves the running settings alone
// unless installOnSaveError is set.
[[nodiscard]] Error updateConfig(const std::function<Error(Config&)>& change, bool installOnSaveError, Error* saveErr);
// An update that cannot refuse, installed whether or not it is saved: what
// the program remembers of the user's last run (target, ports, speed
// address). A failed save is logged.
void rememberConfig(const std::function<void(Config&)>& change);

// Noted once at start for uptime_sec.
void markProcessStart();

// The ports text of a diagnosis request body's raw `ports` value.
std::string rawPortsToString(const json::Value* raw);

// The channel's replies: JSON with a line feed, never cached; a failure as
// {"error": msg, "ok": false}.
void writeJSON(http::Response& w, int status, const json::Value& v);
void fail(http::Response& w, int status, std::string_view msg);

// The channel's handlers, one per route of the table.
void handleStatus(const http::Request& r, http::Response& w);
void handleAdapters(const http::Request& r, http::Response& w);
void handleDiag(const http::Request& r, http::Response& w);
void handlePorts(const http::Request& r, http::Response& w);
void handleKill(const http::Request& r, http::Response& w);
void handleConfig(const http::Request& r, http::Response& w);
void handleSelfTest(const http::Request& r, http::Response& w);
// The handler with the request log: method, path and the handler's time.
http::Handler withLog(http::Handler h);

}  // namespace hx::net
