#pragma once
// The hub's weather snapshot and everything that turns service replies into
// it: the record and its cache file form, the addresses and queries of the
// forecast, air-quality, geocoding and IP-location services, the reply
// decoders and one whole fetch over an injected GET. No window and no socket
// here: the WinHTTP client sits behind WeatherGet.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/error.h"
#include "frame/json.h"

namespace hx::remind {
class SettingsStore;
struct Settings;
}  // namespace hx::remind

namespace hx::box {

struct WeatherHour {
  std::string Time;  // YYYY-MM-DDTHH:MM, local
  double Temp = 0;
  int64_t Pop = 0;
  int64_t Code = 0;
  double Wind = 0;
};

struct WeatherAir {
  double PM25 = 0, PM10 = 0, Dust = 0;
};

struct WeatherSnap {
  int64_t UpdatedAt = 0;
  int64_t LastOK = 0;
  double Lat = 0, Lon = 0;
  std::string LocName, LocSrc, CurTime, Today;
  double NowTemp = 0;
  int64_t NowCode = 0;
  double TMax = 0, TMin = 0, TomorrowMax = 0;
  std::optional<double> NowFeels;
  std::optional<int64_t> Humidity;
  std::optional<double> WindKmh;
  std::optional<int64_t> WindDirDeg;
  std::optional<int64_t> AirAQI;
  std::vector<WeatherHour> Hours;
  WeatherAir Air;
  bool AirOK = false;
  std::string AirErr, Err;

  bool failed() const { return !Err.empty(); }
};

// The clock of an hour's time: "HH:MM" of "YYYY-MM-DDTHH:MM" (a time without it as it is).
std::string clockOfHour(std::string_view t);

// The record in field order (the cache file and the control channel).
hx::json::Value weatherSnapJSON(const WeatherSnap& s);
// "weather_cache.json": two-space indent, no final newline, HTML-escaped.
std::string encodeWeatherCache(const WeatherSnap& s);
// None for a text that is empty or does not decode. A good record written
// before "last_ok" existed takes its "updated_at" as the last success.
std::optional<WeatherSnap> decodeWeatherCache(std::string_view text);

// Where the four services answer.
struct WeatherBases {
  std::string forecast = "https://api.open-meteo.com";
  std::string air = "https://air-quality-api.open-meteo.com";
  std::string geocode = "https://geocoding-api.open-meteo.com";
  std::string ip = "https://ipwho.is";
};
// The test seam: one base for all four services ("https://host[:port]", or
// "http://" for a loopback host only). Empty keeps the real addresses; a
// refused value keeps them too and says why in *err.
WeatherBases weatherBasesFrom(std::string_view seam, std::string* err);
// The host name of the IP-location service ("ipwho.is").
std::string weatherIPHost(const WeatherBases& b);

// Query escaping: a blank as "+", every byte but ASCII letters, digits and
// "-_.~" as %XX.
std::string weatherQueryEscape(std::string_view s);
std::string weatherForecastURL(const WeatherBases& b, double lat, double lon);
std::string weatherAirURL(const WeatherBases& b, double lat, double lon);
std::string weatherGeocodeURL(const WeatherBases& b, std::string_view city);
std::string weatherIPURL(const WeatherBases& b);

// What one GET gave: the failure stage, or a status and at most 1 MiB of body.
struct WeatherGetResult {
  enum Stage { Built, BuildFailed, SendFailed, ReadFailed } stage = Built;
  std::string error;  // the platform's text for Send/ReadFailed
  int status = 0;
  std::string body;
};
using WeatherGet = std::function<WeatherGetResult(const std::string& url)>;
inline constexpr size_t kWeatherBodyCap = 1 << 20;
inline constexpr int kWeatherTimeoutMs = 12000;
inline constexpr char kWeatherUserAgent[] = "hx-box-weather/1.0";

// One GET decoded: the request error text, or the JSON document in *out.
Error weatherGetJSON(const WeatherGet& get, const std::string& url, hx::json::Value* out);

std::string shortNetErr(std::string_view t);
std::string wxErr(std::string_view t);

// The forecast reply as far as it is read.
struct ForecastReply {
  std::string curTime;
  std::optional<double> curTemp, curFeels, curWind;
  std::optional<int64_t> curHumidity, curCode, curDir;
  std::vector<std::string> hTime;
  std::vector<double> hTemp, hWind;
  std::vector<int64_t> hPop, hCode;
  std::vector<std::string> dTime;
  std::vector<double> dMax, dMin;
};
bool decodeForecast(const hx::json::Value& v, ForecastReply* out);

struct AirReply {
  std::optional<int64_t> aqi;
  std::vector<std::string> time;
  std::vector<double> pm25, pm10, dust;
};
bool decodeAir(const hx::json::Value& v, AirReply* out);

// The index of the current hour among the hourly times.
size_t weatherHourIndex(const std::string& cur, const std::vector<std::string>& times);

// Fills the forecast fields of the snapshot from a reply (the steps after
// the request): "" when the snapshot is good so far, else the error it got.
Error weatherApplyForecast(WeatherSnap& s, const ForecastReply& f, const std::string& localToday);

struct WeatherFetchDeps {
  WeatherGet get;
  WeatherBases bases;
  remind::SettingsStore* settings = nullptr;  // the remembered location is written back here
  std::function<int64_t()> nowUnix;
  std::function<std::string()> localToday;  // "YYYY-MM-DD"
};

struct ResolvedLocation {
  std::string name, source, error;
  double lat = 0, lon = 0;
};
Error weatherGeocode(const WeatherFetchDeps& d, const std::string& city, double* lat, double* lon);
Error weatherLocateIP(const WeatherFetchDeps& d, std::string* name, double* lat, double* lon);
ResolvedLocation weatherResolveLocation(const WeatherFetchDeps& d, const remind::Settings& s);
// One complete fetch; every failure ends in Err or AirErr.
WeatherSnap weatherFetch(const WeatherFetchDeps& d, const remind::Settings& s);

// Go's "%.0f": the nearest integer, exact halves to the even one.
std::string wxF0(double v);

}  // namespace hx::box
