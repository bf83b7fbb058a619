/*
 * Checks the logger's line forms and targets, and the table that turns raw error texts into short
 * Chinese messages. The logger's target is shared by the whole process, so a test that redirects
 * it must put it back before it ends; Capture does this in its destructor, the file test by hand.
 * The two halves meet where errMsg logs a text it cannot match before hiding it.
 */
#include "frame/log.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "frame/errmsg.h"

namespace {

// Captures the logger's lines for one test and puts it back to standard error.
struct Capture {
  std::vector<std::string> lines;
  Capture() {
    // The callback holds this, so a Capture must stay where it was made; the destructor redirects
    // the logger before lines goes away.
    hx::LogToFunc([this](std::string_view l) { lines.emplace_back(l); });
  }
  ~Capture() {
    hx::LogToStderr();
    hx::SetLogForm({});
  }
};

std::string TempPath(const char* name) {
  wchar_t dir[MAX_PATH];
  GetTempPathW(MAX_PATH, dir);
  // GetTempPathW ends the folder with a backslash, so the name is joined without adding one.
  return hx::Narrow(dir) + name;
}

}  // namespace

// A line end is added only when the message lacks one, and 42 microseconds is padded to .000042.
// msgPrefix moves the prefix from the front of the line to just after the stamp.
TEST(Log, LineForms) {
  hx::LogStamp at{2024, 5, 1, 9, 3, 7, 42};
  hx::LogForm std;
  hx::LogForm micro;
  micro.micro = true;
  micro.prefix = "[clip] ";
  hx::LogForm msgPrefix;
  msgPrefix.prefix = "beam: ";
  msgPrefix.msgPrefix = true;
  hx::LogForm bare;
  bare.date = bare.time = false;
  struct Case {
    const hx::LogForm& f;
    const char* msg;
    const char* want;
  } cases[] = {
      {std, "启动", "2024/05/01 09:03:07 启动\n"},
      {std, "two\n", "2024/05/01 09:03:07 two\n"},
      {std, "", "2024/05/01 09:03:07 \n"},
      {micro, "x", "[clip] 2024/05/01 09:03:07.000042 x\n"},
      {msgPrefix, "x", "2024/05/01 09:03:07 beam: x\n"},
      {bare, "x", "x\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(hx::FormatLogLine(c.f, at, c.msg), c.want);
}

TEST(Log, LogInfoFormatsAndStampsNow) {
  Capture cap;
  hx::logInfo("启动计时: %s = %d ms", "主面板创建", 42);
  ASSERT_EQ(cap.lines.size(), 1u);
  const std::string& l = cap.lines[0];
  // "YYYY/MM/DD HH:MM:SS " then the message.
  ASSERT_GE(l.size(), 20u);
  EXPECT_EQ(l[4], '/');
  EXPECT_EQ(l[7], '/');
  EXPECT_EQ(l[13], ':');
  // The stamp takes 20 bytes, 10 for the date, 8 for the time and a space after each, so the
  // message starts at index 20.
  EXPECT_EQ(l.substr(20), "启动计时: 主面板创建 = 42 ms\n");
}

// A window's log pane gets the message alone: no stamp, no line end, even
// when the message itself ends in one.
TEST(Log, MessagesToASinkAreBare) {
  Capture cap;
  std::vector<std::string> got;
  hx::LogMessagesTo([&](std::string_view m) { got.emplace_back(m); });
  hx::logInfo("就绪 v%s", "1.0");
  hx::LogLine("两行\r\n\n");
  hx::LogLine("中间\n保留");
  EXPECT_EQ(got, (std::vector<std::string>{"就绪 v1.0", "两行", "中间\n保留"}));
}

TEST(Log, FileAppendsAndBadPathKeepsTarget) {
  std::string path = TempPath("hx-log-test.log");
  DeleteFileW(hx::Widen(path).c_str());
  { std::ofstream(path, std::ios::binary) << "old line\n"; }
  // Opening must append: the old line written above has to be at the start when the file is read
  // back.
  ASSERT_TRUE(hx::LogToFile(path));
  hx::logInfo("first");
  std::string err;
  EXPECT_FALSE(hx::LogToFile(TempPath("no-such-folder-hx\\x.log"), &err));
  EXPECT_FALSE(err.empty());
  hx::logInfo("second");  // still into the file
  hx::LogToStderr();      // closes it
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string got = ss.str();
  EXPECT_EQ(got.rfind("old line\n", 0), 0u);
  EXPECT_NE(got.find(" first\n"), std::string::npos);
  EXPECT_NE(got.find(" second\n"), std::string::npos);
  DeleteFileW(hx::Widen(path).c_str());
}

// The first matching row wins: a dial that ends in i/o timeout counts as a failed connection, not
// as a timeout. Matching ignores case, and the row already in Chinese passes through with its
// outer whitespace removed.
TEST(ErrMsg, Table) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"", ""},
      {"open C:\\x.txt: The system cannot find the file specified.", "文件不存在（可能已被移动或删除）"},
      {"open C:\\x: Access is denied.", "没有访问权限（文件可能只读、被占用，或需要管理员权限）"},
      {"mkdir d: Cannot create a file when that file already exists.", "目标已存在（请换个名称或先删除原文件）"},
      {"read d: is a directory", "目标是文件夹，不能按文件操作"},
      {"dial tcp 127.0.0.1:9: i/o timeout", "连接失败（目标服务未启动或端口不通）"},  // order matters
      {"no such file: not found", "文件不存在（可能已被移动或删除）"},
      {"lookup x: no such host", "无法解析主机名（请检查网络连接）"},
      {"context deadline exceeded (Client.Timeout exceeded)", "操作超时（网络或磁盘响应过慢）"},
      {"element NOT FOUND", "未找到目标内容"},
      {"The handle is invalid.", "操作对象已失效（窗口或文件可能已关闭）"},
      {"There is not enough space on the disk.", "磁盘空间不足"},
      {"  提醒不存在: id=3 \n", "提醒不存在: id=3"},
  };
  for (const auto& c : cases) EXPECT_EQ(hx::errMsg(c.in), c.want) << c.in;
}

TEST(ErrMsg, UnknownIsLoggedAndHidden) {
  Capture cap;
  EXPECT_EQ(hx::errMsg("EOF"), "操作失败（详情见日志）");
  ASSERT_EQ(cap.lines.size(), 1u);
  EXPECT_NE(cap.lines[0].find("操作失败（原始错误）: EOF\n"), std::string::npos);
  // Japanese kana is not a CJK ideograph of the range, so it is hidden too.
  EXPECT_EQ(hx::errMsg("\xe3\x81\x82"), "操作失败（详情见日志）");
}

TEST(ErrMsg, SysErrTextFeedsTheTable) {
  EXPECT_EQ(hx::errMsg(hx::SysErrText(ERROR_FILE_NOT_FOUND)), "文件不存在（可能已被移动或删除）");
  EXPECT_EQ(hx::errMsg(hx::SysErrText(ERROR_ACCESS_DENIED)), "没有访问权限（文件可能只读、被占用，或需要管理员权限）");
  std::string t = hx::SysErrText(ERROR_FILE_NOT_FOUND);
  // Calling back() on an empty string is undefined, so the test stops here first.
  ASSERT_FALSE(t.empty());
  EXPECT_NE(t.back(), '\n');
}
