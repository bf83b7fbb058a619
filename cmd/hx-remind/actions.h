#pragma once
// hx-remind's table of actions and everything read from it: the control
// channel's routes, the `ai` words and the capability document. Its rows are
// the reminder, pomodoro and settings rows and the pet's it shares with the
// hub (remind/, pet/), in this program's edition: no salary clock and no
// tools.
#include <string>
#include <vector>

#include "frame/actions.h"
#include "frame/http/http.h"
#include "frame/json.h"
#include "pet/routes.h"
#include "remind/ai.h"
#include "remind/routes.h"

namespace hx::remind_app {

inline constexpr const char* kVersion = "2.1.0";

// The whole table: the document, the reminders, the pomodoro, the settings
// and the pet, then the `ai` words (io null: without runners).
hx::Actions remindActions(int port, const remind::RemindDeps& rd, const pet::PetDeps& pd,
                          const remind::AiIO* io = nullptr);

// The capability document for the port.
hx::json::Value aiSchema(int port);

// What the channel's routes reach in the running program.
struct ChannelDeps {
  remind::RemindDeps remind;
  pet::PetDeps pet;
};
void registerRoutes(hx::http::Server& s, int port, const ChannelDeps& d);

// `hx-remind ai …`: one machine command against the running program.
int aiMain(const std::vector<std::string>& args);
// The same with the exchange and the console given (tests).
int aiMainWith(const std::vector<std::string>& args, const remind::AiIO& io);

}  // namespace hx::remind_app
