#pragma once
// hx-dl's control channel (task routes and the capability document) and the
// `ai` machine commands, which talk to a running instance over that channel.
#include <string>
#include <vector>

#include "frame/actions.h"
#include "frame/http.h"
#include "frame/json.h"
#include "task.h"

namespace hx::dl {

inline constexpr char kVersion[] = "1.1.0";
inline constexpr char kAppName[] = "禾岫下载器";
inline constexpr int kDefaultPort = 9760;

// The one table of actions (m: the manager the routes act on; nullptr when
// only the texts or the machine commands are read).
Actions dlActions(Manager* m, int port);
// One machine command from the words after the action word.
int aiCommand(const std::string& action, const std::vector<std::string>& rest);
json::Value aiSchema(int port);
void registerRoutes(http::Server& s, Manager& m, int port);

int runAI(const std::vector<std::string>& args);

}  // namespace hx::dl
