#pragma once
// hx-net's one table of actions: the channel's routes, each logged, and the
// lines the root's capability document lists (the program has no `ai` words;
// its headless mode is a flag).
#include "frame/actions.h"
#include "frame/http/http.h"
#include "frame/json.h"

namespace hx::net {

Actions netActions();
// The root's document, naming the running settings' port.
json::Value aiSchema();
// Registers the eight routes on the server.
void registerRoutes(http::Server& s);

}  // namespace hx::net
