/*
 * Decides which weather warnings a snapshot calls for and words them. weatherJudgeNow compares the
 * snapshot with the thresholds in the settings and returns flags with the values behind them.
 * weatherFiredKeys turns the flags into keys, from which the title is built, while the detail text
 * reads the flags directly. The rest converts the judgement to JSON and the warning state to and
 * from its stored text.
 */
#include "cmd/hx-box/weather/weather_judge.h"

#include <algorithm>

#include "remind/settings.h"

namespace hx::box {

using remind::Settings;

using hx::json::Value;

Value weatherJudgeJSON(const WeatherJudgeResult& j) {
  Value o = Value::object();
  o["Rain"] = j.Rain;
  o["RainAt"] = j.RainAt;
  o["RainPop"] = j.RainPop;
  o["Snow"] = j.Snow;
  o["SnowAt"] = j.SnowAt;
  o["Drop"] = j.Drop;
  o["DropC"] = j.DropC;
  o["Hot"] = j.Hot;
  o["HotC"] = j.HotC;
  o["Wind"] = j.Wind;
  o["WindKmh"] = j.WindKmh;
  o["Haze"] = j.Haze;
  o["HazePM"] = j.HazePM;
  o["Dust"] = j.Dust;
  o["DustPM"] = j.DustPM;
  o["DustKind"] = j.DustKind;
  return o;
}

bool wxIsSnowCode(int64_t c) { return c == 71 || c == 73 || c == 75 || c == 77 || c == 85 || c == 86; }

// With no snapshot, a failed one or one without hours, nothing fires and all values stay at their
// defaults.
WeatherJudgeResult weatherJudgeNow(const WeatherSnap* s, const Settings& st) {
  WeatherJudgeResult j;
  if (!s || s->failed() || s->Hours.empty()) return j;
  // Rain and snow look at today's hours only, while the low and the wind below use all of them.
  // For a snapshot starting at 20:00, rain at 02:00 does not fire. An empty Today lets every hour
  // count.
  auto today = [&](const WeatherHour& h) { return s->Today.empty() || h.Time.rfind(s->Today, 0) == 0; };
  for (const auto& h : s->Hours) {
    if (!today(h)) continue;
    // The first hour to reach the threshold is kept, so RainPop is the chance at that hour and not
    // the day's highest.
    if (!j.Rain && double(h.Pop) >= double(st.WeatherRain)) {
      j.Rain = true;
      j.RainAt = clockOfHour(h.Time);
      j.RainPop = h.Pop;
    }
    if (!j.Snow && wxIsSnowCode(h.Code)) {
      j.Snow = true;
      j.SnowAt = clockOfHour(h.Time);
    }
  }
  double low = s->NowTemp;
  for (const auto& h : s->Hours) low = std::min(low, h.Temp);
  // The larger of two falls: today's maximum to tomorrow's, and now to the lowest coming hour.
  // With 30 and 22, and 25 now against a low of 19, it is max(8, 6) = 8. The 0 covers a warmer
  // tomorrow.
  j.DropC = std::max({s->TMax - s->TomorrowMax, s->NowTemp - low, 0.0});
  j.Drop = j.DropC >= double(st.WeatherDrop);
  j.HotC = s->TMax;
  j.Hot = s->TMax >= double(st.WeatherHot);
  for (const auto& h : s->Hours) j.WindKmh = std::max(j.WindKmh, h.Wind);
  j.Wind = j.WindKmh >= double(st.WeatherWind);
  if (s->AirOK) {
    j.HazePM = s->Air.PM25;
    j.Haze = j.HazePM >= double(st.WeatherAQI);
    // The larger of the two readings is judged and also picks the wording; a tie goes to dust.
    if (s->Air.Dust >= s->Air.PM10) {
      j.DustPM = s->Air.Dust;
      j.DustKind = "沙尘";
    } else {
      j.DustPM = s->Air.PM10;
      j.DustKind = "浮尘";
    }
    // One setting serves both tests, with dust needing twice the haze value: at 75, haze fires
    // from 75 and dust from 150.
    j.Dust = j.DustPM >= 2 * double(st.WeatherAQI);
  }
  return j;
}

// weatherFiredKeys pairs this list with its flags by position, so the order matters.
const std::vector<std::string>& weatherKeys() {
  static const std::vector<std::string> k = {"rain", "snow", "drop", "hot", "wind", "haze", "dust"};
  return k;
}

std::string weatherKeyLabel(std::string_view key) {
  static const std::map<std::string, std::string, std::less<>> labels = {
      {"rain", "降雨"}, {"snow", "降雪"}, {"drop", "降温"}, {"hot", "高温"},
      {"wind", "大风"}, {"haze", "雾霾"}, {"dust", "沙尘"}};
  auto it = labels.find(key);
  // An unknown key is shown as it is.
  return it == labels.end() ? std::string(key) : it->second;
}

std::vector<std::string> weatherFiredKeys(const WeatherJudgeResult& j) {
  // Same order and length as weatherKeys. A key added there without a flag here would make the
  // loop read past the end of this array.
  const bool fired[] = {j.Rain, j.Snow, j.Drop, j.Hot, j.Wind, j.Haze, j.Dust};
  std::vector<std::string> out;
  for (size_t i = 0; i < weatherKeys().size(); ++i)
    if (fired[i]) out.push_back(weatherKeys()[i]);
  return out;
}

std::string weatherAlertTitle(const std::vector<std::string>& keys) {
  std::string t = "天气提醒 · ";
  for (size_t i = 0; i < keys.size(); ++i) t += (i ? " + " : "") + weatherKeyLabel(keys[i]);
  return t;
}

std::string weatherAlertDetail(const WeatherSnap& s, const std::vector<std::string>&, const WeatherJudgeResult& j) {
  std::vector<std::string> parts;
  if (j.Rain) parts.push_back(j.RainAt + " 起降水概率 " + std::to_string(j.RainPop) + "%，下班记得带伞");
  if (j.Snow) parts.push_back(j.SnowAt + " 起有降雪，出门注意路滑与保暖");
  if (j.Wind) parts.push_back("未来 12 小时最大风速 " + wxF0(j.WindKmh) + " km/h，注意防风");
  if (j.Drop) parts.push_back("气温最多下降 " + wxF0(j.DropC) + "℃，注意添衣");
  if (j.Hot) parts.push_back("今日最高 " + wxF0(j.HotC) + "℃，注意防暑补水");
  if (j.Haze) parts.push_back("PM2.5 达 " + wxF0(j.HazePM) + " μg/m³，减少户外活动");
  if (j.Dust) parts.push_back(j.DustKind + "（PM10 " + wxF0(j.DustPM) + "），关窗并戴口罩");
  // Tells the reader that silence about haze and dust means "not judged", not "clear".
  if (!s.AirOK && !s.AirErr.empty()) parts.push_back("空气质量获取失败，雾霾/沙尘未判定");
  std::string out = s.LocName + "今天 " + wxF0(s.TMin) + "~" + wxF0(s.TMax) + "℃。";
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? "；" : "") + parts[i];
  return out + "。";
}

std::string weatherFailDetail(const std::string& err) {
  return "原因：" + err + "。今天无法判断是否需要带伞，请手动确认天气。";
}

std::string encodeWeatherState(const WeatherState& s) {
  Value o = Value::object();
  o["date"] = s.Date;
  // An empty list is written as null, and empty maps are left out further down; decodeWeatherState
  // accepts both forms.
  if (s.Fired.empty()) o["fired"] = nullptr;
  else o["fired"] = s.Fired;
  o["pet_any_at"] = s.PetAnyAt;
  auto map = [](const std::map<std::string, int64_t>& m) {
    Value v = Value::object();
    for (const auto& [k, x] : m) v[k] = x;  // std::map iterates in byte order
    return v;
  };
  if (!s.PetEvent.empty()) o["pet_event"] = map(s.PetEvent);
  if (!s.PetLastIx.empty()) o["pet_last_ix"] = map(s.PetLastIx);
  return hx::json::Write(o, {.indent = 2});
}

// A member of the wrong kind rejects the whole state, while absent maps stay empty.
std::optional<WeatherState> decodeWeatherState(std::string_view text) {
  auto v = hx::json::Parse(text);
  if (!v || !v->is_object()) return std::nullopt;
  WeatherState s;
  if (!hx::json::Get(*v, "date", s.Date) || !hx::json::Get(*v, "fired", s.Fired) ||
      !hx::json::Get(*v, "pet_any_at", s.PetAnyAt))
    return std::nullopt;
  for (auto [key, dst] : {std::pair{"pet_event", &s.PetEvent}, std::pair{"pet_last_ix", &s.PetLastIx}}) {
    const Value* m = hx::json::Member(*v, key);
    if (!m || m->is_null()) continue;
    if (!m->is_object()) return std::nullopt;
    for (const auto& [k, x] : m->items()) {
      // Declared inside the loop so that a null entry is stored as 0 instead of taking over the
      // previous entry's number.
      int64_t n = 0;
      if (!hx::json::Get(*m, k, n)) return std::nullopt;
      (*dst)[k] = n;
    }
  }
  return s;
}

}  // namespace hx::box
