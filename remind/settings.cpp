/*
 * Keeps the user settings in memory and in settings.json, and checks the values users type for
 * them. A single field table drives both encoding and decoding, so a key added there is written
 * and read alike. Loading decodes the file over the defaults and then normalises; an update
 * changes the record under the lock, normalises it, saves it and rolls back if the save fails. The
 * start-up function builds on both to settle the pomodoro lengths.
 */
#include "remind/settings.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "frame/file.h"
#include "frame/fsutil.h"
#include "frame/log.h"
#include "remind/pomodoro.h"
#include "frame/text.h"
#include "frame/json.h"

namespace hx::remind {
namespace {

using hx::json::Value;

// Knows ASCII blanks only; a full-width space counts as text.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Returns a view into the caller's text, so it must not outlive that text. A text of blanks alone
// gives an empty view.
std::string_view trimView(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

// An unset switch is written as null, not false: decoding leaves null fields alone, so the switch
// stays unset and its accessor keeps answering true.
Value optFlag(const std::optional<bool>& b) { return b ? Value(*b) : Value(nullptr); }

// One table drives encoding and decoding so both keep the same keys and order.
// The standalone reminder program's file stops after the first ten.
template <class F>
void eachField(Settings& s, SettingsForm form, F&& f) {
  // The order of these calls is the order of keys in the file.
  f("nickname", s.Nickname);
  f("work_min", s.WorkMin);
  f("break_min", s.BreakMin);
  f("lead_default", s.LeadDefault);
  f("snooze_default", s.SnoozeDefault);
  f("sound", s.Sound);
  f("pet_visible", s.PetVisible);
  f("pet_x", s.PetX);
  f("pet_y", s.PetY);
  f("avatar_src", s.AvatarSrc);
  // The position of this return decides the standalone form: a field added above it enters that
  // program's file too, one added below stays with the hub.
  if (form == SettingsForm::Remind) return;
  f("alert_custom", s.AlertCustom);
  f("alert_x", s.AlertX);
  f("alert_y", s.AlertY);
  f("tool_clip", s.ToolClip);
  f("tool_pass", s.ToolPass);
  f("tool_notes", s.ToolNotes);
  f("tool_vpn", s.ToolVpn);
  f("tool_tunnel", s.ToolTunnel);
  f("tool_salary", s.ToolSalary);
  f("ui_scale", s.UIScale);
  f("tools_root", s.ToolsRoot);
  f("weather_on", s.WeatherOn);
  f("weather_city", s.WeatherCity);
  f("weather_at", s.WeatherAt);
  f("weather_rain", s.WeatherRain);
  f("weather_drop", s.WeatherDrop);
  f("weather_hot", s.WeatherHot);
  f("weather_wind", s.WeatherWind);
  f("weather_aqi", s.WeatherAQI);
  f("weather_pet_chance", s.WeatherPetChance);
  f("weather_pet_cooldown", s.WeatherPetCooldown);
  f("weather_lat", s.WeatherLat);
  f("weather_lon", s.WeatherLon);
  f("weather_loc_name", s.WeatherLocName);
  f("weather_loc_src", s.WeatherLocSrc);
}

// An out-of-range value goes to the default, not to the nearer bound: a rain threshold of 150 with
// range 1-100 becomes 40, not 100.
void clampInt(int64_t& v, int64_t lo, int64_t hi, int64_t def) {
  if (v < lo || v > hi) v = def;
}

}  // namespace

std::string encodeSettings(const Settings& in, SettingsForm form) {
  // The field table takes a mutable record, so encoding walks a copy of the const input.
  Settings s = in;
  Value o = Value::object();
  eachField(s, form, [&](const char* key, auto& field) {
    using T = std::decay_t<decltype(field)>;
    if constexpr (std::is_same_v<T, std::optional<bool>>) o[key] = optFlag(field);
    else o[key] = field;
  });
  return hx::json::Write(o, {.indent = 2, .escapeHTML = true});
}

bool decodeSettingsOver(std::string_view text, Settings& s, std::string* err, SettingsForm form) {
  std::string perr;
  auto doc = hx::json::Parse(text, &perr);
  if (!doc) {
    if (err) *err = perr;
    return false;
  }
  // A document of plain null counts as success and changes nothing.
  if (doc->is_null()) return true;
  if (!doc->is_object()) {
    if (err) *err = "顶层应为对象";
    return false;
  }
  // Decoding fills a copy that replaces the record only at the end, so a bad field halfway leaves
  // the caller's settings as they were.
  Settings out = s;
  std::string bad;
  eachField(out, form, [&](const char* key, auto& field) {
    // The table cannot stop early; after the first bad key the remaining calls do nothing, which
    // keeps that key for the message.
    if (!bad.empty()) return;
    if (!hx::json::Get(*doc, key, field)) bad = key;
  });
  if (!bad.empty()) {
    if (err) *err = "字段 " + bad + " 的值类型或范围不对";
    return false;
  }
  s = out;
  return true;
}

// Takes one or two hour digits and exactly two minute digits: "7:05" passes, while "17:5" and
// "24:00" do not.
bool validWeatherTime(std::string_view t) {
  size_t colon = t.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon > 2) return false;
  std::string_view h = t.substr(0, colon), m = t.substr(colon + 1);
  if (m.size() != 2) return false;
  for (char c : h)
    if (c < '0' || c > '9') return false;
  for (char c : m)
    if (c < '0' || c > '9') return false;
  // The digit and length checks above must come first: they leave at most two digits, so stoi can
  // neither throw nor overflow.
  int hh = std::stoi(std::string(h)), mm = std::stoi(std::string(m));
  return hh <= 23 && mm <= 59;
}

void normalizeSettings(Settings& s) {
  if (trimView(s.Nickname).empty()) s.Nickname = "主人";
  // The negated range test also catches NaN, for which both comparisons are false. Only the range
  // matters here; the half-minute step is checked by validateMinutes.
  if (!(s.WorkMin >= 0.5 && s.WorkMin <= 180)) s.WorkMin = 25;
  if (!(s.BreakMin >= 0.5 && s.BreakMin <= 180)) s.BreakMin = 5;
  clampInt(s.LeadDefault, 0, 180, 0);
  clampInt(s.SnoozeDefault, 1, 120, 10);
  if (s.UIScale != "compact" && s.UIScale != "standard" && s.UIScale != "loose") s.UIScale = "standard";
  s.WeatherCity = std::string(trimView(s.WeatherCity));
  if (!validWeatherTime(s.WeatherAt)) s.WeatherAt = "17:30";
  clampInt(s.WeatherRain, 1, 100, 40);
  clampInt(s.WeatherDrop, 1, 30, 8);
  clampInt(s.WeatherHot, 25, 45, 35);
  clampInt(s.WeatherWind, 5, 150, 39);
  clampInt(s.WeatherAQI, 10, 500, 115);
  clampInt(s.WeatherPetChance, 1, 100, 30);
  clampInt(s.WeatherPetCooldown, 1, 1440, 30);
  // A source other than the two known words becomes empty, meaning none is recorded.
  if (s.WeatherLocSrc != "manual" && s.WeatherLocSrc != "ip") s.WeatherLocSrc.clear();
}

// Returns a copy taken under the lock; later updates do not show in it.
Settings SettingsStore::Get() const {
  std::lock_guard<std::mutex> lk(mu_);
  return v_;
}

std::string SettingsStore::path() const { return joinPath(dir_, "settings.json"); }

// The caller must hold mu_, as the whole record is read for encoding.
Error SettingsStore::saveLocked() {
  std::string data = encodeSettings(v_, form_);
  std::string e;
  if (hx::WriteFileAtomic(path(), data, &e)) return "";
  // A failed move of the written temp file over the settings reads "rename ...".
  return (e.rfind("rename", 0) == 0 ? "替换设置文件失败: " : "写入临时设置失败: ") + e;
}

// The mutator runs with the non-recursive mutex held, so calling Get or Update of the same store
// from inside it would deadlock. If it throws, the old record is put back before the exception
// goes on.
Error SettingsStore::Update(const std::function<void(Settings&)>& mutate) {
  std::lock_guard<std::mutex> lk(mu_);
  Settings keep = v_;
  try {
    mutate(v_);
  } catch (...) {
    v_ = keep;
    throw;
  }
  normalizeSettings(v_);
  std::string e = saveLocked();
  if (!e.empty()) v_ = keep;
  return e;
}

Error initSettingsAndDurations(const std::string& dir, const std::string& workFlag, const std::string& breakFlag,
                               std::unique_ptr<SettingsStore>* store, hx::Duration* work, hx::Duration* brk,
                               SettingsForm form) {
  constexpr int64_t kMinuteNs = 60'000'000'000LL;
  // Fractions of a minute survive as nanoseconds: 1.5 minutes becomes 90,000,000,000.
  auto minutes = [](double m) { return hx::Duration(int64_t(m * double(kMinuteNs))); };
  LoadSettingsResult r = LoadSettings(dir, form);
  if (!r.store) return "初始化设置失败: " + r.error;
  *store = std::move(r.store);
  double wm = 25, bm = 5;
  // The chosen minutes are only the fallback for the flags below. A settings file wins over the
  // pomodoro file, and 25 and 5 remain when neither gives a value.
  if (r.found) {
    Settings s = (*store)->Get();
    wm = s.WorkMin;
    bm = s.BreakMin;
  } else if (auto pom = hx::remind::pomConfigFromFile(dir)) {
    wm = pom->workMin;
    bm = pom->breakMin;
  }
  if (std::string e = hx::parseDurFlag(workFlag, minutes(wm), work); !e.empty()) return "工作时长无效: " + e;
  if (std::string e = hx::parseDurFlag(breakFlag, minutes(bm), brk); !e.empty()) return "休息时长无效: " + e;
  // Lengths outside 0.5-180 minutes or off the half-minute step still go back to the caller but
  // are not saved. Ten seconds, about 0.167 minutes, is used for this run only.
  double w = double(work->count()) / kMinuteNs, b = double(brk->count()) / kMinuteNs;
  if (validateMinutes(w).empty() && validateMinutes(b).empty()) {
    // The program starts with these lengths whether or not they are saved.
    Error e = (*store)->Update([&](Settings& s) {
      s.WorkMin = w;
      s.BreakMin = b;
    });
    if (e) hx::LogLine("保存番茄钟时长失败: " + e.text());
  }
  return "";
}

// The store is handed over only on success; on failure it stays null and error says which step
// stopped.
LoadSettingsResult LoadSettings(const std::string& dir, SettingsForm form) {
  LoadSettingsResult r;
  if (std::string e = makeDirs(dir); !e.empty()) {
    r.error = "创建数据目录失败: " + e;
    return r;
  }
  auto store = std::make_unique<SettingsStore>(dir, form);
  std::string data, rerr;
  bool missing = false;
  // A missing file just means defaults. Any other read failure stops the load, since carrying on
  // would let the next save replace a file that was never read.
  if (!hx::ReadFileBytes(store->path(), &data, &rerr, &missing) && !missing) {
    r.error = "读取设置失败: " + rerr;
    return r;
  }
  // A blank file counts as not found, so start-up may still take the lengths of the pomodoro file.
  r.found = !missing && !trimView(data).empty();
  if (r.found) {
    std::string e;
    // The record is written without the lock because no other thread can know this store yet.
    if (!decodeSettingsOver(data, store->v_, &e, form)) {
      r.error = "settings.json 不是合法 JSON: " + e;
      return r;
    }
  }
  normalizeSettings(store->v_);
  r.store = std::move(store);
  return r;
}

// With no precision given, to_chars writes the shortest digits that read back the same. The buffer
// has room for the largest double, whose whole part has 309 digits.
std::string plainNumber(double v) {
  char buf[512];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  if (res.ec != std::errc()) return std::to_string(v);
  return std::string(buf, res.ptr);
}

Error validateMinutes(double m) {
  // NaN has to be refused first, because it would slip through both range comparisons.
  if (std::isnan(m) || std::isinf(m)) return "时长无效";
  if (m < 0.5 || m > 180) return "时长应在 0.5-180 分钟之间，收到: " + plainNumber(m);
  // A half-minute multiple doubles to a whole number: 25.5 gives 51 and passes, 25.3 gives 50.6,
  // which is 0.4 from 51, and fails. The tolerance absorbs floating-point noise.
  double twice = m * 2;
  double nearest = std::round(twice);  // halves away from zero
  if (std::fabs(twice - nearest) > 1e-9) return "时长需为 0.5 分钟的整数倍，收到: " + plainNumber(m);
  return "";
}

// The output is written only on success.
bool parseFloatText(std::string_view s, double* out) {
  if (s.empty()) return false;
  bool neg = false;
  std::string_view body = s;
  if (body[0] == '+' || body[0] == '-') {
    neg = body[0] == '-';
    body.remove_prefix(1);
  }
  std::string low = hx::ToLowerASCII(body);
  if (low == "inf" || low == "infinity") {
    *out = neg ? -INFINITY : INFINITY;
    return true;
  }
  if (low == "nan") {
    if (s.size() != 3) return false;  // no sign on NaN
    *out = NAN;
    return true;
  }
  if (body.empty()) return false;
  // Only digits, one point and an exponent; from_chars would also take "inf"
  // forms and hex, which are handled or refused above.
  for (char c : body)
    if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-')) return false;
  double v = 0;
  auto res = std::from_chars(body.data(), body.data() + body.size(), v, std::chars_format::general);
  // The number must use up the whole text, so "1.5.2" fails at its second point. An out-of-range
  // result also points past its number, so it gets beyond this check to the next one.
  if (res.ptr != body.data() + body.size()) return false;
  if (res.ec == std::errc::result_out_of_range) {
    // Underflow reads as zero; overflow is an error.
    bool big = false;
    // The sign of the exponent tells the two cases apart: "1e999" is refused, "1e-999" becomes 0.
    size_t e = low.find('e');
    if (e == std::string::npos || (e + 1 < low.size() && low[e + 1] != '-')) big = true;
    if (big) return false;
    v = 0;
  } else if (res.ec != std::errc()) {
    return false;
  }
  *out = neg ? -v : v;
  return true;
}

// Zero is below the allowed range, so a returned 0 cannot be mistaken for a valid length. "inf"
// parses as a number but is then refused by validateMinutes.
double parseMinutesInput(std::string_view text, std::string* err) {
  std::string_view t = trimView(text);
  if (t.empty()) {
    if (err) *err = "时长不能为空（0.5-180 分钟，可 0.5 步进）";
    return 0;
  }
  double v = 0;
  if (!parseFloatText(t, &v)) {
    if (err) *err = "时长应为数字分钟（0.5-180，可 0.5 步进），收到: " + hx::Quote(t);
    return 0;
  }
  if (std::string e = validateMinutes(v); !e.empty()) {
    if (err) *err = e;
    return 0;
  }
  if (err) err->clear();
  return v;
}

NicknameCheck checkNickname(std::string_view typed) {
  NicknameCheck c;
  c.value = std::string(hx::TrimSpace(typed));
  if (c.value.empty()) c.value = "主人";
  size_t points = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx, so counting the other bytes counts code
  // points: "主人" has six bytes and counts as 2.
  for (unsigned char b : c.value) points += (b & 0xC0) != 0x80 ? 1 : 0;
  if (points > 20) c.error = "称呼请控制在 20 个字以内";
  return c;
}

}  // namespace hx::remind
