/*
 * Exercises hx::FlagSet from definition through parsing to the usage text, and the duration format
 * its flags use. Defining a flag returns a pointer, and Parse writes through it, leaves the
 * remaining words in Args() and returns a result with a kind, an output text and an exit code.
 * Errors and help both carry the usage text, so those tests compare against Usage() itself, while
 * its exact layout is checked once on its own.
 */
#include "frame/flags.h"

#include <gtest/gtest.h>

using namespace std::chrono;
using hx::FlagSet;

namespace {

// The flag set has to stay the first member: members are initialised in order of declaration, and
// each pointer below comes from a call on it.
struct Prog {
  FlagSet fs{"prog"};
  int64_t* port = fs.Int("port", 0, "port");
  bool* noHTTP = fs.Bool("no-http", false, "off");
  std::string* data = fs.String("data", "", "folder");
  hx::Duration* wait = fs.Dur("wait", seconds(3), "wait");
  double* rate = fs.Float("rate", 0, "rate");
};

}  // namespace

TEST(FlagSet, Accepted) {
  using V = std::vector<std::string>;
  // Integers take base prefixes: "0x10" is 16 and "010" is octal 8, which is why "09" is refused
  // in the next test. Parsing stops at "--", which is dropped, or at a lone "-", which stays in
  // the rest.
  struct Case {
    V args;
    int64_t port;
    bool noHTTP;
    V rest;
  } cases[] = {
      {{"-port", "9900", "x"}, 9900, false, {"x"}},
      {{"--port=9900"}, 9900, false, {}},
      {{"-no-http", "-port", "1"}, 1, true, {}},
      {{"--no-http=false"}, 0, false, {}},
      {{"-no-http", "false"}, 0, true, {"false"}},  // a bool takes no separate value
      {{"--", "-port", "1"}, 0, false, {"-port", "1"}},
      {{"-", "-port", "1"}, 0, false, {"-", "-port", "1"}},
      {{"-port", "-5"}, -5, false, {}},  // the next word is the value, dash or not
      {{"-port", "0x10"}, 16, false, {}},
      {{"-port=1_000"}, 1000, false, {}},
      {{"-port=010"}, 8, false, {}},
      {{"-port", "+7", "-no-http"}, 7, true, {}},
  };
  for (const auto& c : cases) {
    // A new set for each row, so no value carries over from the row before.
    Prog p;
    auto r = p.fs.Parse(c.args);
    ASSERT_TRUE(r.ok()) << c.args[0] << ": " << r.output;
    EXPECT_EQ(*p.port, c.port) << c.args[0];
    EXPECT_EQ(*p.noHTTP, c.noHTTP) << c.args[0];
    EXPECT_EQ(p.fs.Args(), c.rest) << c.args[0];
  }
  Prog p;
  ASSERT_TRUE(p.fs.Parse({"-data", "  D:\\x ", "-wait=1h30m", "-rate", "2.5"}).ok());
  // The spaces around a string value are kept.
  EXPECT_EQ(*p.data, "  D:\\x ");
  EXPECT_EQ(*p.wait, minutes(90));
  EXPECT_EQ(*p.rate, 2.5);
  // Visited tells a flag that was given from one that only has its default.
  EXPECT_TRUE(p.fs.Visited("data"));
  EXPECT_FALSE(p.fs.Visited("port"));
}

TEST(FlagSet, Refused) {
  struct Case {
    std::vector<std::string> args;
    // The first line of the output. Flag names appear with one dash however many were typed, so
    // "--nope=1" is reported as "-nope", while bad syntax is quoted as it was typed.
    const char* first;
  } cases[] = {
      {{"-x"}, "flag provided but not defined: -x"},
      {{"--nope=1"}, "flag provided but not defined: -nope"},
      {{"-port", "abc"}, "invalid value \"abc\" for flag -port: parse error"},
      {{"-port", "09"}, "invalid value \"09\" for flag -port: parse error"},
      {{"-port", "99999999999999999999"}, "invalid value \"99999999999999999999\" for flag -port: value out of range"},
      {{"-port"}, "flag needs an argument: -port"},
      {{"-no-http=maybe"}, "invalid boolean value \"maybe\" for -no-http: parse error"},
      {{"-wait", "5"}, "invalid value \"5\" for flag -wait: parse error"},
      {{"---x"}, "bad flag syntax: ---x"},
      {{"-=1"}, "bad flag syntax: -=1"},
  };
  for (const auto& c : cases) {
    Prog p;
    auto r = p.fs.Parse(c.args);
    EXPECT_EQ(r.kind, FlagSet::Result::Error) << c.args[0];
    EXPECT_EQ(r.ExitCode(), 2);
    EXPECT_EQ(r.output, std::string(c.first) + "\n" + p.fs.Usage()) << c.args[0];
  }
  for (const char* h : {"-h", "--help", "-help"}) {
    Prog p;
    // Parsing ends at the help flag, so the undefined "-x" after it is not reported.
    auto r = p.fs.Parse({"-port", "1", h, "-x"});
    EXPECT_EQ(r.kind, FlagSet::Result::Help) << h;
    EXPECT_EQ(r.ExitCode(), 0);
    EXPECT_EQ(r.output, p.fs.Usage());
  }
}

TEST(FlagSet, UsageText) {
  FlagSet fs("hx-pdf");
  fs.Int("port", 9810, "AI 控制服务监听端口");
  fs.Bool("no-http", false, "不启动 AI 控制服务");
  fs.String("data", "", "a `dir` here");
  fs.String("mode", "auto", "m");
  fs.Dur("t", seconds(90), "wait\nlonger");
  fs.Bool("v", true, "verbose");
  // Flags are sorted by name, not by order of definition. The word in backquotes becomes the
  // placeholder, empty and false defaults are left out, and each line of a longer text is
  // indented. The one-letter switch fits on a single line.
  EXPECT_EQ(fs.Usage(),
            "Usage of hx-pdf:\n"
            "  -data dir\n    \ta dir here\n"
            "  -mode string\n    \tm (default \"auto\")\n"
            "  -no-http\n    \t不启动 AI 控制服务\n"
            "  -port int\n    \tAI 控制服务监听端口 (default 9810)\n"
            "  -t duration\n    \twait\n    \tlonger (default 1m30s)\n"
            "  -v\tverbose (default true)\n");
}

TEST(GoDuration, ParseAndFormat) {
  struct Case {
    const char* in;
    // Nanoseconds. For example, 2h45m30.5s is 7200 + 2700 + 30.5 = 9930.5 seconds.
    int64_t ns;
  } ok[] = {
      {"0", 0},
      {"1h30m", 5400'000'000'000},
      {"1.5s", 1'500'000'000},
      {"-2m", -120'000'000'000},
      {"300ms", 300'000'000},
      {"+5s", 5'000'000'000},
      {"1\xc2\xb5s", 1000},
      {"2h45m30.5s", 9930'500'000'000},
  };
  for (const auto& c : ok) {
    hx::Duration d{};
    EXPECT_EQ(hx::ParseGoDuration(c.in, &d), "") << c.in;
    EXPECT_EQ(d.count(), c.ns) << c.in;
  }
  // A number needs a unit, with "0" as the exception above, and a sign may only stand at the
  // front. The last entry, about 3.6e22 ns, does not fit in 64 bits.
  for (const char* bad : {"", "5", "1x", ".s", "-", "1h-5m", "9999999999h"}) {
    hx::Duration d{};
    EXPECT_NE(hx::ParseGoDuration(bad, &d), "") << bad;
  }
  // Below one second the unit shrinks to ms, µs or ns. From a minute up the seconds are written
  // even when zero, as in "1h30m0s".
  struct F {
    int64_t ns;
    const char* want;
  } fmts[] = {
      {0, "0s"},
      {1'500'000'000, "1.5s"},
      {100'000'000, "100ms"},
      {5400'000'000'000, "1h30m0s"},
      {120'500'000'000, "2m0.5s"},
      {1500, "1.5\xc2\xb5s"},
      {999, "999ns"},
      {-90'000'000'000, "-1m30s"},
  };
  for (const auto& c : fmts) EXPECT_EQ(hx::FormatGoDuration(hx::Duration(c.ns)), c.want);
}
