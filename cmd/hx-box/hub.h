#pragma once
// The resident hub: window classes, main panel, control channel, tools
// autostart and the message loop, all on the main thread.
#include <functional>
#include <string>

namespace hx::remind {
class SettingsStore;
class Store;
class Pomodoro;
class AlertQueue;
}  // namespace hx::remind
namespace hx::box {

struct HubOptions {
  // Starts the control channel (or logs that it is off), once the panel's
  // place is settled.
  std::function<bool()> serve;
  std::string dataDir;
  remind::SettingsStore* settings = nullptr;
  remind::Store* reminders = nullptr;
  remind::Pomodoro* pom = nullptr;
  remind::AlertQueue* alerts = nullptr;
};

void markProcessStart();
// From the window classes to the end of the message loop (the single
// instance is held by then).
void runUI(const HubOptions& o);
// What the control channel's routes reach in the running hub, for the
// channel on the port (registerRoutes in actions.h serves them).
struct HubChannel;
HubChannel hubChannel(int port);
// A second start's side: the running hub's panel comes forward and a box
// says so.
void giveWayToRunningHub();

}  // namespace hx::box
