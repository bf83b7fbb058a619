/*
 * Tests the command-line helpers in two halves: how words become flags, ports, ids, booleans and
 * whole numbers, and what bytes the output functions write. Output is checked by pointing the
 * process's standard output at a temp file, so line ends and escapes count exactly. The form set
 * by SetAiForm is shared by the process: each output check relies on the form set last, and a
 * guard restores the default at the end.
 */
#include "frame/ai.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>

namespace {

// Runs fn with standard output sent to a fresh temp file and returns the bytes.
std::string CaptureStdout(const std::function<void()>& fn) {
  wchar_t dir[MAX_PATH], path[MAX_PATH];
  GetTempPathW(MAX_PATH, dir);
  GetTempFileNameW(dir, L"hxo", 0, path);
  HANDLE f = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
  HANDLE old = GetStdHandle(STD_OUTPUT_HANDLE);
  SetStdHandle(STD_OUTPUT_HANDLE, f);
  fn();
  SetStdHandle(STD_OUTPUT_HANDLE, old);
  // Closed before the file is read back and deleted; the binary mode below keeps CR LF apart from
  // LF.
  CloseHandle(f);
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  in.close();
  DeleteFileW(path);
  return ss.str();
}

// Restores the default form however the test ends, the early return of a failed assertion
// included.
struct FormGuard {
  ~FormGuard() { hx::SetAiForm({}); }
};

}  // namespace

TEST(AiFlags, Grammar) {
  // Words before a flag or after its value, such as add and stray, are dropped; a repeated flag
  // keeps its last value.
  auto f = hx::aiFlags(
      {"add", "--title", "--time", "09:30", "stray", "--note", "-x", "--", "v", "--id", "1", "--id", "2", "--last"});
  EXPECT_EQ(hx::AiFlag(f, "title"), "true");  // followed by another flag
  EXPECT_EQ(hx::AiFlag(f, "time"), "09:30");
  EXPECT_EQ(hx::AiFlag(f, "note"), "-x");  // one dash is an ordinary value
  EXPECT_EQ(hx::AiFlag(f, ""), "v");       // "--" names the empty flag
  EXPECT_EQ(hx::AiFlag(f, "id"), "2");
  EXPECT_EQ(hx::AiFlag(f, "last"), "true");
  EXPECT_EQ(hx::AiFlag(f, "absent"), "");
  EXPECT_EQ(f.count("stray"), 0u);
  EXPECT_EQ(f.count("add"), 0u);
}

TEST(AiValues, PortsIdsBoolsWholes) {
  // Blanks around the digits are trimmed; a sign, a letter, zero or an overflow gives the
  // fallback.
  struct P {
    const char* in;
    int want;
  } ports[] = {
      {" 9900 ", 9900},         {"9a", 9800},     {"+1", 9800}, {"-1", 9800}, {"0", 9800}, {"", 9800}, {"   ", 9800},
      {"99999999999999", 9800}, {"65536", 65536},
  };
  for (const auto& c : ports) EXPECT_EQ(hx::aiPort(c.in, 9800), c.want) << c.in;

  // The flag is tried first, then the second argument, then the default; a flag that is no valid
  // port falls through as if absent.
  EXPECT_EQ(hx::aiPortOf(hx::aiFlags({"--port", "abc"}), "  9900 ", 9800), 9900);
  EXPECT_EQ(hx::aiPortOf(hx::aiFlags({"--port", " 7000 "}), "9900", 9800), 7000);
  EXPECT_EQ(hx::aiPortOf(hx::aiFlags({"--port", "0"}), "x", 9800), 9800);
  EXPECT_EQ(hx::aiPortOf({}, "", 9800), 9800);
  SetEnvironmentVariableW(L"HX_TEST_PORT", L" \t ");
  EXPECT_EQ(hx::envOr("HX_TEST_PORT", "dflt"), "dflt");
  SetEnvironmentVariableW(L"HX_TEST_PORT", nullptr);
  EXPECT_EQ(hx::envOr("HX_TEST_PORT", "dflt"), "dflt");

  // parseID and aiBool return "" on success and otherwise the message, which quotes the input
  // untrimmed.
  int64_t id = -1;
  EXPECT_EQ(hx::parseID(" 7 ", &id), "");
  EXPECT_EQ(id, 7);
  EXPECT_EQ(hx::parseID("0", &id), "编号无效: \"0\"");
  EXPECT_EQ(hx::parseID("", &id), "编号无效: \"\"");
  EXPECT_EQ(hx::parseID(" +3", &id), "编号无效: \" +3\"");
  EXPECT_EQ(hx::parseID("99999999999999999999", &id), "编号无效: \"99999999999999999999\"");

  bool b = false;
  EXPECT_EQ(hx::aiBool(" YES ", &b), "");
  EXPECT_TRUE(b);
  EXPECT_EQ(hx::aiBool("NO", &b), "");
  EXPECT_FALSE(b);
  EXPECT_EQ(hx::aiBool("maybe ", &b), "仅支持 true / false，收到: \"maybe \"");

  int64_t w = -1;
  // Blank input counts as 0 and succeeds, unlike parseID, which refuses an empty string.
  EXPECT_TRUE(hx::aiWhole("  ", &w));
  EXPECT_EQ(w, 0);
  EXPECT_TRUE(hx::aiWhole(" 31 ", &w));
  EXPECT_EQ(w, 31);
  for (const char* bad : {"a", "-1", "+1", "1.0", "3 1"}) EXPECT_FALSE(hx::aiWhole(bad, &w)) << bad;
}

TEST(AiOutput, FormsToFile) {
  FormGuard g;
  hx::json::Value v = hx::json::Value::object();
  // b is set first to show that keys are written in insertion order, not sorted.
  v["b"] = "<x>";
  v["a"] = 1;
  // The tools' form: two-blank indent, HTML escaped, line feed.
  EXPECT_EQ(CaptureStdout([&] { hx::aiOut(v); }), "{\n  \"b\": \"\\u003cx\\u003e\",\n  \"a\": 1\n}\n");
  EXPECT_EQ(CaptureStdout([] { EXPECT_EQ(hx::aiFail("未知子命令: %s", "ADD"), 1); }),
            "{\n  \"error\": \"未知子命令: ADD\",\n  \"ok\": false\n}\n");
  // JSON has no NaN, so aiOut writes a fixed error line in place of the value.
  EXPECT_EQ(CaptureStdout([] { hx::aiOut(hx::json::Value(std::nan(""))); }),
            "{\"ok\":false,\"error\":\"结果序列化失败\"}\n");

  // The hub's form: CR LF through aiWriteLine.
  hx::AiForm hub;
  hub.writeLine = true;
  hx::SetAiForm(hub);
  EXPECT_EQ(CaptureStdout([] { hx::aiFail("x"); }), "{\n  \"error\": \"x\",\n  \"ok\": false\n}\r\n");
  EXPECT_EQ(CaptureStdout([] { hx::aiWriteLine("中文"); }), "中文\r\n");
  // A document a program built itself goes out byte for byte.
  EXPECT_EQ(CaptureStdout([] { hx::aiWriteText("{\n  \"a\": \"中\"\n}\n"); }), "{\n  \"a\": \"中\"\n}\n");
  // Whether it went out: a program's exit code follows it.
  EXPECT_EQ(CaptureStdout([] { EXPECT_TRUE(hx::aiWriteText("x")); }), "x");
  // Two ways for the write to fail: no handle, then a handle opened only for reading. The real one
  // is kept in out and put back afterwards.
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  SetStdHandle(STD_OUTPUT_HANDLE, nullptr);
  EXPECT_FALSE(hx::aiWriteText("x"));
  wchar_t dir[MAX_PATH], path[MAX_PATH];
  GetTempPathW(MAX_PATH, dir);
  GetTempFileNameW(dir, L"hxo", 0, path);
  HANDLE readOnly = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  SetStdHandle(STD_OUTPUT_HANDLE, readOnly);
  EXPECT_FALSE(hx::aiWriteText("x"));
  SetStdHandle(STD_OUTPUT_HANDLE, out);
  CloseHandle(readOnly);
  DeleteFileW(path);

  // One compact line with ok first, HTML left alone.
  hx::AiForm pass;
  pass.indent = 0;
  pass.escapeHTML = false;
  pass.failOkFirst = true;
  hx::SetAiForm(pass);
  EXPECT_EQ(CaptureStdout([] { hx::aiFail("a<b"); }), "{\"ok\":false,\"error\":\"a<b\"}\n");
}
