/*
 * Answers the control channel's HTTP requests by calling the engine and turning its state into
 * JSON. The handlers keep no state of their own; locking, saving and correcting values are the
 * engine's work. A changing request is read in full first, then passed to the engine, and the
 * reply is built from a snapshot taken after the change.
 */
#include "channel.h"

#include <optional>

#include "frame/http/api.h"
#include "frame/text.h"

namespace hx::salary {

namespace {

void writeSalJSON(http::Response& w, const json::Value& v) { http::writeJSON(w, v); }

json::Value fullReply(Engine& e) {
  return json::Map({{"config", configJSON(e.cfgCopy())}, {"ok", true}, {"today", todayJSON(e.snapshot())}});
}

// The partial configuration of POST "/api/salary".
struct ConfigReq {
  // An empty optional leaves its setting alone, so a sent 0 or false still counts as a change.
  std::optional<std::string> mode, lunchStart, lunchEnd;
  std::optional<double> daily, overtime, pay, days, otPay;
  std::optional<bool> hasOT, lunchOn;
};

void apiSalConfig(Engine& e, const http::Request& r, http::Response& w) {
  ConfigReq q;
  bool ok = http::readReq(w, r, [&](const json::Value& v, std::string*) {
    return json::Get(v, "mode", q.mode) && json::Get(v, "daily_hours", q.daily) &&
           json::Get(v, "overtime_hours", q.overtime) && json::Get(v, "monthly_pay", q.pay) &&
           json::Get(v, "month_days", q.days) && json::Get(v, "ot_pay", q.otPay) &&
           json::Get(v, "has_ot_pay", q.hasOT) && json::Get(v, "lunch_on", q.lunchOn) &&
           json::Get(v, "lunch_start", q.lunchStart) && json::Get(v, "lunch_end", q.lunchEnd);
  });
  if (!ok) return;
  // The callback runs while the engine holds its lock, so it must not call the engine's own
  // methods. Negative numbers are raised to 0 by updateConfig afterwards.
  e.updateConfig([&](SalaryConfig& c) {
    if (q.mode && (*q.mode == "work" || *q.mode == "study")) c.Mode = *q.mode;
    if (q.daily) c.DailyHours = *q.daily;
    if (q.overtime) c.OvertimeH = *q.overtime;
    if (q.pay) c.MonthlyPay = *q.pay;
    if (q.days) c.MonthDays = *q.days;
    if (q.otPay) c.OTPay = *q.otPay;
    if (q.hasOT) c.HasOTPay = *q.hasOT;
    if (q.lunchOn) c.LunchOn = *q.lunchOn;
    if (q.lunchStart) {
      std::string_view s = TrimSpace(*q.lunchStart);
      // A blank time keeps the old one, but an unreadable one such as "25:00" is replaced by the
      // engine's default.
      if (!s.empty()) c.LunchStart = std::string(s);
    }
    if (q.lunchEnd) {
      std::string_view s = TrimSpace(*q.lunchEnd);
      if (!s.empty()) c.LunchEnd = std::string(s);
    }
  });
  // Read back after the update, so the caller sees the corrected values, not the ones it sent.
  writeSalJSON(w, fullReply(e));
}

}  // namespace

void apiPing(Engine&, const http::Request&, http::Response& w) {
  w.Header("Content-Type", "text/plain; charset=utf-8");
  w.Body("pong");
}

void apiSalary(Engine& e, const http::Request& r, http::Response& w) {
  if (r.method == "GET") return writeSalJSON(w, fullReply(e));
  if (r.method == "POST") return apiSalConfig(e, r, w);
  http::WriteText(w, 405, "仅支持 GET/POST");
}

void apiSalClock(Engine& e, const http::Request& r, http::Response& w) {
  std::string status;
  if (!http::readReq(w, r, [&](const json::Value& v, std::string*) { return json::Get(v, "status", status); })) return;
  if (std::string err = e.setClock(status); !err.empty()) return http::WriteText(w, 400, err);
  writeSalJSON(w, json::Map({{"ok", true}, {"today", todayJSON(e.snapshot())}}));
}

void apiSalReset(Engine& e, const http::Request& r, http::Response& w) {
  if (r.method != "POST") return http::WriteText(w, 405, "仅支持 POST");
  std::string backup;
  // A failed reset is reported as JSON with ok false, unlike setClock's plain text with 400.
  if (std::string err = e.resetDay(&backup); !err.empty())
    return writeSalJSON(w, json::Map({{"error", err}, {"ok", false}}));
  writeSalJSON(w, json::Map({{"backup_path", backup}, {"ok", true}, {"today", todayJSON(e.snapshot())}}));
}

}  // namespace hx::salary
