#include <gtest/gtest.h>

#include <windows.h>

#include <map>
#include <thread>

#include "cmd/hx-box/weather/weather.h"
#include "cmd/hx-box/weather/weather_judge.h"
#include "cmd/hx-box/weather/weather_routes.h"
#include "cmd/hx-box/weather/weather_service.h"
#include "cmd/hx-box/weather/weather_text.h"
#include "frame/file.h"
#include "frame/text.h"
#include "frame/tests/testdir.h"
#include "remind/settings.h"
#include "remind/tests/fakeclock.h"

namespace hx::box {

using remind::LoadSettings;
using remind::Settings;
using remind::SettingsStore;

namespace {

using hx::testing::TempDir;

// The current time is 14:15, so the 13:00 row is already past and serves to show that it is
// dropped. The null probability and the single day exercise the fallbacks. fetchGood looks for the
// text [25] and replaces it, so that text has to stay the first of its kind in here.
const char* kForecastText = R"({"current":{"time":"2024-05-01T14:15","temperature_2m":21.5,"relative_humidity_2m":60,
  "weather_code":61,"wind_speed_10m":12.0,"wind_direction_10m":225},
  "hourly":{"time":["2024-05-01T13:00","2024-05-01T14:00","2024-05-01T15:00"],"temperature_2m":[20,21,19],
  "precipitation_probability":[10,50,null],"wind_speed_10m":[5,6,7],"weather_code":[3,61,61]},
  "daily":{"time":["2024-05-01"],"temperature_2m_max":[25],"temperature_2m_min":[15]}})";
// pm2_5 has one value fewer than there are times. The expected results, 30 and 60, are the largest
// of each list.
const char* kAirText =
    R"({"current":{"us_aqi":73},"hourly":{"time":["a","b","c"],"pm2_5":[10,30],"pm10":[40,20,60],"dust":[1,2,3]}})";
// The city is only a blank, so the place name has to come from the region.
const char* kIPText =
    R"({"success":true,"city":" ","region":"上海","country":"中国","latitude":31.2304,"longitude":121.4737})";

// A calm day on which no alert fires; tests change single values of it. The twelve rows run from
// 14:00 to 01:00 of the next day, so Hours[i] is the hour 14 + i: Hours[3] is 17:00, Hours[9] is
// 23:00, and Hours[10] and Hours[11] already belong to 2 May.
WeatherSnap goodSnap() {
  WeatherSnap s;
  s.UpdatedAt = 1714543200;
  s.LocName = "上海";
  s.LocSrc = "manual";
  s.CurTime = "2024-05-01T14:15";
  s.Today = "2024-05-01";
  s.NowTemp = 20;
  s.NowCode = 3;
  s.TMax = 25;
  s.TMin = 15;
  s.TomorrowMax = 24;
  for (int h = 14; h < 26; ++h) {
    char t[32];
    std::snprintf(t, sizeof t, "2024-05-%02dT%02d:00", h < 24 ? 1 : 2, h % 24);
    s.Hours.push_back({t, 20, 10, 3, 10});
  }
  return s;
}

// ---- judgement ----

TEST(WeatherJudge, ThresholdsAtTheirEdges) {
  Settings st;  // rain 40, drop 8, hot 35, wind 39, aqi 115
  // Each case gives one change to the calm snapshot and the outcome it must have. The cold row of
  // tomorrow yields a drop of 7, which is the present 20 less 13 and one short of the threshold of
  // 8; the case above it yields 9 from the two daily maxima, 30 less 21.
  struct Case {
    const char* name;
    std::function<void(WeatherSnap&)> tweak;
    std::function<bool(const WeatherJudgeResult&)> want;
  } cases[] = {
      {"pop 40 fires at its row", [](WeatherSnap& s) { s.Hours[3].Pop = 40; },
       [](auto& j) { return j.Rain && j.RainAt == "17:00" && j.RainPop == 40; }},
      {"pop 39 does not", [](WeatherSnap& s) { s.Hours[3].Pop = 39; }, [](auto& j) { return !j.Rain; }},
      {"rain of tomorrow does not", [](WeatherSnap& s) { s.Hours[11].Pop = 90; }, [](auto& j) { return !j.Rain; }},
      {"snow of tomorrow does not", [](WeatherSnap& s) { s.Hours[10].Code = 71; }, [](auto& j) { return !j.Snow; }},
      {"snow today", [](WeatherSnap& s) { s.Hours[2].Code = 86; },
       [](auto& j) { return j.Snow && j.SnowAt == "16:00"; }},
      {"drop from tomorrow's max", [](WeatherSnap& s) { s.TMax = 30, s.TomorrowMax = 21; },
       [](auto& j) { return j.Drop && j.DropC == 9; }},
      {"drop from a cold row of tomorrow", [](WeatherSnap& s) { s.Hours[11].Temp = 13; },
       [](auto& j) { return !j.Drop && j.DropC == 7; }},
      {"hot at 35", [](WeatherSnap& s) { s.TMax = 35; }, [](auto& j) { return j.Hot && j.HotC == 35; }},
      {"wind of any row", [](WeatherSnap& s) { s.Hours[11].Wind = 39; },
       [](auto& j) { return j.Wind && j.WindKmh == 39; }},
      {"no air: no haze or dust",
       [](WeatherSnap& s) {
         // These figures are far over every limit, yet must count for nothing because AirOK is not
         // set.
         s.Air = {500, 500, 500};
       },
       [](auto& j) { return !j.Haze && !j.Dust && j.DustKind.empty(); }},
      {"dust kind 沙尘",
       [](WeatherSnap& s) {
         // DustPM reports the larger of the second and third figure: 300 here, and 240 in the next
         // case, where the kind changes as well. There the first figure, 115, sits exactly on its
         // limit, so haze and dust fire together.
         s.AirOK = true, s.Air = {0, 250, 300};
       },
       [](auto& j) { return j.Dust && j.DustPM == 300 && j.DustKind == "沙尘"; }},
      {"dust kind 浮尘",
       [](WeatherSnap& s) {
         s.AirOK = true, s.Air = {115, 240, 100};
       },
       [](auto& j) { return j.Dust && j.Haze && j.DustPM == 240 && j.DustKind == "浮尘"; }},
      {"a failed snapshot judges nothing", [](WeatherSnap& s) { s.Err = "x", s.TMax = 40; },
       [](auto& j) { return !j.Any() && j.HotC == 0; }},
  };
  for (const auto& c : cases) {
    // A fresh snapshot for each case keeps one tweak from leaking into the next.
    WeatherSnap s = goodSnap();
    c.tweak(s);
    EXPECT_TRUE(c.want(weatherJudgeNow(&s, st))) << c.name;
  }
}

TEST(WeatherJudge, AlertTexts) {
  WeatherSnap s = goodSnap();
  // Row 1 is 15:00, the hour the text must name. The wind of 45.5 two lines on is printed as 46.
  s.Hours[1].Pop = 60;
  s.Hours[4].Wind = 45.5;
  WeatherJudgeResult j = weatherJudgeNow(&s, Settings{});
  auto keys = weatherFiredKeys(j);
  EXPECT_EQ(weatherAlertTitle(keys), "天气提醒 · 降雨 + 大风");
  EXPECT_EQ(weatherAlertDetail(s, keys, j),
            "上海今天 15~25℃。15:00 起降水概率 60%，下班记得带伞；未来 12 小时最大风速 46 km/h，注意防风。");
  // A failed air request leaves the other alerts standing; the detail only gains a closing remark
  // that haze and dust were not judged.
  s.AirErr = "接口返回 HTTP 503";
  EXPECT_NE(weatherAlertDetail(s, keys, j).find("；空气质量获取失败，雾霾/沙尘未判定。"), std::string::npos);
}

// ---- daily check and memory ----

struct Svc {
  // Has to come before settings, whose initializer already loads from this folder.
  TempDir dir;
  remind::testing::FakeClock fc;
  std::unique_ptr<SettingsStore> settings = LoadSettings(dir.str()).store;
  std::vector<remind::AlertItem> alerts;
  // Guards alerts, because one test calls checkDue from two threads at once.
  std::mutex mu;
  std::vector<std::string> logs;
  // A path without an entry answers as a failed connection, so a new Svc behaves like a machine
  // that is offline.
  std::map<std::string, std::function<WeatherGetResult()>> replies;  // by path
  std::vector<std::string> urls;
  std::vector<int> rolls;  // consumed in order; 0 when empty
  // Declared last and so destroyed first: its callbacks hold this fixture's address and its
  // settings pointer, which must outlive it.
  std::unique_ptr<WeatherService> w;

  Svc() {
    // Half a minute before the daily check at 17:30; tests step 35 seconds forward to 17:30:05 to
    // make it due.
    fc.set(2024, 5, 1, 17, 29, 30);
    WeatherServiceDeps d;
    d.settings = settings.get();
    d.dataDir = dir.str();
    d.clock = fc.clock;
    // One base address stands for every service, so the stub below tells the requests apart by
    // path alone.
    d.bases = weatherBasesFrom("http://127.0.0.1:1", nullptr);
    d.get = [this](const std::string& url) {
      urls.push_back(url);
      // Cuts off the base and then the query, leaving the key into replies. Without a question
      // mark find gives npos and the whole path is kept. A URL shorter than the base would make
      // substr throw.
      std::string path = url.substr(std::string("http://127.0.0.1:1").size());
      if (auto it = replies.find(path.substr(0, path.find('?'))); it != replies.end()) return it->second();
      return WeatherGetResult{WeatherGetResult::SendFailed, "无法连接到服务器"};
    };
    d.enqueue = [this](remind::AlertItem a) {
      std::lock_guard g(mu);
      alerts.push_back(std::move(a));
    };
    d.log = [this](const std::string& s) { logs.push_back(s); };
    // Runs the fetch on the spot, so it has ended when refresh returns and a test can read the
    // snapshot without waiting.
    d.spawn = [](std::function<void()> f) { f(); };
    d.rnd = [this](int n) {
      int r = rolls.empty() ? 0 : rolls.front();
      if (!rolls.empty()) rolls.erase(rolls.begin());
      // The remainder keeps a scripted roll inside the range asked for; a roll of 5 with n = 3
      // becomes 2.
      return r % n;
    };
    w = std::make_unique<WeatherService>(std::move(d));
  }
  void publish(const WeatherSnap& s) {
    EXPECT_EQ(w->saveCache(s), "");
    w->init();  // takes the cache; the forced fetch below fails without replies
  }
  // A good fetch from the canned replies, the forecast's daily maximum given.
  void fetchGood(double tmax = 25) {
    std::string f = kForecastText;
    // The maximum is cut to a whole number, so 36 puts [36] in place of [25]. The replies stay
    // installed after the call, so later fetches of the same test succeed too.
    f.replace(f.find("[25]"), 4, "[" + std::to_string(int(tmax)) + "]");
    replies["/v1/forecast"] = [f] { return WeatherGetResult{WeatherGetResult::Built, "", 200, f}; };
    replies["/v1/air-quality"] = [] { return WeatherGetResult{WeatherGetResult::Built, "", 200, kAirText}; };
    replies["/"] = [] { return WeatherGetResult{WeatherGetResult::Built, "", 200, kIPText}; };
    w->refresh(true);
  }
};

WeatherGetResult ok(const std::string& body) { return {WeatherGetResult::Built, "", 200, body}; }

TEST(WeatherFetch, GoodFetchWithTheIPLocationWritesSettingsAndCache) {
  Svc v;
  v.fetchGood();
  auto [snap, loading] = v.w->snapshot();
  ASSERT_TRUE(snap);
  EXPECT_FALSE(loading);
  // Request 0 was the lookup of the place, since none is remembered yet; request 1 is the forecast
  // for its coordinates. The whole URL is compared, so the order of the parameters and the escaped
  // commas count as well.
  EXPECT_EQ(v.urls[1],
            "http://127.0.0.1:1/v1/forecast?current=temperature_2m%2Crelative_humidity_2m%2Capparent_temperature%2C"
            "weather_code%2Cwind_speed_10m%2Cwind_direction_10m&daily=temperature_2m_max%2Ctemperature_2m_min%2C"
            "weather_code%2Cprecipitation_probability_max&forecast_days=2&hourly=precipitation_probability%2C"
            "temperature_2m%2Cwind_speed_10m%2Cweather_code&latitude=31.2304&longitude=121.4737&timezone=auto");
  // The row of the current hour first; a null element reads as 0.
  EXPECT_EQ(snap->Err, "");
  EXPECT_EQ(snap->LocName, "上海");
  EXPECT_EQ(snap->LocSrc, "ip");
  // The first row follows the reply's own time, 14:15, and not the fake clock, which stands at
  // 17:29. Of the three rows 14:00 and 15:00 remain.
  ASSERT_EQ(snap->Hours.size(), 2u);
  EXPECT_EQ(snap->Hours[0].Time, "2024-05-01T14:00");
  EXPECT_EQ(snap->Hours[1].Pop, 0);
  EXPECT_EQ(snap->NowTemp, 21.5);
  EXPECT_EQ(snap->TomorrowMax, 25);  // one day only: today's
  EXPECT_EQ(snap->Air.PM25, 30);     // a shorter value list counts as 0 past its end
  EXPECT_EQ(snap->Air.PM10, 60);
  EXPECT_EQ(snap->AirAQI, 73);
  EXPECT_EQ(snap->LastOK, snap->UpdatedAt);
  // The place found by address is written to the settings along with the snapshot, and the file
  // must hold exactly the bytes the encoder gives for what was published.
  Settings st = v.settings->Get();
  EXPECT_EQ(st.WeatherLocName, "上海");
  EXPECT_EQ(st.WeatherLat, 31.2304);
  std::string cache;
  ASSERT_TRUE(hx::ReadFileBytes(v.w->cachePath(), &cache));
  EXPECT_EQ(cache, encodeWeatherCache(*snap));
  EXPECT_EQ(decodeWeatherCache(cache)->Hours.size(), 2u);
}

TEST(WeatherService, ACacheThatCannotBeWrittenOrReplacedIsLoggedAsSuch) {
  // A folder where the temp file or the cache itself would go.
  struct Case {
    const char* blocked;
    const char* logged;
  };
  for (const Case& c : {Case{".tmp", "天气缓存写入失败: open "}, Case{"", "天气缓存替换失败: rename "}}) {
    Svc v;
    ASSERT_TRUE(CreateDirectoryW(hx::Widen(v.w->cachePath() + c.blocked).c_str(), nullptr));
    // rfind with position 0 tests only whether the text starts with the prefix; the rest of the
    // message comes from the system and is not compared.
    EXPECT_EQ(v.w->saveCache(WeatherSnap{}).text().rfind(c.logged, 0), 0u) << c.logged;
    // A fetch that cannot keep its snapshot says why in the log.
    v.fetchGood();
    // Two entries are expected, the failed write and then the usual success line: losing the cache
    // does not make the fetch itself a failure.
    ASSERT_EQ(v.logs.size(), 2u) << c.logged;
    EXPECT_EQ(v.logs[0].rfind(c.logged, 0), 0u) << v.logs[0];
    EXPECT_EQ(v.logs[1].rfind("天气已更新: ", 0), 0u) << v.logs[1];
  }
}

TEST(WeatherFetch, EachBadReplyEndsInItsText) {
  // Whole, this would be valid JSON, 8 bytes longer than the cap. It can therefore only fail
  // because of its length.
  std::string big = "{\"x\":\"" + std::string(kWeatherBodyCap, 'a') + "\"}";
  // Two hours but one temperature. The forecast counts as incomplete then, unlike the air reply,
  // whose short list is read as 0 past its end.
  std::string shortLists =
      R"({"current":{"time":"2024-05-01T14:15"},"hourly":{"time":["2024-05-01T14:00","2024-05-01T15:00"],
    "temperature_2m":[1],"precipitation_probability":[1,2],"wind_speed_10m":[1,2],"weather_code":[1,2]},"daily":{"time":["x"]}})";
  struct Case {
    std::function<WeatherGetResult()> reply;
    std::string err;
  } cases[] = {
      {[] {
         return WeatherGetResult{WeatherGetResult::Built, "", 503, "busy"};
       },
       "天气接口请求失败：接口返回 HTTP 503"},
      {[&] { return ok(big); }, "天气接口请求失败：接口返回格式异常（不是合法 JSON）"},
      {[] { return ok("<html>"); }, "天气接口请求失败：接口返回格式异常（不是合法 JSON）"},
      {[] { return ok(R"({"hourly":{"weather_code":[1.5]}})"); },
       "天气接口请求失败：接口返回格式异常（不是合法 JSON）"},
      {[&] { return ok(shortLists); }, "天气接口返回数据不完整（缺少逐时/逐日数据）"},
      {[] { return ok(R"({"current":{"time":"2024-05-01T14:15"}})"); }, "天气接口返回数据不完整（缺少逐时/逐日数据）"},
      {[] {
         // The method and URL in front of the reason must not reach the user; only the part after
         // them appears in the expected text.
         return WeatherGetResult{WeatherGetResult::SendFailed, "Get \"https://x/v1\": 请求超时（超过 12 秒）"};
       },
       "天气接口请求失败：网络请求失败：请求超时（超过 12 秒）"},
  };
  for (const auto& c : cases) {
    Svc v;
    // A remembered place that was set by hand and matches the city is used as it is, so the
    // forecast is the first and only request and its error is the one reported.
    ASSERT_EQ(v.settings->Update([](Settings& s) {
      s.WeatherCity = "上海";
      s.WeatherLocSrc = "manual";
      s.WeatherLocName = "上海";
      s.WeatherLat = 31;
    }),
              "");
    v.replies["/v1/forecast"] = c.reply;
    v.w->refresh(true);
    auto snap = v.w->snapshot().first;
    ASSERT_TRUE(snap);
    EXPECT_EQ(snap->Err, c.err);
    EXPECT_EQ(snap->LocName, "上海");
    EXPECT_TRUE(snap->Hours.empty());
    EXPECT_EQ(v.urls.size(), 1u) << "remembered place: no geocoding, no air request";
  }
}

TEST(WeatherFetch, CityGeocodingAndLocationFailures) {
  Svc v;
  // A city is set, but the remembered place came from the address lookup, so the city has to be
  // looked up first. Its name holds a space to show the encoding: a plus sign for the space,
  // percent-escaped UTF-8 for the characters.
  ASSERT_EQ(v.settings->Update([](Settings& s) {
    s.WeatherCity = "北京 市";
    s.WeatherLocName = "旧地";
    s.WeatherLocSrc = "ip";
  }),
            "");
  v.replies["/v1/search"] = [] { return ok(R"({"results":[]})"); };
  v.w->refresh(true);
  auto snap = v.w->snapshot().first;
  EXPECT_EQ(v.urls[0],
            "http://127.0.0.1:1/v1/search?name=%E5%8C%97%E4%BA%AC+%E5%B8%82&count=1&language=zh&format=json");
  // The empty result list ends the fetch. The snapshot still carries the old place name for
  // display, and LastOK is 0 because there was never a success.
  EXPECT_EQ(snap->Err, "城市「北京 市」解析失败：未找到该城市");
  EXPECT_EQ(snap->LocName, "旧地");
  EXPECT_EQ(snap->LastOK, 0);
  EXPECT_EQ(v.settings->Get().WeatherLocSrc, "ip");  // left alone
}

TEST(WeatherService, AFailureKeepsTheTimeOfTheLastSuccess) {
  Svc v;
  WeatherSnap good = goodSnap();
  good.LastOK = 0;  // an old cache without it
  v.publish(good);
  EXPECT_EQ(v.w->snapshot().first->LastOK, good.UpdatedAt) << "the failed fetch of init took it over";
  v.fc.advance(std::chrono::minutes(4));
  v.w->refresh(false);
  EXPECT_EQ(v.w->snapshot().first->LastOK, good.UpdatedAt);
  // Each failed round costs one request, as it ends at the lookup of the place: one came from
  // init, the second from the refresh after four minutes.
  EXPECT_EQ(v.urls.size(), 2u);
  v.w->refresh(false);  // a failure is retried after 3 minutes only
  EXPECT_EQ(v.urls.size(), 2u);
}

// The day's memory that cannot be written is logged with its reason: the
// alerts already given would otherwise come again after a restart, unexplained.
TEST(WeatherService, AMemoryThatCannotBeWrittenIsLoggedAsSuch) {
  Svc v;
  // A folder under the file's own name makes the final rename fail.
  ASSERT_TRUE(
      CreateDirectoryW(hx::Widen(v.dir.str() + "\\weather_state.json").c_str(), nullptr));  // nothing can replace it
  v.fetchGood();
  // Drops the entries of the fetch, so that what follows comes from the check alone. The alert
  // must still be raised although the memory cannot be kept.
  v.logs.clear();
  Settings st = v.settings->Get();
  v.fc.advance(std::chrono::seconds(35));
  v.w->checkDue(st);
  ASSERT_EQ(v.alerts.size(), 1u);
  bool logged = false;
  for (const std::string& l : v.logs) logged = logged || l.rfind("天气状态写入失败: rename ", 0) == 0;
  EXPECT_TRUE(logged) << ::testing::PrintToString(v.logs);
}

// A cache or memory that cannot be read is copied aside before it is written
// anew; while that copy cannot be made, the file stays as it was found.
TEST(WeatherService, AnUnreadableFileThatCannotBeKeptAsideIsNotWrittenOver) {
  Svc v;
  for (const char* name : {"weather_cache.json", "weather_state.json"}) {
    const std::string path = v.dir.str() + "\\" + name;
    ASSERT_TRUE(hx::WriteFileAtomic(path, "{not json"));
    // A folder holding a file where the copy aside goes: it cannot be replaced.
    ASSERT_TRUE(CreateDirectoryW(hx::Widen(path + ".bad").c_str(), nullptr));
    // The file inside keeps the folder from being removed as an empty one.
    ASSERT_TRUE(hx::WriteFileAtomic(path + ".bad\\x", "x"));
  }
  v.w->init();    // reads both files (its own fetch fails: no replies yet)
  v.fetchGood();  // a good fetch, whose cache would replace the file
  v.fc.advance(std::chrono::seconds(35));
  v.w->checkDue(v.settings->Get());  // remembers the day's alert
  ASSERT_EQ(v.alerts.size(), 1u);
  for (const char* name : {"weather_cache.json", "weather_state.json"}) {
    std::string bytes;
    ASSERT_TRUE(hx::ReadFileBytes(v.dir.str() + "\\" + name, &bytes));
    // Both files must still hold the broken text byte for byte, even though a good fetch and a
    // raised alert each had something new to store.
    EXPECT_EQ(bytes, "{not json") << name;
  }
  // Each refused write says why, the cache's and the memory's alike.
  for (const char* what : {"天气缓存写入失败: ", "天气状态写入失败: "}) {
    bool said = false;
    for (const std::string& l : v.logs)
      said = said || l.rfind(std::string(what) + "无法解析的原文件未能另存，已保留原文件: ", 0) == 0;
    EXPECT_TRUE(said) << what << ::testing::PrintToString(v.logs);
  }
}

TEST(WeatherService, DailyCheckRaisesTheDaysAlertOnce) {
  Svc v;
  v.fetchGood();
  Settings st = v.settings->Get();
  v.w->checkDue(st);  // 17:29:30
  EXPECT_TRUE(v.alerts.empty());
  v.fc.advance(std::chrono::seconds(35));
  // Both threads find the check due at the same moment, yet only one may raise the alert. The join
  // comes before alerts is read without its lock.
  std::thread other([&] { v.w->checkDue(st); });
  v.w->checkDue(st);
  other.join();
  ASSERT_EQ(v.alerts.size(), 1u);
  // 14:00 is the first row at or over the limit of 40, with 50. The null of 15:00 reads as 0 and
  // adds nothing.
  EXPECT_EQ(v.alerts[0], (remind::AlertItem{"weather", 0, "天气提醒 · 降雨",
                                            "上海今天 15~25℃。14:00 起降水概率 50%，下班记得带伞。", "17:30", 0}));
  v.fc.advance(std::chrono::minutes(30));
  v.w->checkDue(st);
  EXPECT_EQ(v.alerts.size(), 1u);
  std::string state;
  EXPECT_TRUE(hx::ReadFileBytes(v.dir.str() + "\\weather_state.json", &state));
  // The stored day holds the key that was announced and the mark that the day was judged; a check
  // half an hour later adds no alert.
  EXPECT_EQ(
      state,
      "{\n  \"date\": \"2024-05-01\",\n  \"fired\": [\n    \"rain\",\n    \"judged\"\n  ],\n  \"pet_any_at\": 0\n}");
}

TEST(WeatherService, AKeyAnnouncedAlreadyIsLeftOutOfTheTitleOnly) {
  Svc v;
  v.fc.set(2024, 5, 1, 18, 0);
  // A maximum of 36 passes the heat limit of 35, so this day has two reasons, rain and heat.
  v.fetchGood(36);
  // The memory is moved to this day before the key is marked, so that the mark belongs to the day
  // checkDue looks at.
  v.w->stateResetIfNewDay("2024-05-01");
  v.w->stateMark("rain");
  v.w->checkDue(v.settings->Get());
  ASSERT_EQ(v.alerts.size(), 1u);
  EXPECT_EQ(v.alerts[0].title, "天气提醒 · 高温");
  EXPECT_EQ(v.alerts[0].detail, "上海今天 15~36℃。14:00 起降水概率 50%，下班记得带伞；今日最高 36℃，注意防暑补水。");
}

TEST(WeatherService, AFailedFetchGivesOneFailureAlertADay) {
  Svc v;
  v.fc.set(2024, 5, 1, 18, 0);
  // With no replies set, the lookup of the place fails first, which is why the detail names that
  // step.
  v.w->refresh(true);  // no service answers
  Settings st = v.settings->Get();
  v.w->checkDue(st);
  v.w->checkDue(st);
  ASSERT_EQ(v.alerts.size(), 1u);
  EXPECT_EQ(v.alerts[0].title, "天气获取失败");
  EXPECT_EQ(v.alerts[0].detail,
            "原因：自动定位失败：网络请求失败：无法连接到服务器。今天无法判断是否需要带伞，请手动确认天气。");
  // The failure alert does not use up the day: the check that follows a good fetch raises the
  // second alert.
  v.fetchGood();  // a good snapshot later that day is still judged
  v.w->checkDue(st);
  EXPECT_EQ(v.alerts.size(), 2u);
}

TEST(WeatherService, RouteAnswersAlwaysWithStatus200) {
  Svc v;
  WeatherRouteDeps d;
  d.weather = [&] { return v.w.get(); };
  d.settings = v.settings.get();
  auto h = weatherRoutes(d)[0].second;
  auto call = [&](const std::string& method, const std::string& body) {
    hx::http::Request q;
    q.method = method;
    q.path = "/api/weather";
    q.body = body;
    hx::http::Response w;
    h(q, w);
    EXPECT_EQ(w.status(), 200);
    // An answer that is not JSON becomes null here, so the comparisons below fail on it.
    return hx::json::Parse(w.body()).value_or(nullptr);
  };
  EXPECT_EQ(call("GET", "")["error"], "尚无天气数据");
  EXPECT_EQ(call("PUT", "")["error"], "仅支持 GET/POST");
  EXPECT_EQ(call("POST", "")["error"], "未知 action，可用 refresh / judge");
  // Nine in the morning is well before the daily check, so the alert below can only come from the
  // judge action.
  v.fc.set(2024, 5, 1, 9, 0);
  v.fetchGood();
  auto j1 = call("POST", R"({"action":"judge"})");
  // The second call succeeds as well but adds no alert, because the first one already announced
  // the rain.
  auto j2 = call("POST", R"({"action":"judge"})");
  EXPECT_EQ(j1["judge"]["Rain"], true);
  EXPECT_EQ(j2["ok"], true);
  ASSERT_EQ(v.alerts.size(), 1u);
  EXPECT_EQ(v.alerts[0].when, "00:00");
  ASSERT_EQ(v.settings->Update([](Settings& s) { s.WeatherOn = false; }), "");
  EXPECT_EQ(call("POST", R"({"action":"judge"})")["error"], "天气提醒已关闭");
}

TEST(WeatherService, ADamagedMemoryIsKeptAsideBeforeItIsWrittenAnew) {
  Svc v;
  std::string path = v.dir.str() + "\\weather_state.json";
  // Valid JSON, but fired is a number where a list belongs. That counts as damage: the old bytes
  // go to the .bad file and the new file starts with nothing but the new mark.
  ASSERT_TRUE(hx::WriteFileAtomic(path, "{\"fired\":7}"));
  v.w->loadState();
  v.w->stateMark("judged");
  std::string bad, now;
  ASSERT_TRUE(hx::ReadFileBytes(path + ".bad", &bad));
  EXPECT_EQ(bad, "{\"fired\":7}");
  ASSERT_TRUE(hx::ReadFileBytes(path, &now));
  EXPECT_EQ(decodeWeatherState(now)->Fired, std::vector<std::string>{"judged"});
}

TEST(WeatherService, AFetchThatCannotStartLeavesNoLoadingFlag) {
  Svc v;
  WeatherServiceDeps d;
  d.clock = v.fc.clock;
  // Stands for a system that cannot give a thread. refresh has to catch this and clear the flag it
  // set, or the panel would show loading for good.
  d.spawn = [](std::function<void()>) { throw std::runtime_error("no thread"); };
  WeatherService w(std::move(d));
  w.refresh(true);
  EXPECT_FALSE(w.snapshot().second);
}

// ---- pet lines ----

TEST(WeatherPet, GateCooldownsAndPicks) {
  Svc v;
  // The arguments are the key, the time in seconds and the key's own cooldown. The refusal at 1014
  // does not restart the 15 seconds, or 1015 would be refused too. Rain last spoke at 1000, so
  // 2799 is one second early and 2800 is just enough.
  EXPECT_TRUE(v.w->petGate("rain", 1000, 1800));
  EXPECT_FALSE(v.w->petGate("hot", 1014, 1800)) << "any key within 15 s";
  EXPECT_TRUE(v.w->petGate("hot", 1015, 1800));
  EXPECT_FALSE(v.w->petGate("rain", 2799, 1800)) << "same key within its cooldown";
  EXPECT_TRUE(v.w->petGate("rain", 2800, 1800));
  v.rolls = {0, 0};  // a first pick of index 0 moves on: the stored index starts at 0
  EXPECT_EQ(v.w->petPick("snow", 3), 1);
  // The first roll always hits the index used last, so each round forces the repeat that has to be
  // avoided, with a different second roll. A list of one line has no other choice and returns 0
  // again; an empty one gives -1.
  for (int i = 0; i < 20; ++i) {
    int last = v.w->stateCopy().PetLastIx["snow"];
    v.rolls = {last, i};
    EXPECT_NE(v.w->petPick("snow", 3), last);
  }
  EXPECT_EQ(v.w->petPick("wind", 1), 0);
  EXPECT_EQ(v.w->petPick("wind", 0), -1);
}

TEST(WeatherPet, AClickOnARainyDaySpeaksWithinTheLimits) {
  Svc v;
  ASSERT_EQ(v.settings->Update([](Settings& s) {
    // At 100 the chance always hits, which leaves the time limits as the only reason for silence.
    s.WeatherPetChance = 100;
    s.Nickname = "小禾";
  }),
            "");
  v.fetchGood();
  std::string first = v.w->petWeatherLine();
  EXPECT_EQ(first, "我盯着天看半天了，下午有雨，你走之前记得拿伞");  // a first pick of 0 moves on
  EXPECT_EQ(v.w->petWeatherLine(), "") << "within 15 s";
  v.fc.advance(std::chrono::minutes(29));
  EXPECT_EQ(v.w->petWeatherLine(), "") << "within the 30-minute cooldown";
  // Together with the 29 minutes before, 31 minutes have passed since the line was spoken.
  v.fc.advance(std::chrono::minutes(2));
  EXPECT_NE(v.w->petWeatherLine(), "");
  EXPECT_EQ(v.w->petNormalLine(), "小禾，我在呢～");
  std::string file;
  // Asking for a line has created the file with the built-in texts, ready to be edited.
  ASSERT_TRUE(hx::ReadFileBytes(v.dir.str() + "\\pet_weather_lines.json", &file));
  EXPECT_EQ(file, encodePetLines(petLineDefaults()));
  ASSERT_TRUE(hx::WriteFileAtomic(v.dir.str() + "\\pet_weather_lines.json",
                                  R"({"rain":[],"normal":["{name}!{when}{wind}{aqi}"]})"));
  // The edited file takes effect at the next call. Without weather, the time reads as today, the
  // wind as 0 and the air index as nothing. The empty rain list falls back to the built-in lines.
  EXPECT_EQ(v.w->petNormalLine(), "小禾!今天0");
  EXPECT_EQ(v.w->petLinesLoad().Rain, petLineDefaults().Rain);
  ASSERT_TRUE(hx::WriteFileAtomic(v.dir.str() + "\\pet_weather_lines.json", "not json"));
  v.logs.clear();
  EXPECT_EQ(v.w->petNormalLine(), "小禾，我在呢～");
  EXPECT_EQ(v.logs.size(), 1u);
}

TEST(WeatherPet, FillDayPartAndChance) {
  // With no snapshot there is no air index, so the whole bracket around it goes, not just the
  // placeholder.
  WeatherJudgeResult j;
  EXPECT_EQ(petWxFill("外头空气脏脏的（AQI {aqi}），你出门把口罩戴上", nullptr, j, "x"),
            "外头空气脏脏的，你出门把口罩戴上");
  WeatherSnap s = goodSnap();
  s.AirAQI = 160;
  j.DropC = 8.5;
  // The name is itself a placeholder here and must come out untouched, so inserted text is not
  // expanded again. The drop of 8.5 prints as 8, since halves round to the even digit.
  EXPECT_EQ(petWxFill("{aqi}/{drop}/{tmax}/{{name}}", &s, j, "{when}"), "160/8/25/{{when}}");
  for (auto [clock, part] : {std::pair{"09:00", "上午"},
                             {"13:00", "中午"},
                             {"17:00", "下午"},
                             {"18:00", "晚上"},
                             {"", "今天"},
                             {"x:00", "今天"}})
    EXPECT_EQ(wxDayPart(clock), part) << clock;
  // Returns the same roll whatever the range. A hit needs a roll below the chance: 29 is below 30,
  // 30 is not, and a chance of 0 never hits.
  auto roll = [](int r) { return [r](int) { return r; }; };
  EXPECT_FALSE(petChanceHitWith(roll(0), 0));
  EXPECT_TRUE(petChanceHitWith(roll(99), 100));
  EXPECT_TRUE(petChanceHitWith(roll(29), 30));
  EXPECT_FALSE(petChanceHitWith(roll(30), 30));
}

// ---- texts ----

TEST(WeatherText, Conversions) {
  // The upper edge belongs to the lower level: 5.0 is still level 1, while 5.1 is level 2.
  for (auto [kmh, lv] : {std::pair{0.5, 0}, {1.0, 1}, {5.0, 1}, {5.1, 2}, {117.0, 11}, {117.1, 12}})
    EXPECT_EQ(wxBeaufort(kmh), lv) << kmh;
  // Each name covers 45 degrees around its centre, so north begins at 337.5, between the two
  // values tested. An angle of -10 wraps round to 350.
  for (auto [deg, name] : {std::pair{350, "北"}, {338, "北"}, {337, "西北"}, {-10, "北"}, {225, "西南"}})
    EXPECT_EQ(wxDirName(deg), name) << deg;
  EXPECT_EQ(wxWindText(225, 30), "西南风 5级");
  EXPECT_EQ(wxWindText(std::nullopt, 0), "风 0级");
  EXPECT_EQ(wxAQIText(73), "空气 良 73");
  EXPECT_EQ(weatherCodeText(42), "—");
  EXPECT_EQ(wxIconKindOf(42), 2);
  EXPECT_EQ(wxCityShort("北京市", "manual"), "北京");
  EXPECT_EQ(wxCityShort(" Paris ", "manual"), "Paris");
  EXPECT_EQ(wxCityShort("北京市", "ip"), "本地");
  EXPECT_EQ(clockOfHour("2024-05-01T14:00"), "14:00");
  EXPECT_EQ(clockOfHour("2024-05-01T14"), "2024-05-01T14");
  // The name has 15 characters; 14 are kept and followed by an ellipsis.
  EXPECT_EQ(wxShortReason("城市「一二三四五六七八九十一二三四五」解析失败：x"),
            "城市「一二三四五六七八九十一二三四…」未找到");
  EXPECT_EQ(wxShortReason("天气接口请求失败：网络请求失败：请求超时（超过 12 秒）"), "请求超时，稍后重试");
  EXPECT_EQ(shortNetErr("Get \"https://a/b\": dial tcp: refused"), "dial tcp: refused");
  // Halves go to the even neighbour, 2.5 to 2 and 3.5 to 4, and -0.4 keeps its sign as -0.
  EXPECT_EQ(wxF0(2.5) + wxF0(3.5) + wxF0(-0.4), "24-0");
  EXPECT_EQ(wxIconStrokePx(8), 1);
  EXPECT_EQ(wxIconStrokePx(18), 2);
  EXPECT_EQ(wxIconStrokePx(27), 3);
  // 28 units are set aside, so 100 leaves 72, and 27 gives 0 instead of a negative width.
  EXPECT_EQ(wxMiniTextAvail(100, [](int v) { return v; }), 72);
  EXPECT_EQ(wxMiniTextAvail(27, [](int v) { return v; }), 0);
}

TEST(WeatherText, PanelLinesFitTheirRoom) {
  WeatherSnap s = goodSnap();
  s.LocName = "上海市";
  s.Humidity = 60;
  s.WindKmh = 30;
  s.WindDirDeg = 225;
  s.AirAQI = 120;
  Settings st;
  auto fmt = [](int64_t, const char* f) { return std::string(f[1] == 'H' ? "14:00" : "05-01 14:00"); };
  // Widths are UTF-8 bytes, with 3 for the degree sign and for each Chinese character. The range
  // with its degree sign takes 5 + 3 = 8, so it fits into 8 and loses the sign at 7; the humidity
  // part needs 6 + 1 + 3 = 10.
  auto room = [](size_t n) { return [n](const std::string& t) { return t.size() <= n; }; };
  auto wide = wxComposePanel(s, room(200), st, fmt);
  ASSERT_EQ(wide.size(), 3u);
  EXPECT_EQ(wide[0].Text, "上海市 · 阴 20℃");
  EXPECT_EQ(wide[2], (WxPanelLine{"空气 轻度污染 120 · 湿度 60% · 西南风 5级 · 更新 14:00", WxColor::Amber}));
  auto narrow = wxComposePanel(s, room(8), st, fmt);  // byte counts stand for widths here
  ASSERT_EQ(narrow.size(), 2u) << "no part of line 3 fits";
  EXPECT_EQ(narrow[0].Text, "20℃");
  EXPECT_EQ(narrow[1].Text, "15~25℃");
  EXPECT_EQ(wxComposePanel(s, room(7), st, fmt)[1].Text, "15~25");
  EXPECT_EQ(wxComposePanel(s, room(10), st, fmt)[2].Text, "湿度 60%");
  s.AirAQI = 80;
  s.LocSrc = "ip";
  auto grey = wxComposePanel(s, room(21), st, fmt);
  EXPECT_EQ(grey[0].Text, "本地 · 阴 20℃");
  EXPECT_EQ(grey[2].Color, WxColor::Muted);
  auto lines = weatherPanelLinesFor(&st, s, true, room(200), fmt);
  // 16 is the byte length of the suffix itself: 1 + 2 + 1 for the separator, 9 for three
  // characters and 3 for the ellipsis.
  EXPECT_EQ(lines.lines.back().Text.substr(lines.lines.back().Text.size() - 16), " · 更新中…");
  WeatherSnap bad;
  bad.Err = "x";
  auto failed = weatherPanelLinesFor(&st, bad, false, room(200), fmt);
  EXPECT_TRUE(failed.failed);
  EXPECT_EQ(failed.lines[2].Text, "暂无成功更新记录");
  st.WeatherOn = false;
  EXPECT_FALSE(weatherPanelLinesFor(&st, s, false, room(200), fmt).shown);
  EXPECT_EQ(wxComposeMini(s, room(30)), "20℃ 阴 15~25℃");
  EXPECT_EQ(wxComposeMini(s, room(2)), "");
}

TEST(WeatherText, ThresholdAndSeamInput) {
  int v = 0;
  // Blanks around the number and a leading plus are accepted; a percent sign, a fraction, a value
  // outside the range and an empty text all give the same message.
  EXPECT_EQ(wxParseIntText(" +50 ", "降水概率", 1, 100, &v), "");
  EXPECT_EQ(v, 50);
  for (const char* bad : {"50%", "5.5", "0", ""})
    EXPECT_EQ(wxParseIntText(bad, "降水概率", 1, 100, &v), "降水概率应为 1–100 的整数") << bad;
  EXPECT_EQ(wxParseIntText("501", "雾霾 PM2.5", 10, 500, &v), "雾霾 PM2.5应为 10–500 的整数");
  std::string err;
  // An address on this machine is taken over without its closing slash. Another host is refused
  // with a message, and the public service stays in use.
  EXPECT_EQ(weatherBasesFrom("http://127.0.0.1:8080/", &err).forecast, "http://127.0.0.1:8080");
  EXPECT_EQ(weatherBasesFrom("http://example.com", &err).forecast, "https://api.open-meteo.com");
  EXPECT_NE(err, "");
  EXPECT_EQ(weatherIPHost(WeatherBases{}), "ipwho.is");
}

}  // namespace
}  // namespace hx::box
