#include "frame/program.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "frame/fsutil.h"
#include "frame/log.h"

namespace {

TEST(Program, PortVariableRules) {
  using R = hx::EnvPortRule;
  struct Case {
    R rule;
    const char* text;
    int want;
  } cases[] = {
      {R::SignedPort, "", 9790},
      {R::SignedPort, " 9999 ", 9999},
      {R::SignedPort, "0", 9790},
      {R::SignedPort, "70000", 9790},
      {R::SignedPort, "abc", 9790},
      {R::SignedPort, "-5", 9790},
      {R::SignedPort, "65535", 65535},
      {R::SignedPort, "+9901", 9901},
      {R::SignedPort, "1", 1},
      {R::SignedPort, "+", 9790},
      {R::SignedPort, "009999", 9790},
      {R::Digits, " 9900 ", 9900},
      {R::Digits, "+9900", 9790},
      {R::Digits, "99a", 9790},
      {R::Digits, "70000", 70000},
      {R::Digits, "0", 9790},
      {R::Positive, " 9900 ", 9900},
      {R::Positive, "+9901", 9901},
      {R::Positive, "-5", 9790},
      {R::Positive, "0", 9790},
      {R::Positive, "abc", 9790},
      {R::Positive, "70000", 70000},
      {R::Positive, "2147483647", 2147483647},
      {R::Positive, "2147483648", 9790},
      {R::Positive, "00000000000009901", 9901},
      {R::Positive, "99999999999999999999", 9790},
      {R::Positive, "+", 9790},
      {R::Positive, "9 9", 9790},
      {R::Exact, "9761", 9761},
      {R::Exact, " 9761", 9790},
      {R::Exact, "+9761", 9790},
      {R::Exact, "-5", 9790},
      {R::Exact, "0", 9790},
      {R::Exact, "2147483648", 9790},
      {R::Leading, " 9123 ", 9123},
      {R::Leading, "+9123x", 9123},
      {R::Leading, "000009123", 9123},
      {R::Leading, "x9123", 9790},
      {R::Leading, "-5", 9790},
      {R::Leading, "70000", 9790},
      {R::Leading, "99999999999999999999", 9790},
      {R::Leading, "+", 9790},
      {R::Leading, "0", 9790},
  };
  for (const Case& c : cases) EXPECT_EQ(hx::envPortValue(c.text, c.rule, 9790), c.want) << c.text;
}

TEST(Program, FlagThenVariableThenSavedThenDefaultAndTheFixedPort) {
  hx::ProgramId p = hx::ids::hxTool;
  p.portVar = "HX_PROGRAM_TEST_PORT";
  SetEnvironmentVariableW(L"HX_PROGRAM_TEST_PORT", L" 9999 ");
  EXPECT_EQ(hx::resolvePort(p, 0), 9999);
  EXPECT_EQ(hx::resolvePort(p, 70000), 70000);  // a flag is taken as given; the channel refuses it
  EXPECT_EQ(hx::resolvePort(p, -1), -1);
  SetEnvironmentVariableW(L"HX_PROGRAM_TEST_PORT", L"x");
  EXPECT_EQ(hx::resolvePort(p, 0), 9790);
  EXPECT_EQ(hx::resolvePort(p, 0, 28000), 28000);  // a saved port comes after the variable
  SetEnvironmentVariableW(L"HX_PROGRAM_TEST_PORT", L"9998");
  EXPECT_EQ(hx::resolvePort(p, 0, 28000), 9998);
  SetEnvironmentVariableW(L"HX_PROGRAM_TEST_PORT", nullptr);
  EXPECT_EQ(hx::resolvePort(p, 0), 9790);
  EXPECT_EQ(hx::resolvePort(p, 0, 28000), 28000);
  EXPECT_EQ(hx::resolvePort(hx::ids::hxsalary, 5000), 9120);
}

// A folder is one store however it is named: every spelling of it, another
// drive letter mapped onto it or a link to it meets the same key, and a
// folder that is not there yet is made, so its first key is its last.
TEST(Program, FolderGuardKeyIsTheFoldersIdentity) {
  wchar_t tmp[MAX_PATH];
  GetTempPathW(MAX_PATH, tmp);
  const std::string base =
      hx::fullFolderPath(hx::Narrow(tmp) + "hx-guard-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                         std::to_string(GetTickCount64()));
  const std::string dir = base + "\\todo";
  ASSERT_FALSE(hx::dirExists(dir));
  const std::string key = hx::folderGuardKey(dir);
  EXPECT_EQ(key.size(), 16u);
  ASSERT_TRUE(hx::dirExists(dir)) << "the folder was not made";

  std::string upper = dir;
  CharUpperBuffA(upper.data(), DWORD(upper.size()));
  std::string slashes = dir;
  for (char& c : slashes)
    if (c == '\\') c = '/';
  std::vector<std::string> same = {dir, upper, slashes, dir + "\\", base + "\\x\\..\\todo", "\\\\?\\" + dir};
  // Another drive letter onto the folder above (as subst makes one) and a
  // link to the folder, where the system gives them (Wine makes neither: the
  // end-to-end test links through the Unix side and names it by Z:).
  std::wstring drive;
  for (wchar_t d = L'Q'; d <= L'Y' && drive.empty(); ++d)
    if (GetDriveTypeW((std::wstring(1, d) + L":\\").c_str()) == DRIVE_NO_ROOT_DIR &&
        DefineDosDeviceW(0, (std::wstring(1, d) + L":").c_str(), hx::Widen(base).c_str()))
      drive = std::wstring(1, d) + L":";
  if (!drive.empty() && hx::dirExists(hx::Narrow(drive) + "\\todo")) same.push_back(hx::Narrow(drive) + "\\todo");
  const std::string link = base + "\\link";
  if (CreateSymbolicLinkW(hx::Widen(link).c_str(), hx::Widen(dir).c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY | 0x2) &&
      hx::dirExists(link))
    same.push_back(link);
  for (const std::string& s : same) EXPECT_EQ(hx::folderGuardKey(s), key) << s;

  for (const std::string& other : {base + "\\todo2", base}) EXPECT_NE(hx::folderGuardKey(other), key) << other;
  EXPECT_EQ(hx::folderGuardKey("C:\\"), hx::folderGuardKey("c:/"));  // a root keeps its separator
  // A store that is one file: its folder however named, its name in any case.
  const std::string file = hx::fileGuardKey(dir + "\\config.json");
  EXPECT_EQ(hx::fileGuardKey(slashes + "/CONFIG.json"), file);
  EXPECT_EQ(hx::fileGuardKey("\\\\?\\" + dir + "\\config.json"), file);
  EXPECT_NE(hx::fileGuardKey(dir + "\\other.json"), file);
  EXPECT_NE(hx::fileGuardKey(base + "\\todo2\\config.json"), file);

  if (!drive.empty()) DefineDosDeviceW(DDD_REMOVE_DEFINITION, drive.c_str(), nullptr);
  RemoveDirectoryW(hx::Widen(link).c_str());
  for (const char* d : {"\\todo2", "\\todo", ""}) RemoveDirectoryW(hx::Widen(base + d).c_str());
}

TEST(Program, FullFolderPathIsTheGuardKeysSpelling) {
  for (const char* same : {"C:/Data/todo", "C:\\Data\\todo\\", "C:\\Data\\x\\..\\todo", "C:\\Data\\.\\todo\\\\"})
    EXPECT_EQ(hx::fullFolderPath(same), "C:\\Data\\todo") << same;
  EXPECT_EQ(hx::fullFolderPath("c:/"), "c:\\");  // a root keeps its separator
}

TEST(Program, OneRecordPerExeAndClass) {
  std::set<std::string> exes, classes, tools;
  for (const hx::ProgramId& p : hx::suitePrograms()) {
    EXPECT_TRUE(exes.insert(p.exe).second) << p.exe;
    if (*p.windowClass) EXPECT_TRUE(classes.insert(p.windowClass).second) << p.windowClass;
    if (*p.altClass) EXPECT_TRUE(classes.insert(p.altClass).second) << p.altClass;
    if (*p.tool) EXPECT_TRUE(tools.insert(p.tool).second) << p.tool;
  }
  EXPECT_EQ(tools.size() + 1, hx::suitePrograms().size());  // every program but the hub has its card
  ASSERT_NE(hx::programByExe("HX-Tool.EXE"), nullptr);
  EXPECT_STREQ(hx::programByExe("hx-tool.exe")->windowClass, "HexiuToolMain");
  EXPECT_EQ(hx::programByExe("hx-tool.ex"), nullptr);
  EXPECT_EQ(hx::programByExe(""), nullptr);
}

// The start holds the guard it is given once the flags are read: a guard
// held by another copy ends it with 0 before the program runs.
TEST(Program, StartTakesTheGuardItIsGiven) {
  for (bool first : {false, true}) {
    hx::ProgramId rec{.exe = "hx-guard-test", .mutex = "HxGuardTest", .guardFirst = first};
    hx::ProgramHooks h;
    bool ran = false;
    h.run = [&](const hx::Started&) {
      ran = true;
      return 7;
    };
    int asked = 0;
    auto held = [&](bool ours) {
      return [&asked, ours](const hx::ProgramId& p, const hx::ProgramHooks&, hx::Started&) {
        ++asked;
        return ours && std::string(p.mutex) == "HxGuardTest";
      };
    };
    EXPECT_EQ(hx::startProgramWith(rec, h, {}, held(false)), 0);
    EXPECT_FALSE(ran);
    EXPECT_EQ(hx::startProgramWith(rec, h, {}, held(true)), 7);
    EXPECT_TRUE(ran);
    EXPECT_EQ(asked, 2);
  }
}

TEST(Program, ChannelStartLogsInOneOrder) {
  std::string logged;
  hx::LogToFunc([&](std::string_view line) { logged += line; });
  struct Case {
    int port;
    const char* want;
  } cases[] = {
      {70000, "HTTP 控制通道: http://127.0.0.1:70000\nX: listen tcp: address 70000: invalid port\n"},
      {0, "HTTP 控制通道: http://127.0.0.1:0\nX: listen tcp: address 0: invalid port\n"},
  };
  hx::ProgramId own{.exe = "own", .channel = hx::ChannelKind::Own, .failPrefix = "X", .serverLog = true};
  for (const Case& c : cases) {
    logged.clear();
    EXPECT_FALSE(hx::serveChannel(own, c.port, {}));
    // Each line starts with the date and time.
    std::string plain;
    for (size_t at = 0; at < logged.size();) {
      size_t end = logged.find('\n', at);
      plain += logged.substr(at + 20, end + 1 - at - 20);
      at = end + 1;
    }
    EXPECT_EQ(plain, c.want);
  }

  // A taken port fails after the announcement; a free one listens and serves
  // its routes.
  auto taken = std::make_unique<hx::http::Server>(hx::http::ServerOptions{});
  std::string err;
  ASSERT_TRUE(taken->Listen(&err)) << err;
  logged.clear();
  own.failPrefix = "HTTP 服务失败";
  const int port = taken->Port();
  EXPECT_FALSE(hx::serveChannel(own, port, {}));
  EXPECT_NE(logged.find("HTTP 服务失败: "), std::string::npos) << logged;
  EXPECT_LT(logged.find("HTTP 控制通道: "), logged.find("HTTP 服务失败: "));

  taken.reset();
  logged.clear();
  auto routes = [](hx::http::Server& srv) {
    srv.Handle("/ping", [](const hx::http::Request&, hx::http::Response& w) { w.Body("pong"); });
  };
  ASSERT_TRUE(hx::serveChannel(own, port, routes)) << logged;
  EXPECT_EQ(logged.find("HTTP 服务失败"), std::string::npos) << logged;
  auto r = hx::http::Fetch("127.0.0.1", uint16_t(port), "GET", "/ping", nullptr, "", 5000);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.body, "pong");
  hx::LogToStderr();
}

TEST(Program, ToolChannelSaysOneLineForEachOutcome) {
  std::vector<std::string> said;
  auto say = [&](const std::string& line) { said.push_back(line); };
  hx::ProgramId p = hx::ids::hxImg;
  // Out of range (0 is refused unless the tool allows it), then taken.
  struct Case {
    int port, lowest;
    const char* want;
  } cases[] = {{0, 1, "AI 控制服务启动失败（127.0.0.1:0）: listen tcp: address 0: invalid port"},
               {65536, 0, "AI 控制服务启动失败（127.0.0.1:65536）: listen tcp: address 65536: invalid port"}};
  for (const Case& k : cases) {
    said.clear();
    p.lowestPort = k.lowest;
    EXPECT_FALSE(hx::serveChannel(p, k.port, {}, hx::ChannelSinks{say}));
    EXPECT_EQ(said, std::vector<std::string>{k.want});
  }
  auto taken = std::make_unique<hx::http::Server>(hx::http::ServerOptions{});
  std::string err;
  ASSERT_TRUE(taken->Listen(&err)) << err;
  said.clear();
  int port = taken->Port();
  p.lowestPort = 1;
  EXPECT_FALSE(hx::serveChannel(p, port, {}, hx::ChannelSinks{say}));
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0].rfind("AI 控制服务启动失败（127.0.0.1:" + std::to_string(port) + "）: ", 0), 0u) << said[0];

  // Once free, it listens with the tool's routes and says where.
  taken.reset();
  said.clear();
  auto routes = [](hx::http::Server& srv) {
    srv.Handle("/ping", [](const hx::http::Request&, hx::http::Response& w) { w.Body("pong"); });
  };
  EXPECT_TRUE(hx::serveChannel(p, port, routes, hx::ChannelSinks{say}));
  EXPECT_EQ(said,
            std::vector<std::string>{"AI 控制服务: http://127.0.0.1:" + std::to_string(port) + "（--no-http 可关闭）"});
  auto r = hx::http::Fetch("127.0.0.1", uint16_t(port), "GET", "/ping", nullptr, "", 5000);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.body, "pong");
}

// The words a record gives its channel, where each goes, and the port as
// written: a failed start reaches the program with its port and error, an
// out-of-range port reads as the record says (with or without the port in it).
TEST(Program, RecordChannelWordsGoWhereTheHooksSay) {
  std::string logged;
  hx::LogToFunc([&](std::string_view line) { logged += line.substr(20); });  // past the date and time
  struct Case {
    hx::ProgramId p;
    int port;
    std::string written;
    std::string log, said, fault;
  } cases[] = {
      {{.exe = "a",
        .channel = hx::ChannelKind::Own,
        .announce = "",
        .badPort = "listen tcp :%s: invalid port",
        .lan = true},
       0,
       "",
       "",
       "",
       "HTTP 服务失败: listen tcp :0: invalid port"},
      {{.exe = "b",
        .channel = hx::ChannelKind::Own,
        .announce = "AI: http://%s",
        .badPort = "listen tcp: address 127.0.0.1:%s: invalid port"},
       0,
       "x9",
       "AI: http://127.0.0.1:x9\n",
       "",
       "HTTP 服务失败: listen tcp: address 127.0.0.1:x9: invalid port"},
      {{.exe = "c", .channel = hx::ChannelKind::OneLine, .badPort = "端口超出范围"},
       70000,
       "",
       "",
       "",
       "AI 控制服务启动失败（127.0.0.1:70000）: 端口超出范围"},
      {{.exe = "d", .channel = hx::ChannelKind::Own, .announce = "LAN: http://%s", .lan = true},
       65536,
       "",
       "LAN: http://0.0.0.0:65536\n",
       "",
       "HTTP 服务失败: listen tcp: address 65536: invalid port"},
  };
  for (const Case& c : cases) {
    logged.clear();
    hx::ChannelSinks k;
    std::string said;
    hx::ChannelFault fault;
    k.say = [&](const std::string& line) { said += line; };
    k.failed = [&](const hx::ChannelFault& f) { fault = f; };
    EXPECT_FALSE(hx::serveChannel(c.p, c.port, {}, k, c.written)) << c.p.exe;
    EXPECT_EQ(logged, c.log) << c.p.exe;
    EXPECT_EQ(said, c.said) << c.p.exe;
    EXPECT_EQ(fault.line, c.fault) << c.p.exe;
    EXPECT_EQ(fault.port, c.port) << c.p.exe;
  }

  // A taken port: the error is the listen's, the line the record's; once
  // free, a LAN channel serves and says nothing beyond its announcement.
  auto taken = std::make_unique<hx::http::Server>(hx::http::ServerOptions{});
  std::string err;
  ASSERT_TRUE(taken->Listen(&err)) << err;
  const int port = taken->Port();
  hx::ProgramId lan{.exe = "e", .channel = hx::ChannelKind::Own, .announce = "LAN: http://%s", .lan = true};
  hx::ChannelFault fault;
  hx::ChannelSinks k;
  k.failed = [&](const hx::ChannelFault& f) { fault = f; };
  EXPECT_FALSE(hx::serveChannel(lan, port, {}, k));
  EXPECT_EQ(fault.port, port);
  EXPECT_FALSE(fault.error.empty());
  EXPECT_EQ(fault.line, "HTTP 服务失败: " + fault.error);
  taken.reset();
  logged.clear();
  auto routes = [](hx::http::Server& srv) {
    srv.Handle("/ping", [](const hx::http::Request&, hx::http::Response& w) { w.Body("pong"); });
  };
  EXPECT_TRUE(hx::serveChannel(lan, port, routes, k));
  EXPECT_EQ(logged, "LAN: http://0.0.0.0:" + std::to_string(port) + "\n");
  auto r = hx::http::Fetch("127.0.0.1", uint16_t(port), "GET", "/ping", nullptr, "", 5000);
  EXPECT_EQ(r.body, "pong");
  hx::LogToStderr();
}

// A program that reads its channel's port from its own settings starts the
// channel on it once; -no-http says the off text where the program's words go.
TEST(Program, ChannelOnAPortTheProgramReads) {
  hx::ProgramId p{.exe = "hx-serve-on",
                  .noHTTPUsage = "off",
                  .offText = "channel off",
                  .channel = hx::ChannelKind::OneLine,
                  .readyText = "ready %s"};
  auto probe = std::make_unique<hx::http::Server>(hx::http::ServerOptions{});
  std::string err;
  ASSERT_TRUE(probe->Listen(&err)) << err;
  const int port = probe->Port();
  probe.reset();
  for (bool off : {true, false}) {
    std::vector<std::string> said;
    int routedOn = 0;
    hx::ProgramHooks h;
    h.windowServes = true;
    h.say = [&](const std::string& line) { said.push_back(line); };
    h.routes = [&](hx::http::Server&, int at) { routedOn = at; };
    h.run = [&](const hx::Started& s) {
      bool first = s.serveOn(port);
      bool again = s.serve();
      return (first ? 1 : 0) + (again ? 2 : 0);
    };
    std::vector<std::string> args;
    if (off) args.push_back("-no-http");
    EXPECT_EQ(hx::startProgram(p, h, args), off ? 0 : 1);
    if (off) {
      EXPECT_EQ(said, std::vector<std::string>{"channel off"});
    } else {
      EXPECT_EQ(said, std::vector<std::string>{"ready 127.0.0.1:" + std::to_string(port)});
      EXPECT_EQ(routedOn, port);
    }
  }
}

// The start path, run with words as a program's main would get them: what
// reaches the run hook, and the starts that end before it.
TEST(Program, StartPathReadsTheRecord) {
  hx::ProgramId p{.exe = "hx-start-test",
                  .defaultPort = 9310,
                  .portVar = "HX_START_TEST_PORT",
                  .portForm = hx::PortFlag::Checked,
                  .portUsage = "port",
                  .noHTTPUsage = "off",
                  .offText = "channel off",
                  .channel = hx::ChannelKind::Own};
  std::string logged;
  hx::LogToFunc([&](std::string_view line) { logged += line; });
  struct Case {
    std::vector<std::string> args;
    const wchar_t* env;
    int code;  // -1: the run hook is reached
    int port;
    std::string aiWords;
  } cases[] = {
      {{"ai", "schema", "-x"}, nullptr, 7, 0, "schema -x"},  // ai comes before any flag is read
      {{"-h"}, nullptr, 0, 0, ""},
      {{"-nope"}, nullptr, 2, 0, ""},
      {{"-port", "70000"}, nullptr, 1, 0, ""},
      {{"-port", " 5"}, nullptr, 1, 0, ""},  // the flag's text is taken as given
      {{"-no-http"}, L"9311", -1, 9311, ""},
      {{"-no-http", "-port", "+9312"}, L"9311", -1, 9312, ""},
      {{"-no-http"}, L"x", 1, 0, ""},
      {{"-no-http"}, nullptr, -1, 9310, ""},
  };
  for (const Case& c : cases) {
    SetEnvironmentVariableW(L"HX_START_TEST_PORT", c.env);
    std::string aiWords;
    int ran = 0;
    bool custom = false;
    hx::ProgramHooks h;
    h.ai = [&](const std::vector<std::string>& w) {
      for (const std::string& x : w) aiWords += (aiWords.empty() ? "" : " ") + x;
      return 7;
    };
    h.flags = [&](hx::FlagSet& fs) { fs.Bool("own", false, "own flag"); };
    h.run = [&](const hx::Started& s) {
      ran = s.port;
      custom = s.http;
      return 0;
    };
    logged.clear();
    int code = hx::startProgram(p, h, c.args);
    EXPECT_EQ(code, c.code < 0 ? 0 : c.code) << c.args[0];
    EXPECT_EQ(ran, c.code < 0 ? c.port : 0) << c.args[0];
    EXPECT_FALSE(custom);
    EXPECT_EQ(aiWords, c.aiWords);
    if (c.code < 0) EXPECT_NE(logged.find("channel off"), std::string::npos) << logged;
  }
  SetEnvironmentVariableW(L"HX_START_TEST_PORT", nullptr);
  hx::LogToStderr();
}

// A saved-port flag defaults to the variable; a flag outside 1..65535 takes
// the port the program keeps in its settings.
TEST(Program, SavedPortFlag) {
  hx::ProgramId p{.exe = "hx-start-test",
                  .defaultPort = 9310,
                  .portVar = "HX_START_TEST_PORT",
                  .portRule = hx::EnvPortRule::Leading,
                  .portFlag = "api-port",
                  .portForm = hx::PortFlag::Saved,
                  .portUsage = "port"};
  struct Case {
    std::vector<std::string> args;
    const wchar_t* env;
    bool saved;
    int port;
  } cases[] = {{{}, nullptr, true, 9310},
               {{}, L" 9311x", true, 9311},
               {{"-api-port", "9312"}, L"9311", true, 9312},
               {{"-api-port", "0"}, L"9311", true, 9555},
               {{"-api-port", "70000"}, nullptr, true, 9555},
               {{"-api-port", "-1"}, nullptr, false, 9310}};
  for (const Case& c : cases) {
    SetEnvironmentVariableW(L"HX_START_TEST_PORT", c.env);
    hx::ProgramHooks h;
    if (c.saved) h.savedPort = [] { return 9555; };
    int got = 0;
    h.run = [&](const hx::Started& s) { return got = s.port, 0; };
    EXPECT_EQ(hx::startProgram(p, h, c.args), 0);
    EXPECT_EQ(got, c.port) << (c.args.empty() ? "" : c.args[1]);
  }
  SetEnvironmentVariableW(L"HX_START_TEST_PORT", nullptr);
  // A flag above 0 wins without the settings being read; else the saved port.
  p.portFlag = "port";
  p.portForm = hx::PortFlag::Above0;
  for (auto [arg, want, read] : {std::tuple{"9401", 9401, false}, {"0", 9555, true}, {"-3", 9555, true}}) {
    bool wasRead = false;
    hx::ProgramHooks h;
    h.savedPort = [&] { return wasRead = true, 9555; };
    int got = 0;
    h.run = [&](const hx::Started& s) { return got = s.port, 0; };
    EXPECT_EQ(hx::startProgram(p, h, {"-port", arg}), 0);
    EXPECT_EQ(got, want) << arg;
    EXPECT_EQ(wasRead, read) << arg;
  }
  // A given flag is taken as it stands; else the saved port when above 0.
  p.portForm = hx::PortFlag::Given;
  struct GivenCase {
    std::vector<std::string> args;
    int saved;
    int want;
  } given[] = {{{}, 9555, 9555},
               {{}, 0, 9310},
               {{"-port", "0"}, 9555, 0},
               {{"-port", "9310"}, 9555, 9310},
               {{"-port", "99999999999"}, 9555, 2147483647}};
  for (const GivenCase& c : given) {
    hx::ProgramHooks h;
    h.savedPort = [&] { return c.saved; };
    int got = -1;
    h.run = [&](const hx::Started& s) { return got = s.port, 0; };
    EXPECT_EQ(hx::startProgram(p, h, c.args), 0);
    EXPECT_EQ(got, c.want) << c.args.size() << " " << c.saved;
  }
}

// A record with a data folder takes -data: its trimmed value, else the
// executable's folder; one without refuses the flag.
TEST(Program, DataFolderFlag) {
  hx::ProgramId p{.exe = "hx-start-test", .dataUsage = "data"};
  const std::string exe = hx::exeDir();
  ASSERT_FALSE(exe.empty());
  struct Case {
    std::vector<std::string> args;
    std::string want;
  } cases[] = {{{}, exe}, {{"-data", "  Z:\\d x  "}, "Z:\\d x"}, {{"-data", " "}, exe}, {{"-data="}, exe}};
  for (const Case& c : cases) {
    std::string got = "-";
    hx::ProgramHooks h;
    h.before = [&](const hx::Started& s) { return got = s.dataDir, 0; };
    EXPECT_EQ(hx::startProgram(p, h, c.args), 0);
    EXPECT_EQ(got, c.want) << c.args.size();
  }
  p.dataUsage = "";
  hx::ProgramHooks h;
  bool ran = false;
  h.run = [&](const hx::Started&) { return ran = true, 0; };
  EXPECT_EQ(hx::startProgram(p, h, {"-data", "x"}), 2);
  EXPECT_FALSE(ran);
}

// A lenient port falls back to the default; a second start while the mutex
// is held logs the busy text, runs nothing and leaves with 0.
TEST(Program, LenientPortAndTheGuard) {
  hx::ProgramId p{.exe = "hx-start-test",
                  .mutex = "HexiuStartTestGuard",
                  .defaultPort = 9310,
                  .mutexSuffix = true,
                  .busyText = "already running",
                  .portForm = hx::PortFlag::Lenient,
                  .portUsage = "port"};
  struct Case {
    std::vector<std::string> args;
    int port;
  } cases[] = {{{}, 9310},
               {{"-port", " 9401 "}, 9401},
               {{"-port", "+9402"}, 9402},
               {{"-port", "x"}, 9310},
               {{"-port", "70000"}, 9310},
               {{"-port", "0"}, 9310}};
  // The mutex is held for the life of the process, so the port cases run
  // without it.
  hx::ProgramId free = p;
  free.mutex = "";
  for (const Case& c : cases) {
    int ran = 0;
    hx::ProgramHooks h;
    h.run = [&](const hx::Started& s) {
      ran = s.port;
      return 0;
    };
    EXPECT_EQ(hx::startProgram(free, h, c.args), 0);
    EXPECT_EQ(ran, c.port) << (c.args.empty() ? "" : c.args[1]);
  }
  // The suffix names the mutex another copy holds.
  HANDLE other = CreateMutexW(nullptr, FALSE, L"HexiuStartTestGuard-t2");
  ASSERT_NE(other, nullptr);
  SetEnvironmentVariableW(L"HXUI_INSTANCE_SUFFIX", L"t2");
  std::string logged;
  hx::LogToFunc([&](std::string_view line) { logged += line; });
  bool ran = false;
  bool otherRan = false;
  hx::ProgramHooks h;
  h.onOther = [&] { otherRan = true; };
  h.run = [&](const hx::Started&) {
    ran = true;
    return 5;
  };
  EXPECT_EQ(hx::startProgram(p, h, {}), 0);
  EXPECT_FALSE(ran);
  EXPECT_TRUE(otherRan);
  EXPECT_NE(logged.find("already running"), std::string::npos) << logged;
  // A one-shot start the program says is unguarded runs beside the holder.
  otherRan = false;
  h.guarded = [] { return false; };
  EXPECT_EQ(hx::startProgram(p, h, {}), 5);
  EXPECT_TRUE(ran);
  EXPECT_FALSE(otherRan);
  CloseHandle(other);
  SetEnvironmentVariableW(L"HXUI_INSTANCE_SUFFIX", nullptr);
  hx::LogToStderr();
}

}  // namespace

namespace {

// The console is readied only when the start prints a flag's text.
TEST(Program, ConsoleReadiedForFlagTextsOnly) {
  hx::ProgramId p{.exe = "hx-start-test", .noHTTPUsage = "off"};
  for (auto [arg, code, readied] : {std::tuple{"-h", 0, true}, {"-zz", 2, true}, {"-no-http", 0, false}}) {
    bool wasReadied = false;
    hx::ProgramHooks h;
    h.console = [&] { wasReadied = true; };
    EXPECT_EQ(hx::startProgram(p, h, {arg}), code) << arg;
    EXPECT_EQ(wasReadied, readied) << arg;
  }
}

// A program with a log of its own opens it from the -log value, given or not;
// the record's variable is then the program's to read.
TEST(Program, OwnLogHookTakesTheFlagValue) {
  hx::ProgramId p{.exe = "hx-start-test", .logVar = "HX_START_TEST_LOG", .logUsage = "log"};
  SetEnvironmentVariableW(L"HX_START_TEST_LOG", L"Z:\\nonexistent-dir\\never.log");
  for (auto [args, want] :
       {std::pair{std::vector<std::string>{}, ""}, {std::vector<std::string>{"-log", " a.log "}, " a.log "}}) {
    std::vector<std::string> seen;
    hx::ProgramHooks h;
    h.openLog = [&](const std::string& v) { seen.push_back(v); };
    EXPECT_EQ(hx::startProgram(p, h, args), 0);
    EXPECT_EQ(seen, std::vector<std::string>{want});
  }
  SetEnvironmentVariableW(L"HX_START_TEST_LOG", nullptr);
}

}  // namespace
