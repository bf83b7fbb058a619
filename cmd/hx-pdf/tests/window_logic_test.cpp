// The window's button logic without a window: log rows, the busy flag and
// the checks an operation makes before it starts.
#include <gtest/gtest.h>

#include "frame/http/http.h"
#include "frame/program.h"

#include "api.h"
#include "winlogic.h"

using namespace hx::pdf;

// Pins what the window does before any work starts, with no window made: how a log line becomes a
// coloured row, where the margin box lands, and how an operation is refused. Expected values are
// exact texts and numbers, so changing a message means changing it here too. The tests that look
// at log lines share one process-wide queue through uiLog and takeUiLog, so they empty it first.
// The last two tests cover reading a port and a margin from text, and the log line left by a
// control channel that cannot listen.
TEST(PdfWindowLogic, LogRows) {
  struct Case {
    const char* line;
    const char* tag;
    const char* title;
    LogRow::Colour colour;
  } cases[] = {
      {"【生成】开始：1 张图片 → x.pdf（页面 a4，边距 36pt）", "生成", "开始：1 张图片 → x.pdf（页面 a4，边距 36pt）",
       LogRow::Accent},
      {"【生成】完成：1 页，1KB", "生成", "完成：1 页，1KB", LogRow::Green},
      {"【合并】失败: 完成了一半", "合并", "失败: 完成了一半", LogRow::Red},
      {"【生成】边距无效: abc（应为非负数字，单位 pt）", "生成", "边距无效: abc（应为非负数字，单位 pt）",
       LogRow::Muted},
      {"禾岫PDF v1.1.0 就绪", "提示", "禾岫PDF v1.1.0 就绪", LogRow::Green},
      {"AI 控制服务启动失败（127.0.0.1:1）: busy", "提示", "AI 控制服务启动失败（127.0.0.1:1）: busy", LogRow::Red},
      {"【没有右括号", "提示", "【没有右括号", LogRow::Muted},
  };
  for (const Case& c : cases) {
    LogRow r = logRow(c.line);
    EXPECT_EQ(r.tag, c.tag) << c.line;
    EXPECT_EQ(r.title, c.title) << c.line;
    EXPECT_EQ(r.colour, c.colour) << c.line;
  }
  // Trimming drops rows from the front: of 0 to 249 the first 50 go, so 50 becomes the oldest row
  // kept.
  std::vector<int> rows(250);
  for (int i = 0; i < 250; ++i) rows[size_t(i)] = i;
  keepNewest(rows, 200);
  EXPECT_EQ(rows.size(), 200u);
  EXPECT_EQ(rows.front(), 50);
}

// Each place follows from the one before: caption 168 + 16 = 184, margin box 184 + 34 + 8 = 226,
// output box 226 + 72 + 16 = 314, and its width is what remains up to 644, so 330.
TEST(PdfWindowLogic, TheMarginBoxStandsAfterItsCaption) {
  // Page button ending at 168, a caption 34 wide, the output box ending at 644.
  EXPECT_EQ(marginRow(168, 34, 72, 644, 16, 8), (MarginRow{184, 226, 314, 330}));
  // Scale 1.5: everything one and a half times, the output box still ends at its place.
  EXPECT_EQ(marginRow(252, 51, 108, 966, 24, 12), (MarginRow{276, 339, 471, 495}));
}

TEST(PdfWindowLogic, BusyFlagRefusesASecondStart) {
  std::atomic<bool> busy{false};
  // Drops lines left by earlier tests, since the comparison below is with the whole queue.
  takeUiLog();
  // The first start sets the flag and logs nothing; the second finds it set and logs under its own
  // name, not the running one's.
  EXPECT_TRUE(beginOp(busy, "生成"));
  EXPECT_FALSE(beginOp(busy, "信息"));
  EXPECT_EQ(takeUiLog(), (std::vector<std::string>{"【信息】已有任务在执行中，请稍候"}));
}

TEST(PdfWindowLogic, StartChecks) {
  struct Case {
    OpStart s;
    std::string status, logLine;
  } cases[] = {
      {checkGenerate(" ; ; ", "o.pdf", ""), "请先填写图片文件（多个用 ; 分隔，或点「添加图片…」选择）", ""},
      {checkGenerate("a.jpg", "  ", ""), "请先填写输出 PDF 路径", ""},
      {checkGenerate("a.jpg", "o.pdf", "-1"), "", "【生成】边距无效: -1（应为非负数字，单位 pt）"},
      {checkGenerate("a.jpg", "o.pdf", "abc"), "", "【生成】边距无效: abc（应为非负数字，单位 pt）"},
      {checkInfo(" "), "请先填写 PDF 文件路径", ""},
      {checkMerge("a.pdf", "o.pdf"), "请填写至少两个输入 PDF（多个用 ; 分隔）", ""},
      {checkMerge("a.pdf;b.pdf", ""), "请填写输出 PDF 路径", ""},
      {checkSplit("", "d", ""), "请先填写 PDF 文件路径", ""},
      {checkSplit("a.pdf;b.pdf", "d", ""), "一次只支持拆分一个文件（当前 2 个），请只保留一个路径", ""},
      {checkSplit("a.pdf", " ", ""), "请先填写输出目录", ""},
  };
  // A refusal fills either the status text or the log line and leaves the other empty; the window
  // picks between them by that.
  for (const Case& c : cases) {
    EXPECT_FALSE(c.s.ok);
    EXPECT_EQ(c.s.status, c.status);
    EXPECT_EQ(c.s.logLine, c.logLine);
  }
  // An empty margin falls back to 36 and the output path loses its outer blanks.
  OpStart g = checkGenerate("a.jpg;b.png", " o.pdf ", "");
  ASSERT_TRUE(g.ok);
  EXPECT_EQ(g.margin, 36);
  EXPECT_EQ(g.out, "o.pdf");
  EXPECT_EQ(appendPaths(" a.jpg ", {"C:\\x\\1.png", "C:\\x\\2.png"}), "a.jpg;C:\\x\\1.png;C:\\x\\2.png");
  EXPECT_EQ(appendPaths("", {"1.png"}), "1.png");
}

TEST(PdfChannel, EnvPortAndMargin) {
  // Zero, negative and non-numeric text give the fallback 9810; blanks and a plus sign are
  // accepted, and 70000 comes back unchanged.
  for (auto [text, port] : std::vector<std::pair<const char*, int>>{
           {"0", 9810}, {"-5", 9810}, {"abc", 9810}, {" 9900 ", 9900}, {"+9901", 9901}, {"70000", 70000}})
    EXPECT_EQ(hx::envPortValue(text, hx::ids::hxPdf.portRule, 9810), port) << text;
  double m = 0;
  EXPECT_TRUE(parseMargin("", &m));
  EXPECT_EQ(m, 36);
  EXPECT_TRUE(parseMargin(" 12.5 ", &m));
  EXPECT_EQ(m, 12.5);
  for (const char* bad : {"-1", "abc", "true", "1x"}) EXPECT_FALSE(parseMargin(bad, &m)) << bad;
}

TEST(PdfChannel, AFailedListenIsLoggedForTheWindow) {
  // Holds its port until the test ends, which is what makes the second listen on it fail.
  hx::http::Server taken(hx::http::ServerOptions{});
  std::string err;
  ASSERT_TRUE(taken.Listen(&err)) << err;
  const int port = taken.Port();
  takeUiLog();
  auto toWindow = [](const std::string& line) { uiLog(line); };
  EXPECT_FALSE(hx::serveChannel(hx::ids::hxPdf, port, {}, hx::ChannelSinks{toWindow}));
  auto lines = takeUiLog();
  ASSERT_EQ(lines.size(), 1u);
  // Only the start of the line is compared, because the reason after the colon comes from the
  // failed listen.
  const std::string want = "AI 控制服务启动失败（127.0.0.1:" + std::to_string(port) + "）: ";
  EXPECT_EQ(lines[0].substr(0, want.size()), want);
  EXPECT_FALSE(hx::serveChannel(hx::ids::hxPdf, 0, {}, hx::ChannelSinks{toWindow}));
  const std::string zero = "AI 控制服务启动失败（127.0.0.1:0）: ";
  EXPECT_EQ(takeUiLog()[0].substr(0, zero.size()), zero);
}
