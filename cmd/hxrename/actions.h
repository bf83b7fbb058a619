#pragma once
// hxrename's one table of actions: the channel's routes, the `ai` words and
// the capability document.
#include <string>
#include <vector>

#include "frame/actions.h"
#include "frame/http/http.h"
#include "frame/json.h"

namespace hx::ren {

Actions renameActions(int port);
json::Value aiSchema(int port);
void registerRoutes(http::Server& s, int port);
// The words after `ai`; returns the exit code.
int aiMain(const std::vector<std::string>& args);

}  // namespace hx::ren
