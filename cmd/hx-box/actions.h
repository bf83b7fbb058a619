#pragma once
// The hub's table of actions and everything read from it: the control
// channel's routes, the `ai` words and the capability document. The rows of
// reminders, the pomodoro and the settings, the pet's rows and the `ai`
// client are shared with hx-remind (remind/, pet/); the hub's own rows (tool
// switches, salary forwarding, status, tool exit, layout audit) are made here
// and their handlers live in httpapi.cpp.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "cmd/hx-box/httpapi.h"
#include "cmd/hx-box/weather/weather_routes.h"
#include "frame/actions.h"
#include "frame/http/http.h"
#include "frame/json.h"
#include "pet/routes.h"
#include "remind/ai.h"
#include "remind/routes.h"

namespace hx::box {

inline constexpr const char* kHubVersion = "3.7.3";

// The hub's whole table: its document, the reminder, pomodoro and settings
// rows it shares with hx-remind (its tool switches among them), the pet's,
// its own, then its `ai` words (io null: without runners).
hx::Actions hubActions(const HubDeps& deps, const remind::RemindDeps& rd, const pet::PetDeps& pd,
                       const remind::AiIO* io = nullptr);

// The routes of the hub's own rows and its document, pattern → handler.
std::vector<std::pair<std::string, hx::http::Handler>> hubRoutes(const HubDeps& deps);

// The capability document for the port.
hx::json::Value aiSchema(int port);

// What the channel's routes reach, and the wrapper every handler goes
// through (the hub holds back what needs its windows until they stand).
struct HubChannel {
  HubDeps hub;
  remind::RemindDeps remind;
  pet::PetDeps pet;
  WeatherRouteDeps weather;
  std::function<hx::http::Handler(const std::string& pattern, hx::http::Handler h)> wrap;
};
// The table's routes, then the weather's (which the document leaves out).
void registerRoutes(hx::http::Server& s, const HubChannel& c);

// `hxbox ai …`: one machine command against the running hub.
int aiMain(const std::vector<std::string>& args);
// The same with the exchange and the console given (tests).
int aiMainWith(const std::vector<std::string>& args, const remind::AiIO& io);

}  // namespace hx::box
