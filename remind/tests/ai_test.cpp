/*
 * Runs command words through the client's dispatcher and checks the exit code, the printed lines
 * and the request built from them. A `Fake` takes the place of the outside world: `env` and
 * `reply` are set before a run, `sent` and `lines` are read after it. Since `sent` grows from run
 * to run, the table loops take a fresh object per case, so that one recorded request means one
 * request by that case. Expected texts are compared exactly, so a changed word or key order in the
 * client fails here.
 */
#include "remind/ai.h"

#include <gtest/gtest.h>

#include "remind/tests/fakeai.h"

namespace hx::remind {
namespace {

struct Fake : testing::FakeAi {
  // The program's document as the words print it: here a stand-in that
  // shows the port it was asked for and a character the printing escapes.
  static hx::json::Value doc(int port) { return hx::json::Map({{"port", port}, {"x", "<b>"}}); }
  // Runs one command line and returns its exit code, 0 or 1 in these tests. The seam is a named
  // local because the rows are given its address: it has to outlive the dispatch that uses them.
  // `doc` is handed over as a function, so the client can call it with the port it has resolved.
  int run(std::vector<std::string> words, Edition ed = Edition::Hub) {
    const AiIO seam = io();
    return dispatchAi(aiWordRows(&seam, ed, doc), words, seam);
  }
};

// Pins how flags become JSON. Keys come out in alphabetical order, whatever the order of the
// flags. Texts are trimmed, as " 站会 " shows, and a blank `--repeat` is left out of the body. A
// flag directly followed by another flag has no value and reads as "true", which is why `--title
// --time 09:30` yields the title "true". An empty `--weekday` becomes 0. For `tools`, `--open
// false` asks for no opening, so without `--tool` it is just the GET listing.
TEST(AiClient, RequestsBuiltFromFlags) {
  struct Case {
    std::vector<std::string> words;
    std::string method, route, body;  // body "-" = none
  } cases[] = {
      {{"add", "--title", " 站会 ", "--time", "09:30"},
       "POST",
       "/api/reminders",
       R"({"note":"","time":"09:30","title":"站会"})"},
      {{"add", "--title", "--time", "09:30", "--repeat", " weekly ", "--weekday", "", "--monthday", "31"},
       "POST",
       "/api/reminders",
       R"({"month_day":31,"note":"","repeat":"weekly","time":"09:30","title":"true","weekday":0})"},
      {{"add", "--title", "a<b", "--time", "1", "--repeat", "  "},
       "POST",
       "/api/reminders",
       R"({"note":"","time":"1","title":"a\u003cb"})"},
      {{"list"}, "GET", "/api/reminders", "-"},
      {{"edit", "--id", " 3 ", "--on", "NO", "--lead", "5"},
       "PUT",
       "/api/reminders/3",
       R"({"enabled":false,"lead_min":5})"},
      {{"del", "--id", "7"}, "DELETE", "/api/reminders/7", "-"},
      {{"enable", "--id", "3"}, "PUT", "/api/reminders/3", R"({"enabled":true})"},
      {{"test", "--id", "2"}, "POST", "/api/reminders/2/test", "-"},
      {{"pom"}, "GET", "/api/pomodoro", "-"},
      {{"pom", "skip"}, "POST", "/api/pomodoro/skip", "-"},
      {{"pom", "config", "--work", "25", "--break", "0.5"},
       "POST",
       "/api/pomodoro/config",
       R"({"break":0.5,"work":25})"},
      {{"salary", "status"}, "GET", "/api/salary", "-"},
      {{"salary", "reset"}, "POST", "/api/salary/reset", "{}"},
      {{"salary", "clock", "--status", " slack"}, "POST", "/api/salary/clock", R"({"status":"slack"})"},
      {{"salary", "config", "--mode", "study", "--pay", "12000", "--ot-on", "yes"},
       "POST",
       "/api/salary",
       R"({"has_ot_pay":true,"mode":"study","monthly_pay":12000})"},
      {{"pet", "--text", "hi"}, "GET", "/api/pet", "-"},
      {{"pet", "say", "--text", " 喝水 "}, "POST", "/api/pet/say", R"({"text":"喝水"})"},
      {{"avatar", "--reset"}, "POST", "/api/pet/avatar", R"({"reset":true})"},
      {{"avatar", "--file", "a.png", "--x", "1", "--y", "2", "--w", "3", "--h", "4"},
       "POST",
       "/api/pet/avatar",
       R"({"h":4,"path":"a.png","w":3,"x":1,"y":2})"},
      {{"setname", "--name", "爸爸"}, "POST", "/api/settings", R"({"nickname":"爸爸"})"},
      {{"tools"}, "GET", "/api/tools", "-"},
      {{"tools", "--open", "false"}, "GET", "/api/tools", "-"},
      {{"tools", "--open", "clip"}, "POST", "/api/tools", R"({"open":true,"tool":"clip"})"},
      {{"tools", "--tool", "clip", "--enable", "--open"},
       "POST",
       "/api/tools",
       R"({"enabled":true,"open":true,"tool":"clip"})"},
      {{"tools", "--tool", "clip", "--open", "false"}, "POST", "/api/tools", R"({"tool":"clip"})"},
      {{"tools", "--tool", "clip", "--disable"}, "POST", "/api/tools", R"({"enabled":false,"tool":"clip"})"},
  };
  for (const auto& c : cases) {
    Fake f;
    // The second word tells apart cases that share a subcommand, such as "pom skip" and "pom
    // config".
    std::string label = c.words[0] + (c.words.size() > 1 ? " " + c.words[1] : "");
    EXPECT_EQ(f.run(c.words), 0) << label;
    // ASSERT, not EXPECT: the lines below read `sent[0]`, which does not exist if the client
    // refused the words.
    ASSERT_EQ(f.sent.size(), 1u) << label;
    EXPECT_EQ(f.sent[0].method, c.method) << label;
    EXPECT_EQ(f.sent[0].route, c.route) << label;
    // Checked apart from the text because no body and an empty object differ: "salary reset" must
    // send "{}", while "pom skip" sends nothing.
    EXPECT_EQ(f.sent[0].hasBody, c.body != "-") << label;
    if (c.body != "-") EXPECT_EQ(f.sent[0].body, c.body) << label;
    // A 2xx body is printed without its trailing line feeds.
    EXPECT_EQ(f.lines, std::vector<std::string>{"{\"ok\":true}"}) << label;
  }
}

// Bad words must be caught before anything is sent. Subcommands are case-sensitive ("ADD" is
// unknown), id 0 is invalid, and numbers must be finite: "inf" and the overflowing "1e999" are
// refused like "-1". A work time of 25.3 fails because it is 50.6 steps of 0.5. With only `--x`
// given, the message names `--y`, the first missing one in the order x, y, w, h.
TEST(AiClient, FailuresPrintTheFailureObjectWithoutARequest) {
  struct Case {
    std::vector<std::string> words;
    std::string msg;
  } cases[] = {
      {{},
       "缺少子命令，可用: add / list / edit / del / enable / pom / salary / pet / avatar / set-name / test / schema"},
      {{"ADD"},
       "未知子命令: ADD（可用: add / list / edit / del / enable / pom / salary / pet / avatar / set-name / test / "
       "schema）"},
      {{"add", "--time", "1"}, "add 需要 --title 标题"},
      {{"add", "--title", "x"}, "add 需要 --time 时间（HH:MM 或 YYYY-MM-DD HH:MM）"},
      {{"add", "--title", "x", "--time", "1", "--weekday", "a"}, "--weekday 应为 0(周日)~6(周六)，收到: \"a\""},
      {{"edit", "--id", "3"},
       "edit 至少需要一项：--title / --time / --repeat / --weekday / --monthday / --note / --lead / --snooze / --on"},
      {{"edit", "--id", "0"}, "edit 需要 --id 数字编号: 编号无效: \"0\""},
      {{"del"}, "del 需要 --id 数字编号: 编号无效: \"\""},
      {{"enable", "--id", "3", "--on", "maybe"}, "enable 的 --on 仅支持 true / false，收到: \"maybe\""},
      {{"pom", "config", "--work", "25.3", "--break", "5"}, "工作时长：时长需为 0.5 分钟的整数倍，收到: 25.3"},
      {{"pom", "go"}, "pom 子操作仅支持 start / pause / resume / reset / skip / config，收到: \"go\""},
      {{"salary", "config", "--daily", "25"}, "--daily 每日工作时长不能超过 24 小时"},
      {{"salary", "config", "--pay", "-1"}, "--pay 应为非负数字（小时/天/元），收到: \"-1\""},
      {{"salary", "config", "--pay", "inf"}, "--pay 应为非负数字（小时/天/元），收到: \"inf\""},
      {{"salary", "config", "--ot-pay", "1e999"}, "--ot-pay 应为非负数字（小时/天/元），收到: \"1e999\""},
      {{"salary", "config"},
       "salary config 至少需要一项：--mode / --daily / --overtime / --pay / --month-days / --ot-on / --ot-pay"},
      {{"pet", "say"}, "pet say 需要 --text 要说的话"},
      {{"avatar", "--file", "a.png", "--x", "0", "--y", "0", "--w", "0", "--h", "10"},
       "--w / --h 需大于 0（当前 0×10）"},
      {{"avatar", "--file", "a.png", "--x", "5"}, "指定裁切区域时 --x --y --w --h 需同时提供（当前缺少 --y）"},
  };
  for (const auto& c : cases) {
    Fake f;
    EXPECT_EQ(f.run(c.words), 1) << c.msg;
    EXPECT_TRUE(f.sent.empty()) << c.msg;
    ASSERT_EQ(f.lines.size(), 1u);
    EXPECT_EQ(f.lines[0], aiFailText(c.msg));
  }
  // The table compares with `aiFailText` itself, so it would follow a change in that function's
  // format; this literal fixes the format.
  EXPECT_EQ(aiFailText("x"), "{\n  \"error\": \"x\",\n  \"ok\": false\n}");
}

// A reply holds whether the exchange took place, the HTTP status and the body. Without an exchange
// the message names the port that was tried; with an error status the body becomes the message,
// less its trailing line feed.
TEST(AiClient, ExchangeOutcomes) {
  Fake f;
  f.reply = {false, 0, ""};
  EXPECT_EQ(f.run({"list", "--port", "9911"}), 1);
  EXPECT_EQ(f.lines.back(), aiFailText("无法连接禾岫提醒服务（127.0.0.1:9911），请先启动 hx-remind"));
  f.reply = {true, 404, "提醒不存在: id=9\n"};
  EXPECT_EQ(f.run({"del", "--id", "9"}), 1);
  EXPECT_EQ(f.lines.back(), aiFailText("提醒不存在: id=9"));
  // A body of white space alone counts as empty, so the message falls back to the status code.
  f.reply = {true, 500, " \n"};
  EXPECT_EQ(f.run({"list"}), 1);
  EXPECT_EQ(f.lines.back(), aiFailText("请求失败（HTTP 500）"));
}

// `--port` wins over HX_REMIND_PORT, which wins over 9800. A value that is not a usable number is
// passed over for the next source: "abc" gives way to 9901 from the environment, and "99a",
// "+9900" and 0 end at 9800. Spaces around the number are accepted.
TEST(AiClient, PortResolutionAndTimeouts) {
  struct Case {
    std::vector<std::string> words;
    std::string env;
    int port;
  } cases[] = {
      {{"list"}, "", 9800},
      {{"list"}, " 9900 ", 9900},
      {{"list"}, "99a", 9800},
      {{"list"}, "+9900", 9800},
      {{"list", "--port", "abc"}, "9901", 9901},
      {{"list", "--port", "9902"}, "9901", 9902},
      {{"list", "--port", "0"}, "", 9800},
  };
  for (const auto& c : cases) {
    Fake f;
    f.env["HX_REMIND_PORT"] = c.env;
    f.run(c.words);
    ASSERT_EQ(f.sent.size(), 1u);
    EXPECT_EQ(f.sent[0].port, c.port) << c.env;
    EXPECT_EQ(f.sent[0].timeoutMs, kAiTimeoutMs);
  }
  // A number too big for a port is refused, not quietly replaced.
  for (const char* big : {"65536", "4294967296", "99999999999999999999"}) {
    // The three values are one past the largest port, 2^32 (which would wrap to 0 in 32 bits) and
    // a number beyond 64 bits.
    Fake f;
    // A valid fallback is present on purpose: unlike "abc" above, an oversized number must not
    // fall through to it.
    f.env["HX_REMIND_PORT"] = "9901";
    EXPECT_EQ(f.run({"list", "--port", big}), 1) << big;
    EXPECT_TRUE(f.sent.empty()) << big;
    EXPECT_EQ(f.lines.back(), aiFailText(std::string("--port 超出范围（1-65535），收到: \"") + big + "\"")) << big;
  }
  // Opening a tool waits for the launch instead of giving up after 3 s.
  Fake f;
  f.run({"tools", "--open", "clip"});
  f.run({"tools", "--tool", "clip", "--open"});
  EXPECT_EQ(f.sent[0].timeoutMs, kAiOpenTimeoutMs);
  EXPECT_EQ(f.sent[1].timeoutMs, kAiOpenTimeoutMs);
  // The bound works out to 9000 ms; lowering the constant below that fails here.
  EXPECT_GE(kAiOpenTimeoutMs, 2 * 30 * 100 + 3000);
}

TEST(AiClient, SchemaPrintsWithoutARequest) {
  Fake f;
  EXPECT_EQ(f.run({"schema", "--port", "9900"}), 0);
  EXPECT_TRUE(f.sent.empty());
  ASSERT_EQ(f.lines.size(), 1u);
  EXPECT_EQ(f.lines[0], hx::json::Write(Fake::doc(9900), {.indent = 2, .escapeHTML = true}));
  // The line above uses the same writer as its expectation, so this literal pins the real text:
  // two-space indent and "<" and ">" escaped.
  EXPECT_EQ(f.lines[0], "{\n  \"port\": 9900,\n  \"x\": \"\\u003cb\\u003e\"\n}");
}

// The standalone reminder program: the same client without the salary clock
// and the tools (its document is tested with its table, cmd/hx-remind).
TEST(AiClient, RemindEditionWords) {
  // Shared by the error cases below, so a subcommand added to this edition has to be added here
  // too. "setname", which the hub edition runs, is refused here; only "set-name" works.
  const std::string words = "add / list / edit / del / enable / pom / pet / avatar / set-name / test / schema";
  struct Case {
    std::vector<std::string> words;
    std::string error;  // "" = one request
  } cases[] = {
      {{}, "缺少子命令，可用: " + words},
      {{"salary"}, "未知子命令: salary（可用: " + words + "）"},
      {{"tools", "--open", "clip"}, "未知子命令: tools（可用: " + words + "）"},
      {{"setname", "--name", "a"}, "未知子命令: setname（可用: " + words + "）"},
      {{"set-name", "--name", "a"}, ""},
  };
  for (const auto& c : cases) {
    Fake f;
    int code = f.run(c.words, Edition::Remind);
    ASSERT_EQ(f.lines.size(), 1u);
    if (c.error.empty()) {
      EXPECT_EQ(code, 0);
      EXPECT_EQ(f.sent.size(), 1u);
    } else {
      EXPECT_EQ(code, 1);
      EXPECT_TRUE(f.sent.empty());
      EXPECT_EQ(f.lines[0], aiFailText(c.error));
    }
  }
  Fake f;
  // This time the port in the document comes from the environment, with no `--port` given.
  f.env["HX_REMIND_PORT"] = "9811";
  EXPECT_EQ(f.run({"schema"}, Edition::Remind), 0);
  EXPECT_TRUE(f.sent.empty());
  EXPECT_EQ(f.lines.at(0), hx::json::Write(Fake::doc(9811), {.indent = 2, .escapeHTML = true}));
  // Without the salary clock and the tools, none of their command lines.
  for (const hx::Action& a : aiWordRows(nullptr, Edition::Remind)) {
    // The leading space ties the match to the start of a word in the command line. The rows are
    // only inspected, never run, so they are built with a null seam.
    EXPECT_TRUE(a.cli.find(" salary") == std::string::npos && a.cli.find(" tools") == std::string::npos) << a.cli;
    EXPECT_FALSE(a.ai);
  }
}

}  // namespace
}  // namespace hx::remind
