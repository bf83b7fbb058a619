/*
 * Turns a handful of web replies into one weather snapshot and moves that snapshot to and from its
 * cache text. weatherFetch drives the work: it resolves the place, asks for the forecast, then for
 * the air quality, and each step depends on the one before. Each request goes through
 * weatherGetJSON, whose parsed document a decoder copies into a plain reply struct before the
 * snapshot takes values from it. Functions returning Error use an empty text for success. A
 * forecast failure ends in Err, while an air-quality failure ends in AirErr and leaves the
 * forecast usable.
 */
#include "cmd/hx-box/weather/weather.h"

#include <cfenv>
#include <cmath>
#include <cstdio>

#include "frame/text.h"
#include "remind/settings.h"

namespace hx::box {

using remind::Settings;

using hx::json::Value;

namespace {

// Reads a member that may be absent or null (both leave *out alone); false
// for a value of the wrong kind.
bool readStr(const Value& o, std::string_view k, std::string& out) { return hx::json::Get(o, k, out); }
bool readNum(const Value& o, std::string_view k, std::optional<double>& out) { return hx::json::Get(o, k, out); }
bool readInt(const Value& o, std::string_view k, std::optional<int64_t>& out) { return hx::json::Get(o, k, out); }

// A list member: absent or null gives an empty list; a null element counts as
// the element's zero; any other kind is a malformed reply.
template <class T, class Elem>
bool readList(const Value& o, std::string_view k, std::vector<T>& out, Elem elem) {
  // A null parent returns before the clear below, so the list keeps what it held; the decoders
  // here pass lists of a fresh reply struct, which are empty.
  if (o.is_null()) return true;
  if (!o.is_object()) return false;
  const Value* v = hx::json::Member(o, k);
  if (!v || v->is_null()) return true;
  if (!v->is_array()) return false;
  out.clear();
  out.reserve(v->size());
  for (const Value& e : *v) {
    T x{};
    // A null element still takes its slot as a zero, so [5, null, 7] becomes 5, 0, 7. Dropping it
    // would shift the later values away from the times they belong to.
    if (!e.is_null() && !elem(e, x)) return false;
    out.push_back(std::move(x));
  }
  return true;
}
bool elemStr(const Value& e, std::string& x) {
  if (!e.is_string()) return false;
  x = e.get<std::string>();
  return true;
}
bool elemNum(const Value& e, double& x) {
  if (!e.is_number()) return false;
  x = e.get<double>();
  return true;
}
bool elemInt(const Value& e, int64_t& x) {
  if (e.is_number_integer() && !e.is_number_unsigned()) {
    x = e.get<int64_t>();
    return true;
  }
  // An unsigned value is compared with INT64_MAX before the cast, because 9223372036854775808
  // would turn negative in an int64_t. Such a value is refused, as is a number held as floating
  // point.
  if (e.is_number_unsigned() && e.get<uint64_t>() <= uint64_t(INT64_MAX)) {
    x = int64_t(e.get<uint64_t>());
    return true;
  }
  return false;
}

// Gives a shared null instead of a pointer, so callers can chain lookups without null checks.
// Otherwise the reference points into v, which has to outlive it. A v that is not an object also
// yields null, so callers test v itself with objOrNull to notice a reply of the wrong kind.
const Value& sub(const Value& v, std::string_view k) {
  static const Value null;
  const Value* p = v.is_object() ? hx::json::Member(v, k) : nullptr;
  return p ? *p : null;
}
bool objOrNull(const Value& v) { return v.is_object() || v.is_null(); }

// Four decimals, so 39.90421 becomes "39.9042" in a query.
std::string fixed4(double v) {
  char b[64];
  std::snprintf(b, sizeof b, "%.4f", v);
  return b;
}

// Counts UTF-8 characters, not bytes, so a cut cannot split a well-formed Chinese character. The
// mark is added only if something remains after n characters: with n = 3, "abc" stays whole and
// "abcd" becomes "abc…", one character more than n.
std::string cutRunes(std::string_view s, size_t n) {
  size_t i = 0, count = 0;
  while (i < s.size()) {
    if (count == n) return std::string(s.substr(0, i)) + "…";
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length of the sequence: 0xE4 is below 0xF0, so three bytes are
    // skipped. A sequence broken off at the end takes i past the size, which ends the loop and
    // returns the whole text.
    size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    i += len;
    ++count;
  }
  return std::string(s);
}

// Expects a lower-case host without a port. An address in 127.x.x.x needs exactly four decimal
// parts of at most 255, so a short form such as "127.1" is refused, and so is a name that merely
// begins with "127.".
bool loopbackHost(std::string_view host) {
  if (host == "localhost" || host == "[::1]") return true;
  if (host.substr(0, 4) != "127.") return false;
  int parts = 0;
  size_t i = 0;
  // The <= lets a trailing dot show up as an empty last part, which is refused. Without such a
  // dot, i ends at size + 1 and the loop stops.
  while (i <= host.size()) {
    size_t j = host.find('.', i);
    if (j == std::string_view::npos) j = host.size();
    std::string_view p = host.substr(i, j - i);
    // The limit of three digits is tested before std::stoi runs, so the conversion cannot overflow
    // and throw.
    if (p.empty() || p.size() > 3 || !hx::AllDigits(p) || std::stoi(std::string(p)) > 255) return false;
    ++parts;
    i = j + 1;
  }
  return parts == 4;
}

}  // namespace

// 2.5 gives "2" and 3.5 gives "4". A small negative keeps its sign: -0.3 rounds to negative zero
// and gives "-0".
std::string wxF0(double v) {
  if (!std::isfinite(v)) return std::isnan(v) ? "NaN" : v > 0 ? "+Inf" : "-Inf";
  double r = std::nearbyint(v);  // the default rounding: halves to even
  if (r == 0 && std::signbit(v)) return "-0";
  char b[64];
  std::snprintf(b, sizeof b, "%.0f", r);
  return b;
}

Value weatherSnapJSON(const WeatherSnap& s) {
  Value o = Value::object();
  o["updated_at"] = s.UpdatedAt;
  // weatherFetch leaves LastOK at 0, so its fresh result is written without this member. When such
  // a text is read back without an error, decodeWeatherCache fills the value from updated_at.
  if (s.LastOK != 0) o["last_ok"] = s.LastOK;
  o["lat"] = s.Lat;
  o["lon"] = s.Lon;
  o["loc_name"] = s.LocName;
  o["loc_src"] = s.LocSrc;
  o["cur_time"] = s.CurTime;
  o["today"] = s.Today;
  o["now_temp"] = s.NowTemp;
  o["now_code"] = s.NowCode;
  o["tmax"] = s.TMax;
  o["tmin"] = s.TMin;
  o["tomorrow_max"] = s.TomorrowMax;
  // Unset optionals are left out rather than written as 0, so a reader can tell "not reported"
  // from a real zero.
  if (s.NowFeels) o["now_feels"] = *s.NowFeels;
  if (s.Humidity) o["humidity"] = *s.Humidity;
  if (s.WindKmh) o["wind_kmh"] = *s.WindKmh;
  if (s.WindDirDeg) o["wind_dir_deg"] = *s.WindDirDeg;
  if (s.AirAQI) o["air_aqi"] = *s.AirAQI;
  // No hours are written as null, not as an empty array; decodeWeatherCache takes either form.
  if (s.Hours.empty()) {
    o["hours"] = nullptr;
  } else {
    Value hs = Value::array();
    for (const auto& h : s.Hours) {
      Value r = Value::object();
      r["time"] = h.Time;
      r["temp"] = h.Temp;
      r["pop"] = h.Pop;
      r["code"] = h.Code;
      r["wind"] = h.Wind;
      hs.push_back(std::move(r));
    }
    o["hours"] = std::move(hs);
  }
  Value air = Value::object();
  air["pm25"] = s.Air.PM25;
  air["pm10"] = s.Air.PM10;
  air["dust"] = s.Air.Dust;
  o["air"] = std::move(air);
  o["air_ok"] = s.AirOK;
  o["air_err"] = s.AirErr;
  o["err"] = s.Err;
  return o;
}

std::string clockOfHour(std::string_view t) {
  size_t p = t.find('T');
  // At least five characters must follow the 'T'. In a 16-character time the 'T' is at index 10,
  // which leaves 16 - 10 - 1 = 5, just enough.
  if (p == std::string_view::npos || t.size() - p - 1 < 5) return std::string(t);
  return std::string(t.substr(p + 1, 5));
}

std::string encodeWeatherCache(const WeatherSnap& s) { return hx::json::Write(weatherSnapJSON(s), {.indent = 2}); }

// All or nothing: one member of the wrong kind rejects the whole text. The values are read into a
// local snapshot, so a half-filled record never reaches the caller.
std::optional<WeatherSnap> decodeWeatherCache(std::string_view text) {
  auto v = hx::json::Parse(text);
  if (!v || !v->is_object()) return std::nullopt;
  WeatherSnap s;
  const Value& o = *v;
  bool ok =
      hx::json::Get(o, "updated_at", s.UpdatedAt) && hx::json::Get(o, "last_ok", s.LastOK) &&
      hx::json::Get(o, "lat", s.Lat) && hx::json::Get(o, "lon", s.Lon) && hx::json::Get(o, "loc_name", s.LocName) &&
      hx::json::Get(o, "loc_src", s.LocSrc) && hx::json::Get(o, "cur_time", s.CurTime) &&
      hx::json::Get(o, "today", s.Today) && hx::json::Get(o, "now_temp", s.NowTemp) &&
      hx::json::Get(o, "now_code", s.NowCode) && hx::json::Get(o, "tmax", s.TMax) && hx::json::Get(o, "tmin", s.TMin) &&
      hx::json::Get(o, "tomorrow_max", s.TomorrowMax) && readNum(o, "now_feels", s.NowFeels) &&
      readInt(o, "humidity", s.Humidity) && readNum(o, "wind_kmh", s.WindKmh) &&
      readInt(o, "wind_dir_deg", s.WindDirDeg) && readInt(o, "air_aqi", s.AirAQI) &&
      hx::json::Get(o, "air_ok", s.AirOK) && hx::json::Get(o, "air_err", s.AirErr) && hx::json::Get(o, "err", s.Err);
  if (!ok) return std::nullopt;
  const Value& hours = sub(o, "hours");
  // Missing and null hours both leave the list empty; any other kind but an array rejects the
  // record.
  if (!hours.is_null()) {
    if (!hours.is_array()) return std::nullopt;
    for (const Value& h : hours) {
      if (!objOrNull(h)) return std::nullopt;
      WeatherHour r;
      if (!(hx::json::Get(h, "time", r.Time) && hx::json::Get(h, "temp", r.Temp) && hx::json::Get(h, "pop", r.Pop) &&
            hx::json::Get(h, "code", r.Code) && hx::json::Get(h, "wind", r.Wind)))
        return std::nullopt;
      s.Hours.push_back(std::move(r));
    }
  }
  const Value& air = sub(o, "air");
  if (!objOrNull(air) || !(hx::json::Get(air, "pm25", s.Air.PM25) && hx::json::Get(air, "pm10", s.Air.PM10) &&
                           hx::json::Get(air, "dust", s.Air.Dust)))
    return std::nullopt;
  // A record that carries an error keeps LastOK at 0, since its updated_at marks a failed attempt.
  if (s.LastOK == 0 && s.Err.empty()) s.LastOK = s.UpdatedAt;
  return s;
}

// Trailing slashes are dropped first because the URL builders append paths that begin with one.
// The scheme is compared case-sensitively, so it has to be written in lower case.
WeatherBases weatherBasesFrom(std::string_view seam, std::string* err) {
  WeatherBases b;
  std::string v(hx::TrimSpace(seam));
  while (!v.empty() && v.back() == '/') v.pop_back();
  if (v.empty()) return b;
  auto refuse = [&](const std::string& why) {
    if (err) *err = why;
    return WeatherBases{};
  };
  std::string rest;
  bool plain = false;
  if (v.rfind("https://", 0) == 0) {
    rest = v.substr(8);
  } else if (v.rfind("http://", 0) == 0) {
    rest = v.substr(7);
    plain = true;
  } else {
    return refuse("天气服务地址应以 https:// 开头: " + v);
  }
  // Only a bare host with an optional port may remain, since the builders add their own path and
  // query. An '@' would turn the text before it into user info, and the loopback test below would
  // then judge the wrong part.
  if (rest.empty() || rest.find_first_of("/?#@ ") != std::string::npos) return refuse("天气服务地址无效: " + v);
  std::string host = rest;
  // A bracketed IPv6 host contains colons itself, so it is cut at the bracket: "[::1]:8080" gives
  // "[::1]", where a cut at the first colon would leave just "[".
  if (host[0] == '[') {
    size_t e = host.find(']');
    if (e == std::string::npos) return refuse("天气服务地址无效: " + v);
    host = host.substr(0, e + 1);
  } else if (size_t c = host.find(':'); c != std::string::npos) {
    host = host.substr(0, c);
  }
  // Lowered first because loopbackHost compares exactly, so "LocalHost" passes too.
  if (plain && !loopbackHost(hx::ToLowerASCII(host))) return refuse("天气服务的 http:// 地址只允许本机回环地址: " + v);
  b.forecast = b.air = b.geocode = b.ip = v;
  return b;
}

// Drops the scheme and anything from the next slash on. A port in the base stays in the result.
std::string weatherIPHost(const WeatherBases& b) {
  std::string h = b.ip;
  if (size_t p = h.find("://"); p != std::string::npos) h = h.substr(p + 3);
  if (size_t p = h.find('/'); p != std::string::npos) h = h.substr(0, p);
  return h;
}

std::string weatherQueryEscape(std::string_view s) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  // The bytes are taken as unsigned so that c >> 4 stays within 0 to 15. A signed char above 0x7F
  // would give a negative index into hex. The character 京 (E4 BA AC) becomes "%E4%BA%AC".
  for (unsigned char c : s) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      out += char(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

namespace {
// Pairs already in key order.
std::string formQuery(std::initializer_list<std::pair<std::string_view, std::string>> kv) {
  std::string q;
  for (const auto& [k, v] : kv) {
    if (!q.empty()) q += '&';
    // Values are escaped whole, so the commas of the field lists go out as %2C.
    q += weatherQueryEscape(k) + "=" + weatherQueryEscape(v);
  }
  return q;
}
}  // namespace

// The names asked for have to cover those decodeForecast reads; a name left out here reaches it as
// an absent member, not as an error. Two days are requested because weatherApplyForecast needs
// tomorrow's maximum and, late in the day, hours past midnight. A new pair has to be put at its
// place in key order.
std::string weatherForecastURL(const WeatherBases& b, double lat, double lon) {
  return b.forecast + "/v1/forecast?" +
         formQuery({{"current",
                     "temperature_2m,relative_humidity_2m,apparent_temperature,weather_code,wind_speed_10m,"
                     "wind_direction_10m"},
                    {"daily", "temperature_2m_max,temperature_2m_min,weather_code,precipitation_probability_max"},
                    {"forecast_days", "2"},
                    {"hourly", "precipitation_probability,temperature_2m,wind_speed_10m,weather_code"},
                    {"latitude", fixed4(lat)},
                    {"longitude", fixed4(lon)},
                    {"timezone", "auto"}});
}

// Takes the same place and time settings as the forecast request; its hourly names match the lists
// decodeAir reads.
std::string weatherAirURL(const WeatherBases& b, double lat, double lon) {
  return b.air + "/v1/air-quality?" +
         formQuery({{"current", "us_aqi"},
                    {"forecast_days", "2"},
                    {"hourly", "pm2_5,pm10,dust"},
                    {"latitude", fixed4(lat)},
                    {"longitude", fixed4(lon)},
                    {"timezone", "auto"}});
}

std::string weatherGeocodeURL(const WeatherBases& b, std::string_view city) {
  return b.geocode + "/v1/search?name=" + weatherQueryEscape(city) + "&count=1&language=zh&format=json";
}

std::string weatherIPURL(const WeatherBases& b) { return b.ip + "/"; }

// Shortens a text of the form: verb, quoted http address, colon, reason. Just the reason is kept,
// provided "http" occurs before the closing quote; other texts stay as they are. The result is
// then limited to 80 characters.
std::string shortNetErr(std::string_view t) {
  std::string s(t);
  size_t p = s.find("\": ");
  if (p != std::string::npos && p >= 1 && s.substr(0, p + 1).find("http") != std::string::npos) s = s.substr(p + 3);
  return cutRunes(s, 80);
}

// The last cut before a text is stored in Err or AirErr. It runs after the prefixes are added, so
// they count towards the 90 characters.
std::string wxErr(std::string_view t) { return cutRunes(hx::TrimSpace(t), 90); }

// *out is written on success only. A missing GET function counts as a request that could not be
// built.
Error weatherGetJSON(const WeatherGet& get, const std::string& url, Value* out) {
  WeatherGetResult r;
  if (get) r = get(url);
  else r.stage = WeatherGetResult::BuildFailed;
  switch (r.stage) {
    case WeatherGetResult::BuildFailed: return "请求构造失败";
    case WeatherGetResult::SendFailed: return "网络请求失败：" + shortNetErr(r.error);
    case WeatherGetResult::ReadFailed: return "读取响应失败：" + shortNetErr(r.error);
    case WeatherGetResult::Built: break;
  }
  // Exactly 200 passes; another 2xx status is reported as an error too.
  if (r.status != 200) return "接口返回 HTTP " + std::to_string(r.status);
  // Whatever lies past the cap was never read, so such a body cannot decode.
  if (r.body.size() > kWeatherBodyCap) r.body.resize(kWeatherBodyCap);
  auto v = hx::json::Parse(r.body);
  if (!v) return "接口返回格式异常（不是合法 JSON）";
  *out = std::move(*v);
  return "";
}

// Missing blocks and members are accepted here, and just wrong kinds fail. Whether enough data
// came is decided in weatherApplyForecast. On false the struct may be partly filled, so callers
// drop it.
bool decodeForecast(const Value& v, ForecastReply* f) {
  if (!objOrNull(v)) return false;
  const Value& c = sub(v, "current");
  const Value& h = sub(v, "hourly");
  const Value& d = sub(v, "daily");
  if (!objOrNull(c) || !objOrNull(h) || !objOrNull(d)) return false;
  return readStr(c, "time", f->curTime) && readNum(c, "temperature_2m", f->curTemp) &&
         readInt(c, "relative_humidity_2m", f->curHumidity) && readNum(c, "apparent_temperature", f->curFeels) &&
         readInt(c, "weather_code", f->curCode) && readNum(c, "wind_speed_10m", f->curWind) &&
         readInt(c, "wind_direction_10m", f->curDir) && readList(h, "time", f->hTime, elemStr) &&
         readList(h, "temperature_2m", f->hTemp, elemNum) &&
         readList(h, "precipitation_probability", f->hPop, elemInt) &&
         readList(h, "wind_speed_10m", f->hWind, elemNum) && readList(h, "weather_code", f->hCode, elemInt) &&
         readList(d, "time", f->dTime, elemStr) && readList(d, "temperature_2m_max", f->dMax, elemNum) &&
         readList(d, "temperature_2m_min", f->dMin, elemNum);
}

// Follows decodeForecast: an absent time list passes here, and weatherFetch then reports the empty
// list itself.
bool decodeAir(const Value& v, AirReply* a) {
  if (!objOrNull(v)) return false;
  const Value& c = sub(v, "current");
  const Value& h = sub(v, "hourly");
  if (!objOrNull(c) || !objOrNull(h)) return false;
  return readInt(c, "us_aqi", a->aqi) && readList(h, "time", a->time, elemStr) &&
         readList(h, "pm2_5", a->pm25, elemNum) && readList(h, "pm10", a->pm10, elemNum) &&
         readList(h, "dust", a->dust, elemNum);
}

// The first 13 characters reach through the hour, so a current time of 14:15 matches the entry for
// 14:00. If no hour matches, the first later time is taken; plain string order works because the
// format runs from year to minute. With no such time the result is 0, so the caller must rule out
// an empty list before using it as an index.
size_t weatherHourIndex(const std::string& cur, const std::vector<std::string>& times) {
  size_t k = std::min<size_t>(13, cur.size());
  for (size_t i = 0; i < times.size(); ++i)
    if (times[i].size() >= k && times[i].compare(0, k, cur, 0, k) == 0) return i;
  for (size_t i = 0; i < times.size(); ++i)
    if (times[i] >= cur) return i;
  return 0;
}

// Expects a snapshot without hours, since entries are appended up to a total of 12. The size
// checks come before the first write and make indexing the hourly lists with ix valid.
Error weatherApplyForecast(WeatherSnap& s, const ForecastReply& f, const std::string& localToday) {
  if (f.curTime.empty() || f.hTime.empty() || f.dTime.empty()) return "天气接口返回数据不完整（缺少逐时/逐日数据）";
  const size_t n = f.hTime.size();
  // Value lists shorter than the time list would be read past their end:
  // such a reply lacks hourly data.
  if (f.hTemp.size() < n || f.hPop.size() < n || f.hWind.size() < n || f.hCode.size() < n)
    return "天气接口返回数据不完整（缺少逐时/逐日数据）";
  size_t ix = weatherHourIndex(f.curTime, f.hTime);
  s.CurTime = f.curTime;
  // The date comes from the service's time, which is local to the place and may differ from this
  // machine's date. localToday is used only if that time is too short to hold one.
  s.Today = f.curTime.size() >= 10 ? f.curTime.substr(0, 10) : localToday;
  // Without a current value, the entry for the current hour stands in.
  s.NowTemp = f.curTemp.value_or(f.hTemp[ix]);
  s.NowCode = f.curCode.value_or(f.hCode[ix]);
  s.NowFeels = f.curFeels;
  s.Humidity = f.curHumidity;
  s.WindKmh = f.curWind;
  s.WindDirDeg = f.curDir;
  // Tomorrow starts out equal to today, so a reply with a single day shows no fall in temperature.
  // Left at 0, a maximum of 30 would look like a drop of 30 degrees to weatherJudgeNow.
  if (!f.dMax.empty()) s.TMax = s.TomorrowMax = f.dMax[0];
  if (!f.dMin.empty()) s.TMin = f.dMin[0];
  if (f.dMax.size() >= 2) s.TomorrowMax = f.dMax[1];
  // Takes up to 12 hours from the current one and may cross midnight: with ix = 20 and n = 48,
  // entries 20 to 31 are kept.
  for (size_t i = ix; i < n && s.Hours.size() < 12; ++i)
    s.Hours.push_back({f.hTime[i], f.hTemp[i], f.hPop[i], f.hCode[i], f.hWind[i]});
  if (s.Hours.empty()) return "天气接口返回数据不完整（无可用逐时数据）";
  return "";
}

Error weatherGeocode(const WeatherFetchDeps& d, const std::string& city, double* lat, double* lon) {
  Value v;
  if (std::string e = weatherGetJSON(d.get, weatherGeocodeURL(d.bases, city), &v); !e.empty()) return e;
  const Value& res = sub(v, "results");
  if (!objOrNull(v) || !(res.is_null() || res.is_array())) return "接口返回格式异常（不是合法 JSON）";
  double la = 0, lo = 0;
  std::string name;
  if (res.is_array()) {
    // Each result is checked, so one malformed entry rejects the reply even though only the first
    // entry is used.
    for (const Value& r : res)
      if (!objOrNull(r) || !hx::json::Get(r, "name", name) || !hx::json::Get(r, "latitude", la) ||
          !hx::json::Get(r, "longitude", lo))
        return "接口返回格式异常（不是合法 JSON）";
  }
  if (!res.is_array() || res.empty()) return "未找到该城市";
  // The loop left the values of the last result behind. Without this reset, a first result lacking
  // a latitude would keep one from another place.
  la = lo = 0;
  (void)hx::json::Get(res[0], "latitude", la);  // every result was read as a number above
  (void)hx::json::Get(res[0], "longitude", lo);
  *lat = la;
  *lon = lo;
  return "";
}

Error weatherLocateIP(const WeatherFetchDeps& d, std::string* name, double* lat, double* lon) {
  Value v;
  if (std::string e = weatherGetJSON(d.get, weatherIPURL(d.bases), &v); !e.empty()) return "自动定位失败：" + e;
  bool success = false;
  std::string message, city, region, country;
  double la = 0, lo = 0;
  if (!objOrNull(v) || !hx::json::Get(v, "success", success) || !hx::json::Get(v, "message", message) ||
      !hx::json::Get(v, "city", city) || !hx::json::Get(v, "region", region) || !hx::json::Get(v, "country", country) ||
      !hx::json::Get(v, "latitude", la) || !hx::json::Get(v, "longitude", lo))
    return "自动定位失败：接口返回格式异常（不是合法 JSON）";
  // A reply without "success" ends here as well, because the flag starts out false.
  if (!success) return "自动定位失败：" + (message.empty() ? std::string("定位服务返回失败") : message);
  *name = "当前位置";
  // The first name that is not blank wins, from the narrowest area to the widest; the general
  // label set above remains if all three are blank.
  for (const std::string* c : {&city, &region, &country})
    if (!hx::TrimSpace(*c).empty()) {
      *name = *c;
      break;
    }
  *lat = la;
  *lon = lo;
  return "";
}

namespace {

// The place found is remembered in the settings for the next fetch. A failed
// save is not the fetch's concern: it goes on with what it found.
void rememberPlace(const WeatherFetchDeps& d, const ResolvedLocation& r) {
  if (!d.settings) return;
  (void)d.settings->Update([&](Settings& x) {
    // Name, source and coordinates are stored together because weatherResolveLocation tests them
    // as a set before it reuses them.
    x.WeatherLat = r.lat;
    x.WeatherLon = r.lon;
    x.WeatherLocName = r.name;
    x.WeatherLocSrc = r.source;
  });
}

}  // namespace

// A city typed by the user takes precedence over IP location. On failure, error is set and the
// coordinates stay 0, so callers check error first.
ResolvedLocation weatherResolveLocation(const WeatherFetchDeps& d, const Settings& s) {
  ResolvedLocation r;
  std::string city(hx::TrimSpace(s.WeatherCity));
  if (!city.empty()) {
    r.name = city;
    r.source = "manual";
    // Remembered coordinates are reused only for the same city from a manual source, so a changed
    // city is looked up again. A pair of zeros counts as nothing remembered.
    if (s.WeatherLocSrc == "manual" && s.WeatherLocName == city && (s.WeatherLat != 0 || s.WeatherLon != 0)) {
      r.lat = s.WeatherLat;
      r.lon = s.WeatherLon;
      return r;
    }
    double la = 0, lo = 0;
    if (std::string e = weatherGeocode(d, city, &la, &lo); !e.empty()) {
      r.error = "城市「" + city + "」解析失败：" + e;
      return r;
    }
    r.lat = la;
    r.lon = lo;
    rememberPlace(d, r);
    return r;
  }
  // IP location is asked anew on each call, as the machine may have moved; the stored place is not
  // consulted.
  r.source = "ip";
  std::string name;
  double la = 0, lo = 0;
  if (std::string e = weatherLocateIP(d, &name, &la, &lo); !e.empty()) {
    r.error = e;
    return r;
  }
  r.name = name;
  r.lat = la;
  r.lon = lo;
  rememberPlace(d, r);
  return r;
}

WeatherSnap weatherFetch(const WeatherFetchDeps& d, const Settings& st) {
  WeatherSnap s;
  s.UpdatedAt = d.nowUnix ? d.nowUnix() : 0;
  ResolvedLocation loc = weatherResolveLocation(d, st);
  if (!loc.error.empty()) {
    s.Err = wxErr(loc.error);
    // The remembered name is shown even though this fetch found no place, with a fixed label if
    // there is none.
    s.LocName = hx::TrimSpace(st.WeatherLocName).empty() ? "未定位" : st.WeatherLocName;
    s.LocSrc = st.WeatherLocSrc;
    return s;
  }
  s.Lat = loc.lat;
  s.Lon = loc.lon;
  s.LocName = loc.name;
  s.LocSrc = loc.source;

  Value fv;
  ForecastReply f;
  if (std::string e = weatherGetJSON(d.get, weatherForecastURL(d.bases, s.Lat, s.Lon), &fv); !e.empty()) {
    s.Err = wxErr("天气接口请求失败：" + e);
    return s;
  }
  if (!decodeForecast(fv, &f)) {
    s.Err = wxErr("天气接口请求失败：接口返回格式异常（不是合法 JSON）");
    return s;
  }
  if (std::string e = weatherApplyForecast(s, f, d.localToday ? d.localToday() : ""); !e.empty()) {
    // A failed snapshot keeps only what the location gave.
    WeatherSnap failed;
    failed.UpdatedAt = s.UpdatedAt;
    failed.Lat = s.Lat;
    failed.Lon = s.Lon;
    failed.LocName = s.LocName;
    failed.LocSrc = s.LocSrc;
    failed.Err = wxErr(e);
    return failed;
  }

  Value av;
  AirReply a;
  // Asked last, and a failure here leaves Err empty: the forecast still counts, and
  // weatherJudgeNow skips haze and dust.
  std::string ae = weatherGetJSON(d.get, weatherAirURL(d.bases, s.Lat, s.Lon), &av);
  if (ae.empty() && !decodeAir(av, &a)) ae = "接口返回格式异常（不是合法 JSON）";
  if (ae.empty() && a.time.empty()) ae = "空气质量接口返回数据为空";
  if (!ae.empty()) {
    s.AirOK = false;
    s.AirErr = wxErr(ae);
    return s;
  }
  size_t n = std::min<size_t>(12, a.time.size());
  // Each list has its own bound, since a value list may be shorter than the time list. Starting
  // from 0 makes an empty list give 0; 8, 0, 35 gives 35.
  auto maxOf = [n](const std::vector<double>& v) {
    double m = 0;
    for (size_t i = 0; i < n && i < v.size(); ++i) m = std::max(m, v[i]);
    return m;
  };
  s.Air = {maxOf(a.pm25), maxOf(a.pm10), maxOf(a.dust)};
  s.AirOK = true;
  // May stay unset although AirOK is true, when the reply has hourly values but no index.
  s.AirAQI = a.aqi;
  return s;
}

}  // namespace hx::box
