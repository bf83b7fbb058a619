/*
 * Turns weather readings into the short texts and colours of the panel, the status lines and the
 * pet, and reads and writes the pet's line lists as JSON. The panel texts are fitted: the caller
 * passes a width test, and wordings are tried from full to short. Failed, loading and missing
 * snapshots have lines of their own, so a caller can pass on whatever the service returned. Pet
 * lines start from built-in lists, may be replaced by the file's, and have their placeholders
 * filled last. No file is touched and no state is kept between calls; random numbers, local time
 * and measuring come in from outside.
 */
#include "cmd/hx-box/weather/weather_text.h"

#include <algorithm>
#include <cmath>

#include "frame/text.h"
#include "frame/utf8.h"
#include "remind/settings.h"

namespace hx::box {

using remind::Settings;

namespace {

// One group of weather codes with its full name, its short name for tight places and the number of
// its icon.
struct CodeRow {
  std::initializer_list<int> codes;
  const char* longName;
  const char* shortName;
  int icon;
};
// Returns null for a code not in the table, and each caller picks its own substitute. The rows are
// static, so the returned pointer stays valid.
const CodeRow* codeRow(int64_t code) {
  static const CodeRow rows[] = {
      {{0}, "晴", "晴", 0},
      {{1}, "晴间多云", "多云", 1},
      {{2}, "多云", "多云", 1},
      {{3}, "阴", "阴", 2},
      {{45, 48}, "雾", "雾", 6},
      {{51, 53, 55, 56, 57}, "毛毛雨", "雨", 3},
      {{61, 63, 65}, "雨", "雨", 3},
      {{66, 67}, "冻雨", "雨", 3},
      {{71, 73, 75, 77}, "雪", "雪", 4},
      {{80, 81, 82}, "阵雨", "雨", 3},
      {{85, 86}, "阵雪", "雪", 4},
      {{95}, "雷阵雨", "雷雨", 5},
      {{96, 99}, "雷暴冰雹", "雷雨", 5},
  };
  for (const auto& r : rows)
    for (int c : r.codes)
      if (c == code) return &r;
  return nullptr;
}

// Splits UTF-8 into code points so that names can be cut without breaking a character. A byte that
// does not decode becomes U+FFFD and is stepped over alone, which keeps the loop moving.
std::vector<char32_t> runes(std::string_view s) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < s.size();) {
    char32_t r = 0xFFFD;
    size_t n = hx::DecodeRune(s, i, r);
    if (n == 0) {
      r = 0xFFFD;
      n = 1;
    }
    out.push_back(r);
    i += n;
  }
  return out;
}
// Takes from up to but not including to; a to past the end is cut to the length.
std::string fromRunes(const std::vector<char32_t>& r, size_t from, size_t to) {
  std::string out;
  for (size_t i = from; i < to && i < r.size(); ++i) hx::AppendRune(out, r[i]);
  return out;
}

std::string joinDot(const std::vector<std::string>& parts) {
  std::string s;
  for (size_t i = 0; i < parts.size(); ++i) s += (i ? " · " : "") + parts[i];
  return s;
}

const char* const kFetching = "正在请求 Open-Meteo（12 秒超时）";

}  // namespace

std::string weatherCodeText(int64_t c) {
  const CodeRow* r = codeRow(c);
  return r ? r->longName : "—";
}
std::string wxPhenShort(int64_t c) {
  const CodeRow* r = codeRow(c);
  return r ? r->shortName : "—";
}
int wxIconKindOf(int64_t c) {
  const CodeRow* r = codeRow(c);
  // An unknown code shares the icon of the "阴" row.
  return r ? r->icon : 2;
}

// The bounds are the inclusive upper ends of forces 1 to 11 in km/h: 28 gives 4, 28.5 gives 5, and
// anything above 117 gives 12.
int wxBeaufort(double v) {
  static const double bounds[] = {5, 11, 19, 28, 38, 49, 61, 74, 88, 102, 117};
  if (v < 1) return 0;
  for (int i = 0; i < 11; ++i)
    if (v <= bounds[i]) return i + 1;
  return 12;
}

// Each name covers 45 degrees centred on its direction, hence the 22 added before dividing: 22 is
// still 北, 23 is 东北, and 338 gives 8, which the last % 8 turns back into 北. Negative angles are
// brought into 0 to 359 first, so -45 reads as 315, 西北.
std::string wxDirName(int64_t deg) {
  static const char* names[] = {"北", "东北", "东", "东南", "南", "西南", "西", "西北"};
  int64_t d = deg % 360;
  if (d < 0) d += 360;
  return names[((d + 22) / 45) % 8];
}

std::string wxAQILabel(int64_t a) {
  if (a <= 50) return "优";
  if (a <= 100) return "良";
  if (a <= 150) return "轻度污染";
  if (a <= 200) return "中度污染";
  if (a <= 300) return "重度污染";
  return "严重污染";
}

// Takes a PM2.5 reading in μg/m³, not the index that wxAQILabel takes, so the two scales must not
// be mixed. Upper ends are inclusive: 75 is 良, 75.1 is 轻度污染.
std::string wxAirLabel(double p) {
  if (p <= 35) return "优";
  if (p <= 75) return "良";
  if (p <= 115) return "轻度污染";
  if (p <= 150) return "中度污染";
  return "重度污染";
}

// An IP location reads "本地" whatever its name. Otherwise names that begin with an ASCII character
// or have fewer than three characters stay whole, and longer ones keep two: 呼和浩特 becomes 呼和.
std::string wxCityShort(std::string_view name, std::string_view source) {
  if (source == "ip") return "本地";
  std::string_view n = hx::TrimSpace(name);
  if (n.empty()) return "";
  auto r = runes(n);
  if (r[0] < 128 || r.size() < 3) return std::string(n);
  return fromRunes(r, 0, 2);
}

std::string wxWindText(std::optional<int64_t> dir, double kmh) {
  std::string lv = std::to_string(wxBeaufort(kmh)) + "级";
  return dir ? wxDirName(*dir) + "风 " + lv : "风 " + lv;
}

std::string wxAQIText(int64_t a) { return "空气 " + wxAQILabel(a) + " " + std::to_string(a); }

// The first match wins, so a city that could not be resolved is named even if the same text also
// mentions a timeout or the network. A text that matches nothing is returned whole.
std::string wxShortReason(std::string_view e) {
  if (e.find("解析失败") != std::string_view::npos) {
    size_t a = e.find("「");
    // The opening bracket 「 takes three bytes in UTF-8, so the name begins at a + 3.
    size_t b = a == std::string_view::npos ? a : e.find("」", a + 3);
    if (a != std::string_view::npos && b != std::string_view::npos) {
      auto r = runes(e.substr(a + 3, b - a - 3));
      // Cut at 14 characters, not bytes, with "…" added just when something was dropped.
      std::string name = fromRunes(r, 0, 14);
      if (r.size() > 14) name += "…";
      return "城市「" + name + "」未找到";
    }
    return "城市名无效";
  }
  if (e.find("超时") != std::string_view::npos) return "请求超时，稍后重试";
  if (e.find("返回数据不完整") != std::string_view::npos) return "接口返回数据不完整";
  if (e.find("网络") != std::string_view::npos) return "网络异常，稍后重试";
  return std::string(e);
}

// Reads the hour in front of the first colon: 10:00 is 上午, 13:00 中午, 14:00 to 17:59 下午 and 18:00
// 晚上. A text that does not begin with an hour and a colon, such as one with a date in front, gives
// 今天.
std::string wxDayPart(std::string_view c) {
  if (c.empty()) return "今天";
  size_t i = 0;
  bool neg = false;
  if (i < c.size() && (c[i] == '+' || c[i] == '-')) neg = c[i++] == '-';
  // At most ten digits are read, so h cannot overflow; an eleventh stands where the colon should
  // be and gives 今天.
  size_t start = i;
  int64_t h = 0;
  while (i < c.size() && c[i] >= '0' && c[i] <= '9' && i - start < 10) h = h * 10 + (c[i++] - '0');
  if (i == start || i >= c.size() || c[i] != ':') return "今天";
  if (neg) h = -h;
  if (h < 11) return "上午";
  if (h < 14) return "中午";
  if (h > 17) return "晚上";
  return "下午";
}

// An index over 100 is bad whatever the user's thresholds are; below that, or without an index,
// the haze and dust rules decide.
bool judgeAirBad(const WeatherSnap& s, const Settings& st) {
  if (s.AirAQI && *s.AirAQI > 100) return true;
  WeatherJudgeResult j = weatherJudgeNow(&s, st);
  return j.Haze || j.Dust;
}

// Builds two lines in any case and a third when at least one of its parts fits.
std::vector<WxPanelLine> wxComposePanel(const WeatherSnap& s, const WxFits& fits, const Settings& st,
                                        const WxLocalFmt& fmt) {
  std::vector<WxPanelLine> out;
  std::string temp = wxF0(s.NowTemp) + "℃";
  std::string place(hx::TrimSpace(s.LocName));
  std::string city = wxCityShort(s.LocName, s.LocSrc);
  std::string lng = weatherCodeText(s.NowCode), shrt = wxPhenShort(s.NowCode);
  // Stays in place when no wording fits, so the line is not empty even in a very narrow panel.
  std::string line1 = temp;
  for (const std::string& c :
       {place + " · " + lng + " " + temp, city + " · " + shrt + " " + temp, shrt + " " + temp, temp})
    if (fits(c)) {
      line1 = c;
      break;
    }
  out.push_back({line1, WxColor::Text});
  std::string lo = wxF0(s.TMin), hi = wxF0(s.TMax);
  std::string line2 = "今日 " + lo + "~" + hi + "℃";
  // Drops "今日" first and then the unit, as in "今日 3~12℃", "3~12℃", "3~12". The last form is used
  // without being measured.
  if (!fits(line2)) line2 = fits(lo + "~" + hi + "℃") ? lo + "~" + hi + "℃" : lo + "~" + hi;
  if (s.NowFeels) {
    // The felt temperature is added just when the full wording fits; it does not cost the line its
    // "今日" or its unit.
    std::string f = "今日 " + lo + "~" + hi + "℃ · 体感 " + wxF0(*s.NowFeels) + "℃";
    if (fits(f)) line2 = f;
  }
  out.push_back({line2, WxColor::Text});
  bool bad = judgeAirBad(s, st);
  std::vector<std::string> parts;
  // A part that does not fit is left out, but later ones are still tried, so a shorter one can
  // take the space.
  auto tryAdd = [&](const std::string& p) {
    auto next = parts;
    next.push_back(p);
    if (fits(joinDot(next))) parts = std::move(next);
  };
  // Bad air goes first, while there is the most room; good air waits until after the wind.
  if (bad && s.AirAQI) tryAdd(wxAQIText(*s.AirAQI));
  if (s.Humidity) tryAdd("湿度 " + std::to_string(*s.Humidity) + "%");
  if (s.WindKmh) tryAdd(wxWindText(s.WindDirDeg, *s.WindKmh));
  if (s.AirAQI && !bad) tryAdd(wxAQIText(*s.AirAQI));
  if (s.UpdatedAt > 0) tryAdd("更新 " + fmt(s.UpdatedAt, "%H:%M"));
  if (!parts.empty()) out.push_back({joinDot(parts), bad ? WxColor::Amber : WxColor::Muted});
  return out;
}

// Null settings or a switched-off weather give a panel that is not shown. A failed snapshot is
// handled before the loading flag, so its reason stays visible during a retry.
WxPanel weatherPanelLinesFor(const Settings* st, const std::optional<WeatherSnap>& snap, bool loading,
                             const WxFits& fits, const WxLocalFmt& fmt) {
  WxPanel p;
  if (!st || !st->WeatherOnEnabled()) return p;
  p.shown = true;
  if (snap && snap->failed()) {
    p.failed = true;
    p.lines = {
        {"天气暂不可用", WxColor::Red},
        {"原因：" + wxShortReason(snap->Err), WxColor::Muted},
        {snap->LastOK >= 1 ? "上次更新 " + fmt(snap->LastOK, "%m-%d %H:%M") : "暂无成功更新记录", WxColor::Muted}};
    return p;
  }
  if (snap) {
    p.lines = wxComposePanel(*snap, fits, *st, fmt);
    if (loading) {
      // The note joins the third line if there is one and otherwise becomes it, so the panel stays
      // at three lines. It is added without a width test.
      if (p.lines.size() > 2) p.lines.back().Text += " · 更新中…";
      else p.lines.push_back({"更新中…", WxColor::Muted});
    }
    return p;
  }
  if (loading) {
    p.lines = {{"天气加载中…", WxColor::Muted}, {"正在获取当前天气", WxColor::Muted}};
  } else {
    p.failed = true;
    p.lines = {{"天气暂不可用", WxColor::Red}, {"尚无天气数据 · 点此打开天气窗重试", WxColor::Muted}};
  }
  return p;
}

// Empty when not even the temperature fits, which tells the caller to draw no text.
std::string wxComposeMini(const WeatherSnap& s, const WxFits& fits) {
  std::string temp = wxF0(s.NowTemp) + "℃";
  if (!fits(temp)) return "";
  std::string full = temp + " " + wxPhenShort(s.NowCode) + " " + wxF0(s.TMin) + "~" + wxF0(s.TMax) + "℃";
  if (fits(full)) return full;
  if (fits(temp + " " + wxPhenShort(s.NowCode))) return temp + " " + wxPhenShort(s.NowCode);
  return temp;
}

// Each branch returns four entries, blank ones included, so a caller can count on a fixed number
// of rows.
std::vector<WxStatusLine> weatherStatusLines(bool on, const std::optional<WeatherSnap>& snap, bool loading,
                                             const WxLocalFmt& fmt) {
  if (!on)
    return {{"天气提醒已关闭", WxColor::Muted},
            {"打开右上角「天气提醒」开关后，会自动获取天气并在异常时提醒。", WxColor::Muted},
            {"关闭状态下不请求网络，面板天气条也会隐藏。", WxColor::Muted, true},
            {}};
  if (!snap) {
    if (loading) return {{"天气加载中…", WxColor::Muted}, {kFetching, WxColor::Muted}, {}, {}};
    return {{"天气获取失败", WxColor::Red}, {kFetching, WxColor::Muted}, {}, {}};
  }
  const WeatherSnap& s = *snap;
  if (s.failed())
    return {{"天气获取失败", WxColor::Red},
            {"原因：" + s.Err, WxColor::Red},
            {"请检查网络后点「立即刷新」重试；也可填手动城市避开 IP 定位误差。", WxColor::Muted},
            {"失败后 3 分钟内不会重复打接口，恢复网络会自动重试。", WxColor::Muted, true}};
  // The highest values of the first six hours, or fewer if the list is shorter. Chances of 10, 40
  // and 20 give 40; an empty list gives 0.
  int64_t pop = 0;
  double wind = 0;
  for (size_t i = 0; i < s.Hours.size() && i < 6; ++i) {
    pop = std::max(pop, s.Hours[i].Pop);
    wind = std::max(wind, s.Hours[i].Wind);
  }
  std::vector<WxStatusLine> out;
  out.push_back({s.LocName + " · " + weatherCodeText(s.NowCode) + " " + wxF0(s.NowTemp) + "℃", WxColor::Text});
  out.push_back({"今日 " + wxF0(s.TMin) + "~" + wxF0(s.TMax) + "℃ · 未来 6 小时降水概率 " + std::to_string(pop) +
                     "% · 风 " + wxF0(wind) + " km/h",
                 WxColor::Text});
  // The air data can fail on its own; the weather is still shown, and the line says which rules
  // were not judged.
  if (s.AirOK) {
    out.push_back({"PM2.5 " + wxF0(s.Air.PM25) + " μg/m³（" + wxAirLabel(s.Air.PM25) + "） · PM10 " + wxF0(s.Air.PM10) +
                       " · 沙尘 " + wxF0(s.Air.Dust),
                   WxColor::Muted});
  } else {
    std::string why = hx::TrimSpace(s.AirErr).empty() ? "原因未知" : s.AirErr;
    out.push_back({"空气质量获取失败：" + why + "（雾霾/沙尘未判定）", WxColor::Amber});
  }
  std::string src = s.LocSrc == "ip" ? "IP 自动定位" : "手动城市";
  std::string l4 = "定位来源：" + src + " · 更新于 " + fmt(s.UpdatedAt, "%H:%M") + " · 成功缓存 30 分钟";
  if (loading) l4 += " · 更新中…";
  out.push_back({l4, WxColor::Muted, true});
  return out;
}

std::string weatherLocationLine(const std::optional<WeatherSnap>& snap, std::string_view settingsCity) {
  std::string city(hx::TrimSpace(settingsCity));
  // "未定位" is the name the service gives a failed snapshot without a place, so it does not count as
  // a location.
  if (snap && !snap->LocName.empty() && snap->LocName != "未定位")
    return "当前定位：" + snap->LocName + " · 来源：" + (snap->LocSrc == "ip" ? "IP 自动定位" : "手动城市");
  if (snap && snap->failed() && !city.empty()) return "当前定位：未获取（城市「" + city + "」解析失败）";
  return "当前定位：未获取";
}

// Returns an empty text on success and the message to show otherwise; *value is left as it was on
// failure. With limits 0 and 100, "+7" gives 7 and "-5" the message.
std::string wxParseIntText(std::string_view text, const std::string& label, int lo, int hi, int* value) {
  std::string_view t = hx::TrimSpace(text);
  std::string_view d = t;
  bool neg = false;
  if (!d.empty() && (d[0] == '+' || d[0] == '-')) {
    neg = d[0] == '-';
    d.remove_prefix(1);
  }
  // Nine digits at most, so the value fits an int before it is compared with the limits.
  bool ok = hx::AllDigits(d) && d.size() <= 9;
  int64_t v = 0;
  if (ok) {
    for (char c : d) v = v * 10 + (c - '0');
    if (neg) v = -v;
    ok = v >= lo && v <= hi;
  }
  if (!ok) return label + "应为 " + std::to_string(lo) + "–" + std::to_string(hi) + " 的整数";
  *value = int(v);
  return "";
}

// Halves round away from zero: 0.25 of size 18 is 4.5 and gives 5.
int wxIconRound(double f, int size) { return int(std::round(f * size)); }

// Two pixels at size 18, in proportion elsewhere and at least one: 24 gives 3, while 4 would round
// to 0 and is raised to 1.
int wxIconStrokePx(int size) {
  if (size < 1) return 1;
  return std::max(1, int(std::round(size * 2.0 / 18.0)));
}

int wxMiniTextAvail(int rowW, const std::function<int(int)>& sc) {
  // Each piece is scaled by itself before adding, so the sum agrees with pieces that are scaled
  // one by one. At scale 1 a row of 100 leaves 72; a row narrower than the pieces leaves 0.
  return std::max(0, rowW - (sc(4) + sc(18) + sc(6)));
}

// Each list must keep at least one line, since petNormalLine indexes its list without a test. The
// words in braces are filled by petWxFill, and a name it does not know would be shown as written.
PetWeatherLines petLineDefaults() {
  PetWeatherLines l;
  l.Rain = {"云压得有点低，我看{when}要下雨，出门捎把伞吧", "我盯着天看半天了，{when}有雨，你走之前记得拿伞",
            "空气湿乎乎的，一会儿要下雨，我提醒你带伞呀"};
  l.Snow = {"外头要飘雪啦，路会滑，你出门慢点走", "天冷得要下雪了，我把这句提前说：穿厚点、小心滑",
            "要下雪了呢，你手套围巾都带上，别冻着"};
  l.Wind = {"外头风挺冲，树枝都在晃，你出门把帽子按紧点", "我听见窗户呼呼响，今天{wind}级风，你离广告牌远些",
            "风大得我毛都要吹乱了，你出门站稳点呀"};
  l.Hot = {"今天晒得我都不太想动，你出门记得带水", "热得我直往阴凉里躲，你别在太阳下站太久",
           "今天最高 {tmax}℃，我提醒你多喝水，别硬撑"};
  l.Cold = {"我摸着窗户都凉了，明天比今天冷不少，多穿一件", "气温要掉 {drop} 度，我先把话放这儿：多穿一件",
            "冷空气来了，我缩成一团了，你也别穿太少"};
  l.Air = {"今天外头灰蒙蒙的，我建议你在屋里多待会儿", "空气不太好，我鼻子都不舒服了，咱今天少在外面待",
           "外头空气脏脏的（AQI {aqi}），你出门把口罩戴上"};
  l.Normal = {"{name}，我在呢～",       "{name}，记得喝口水呀",     "忙归忙，{name}，起来伸个懒腰吧",
              "我在这儿陪你呢，{name}", "{name}，累了就歇一小会儿", "今天也一起加油呀，{name}"};
  return l;
}

namespace {
// The one table behind writing, reading and lookup, so a list added here is covered by all three.
// The keys given by petWeatherKeys must match it, or petLinesFor falls back to the everyday lines.
const std::pair<const char*, std::vector<std::string> PetWeatherLines::*> kPetLists[] = {
    {"rain", &PetWeatherLines::Rain},    {"snow", &PetWeatherLines::Snow}, {"wind", &PetWeatherLines::Wind},
    {"hot", &PetWeatherLines::Hot},      {"cold", &PetWeatherLines::Cold}, {"air", &PetWeatherLines::Air},
    {"normal", &PetWeatherLines::Normal}};
}

std::string encodePetLines(const PetWeatherLines& l) {
  hx::json::Value o = hx::json::Value::object();
  for (const auto& [k, m] : kPetLists) {
    if ((l.*m).empty()) o[k] = nullptr;
    else o[k] = l.*m;
  }
  return hx::json::Write(o, {.indent = 2});
}

// On failure *out holds the defaults, and err the reason if it was passed.
bool decodePetLines(std::string_view text, PetWeatherLines* out, std::string* err) {
  *out = petLineDefaults();
  auto v = hx::json::Parse(text, err);
  if (!v) return false;
  if (!v->is_object() && !v->is_null()) {
    if (err) *err = "不是 JSON 对象";
    return false;
  }
  // The lists are read into a separate object first, so one list of the wrong type rejects the
  // whole file instead of leaving a mixture.
  PetWeatherLines got;
  for (const auto& [k, m] : kPetLists)
    if (!hx::json::Get(*v, k, got.*m)) {
      if (err) *err = std::string("\"") + k + "\" 应为文本列表";
      return false;
    }
  for (const auto& [k, m] : kPetLists)
    if (!(got.*m).empty()) out->*m = std::move(got.*m);
  return true;
}

// The reference points into l, which must outlive it; do not pass a temporary.
const std::vector<std::string>& petLinesFor(const PetWeatherLines& l, std::string_view key) {
  for (const auto& [k, m] : kPetLists)
    if (key == k) return l.*m;
  return l.Normal;
}

std::vector<std::string> petWeatherKeys(const WeatherJudgeResult& j) {
  std::vector<std::string> k;
  if (j.Rain) k.push_back("rain");
  if (j.Snow) k.push_back("snow");
  if (j.Wind) k.push_back("wind");
  if (j.Hot) k.push_back("hot");
  if (j.Drop) k.push_back("cold");
  // Haze and dust share one key, so bad air is not twice as likely when a key is drawn at random.
  if (j.Haze || j.Dust) k.push_back("air");
  return k;
}

std::string petWxFill(const std::string& line, const WeatherSnap* s, const WeatherJudgeResult& j,
                      const std::string& nickname) {
  // The rain's hour wins over the snow's; with neither, {when} reads 今天.
  std::string when = wxDayPart(!hx::TrimSpace(j.RainAt).empty()   ? j.RainAt
                               : !hx::TrimSpace(j.SnowAt).empty() ? j.SnowAt
                                                                  : "");
  std::string aqi = s && s->AirAQI ? std::to_string(*s->AirAQI) : "";
  const std::pair<std::string_view, std::string> subs[] = {
      {"{name}", nickname},
      {"{when}", when},
      {"{tmax}", s ? wxF0(s->TMax) : ""},
      {"{tmin}", s ? wxF0(s->TMin) : ""},
      {"{drop}", j.DropC > 0 ? wxF0(j.DropC) : ""},
      {"{aqi}", aqi},
      {"{wind}", std::to_string(wxBeaufort(j.WindKmh))},
  };
  std::string out;
  // One pass over the line, with inserted text not scanned again: a nickname that contains
  // "{tmax}" stays as it is. Copying byte by byte is fine for UTF-8, since "{" does not occur
  // inside a longer character.
  for (size_t i = 0; i < line.size();) {
    bool hit = false;
    for (const auto& [k, v] : subs)
      if (line.compare(i, k.size(), k) == 0) {
        out += v;
        i += k.size();
        hit = true;
        break;
      }
    if (!hit) out += line[i++];
  }
  // Without an index "（AQI {aqi}）" has become "（AQI ）", so the empty brackets are taken out too.
  if (aqi.empty()) {
    for (std::string_view gone : {"（AQI ）", "（AQI）"})
      for (size_t p; (p = out.find(gone)) != std::string::npos;) out.erase(p, gone.size());
  }
  return out;
}

// chance is a percentage: 30 hits on a draw of 0 to 29 out of 0 to 99. Values below 1 or above 99
// are settled without a draw.
bool petChanceHitWith(const WxRand& rnd, int64_t chance) {
  if (chance < 1) return false;
  if (chance > 99) return true;
  return rnd(100) < chance;
}

}  // namespace hx::box
