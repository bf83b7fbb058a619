#pragma once
// The hub's control-channel routes of the desktop pet: its state, showing and
// hiding, speech and the avatar. Window work goes to the main thread through
// the two queue calls of PetDeps; the avatar is decoded, cut and saved on the
// connection's thread. Tests drive the routes with plain functions for the
// pet and its queue, without a window.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "frame/actions.h"
#include "frame/http/http.h"
#include "frame/json.h"

namespace hx::remind {
class SettingsStore;
}

namespace hx::pet {

struct PetDeps {
  remind::SettingsStore* settings = nullptr;
  std::string dataDir;
  std::function<bool()> windowExists;  // the pet window was created
  // Queues work for the main thread; returns at once (petAsync).
  std::function<void(std::function<void()>)> async;
  // Queues work and waits for it up to the time-out; false when it did not run in time (petRunSync).
  std::function<bool(std::function<void()>, int timeoutMs)> runSync;
  // Main-thread operations the queued jobs call.
  std::function<void(bool)> setVisible;
  std::function<void(const std::string&)> say;  // the text as the bubble's title for 5 s
  std::function<void()> refreshAvatar;
};

// The pet state from the saved settings: avatar ("custom"/"default"),
// nickname, visible, x, y.
hx::json::Value petInfo(const remind::SettingsStore* settings, const std::string& dataDir);

// The pet's rows of the hub's and hx-remind's tables, with their handlers:
// the state, and show, hide, say and avatar under one prefix route (the
// document lists them apart).
hx::Actions petRows(const PetDeps& deps);
std::vector<std::pair<std::string, hx::http::Handler>> petRoutes(const PetDeps& deps);

}  // namespace hx::pet
