#pragma once
// hx-disk's one table of actions: the channel's routes, its one `ai` word
// (schema) and the capability document with the headless command lines.
#include <string>
#include <vector>

#include "frame/actions.h"
#include "frame/http/http.h"
#include "frame/json.h"

namespace hx::disk {

// The routes and the document's texts for the channel serving on port.
Actions diskActions(int port);
json::Value aiSchema(int port);
// The routes of the channel that serves on port (the one the config reply
// names).
void registerRoutes(http::Server& s, int port);
// The words after `ai`: schema prints the document, any other word (or none)
// names the flags; returns the exit code.
int aiMain(const std::vector<std::string>& args);

}  // namespace hx::disk
