#pragma once
// The weather judgement against the user's thresholds, the daily alert's
// texts and the per-day memory "weather_state.json" (alerts already raised,
// the pet's rate limits and last picks). Pure: no window, no file.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/hx-box/weather/weather.h"
#include "frame/json.h"

namespace hx::remind {
struct Settings;
}  // namespace hx::remind

namespace hx::box {

struct WeatherJudgeResult {
  bool Rain = false;
  std::string RainAt;
  int64_t RainPop = 0;
  bool Snow = false;
  std::string SnowAt;
  bool Drop = false;
  double DropC = 0;
  bool Hot = false;
  double HotC = 0;
  bool Wind = false;
  double WindKmh = 0;
  bool Haze = false;
  double HazePM = 0;
  bool Dust = false;
  double DustPM = 0;
  std::string DustKind;

  bool Any() const { return Rain || Snow || Drop || Hot || Wind || Haze || Dust; }
};

hx::json::Value weatherJudgeJSON(const WeatherJudgeResult& j);
WeatherJudgeResult weatherJudgeNow(const WeatherSnap* s, const remind::Settings& st);
bool wxIsSnowCode(int64_t code);

// The alert keys in the order the alert lists them, and their labels.
const std::vector<std::string>& weatherKeys();
std::string weatherKeyLabel(std::string_view key);
// The keys whose rule fired, in weatherKeys order.
std::vector<std::string> weatherFiredKeys(const WeatherJudgeResult& j);
std::string weatherAlertTitle(const std::vector<std::string>& newKeys);
std::string weatherAlertDetail(const WeatherSnap& s, const std::vector<std::string>& keys, const WeatherJudgeResult& j);
inline constexpr char kWeatherFailTitle[] = "天气获取失败";
std::string weatherFailDetail(const std::string& err);

// "weather_state.json".
struct WeatherState {
  std::string Date;
  std::vector<std::string> Fired;
  int64_t PetAnyAt = 0;
  std::map<std::string, int64_t> PetEvent;
  std::map<std::string, int64_t> PetLastIx;
};
std::string encodeWeatherState(const WeatherState& s);
std::optional<WeatherState> decodeWeatherState(std::string_view text);

}  // namespace hx::box
