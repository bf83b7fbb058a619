#pragma once
// The hub's one weather service: the published snapshot and the loading flag
// under their lock, the fetch task, the cache file, the per-day memory with
// its lock, the daily check and the pet's weather lines. No window here:
// what a finished fetch tells the windows, how alerts are queued and how
// the task is started come in through the deps.
#include <cstdint>
#include <functional>
#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "cmd/hx-box/weather/weather.h"
#include "cmd/hx-box/weather/weather_judge.h"
#include "cmd/hx-box/weather/weather_text.h"
#include "frame/error.h"
#include "remind/clock.h"
#include "remind/trigger.h"

namespace hx::remind {
class SettingsStore;
struct Settings;
}  // namespace hx::remind

namespace hx::box {

struct WeatherServiceDeps {
  remind::SettingsStore* settings = nullptr;  // null: the built-in defaults, nothing written back
  std::string dataDir;                        // empty: no cache, memory or lines file
  WeatherGet get;
  WeatherBases bases;
  remind::Clock clock = remind::SystemClock();
  std::function<void(remind::AlertItem)> enqueue;
  std::function<void(const std::string&)> log;
  std::function<void()> fetched;                     // after every finished fetch
  std::function<void(std::function<void()>)> spawn;  // null: a detached thread
  WxRand rnd;                                        // null: a shared generator
};

class WeatherService {
 public:
  explicit WeatherService(WeatherServiceDeps d);

  // Memory, then the cached snapshot (whatever its age), then a forced refresh.
  void init();
  void refresh(bool force);
  // A copy of the published snapshot and whether a fetch runs.
  std::pair<std::optional<WeatherSnap>, bool> snapshot() const;
  void invalidate();
  std::string cachePath() const;
  std::optional<WeatherSnap> loadCache() const;
  // The reason a write failed, named after its step (the temp file's, or
  // the rename over the cache).
  Error saveCache(const WeatherSnap& s) const;

  // The daily check; whole checks run one at a time.
  void checkDue(const remind::Settings& s);

  void loadState();
  bool stateHas(const std::string& key) const;
  void stateMark(const std::string& key);
  void stateResetIfNewDay(const std::string& today);
  void stateClear();
  bool petGate(const std::string& key, int64_t now, int64_t cooldownSec);
  int petPick(const std::string& key, int n);
  WeatherState stateCopy() const;

  PetWeatherLines petLinesLoad() const;
  // The weather line the pet says on a click, or "" when it says none.
  std::string petWeatherLine();
  // One of the everyday lines.
  std::string petNormalLine();

  remind::Settings settings() const;
  int64_t nowUnix() const;
  std::string localFmt(int64_t unix, const char* form) const;
  const WeatherBases& bases() const { return d_.bases; }

 private:
  void runFetch(const remind::Settings& st);
  void log(const std::string& s) const;
  int rnd(int n);
  Error saveStateLocked();
  std::string statePath() const;

  WeatherServiceDeps d_;
  WeatherFetchDeps fetch_;
  mutable std::mutex wxMu_;
  std::optional<WeatherSnap> cur_;
  bool loading_ = false;
  uint64_t published_ = 0;  // under wxMu_: snapshots published so far
  std::mutex saveMu_;
  uint64_t saved_ = 0;  // under saveMu_: the newest one written
  mutable std::mutex wxStateMu_;
  WeatherState state_;
  // A file that could not be read and could not be copied aside either: it
  // is kept as found, never written over, until a copy aside succeeds.
  mutable std::atomic<bool> cacheUnkept_{false};
  std::atomic<bool> stateUnkept_{false};
  std::mutex checkMu_;
  std::mutex rndMu_;
};

}  // namespace hx::box
