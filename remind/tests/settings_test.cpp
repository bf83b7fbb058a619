/*
 * Checks how settings.json is loaded, put into range, encoded and saved, and how minute lengths
 * are validated and parsed from text. Each settings test that touches the disk works in its own
 * temporary folder: it writes a file, loads it, and then looks at the values in memory and the
 * bytes on disk. Errors come back as text, with an empty string meaning success. Failures are
 * provoked by placing a folder where a file has to be written, which works without changing
 * permissions.
 */
#include "remind/settings.h"

#include <gtest/gtest.h>

#include "frame/json.h"
#include "frame/log.h"
#include "frame/text.h"
#include "frame/tests/testdir.h"

namespace hx::remind {
namespace {

using testing::TempDir;

// The lengths the flags ask for are used even when they cannot be saved
// back; the reason goes to the log.
TEST(Settings, LengthsThatCannotBeSavedBackAreLoggedAndUsed) {
  TempDir d;
  // The save writes to this name first, so a folder here makes it fail while loading still works.
  ASSERT_TRUE(CreateDirectoryW(hx::Widen(d.file("settings.json.tmp")).c_str(), nullptr));
  std::vector<std::string> lines;
  // The lambda refers to the local lines, so logging has to be turned back to stderr before the
  // test ends.
  hx::LogToFunc([&](std::string_view l) { lines.emplace_back(l); });
  std::unique_ptr<SettingsStore> store;
  hx::Duration work{}, brk{};
  // An empty flag means "not given": work comes from the flag as 30, while the break keeps the
  // default of 5. The failed save does not turn into an error result.
  EXPECT_EQ(initSettingsAndDurations(d.str(), "30", "", &store, &work, &brk), "");
  hx::LogToStderr();
  EXPECT_EQ(work, std::chrono::minutes(30));
  EXPECT_EQ(brk, std::chrono::minutes(5));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("保存番茄钟时长失败: 写入临时设置失败: open "), std::string::npos) << lines[0];
}

TEST(Settings, MissingOrBlankFileGivesDefaultsAndWritesNothingUntilUpdate) {
  // A null pointer stands for no file at all; the other content is a file with only blanks, which
  // must behave the same.
  for (const char* content : {static_cast<const char*>(nullptr), " \n\t "}) {
    TempDir d;
    if (content) d.write("settings.json", content);
    auto r = LoadSettings(d.str());
    ASSERT_TRUE(r.store) << r.error;
    // A blank file exists on disk but still counts as not found.
    EXPECT_FALSE(r.found);
    EXPECT_EQ(r.store->Get().Nickname, "主人");
    EXPECT_EQ(d.read("settings.json"), content ? content : "");
    ASSERT_EQ(r.store->Update([](Settings& s) { s.Sound = false; }), "");
    auto doc = hx::json::Parse(d.read("settings.json"));
    ASSERT_TRUE(doc);
    // The first save writes the full set of 35 keys, not just the one that changed.
    EXPECT_EQ(doc->size(), 35u);
    // The temporary file must be gone after a successful save.
    EXPECT_FALSE(d.exists("settings.json.tmp"));
  }
}

TEST(Settings, FileFormIsExactKeysInOrderTwoSpaceNoNewline) {
  Settings s;
  s.Nickname = "a<b&c";
  s.WeatherLat = 31.2304;
  s.WorkMin = 0.5;
  std::string out = encodeSettings(s);
  // The first 45 characters end inside "work_min", which also proves that it is the second key.
  EXPECT_EQ(out.substr(0, 45), "{\n  \"nickname\": \"a\\u003cb\\u0026c\",\n  \"work_mi");
  EXPECT_NE(out.find("\"work_min\": 0.5,"), std::string::npos);
  // A tool switch that was never set is written as null, not left out.
  EXPECT_NE(out.find("\"tool_clip\": null,"), std::string::npos);
  EXPECT_NE(out.find("\"weather_lat\": 31.2304,"), std::string::npos);
  EXPECT_NE(out.find("\"break_min\": 5,"), std::string::npos);
  EXPECT_EQ(out.back(), '}');
  // The searched text is 23 characters long, so finding it at size - 23 proves that this key is
  // the last and that nothing follows the brace.
  EXPECT_EQ(out.rfind("\"weather_loc_src\": \"\"\n}"), out.size() - 23);
}

TEST(Settings, PartialFileKeepsOtherDefaultsAndIgnoresUnknownKeys) {
  TempDir d;
  // An unknown key is skipped and a null keeps the default, so sound stays true; an explicit false
  // must differ from "not set" in the optional.
  d.write("settings.json", R"({"nickname":"爸爸","zzz":1,"tool_vpn":false,"sound":null})");
  auto r = LoadSettings(d.str());
  ASSERT_TRUE(r.store);
  EXPECT_TRUE(r.found);
  Settings s = r.store->Get();
  EXPECT_EQ(s.Nickname, "爸爸");
  EXPECT_TRUE(s.Sound);
  EXPECT_EQ(s.ToolVpn, std::optional<bool>(false));
  EXPECT_EQ(s.WorkMin, 25);
}

TEST(Settings, BadFileFailsTheLoadAndIsLeftUntouched) {
  // In turn: broken syntax, text for a number, a fraction for an integer, an array at the top, and
  // a number too large for an integer field. The pomodoro route accepts minutes as text, but the
  // file does not.
  for (const char* bad : {"{nope", R"({"work_min":"25"})", R"({"lead_default":1.5})", "[1]", R"({"pet_x":1e30})"}) {
    TempDir d;
    d.write("settings.json", bad);
    auto r = LoadSettings(d.str());
    EXPECT_FALSE(r.store) << bad;
    EXPECT_EQ(r.error.rfind("settings.json 不是合法 JSON: ", 0), 0u) << r.error;
    // A refused load must not replace the file with defaults, or the user's settings would be
    // lost.
    EXPECT_EQ(d.read("settings.json"), bad);
  }
}

TEST(Settings, NormalisationOnLoad) {
  // A number out of range goes back to its default and is not moved to the nearest limit: work_min
  // 200 gives 25, not 180. Times need two-digit minutes, so "9:05" stays as written but "9:5" does
  // not. The city loses its outer blanks, while a nickname keeps them unless it is blank
  // altogether.
  struct Case {
    const char* json;
    std::function<bool(const Settings&)> check;
  } cases[] = {
      {R"({"work_min":0.25})", [](const Settings& s) { return s.WorkMin == 25; }},
      {R"({"work_min":200})", [](const Settings& s) { return s.WorkMin == 25; }},
      {R"({"break_min":181})", [](const Settings& s) { return s.BreakMin == 5; }},
      {R"({"lead_default":-1})", [](const Settings& s) { return s.LeadDefault == 0; }},
      {R"({"lead_default":181})", [](const Settings& s) { return s.LeadDefault == 0; }},
      {R"({"snooze_default":0})", [](const Settings& s) { return s.SnoozeDefault == 10; }},
      {R"({"snooze_default":121})", [](const Settings& s) { return s.SnoozeDefault == 10; }},
      {R"({"weather_hot":24})", [](const Settings& s) { return s.WeatherHot == 35; }},
      {R"({"weather_aqi":9})", [](const Settings& s) { return s.WeatherAQI == 115; }},
      {R"({"weather_pet_cooldown":1441})", [](const Settings& s) { return s.WeatherPetCooldown == 30; }},
      {R"({"ui_scale":"Loose"})", [](const Settings& s) { return s.UIScale == "standard"; }},
      {R"({"ui_scale":"compact"})", [](const Settings& s) { return s.UIScale == "compact"; }},
      {R"({"weather_loc_src":"IP"})", [](const Settings& s) { return s.WeatherLocSrc.empty(); }},
      {R"({"weather_at":"9:05"})", [](const Settings& s) { return s.WeatherAt == "9:05"; }},
      {R"({"weather_at":"24:00"})", [](const Settings& s) { return s.WeatherAt == "17:30"; }},
      {R"({"weather_at":"9:5"})", [](const Settings& s) { return s.WeatherAt == "17:30"; }},
      {R"({"weather_at":" 17:30"})", [](const Settings& s) { return s.WeatherAt == "17:30"; }},
      {R"({"weather_city":"  上海 "})", [](const Settings& s) { return s.WeatherCity == "上海"; }},
      {R"({"nickname":"   "})", [](const Settings& s) { return s.Nickname == "主人"; }},
      {R"({"nickname":" 宝 "})", [](const Settings& s) { return s.Nickname == " 宝 "; }},
  };
  for (const auto& c : cases) {
    TempDir d;
    d.write("settings.json", c.json);
    auto r = LoadSettings(d.str());
    // A value of the right kind but out of range is repaired, so the load itself must succeed.
    ASSERT_TRUE(r.store) << c.json << r.error;
    EXPECT_TRUE(c.check(r.store->Get())) << c.json;
  }
}

TEST(Settings, FailedSaveKeepsOldValuesInMemory) {
  TempDir d;
  auto r = LoadSettings(d.str());
  ASSERT_TRUE(r.store);
  // A folder where the temporary file should go makes the write fail.
  std::filesystem::create_directories(d.path() / "settings.json.tmp");
  std::string e = r.store->Update([](Settings& s) { s.Nickname = "新"; });
  EXPECT_EQ(e.rfind("写入临时设置失败: ", 0), 0u) << e;
  // The change was made by the callback before the save failed, so it must not show in what Get
  // returns.
  EXPECT_EQ(r.store->Get().Nickname, "主人");
}

TEST(Settings, FailedReplaceIsToldFromFailedWrite) {
  TempDir d;
  auto r = LoadSettings(d.str());
  ASSERT_TRUE(r.store);
  // A folder in the file's place: the temporary file is written but cannot replace it.
  std::filesystem::create_directories(d.path() / "settings.json");
  std::string e = r.store->Update([](Settings& s) { s.Nickname = "新"; });
  // The prefix differs from the one for a failed write, so the log or user can tell which of the
  // two steps went wrong.
  EXPECT_EQ(e.rfind("替换设置文件失败: ", 0), 0u) << e;
  EXPECT_EQ(r.store->Get().Nickname, "主人");
}

TEST(Settings, UpdateNormalisesAndPersists) {
  TempDir d;
  auto r = LoadSettings(d.str());
  ASSERT_TRUE(r.store);
  ASSERT_EQ(r.store->Update([](Settings& s) {
    // Update applies the same ranges as loading: 500 becomes 25 without an error.
    s.WorkMin = 500;
    s.Nickname = "小明";
  }),
            "");
  // A second load reads the file back, so the check does not rest on the first store's memory.
  auto again = LoadSettings(d.str());
  ASSERT_TRUE(again.store);
  EXPECT_TRUE(again.found);
  EXPECT_EQ(again.store->Get().WorkMin, 25);
  EXPECT_EQ(again.store->Get().Nickname, "小明");
}

// The standalone reminder program's file: ten keys; the hub's other keys are
// not its own, so even a value of the wrong kind under one of them is ignored.
TEST(Settings, RemindFormKeepsTenKeysAndResetsOutOfRangeValues) {
  TempDir d;
  d.write("settings.json",
          R"({"zzz":1,"ui_scale":5,"tool_clip":"x","work_min":0.25,"snooze_default":0,"nickname":"爸爸","pet_x":-40})");
  auto r = LoadSettings(d.str(), SettingsForm::Remind);
  ASSERT_TRUE(r.store) << r.error;
  Settings s = r.store->Get();
  // 0.25 is below the shortest length of 0.5, so it is reset to 25, while the negative pet_x is a
  // valid position and stays.
  EXPECT_EQ(s.WorkMin, 25);
  EXPECT_EQ(s.SnoozeDefault, 10);
  EXPECT_EQ(s.PetX, -40);
  ASSERT_EQ(r.store->Update([](Settings& v) { v.Sound = false; }), "");
  // Saving writes only the ten keys, so zzz, ui_scale and tool_clip disappear from the file at the
  // first update.
  EXPECT_EQ(d.read("settings.json"),
            "{\n  \"nickname\": \"爸爸\",\n  \"work_min\": 25,\n  \"break_min\": 5,\n  \"lead_default\": 0,\n"
            "  \"snooze_default\": 10,\n  \"sound\": false,\n  \"pet_visible\": true,\n  \"pet_x\": -40,\n"
            "  \"pet_y\": 0,\n  \"avatar_src\": \"\"\n}");
  // A wrong kind under one of its own keys still fails the load and leaves the file.
  d.write("settings.json", R"({"sound":"yes"})");
  EXPECT_FALSE(LoadSettings(d.str(), SettingsForm::Remind).store);
  EXPECT_EQ(d.read("settings.json"), R"({"sound":"yes"})");
}

TEST(Minutes, Validate) {
  EXPECT_EQ(validateMinutes(0.5), "");
  EXPECT_EQ(validateMinutes(25.5), "");
  EXPECT_EQ(validateMinutes(180), "");
  EXPECT_EQ(validateMinutes(0.49), "时长应在 0.5-180 分钟之间，收到: 0.49");
  EXPECT_EQ(validateMinutes(180.5), "时长应在 0.5-180 分钟之间，收到: 180.5");
  EXPECT_EQ(validateMinutes(200), "时长应在 0.5-180 分钟之间，收到: 200");
  // The message shows the value in plain decimals, never as 1e-07.
  EXPECT_EQ(validateMinutes(1e-7), "时长应在 0.5-180 分钟之间，收到: 0.0000001");
  EXPECT_EQ(validateMinutes(25.3), "时长需为 0.5 分钟的整数倍，收到: 25.3");
  // NaN fails every ordered comparison, so a range test alone would not reliably catch it; it has
  // its own message.
  EXPECT_EQ(validateMinutes(NAN), "时长无效");
}

TEST(Minutes, ParseInput) {
  // An empty err marks success, and a refused input yields 0. "NaN" and "-Inf" are read as numbers
  // and then refused as invalid, while "1e400" does not fit a double and is reported like text
  // that is no number.
  struct Case {
    const char* in;
    double want;
    const char* err;
  } cases[] = {
      {"", 0, "时长不能为空（0.5-180 分钟，可 0.5 步进）"},
      {"   ", 0, "时长不能为空（0.5-180 分钟，可 0.5 步进）"},
      {"abc", 0, "时长应为数字分钟（0.5-180，可 0.5 步进），收到: \"abc\""},
      {" 25 ", 25, ""},
      {"1e1", 10, ""},
      {"+2.5", 2.5, ""},
      {"NaN", 0, "时长无效"},
      {"-Inf", 0, "时长无效"},
      {"1e400", 0, "时长应为数字分钟（0.5-180，可 0.5 步进），收到: \"1e400\""},
      {"25m", 0, "时长应为数字分钟（0.5-180，可 0.5 步进），收到: \"25m\""},
  };
  for (const auto& c : cases) {
    std::string err;
    double v = parseMinutesInput(c.in, &err);
    EXPECT_EQ(err, c.err) << c.in;
    EXPECT_EQ(v, c.want) << c.in;
  }
}

}  // namespace
}  // namespace hx::remind
