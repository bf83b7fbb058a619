#pragma once
// hx-dl's one table of actions: the channel's routes, the `ai` words (which
// talk to a running instance over that channel) and the capability document.
#include <string>
#include <vector>

#include "frame/actions.h"
#include "frame/http/http.h"
#include "frame/json.h"
#include "task.h"

namespace hx::dl {

// m: the manager the routes act on; nullptr when only the texts or the
// machine commands are read.
Actions dlActions(Manager* m, int port);
json::Value aiSchema(int port);
void registerRoutes(http::Server& s, Manager& m, int port);
// The words after `ai`; returns the exit code.
int aiMain(const std::vector<std::string>& args);

}  // namespace hx::dl
