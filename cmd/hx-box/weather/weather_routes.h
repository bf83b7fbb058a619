#pragma once
// The control channel's weather route "/api/weather": every answer is JSON
// with status 200. It calls the weather service directly; opening the window
// goes out through `open`, which hands the work to the main thread.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "frame/http/http.h"

namespace hx::remind {
class SettingsStore;
}  // namespace hx::remind

namespace hx::box {

class WeatherService;

struct WeatherRouteDeps {
  // The service, looked up per request (null until the hub has made it).
  std::function<WeatherService*()> weather;
  remind::SettingsStore* settings = nullptr;  // null: not loaded yet
  std::function<void()> open;                 // queues the opening of the weather window
};

std::vector<std::pair<std::string, hx::http::Handler>> weatherRoutes(const WeatherRouteDeps& d);

}  // namespace hx::box
