#pragma once
// The words in which the hub shows the weather: the main panel's strip, the
// mini panel's row, the small conversions behind them, the pet's weather
// lines and the icon measurements. Composers take a `fits` test so that the
// window code measures and this code decides; nothing here paints.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/hx-box/weather/weather.h"
#include "cmd/hx-box/weather/weather_judge.h"

namespace hx::remind {
struct Settings;
}  // namespace hx::remind

namespace hx::box {

std::string weatherCodeText(int64_t code);
std::string wxPhenShort(int64_t code);
int wxIconKindOf(int64_t code);
int wxBeaufort(double kmh);
std::string wxDirName(int64_t deg);
std::string wxAQILabel(int64_t aqi);
std::string wxAirLabel(double pm25);  // the weather window's PM2.5 category
std::string wxCityShort(std::string_view name, std::string_view source);
std::string wxWindText(std::optional<int64_t> dirDeg, double kmh);
std::string wxAQIText(int64_t aqi);
std::string wxShortReason(std::string_view err);
std::string wxDayPart(std::string_view clock);

// Theme colours by role; the window code maps them to the toolkit's.
enum class WxColor { Text, Muted, Amber, Red };
struct WxPanelLine {
  std::string Text;
  WxColor Color = WxColor::Text;
  bool operator==(const WxPanelLine&) const = default;
};
using WxFits = std::function<bool(const std::string&)>;
// Local time of a Unix second in a strftime form ("%H:%M", "%m-%d %H:%M").
using WxLocalFmt = std::function<std::string(int64_t unix, const char* form)>;

bool judgeAirBad(const WeatherSnap& s, const remind::Settings& st);
std::vector<WxPanelLine> wxComposePanel(const WeatherSnap& s, const WxFits& fits, const remind::Settings& st,
                                        const WxLocalFmt& fmt);
struct WxPanel {
  std::vector<WxPanelLine> lines;
  bool failed = false, shown = false;
};
// The whole strip from the settings (none: no store), the snapshot and the loading flag.
WxPanel weatherPanelLinesFor(const remind::Settings* st, const std::optional<WeatherSnap>& snap, bool loading,
                             const WxFits& fits, const WxLocalFmt& fmt);
std::string wxComposeMini(const WeatherSnap& s, const WxFits& fits);

// Where the main panel's weather block goes inside its hero, when it has one.
struct WeatherBlock {
  bool on = false;
  int topY = 0, need = 0;  // offset below the hero top, height
};

// The window's status card: headline, then lines 2 to 4 (absent lines empty).
struct WxStatusLine {
  std::string text;
  WxColor color = WxColor::Muted;
  bool small = false;  // the small font instead of the body font
};
std::vector<WxStatusLine> weatherStatusLines(bool on, const std::optional<WeatherSnap>& snap, bool loading,
                                             const WxLocalFmt& fmt);
std::string weatherLocationLine(const std::optional<WeatherSnap>& snap, std::string_view settingsCity);
// A threshold box: "" and *value when the trimmed text is an integer in range.
std::string wxParseIntText(std::string_view text, const std::string& label, int lo, int hi, int* value);

// Icon measurements.
int wxIconStrokePx(int size);
int wxIconRound(double f, int size);  // f × size, halves away from zero
int wxMiniTextAvail(int rowW, const std::function<int(int)>& sc);

// "pet_weather_lines.json".
struct PetWeatherLines {
  std::vector<std::string> Rain, Snow, Wind, Hot, Cold, Air, Normal;
};
PetWeatherLines petLineDefaults();
std::string encodePetLines(const PetWeatherLines& l);
// Decodes over the built-in lines (a missing or empty list keeps them);
// false with *err when the text does not decode.
[[nodiscard]] bool decodePetLines(std::string_view text, PetWeatherLines* out, std::string* err);
const std::vector<std::string>& petLinesFor(const PetWeatherLines& l, std::string_view key);
std::vector<std::string> petWeatherKeys(const WeatherJudgeResult& j);
std::string petWxFill(const std::string& line, const WeatherSnap* s, const WeatherJudgeResult& j,
                      const std::string& nickname);
// rnd(n): a uniform integer in [0, n).
using WxRand = std::function<int(int n)>;
bool petChanceHitWith(const WxRand& rnd, int64_t chance);

}  // namespace hx::box
