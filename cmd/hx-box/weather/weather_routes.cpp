/*
 * Answers GET and POST on the weather route by turning the service's published snapshot into JSON.
 * A GET reads what is there and starts no fetch; a POST follows the body's action to open the
 * window, force a refresh or run the daily check at once. The service pointer is looked up anew
 * for each request and may be null, so both methods cope without it.
 */
#include "cmd/hx-box/weather/weather_routes.h"

#include "cmd/hx-box/weather/weather_service.h"
#include "frame/http/api.h"
#include "remind/settings.h"

namespace hx::box {

using remind::Settings;

namespace {

using hx::json::Value;

void reply(hx::http::Response& w, Value v) {
  hx::http::writeJSON(w, hx::json::SortedKeys(std::move(v)), {.status = 200});
}

// The snapshot's keys of a reply: snap, error and, for a good one, the judgement.
void addSnap(Value& o, const WeatherSnap& s, const Settings* st) {
  o["snap"] = weatherSnapJSON(s);
  o["error"] = s.Err;
  // A failed snapshot gets no judge key, as there are no readings to judge; the same goes for
  // missing settings.
  if (s.Err.empty() && st) o["judge"] = weatherJudgeJSON(weatherJudgeNow(&s, *st));
}

using SnapState = std::pair<std::optional<WeatherSnap>, bool>;
SnapState snapshotOf(WeatherService* svc) { return svc ? svc->snapshot() : SnapState{}; }

void get(const WeatherRouteDeps& d, WeatherService* svc, hx::http::Response& w) {
  auto [snap, loading] = snapshotOf(svc);
  Value o = Value::object();
  o["loading"] = loading;
  if (!snap) {
    o["ok"] = false;
    o["error"] = "尚无天气数据";
    return reply(w, std::move(o));
  }
  o["ok"] = snap->Err.empty();
  // Left empty while the settings are not loaded; the snapshot is then still sent, just without
  // its judgement.
  std::optional<Settings> st;
  if (d.settings) st = d.settings->Get();
  addSnap(o, *snap, st ? &*st : nullptr);
  reply(w, std::move(o));
}

void post(const WeatherRouteDeps& d, WeatherService* svc, const hx::http::Request& req, hx::http::Response& w) {
  std::string action;
  // The body is looked at up to 1 MiB; one that does not decode leaves the
  // action empty, which is answered like any unknown action.
  (void)hx::http::readJSON(req, [&](const Value& v, std::string*) { return hx::json::Get(v, "action", action); },
                           {.limit = size_t(1) << 20});
  if (action == "open") {
    if (d.open) d.open();
    return reply(w, hx::json::Map({{"ok", true}, {"action", "open"}}));
  }
  if (action == "refresh") {
    if (svc) svc->refresh(true);
    // ok says that the request was taken, not that a fetch started: refresh returns silently while
    // one runs or the weather is switched off.
    return reply(w, hx::json::Map({{"ok", true}, {"action", "refresh"}}));
  }
  if (action == "judge") {
    if (!d.settings) return reply(w, hx::json::Map({{"ok", false}, {"error", "设置尚未加载"}}));
    Settings st = d.settings->Get();
    if (!st.WeatherOnEnabled()) return reply(w, hx::json::Map({{"ok", false}, {"error", "天气提醒已关闭"}}));
    // Changed in this copy alone. Midnight as the due time lets checkDue pass its time test at any
    // hour, while its marks still hold, so a day already judged queues nothing more.
    st.WeatherAt = "00:00";
    if (svc) svc->checkDue(st);
    auto [snap, loading] = snapshotOf(svc);
    (void)loading;
    Value o = Value::object();
    o["ok"] = snap && snap->Err.empty();
    if (snap) addSnap(o, *snap, &st);
    return reply(w, std::move(o));
  }
  reply(w, hx::json::Map({{"ok", false}, {"error", "未知 action，可用 refresh / judge"}}));
}

}  // namespace

std::vector<std::pair<std::string, hx::http::Handler>> weatherRoutes(const WeatherRouteDeps& d) {
  // The handler keeps its own copy of the deps, but the settings pointer in it is borrowed and
  // must outlive the route.
  return {{"/api/weather", [d](const hx::http::Request& req, hx::http::Response& w) {
             WeatherService* svc = d.weather ? d.weather() : nullptr;
             if (req.method == "GET") return get(d, svc, w);
             if (req.method == "POST") return post(d, svc, req, w);
             reply(w, hx::json::Map({{"ok", false}, {"error", "仅支持 GET/POST"}}));
           }}};
}

}  // namespace hx::box
