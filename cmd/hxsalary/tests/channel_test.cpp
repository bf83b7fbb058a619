/*
 * Drives the control channel's routes over real loopback HTTP against an Engine whose clock stands
 * still until a test moves it. Each test builds its own Channel, which serves from a second thread
 * while the test thread sends requests and inspects the engine directly. Neither init nor
 * startTicking is called, so time counts only through explicit ticks and the engine has no data
 * folder.
 */
#include "channel.h"

#include <gtest/gtest.h>

#include <thread>

#include "frame/json.h"

using namespace hx::salary;
namespace http = hx::http;

namespace {

constexpr int64_t kStart = 1772438400000;  // 2026-03-02 08:00 UTC

struct Channel {
  int64_t now = kStart;
  Engine e{Clock{[this] { return now; },
                 [](int64_t ms) {
                   // Minute of the UTC day: kStart gives 480, so 08:00. The date is fixed, so
                   // moving the clock never starts a new day.
                   int64_t m = ms / 60000 % 1440;
                   return LocalTime{2026, 3, 2, int(m / 60), int(m % 60)};
                 }}};
  http::Server srv{http::ServerOptions{}};
  std::thread th;
  Channel() {
    registerRoutes(srv, e);
    std::string err;
    // Listening comes before the thread starts, so the port is bound by the time call() asks for
    // it.
    EXPECT_TRUE(srv.Listen(&err)) << err;
    th = std::thread([this] { srv.Serve(); });
  }
  ~Channel() {
    // Stop makes Serve return; without the join, destroying a running std::thread would terminate
    // the test program.
    srv.Stop();
    th.join();
  }
  http::ClientResult call(const std::string& method, const std::string& path, const char* body = nullptr) {
    std::string b = body ? body : "";
    // A null body sends none at all, which differs from sending an empty one.
    return http::Fetch("127.0.0.1", srv.Port(), method, path, body ? &b : nullptr, "application/json", 5000);
  }
};

TEST(SalaryChannel, PlainRepliesAndRefusals) {
  Channel c;
  struct Case {
    const char* method;
    const char* path;
    const char* body;
    int status;
    const char* text;
  } cases[] = {
      {"GET", "/api/ping", nullptr, 200, "pong"},
      {"DELETE", "/api/ping", nullptr, 200, "pong"},
      {"PUT", "/api/salary", "{}", 405, "仅支持 GET/POST\n"},
      {"GET", "/api/salary/clock", nullptr, 405, "仅支持 POST/PUT\n"},
      {"GET", "/api/salary/reset", nullptr, 405, "仅支持 POST\n"},
      {"POST", "/api/salary/clock", "{}", 400, "未知状态 \"\"\n"},
      {"PUT", "/api/salary/clock", R"({"status":"lunch"})", 400, "午休为自动状态，无需手动切换\n"},
      {"POST", "/api/salary/clock", R"({"status":1})", 400, "参数错误：请求体应为 JSON\n"},
      {"POST", "/api/salary", "{bad", 400, "参数错误：请求体应为 JSON\n"},
      {"POST", "/api/salary", R"({"daily_hours":"8"})", 400, "参数错误：请求体应为 JSON\n"},
      {"GET", "/api/salary/x", nullptr, 404, "404 page not found\n"},
  };
  for (const auto& k : cases) {
    auto r = c.call(k.method, k.path, k.body);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.status, k.status) << k.method << " " << k.path;
    EXPECT_EQ(r.body, k.text) << k.method << " " << k.path;
    EXPECT_EQ(r.headers["content-type"], "text/plain; charset=utf-8") << k.path;
  }
  EXPECT_EQ(c.e.cfgCopy().DailyHours, 8);  // the refused bodies changed nothing
}

TEST(SalaryChannel, ReadConfigureSwitch) {
  Channel c;
  c.e.updateConfig([](SalaryConfig& k) { k.LunchOn = false; });
  auto r = c.call("GET", "/api/salary");
  EXPECT_EQ(r.headers["content-type"], "application/json; charset=utf-8");
  // Compared as one string, so key order, number format and the final newline are all part of the
  // contract.
  EXPECT_EQ(r.body,
            R"({"config":{"mode":"work","daily_hours":8,"overtime_hours":0,"monthly_pay":0,"month_days":0,)"
            R"("has_ot_pay":false,"ot_pay":0,"lunch_on":false,"lunch_start":"12:00","lunch_end":"13:00"},"ok":true,)"
            R"("today":{"date":"2026-03-02","mode":"work","status":"rest","status_label":"下班休息","earned":0,)"
            R"("per_sec":0,"rate":0,"ot_rate":0,"base_min":0,"ot_min":0,"free_min":0,"rest_min":0,"expected":0,)"
            R"("studied_min":0,"slack":false,"lunch":false}})"
            "\n");

  r = c.call(
      "POST", "/api/salary",
      R"({"mode":"Study","monthly_pay":8700,"month_days":null,"lunch_on":true,"lunch_start":" 11:30 ","lunch_end":"  "})");
  ASSERT_EQ(r.status, 200) << r.body;
  auto doc = hx::json::Parse(r.body);
  ASSERT_TRUE(doc);
  // "Study" with a capital is not taken as a mode, the start time loses its spaces, and the blank
  // end keeps 13:00.
  EXPECT_EQ((*doc)["config"]["mode"], "work");
  EXPECT_EQ((*doc)["config"]["lunch_start"], "11:30");
  EXPECT_EQ((*doc)["config"]["lunch_end"], "13:00");
  // 8700 over 21.75 days of 8 hours gives 50 an hour.
  EXPECT_EQ((*doc)["today"]["rate"], 50);

  r = c.call("POST", "/api/salary/clock", R"({"status":"slack","x":1})");
  ASSERT_EQ(r.status, 200) << r.body;
  doc = hx::json::Parse(r.body);
  // The unknown key "x" is tolerated, and the reply holds exactly two members.
  EXPECT_EQ(doc->size(), 2u);
  EXPECT_EQ((*doc)["today"]["status"], "slack");
  EXPECT_EQ((*doc)["today"]["slack"], true);

  c.now += 60000;
  // One tick accrues the whole minute since the switch; slack is paid time, so it lands in BaseMs.
  c.e.tick(c.now);
  // The body is not JSON, yet the request is not refused for it.
  r = c.call("POST", "/api/salary/reset", "ignored");
  doc = hx::json::Parse(r.body);
  ASSERT_TRUE(doc) << r.body;
  // Not initialised with a folder: the reset is refused and nothing is zeroed.
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "{\"error\":\"重置前备份失败，已取消清零：数据目录未初始化，无法备份\",\"ok\":false}\n");
  EXPECT_EQ(c.e.dayCopy().BaseMs, 60000);
}

}  // namespace
