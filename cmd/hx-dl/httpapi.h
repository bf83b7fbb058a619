#pragma once
// hx-dl's control channel's handlers and the `ai` machine commands, which
// talk to a running instance over that channel.
#include <string>
#include <vector>

#include "frame/http/http.h"
#include "frame/json.h"
#include "task.h"

namespace hx::dl {

inline constexpr char kVersion[] = "1.1.0";
inline constexpr char kAppName[] = "禾岫下载器";
inline constexpr int kDefaultPort = 9760;

// One machine command from the words after the action word.
int aiCommand(const std::string& action, const std::vector<std::string>& rest);

// The channel's handlers (the table of actions is actions.h): the list and
// the add, the routes under "/api/tasks/", and the capability document.
void tasksRoute(Manager& m, const http::Request& r, http::Response& w);
void taskRoutes(Manager& m, const http::Request& r, http::Response& w);
void schemaRoute(int port, const http::Request& r, http::Response& w);

}  // namespace hx::dl
