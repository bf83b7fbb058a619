#pragma once
// hx-net's loopback control channel and the running settings every part of
// the program reads and changes.
#include <string>
#include <string_view>

#include "frame/http.h"
#include "frame/json.h"
#include "netcore.h"

namespace hx::net {

Config currentConfig();
void setConfig(const Config& c);
// Read, change, save and install as one step: concurrent updates from the
// window and the channel never lose each other's change. The change returns
// "" to go on, or an error text that leaves everything as it was; a failed
// save is returned as its error and also leaves the running settings alone
// unless installOnSaveError is set.
std::string updateConfig(const std::function<std::string(Config&)>& change, bool installOnSaveError, Err* saveErr);

// Noted once at start for uptime_sec.
void markProcessStart();

// The ports text of a diagnosis request body's raw `ports` value.
std::string rawPortsToString(const json::Value* raw);

// Registers the eight routes on the server.
void registerRoutes(http::Server& s);

}  // namespace hx::net
