#pragma once
// The hub's control-channel routes of reminders, the pomodoro and the
// settings. They call the reminder store, the pomodoro and the settings store
// directly (each keeps its own lock); window work goes out through the
// callbacks, which only post messages, so tests run them without a window.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "frame/actions.h"
#include "frame/http/http.h"
#include "frame/json.h"
#include "remind/pomodoro.h"
#include "remind/store.h"

namespace hx::remind {

class SettingsStore;

struct RemindDeps {
  remind::Store* store = nullptr;
  remind::Pomodoro* pom = nullptr;
  SettingsStore* settings = nullptr;
  // Queues a "test" alert for the reminder.
  std::function<void(const remind::Reminder&)> test;
  // The pomodoro lengths changed: the reminder window takes them again (may be empty).
  std::function<void()> pomSync;
  // The settings changed: the main panel updates its pet button (may be empty).
  std::function<void()> petSync;
  // Shows or hides the pet on the main thread, waiting up to 2 s (empty
  // while the hub has no pet: the setting is then only saved).
  std::function<void(bool visible)> petSetVisible;
  // The standalone reminder program: the settings route shows and takes
  // only its own keys (no tool switches).
  bool standalone = false;
};

// The rows of reminders, the pomodoro and the settings, with their handlers;
// `afterSettingsRead` goes between reading and writing the settings, where
// the hub's document lists its tool switches.
hx::Actions remindRows(const RemindDeps& deps, hx::Actions afterSettingsRead = {});
std::vector<std::pair<std::string, hx::http::Handler>> remindRoutes(const RemindDeps& deps);

// One optional minute value of a request, as the raw JSON value it came as:
// absent, blank or null is not given; otherwise the quotes around it are
// dropped and the rest read as typed minutes. The error reads "<key>：<why>".
struct RawMinutes {
  double minutes = 0;
  bool given = false;
  std::string error;
};
RawMinutes rawMinutes(const hx::json::Value* raw, const std::string& key);

}  // namespace hx::remind
