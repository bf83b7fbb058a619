// What the window's 执行 computes, the help text and the port choice, reached
// without a window.
#include <gtest/gtest.h>

#include <algorithm>

#include "channel.h"
#include "convert.h"
#include "runtool.h"

namespace hx::tool {
namespace {

ToolRequest Req(int tool, int op, std::string param, std::string input) {
  ToolRequest r;
  r.tool = tool;
  r.op = op;
  r.param = std::move(param);
  r.input = std::move(input);
  return r;
}

TEST(RunToolText, OutputsAndFailuresPerTool) {
  struct Case {
    ToolRequest req;
    std::string text;
    bool failed;
  };
  ToolRequest md5Only = Req(5, 0, "", "abc");
  md5Only.sha1 = md5Only.sha256 = false;
  ToolRequest noneChecked = Req(5, 0, "", "abc");
  noneChecked.md5 = noneChecked.sha1 = noneChecked.sha256 = false;
  const Case cases[] = {
      {Req(0, 0, "", R"({"a":1})"), "✓ JSON 合法", false},
      {Req(0, -1, "", "   "), "× 输入为空", true},
      {Req(0, 1, " 4 ", R"({"a":[1]})"), "{\n    \"a\": [\n        1\n    ]\n}", false},
      {Req(0, 1, "", R"({"a":1})"), "{\n  \"a\": 1\n}", false},
      {Req(0, 2, "2", "[1, 2]"), "[1,2]", false},
      {Req(1, 1, "abc", ""), "× 时间戳必须是整数，收到 \"abc\"", true},
      {Req(2, 3, "", "a+b%20"), "a b ", false},
      // A result that begins with a mark is still a result.
      {Req(2, 3, "", "%E2%9C%97%20%C3%97"), "✗ ×", false},
      {Req(2, 1, "", "@@"), "× Base64 解码失败：不是合法的 Base64 字符串", true},
      {Req(3, 0, R"((?P<y>\d{4})-(\d+)|(x))", "2026-10 x"),
       "匹配 2 处：\r\n[1] 位置 0  \"2026-10\"  编号分组: [\"2026\" \"10\" \"\"]  命名分组: map[y:2026]"
       "\r\n[2] 位置 8  \"x\"  编号分组: [\"\" \"\" \"x\"]  命名分组: map[y:]",
       false},
      {Req(3, 0, "禾", "a禾\tb"), "匹配 1 处：\r\n[1] 位置 1  \"禾\"", false},
      {Req(3, 0, "z", "abc"), "未匹配", false},
      {Req(3, 0, "(", "abc"), "× 正则表达式错误：missing ): (", true},
      {Req(4, 0, "0", ""), "× 数量需在 1-100 之间", true},
      {md5Only, "MD5: 900150983cd24fb0d6963f7d28e17f72", false},
      {noneChecked,
       "MD5: 900150983cd24fb0d6963f7d28e17f72\r\nSHA1: a9993e364706816aba3e25717850c26c9cd0d89d\r\n"
       "SHA256: ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
       false},
  };
  for (const Case& c : cases) {
    ToolOutput o = runToolText(c.req);
    EXPECT_EQ(o.text, c.text) << "tool " << c.req.tool << " input " << c.req.input;
    EXPECT_EQ(o.failed, c.failed) << o.text;
    EXPECT_TRUE(o.paramError.empty());
  }
}

TEST(RunToolText, JSONIndentMustBeTwoOrFour) {
  for (const char* p : {"3", "x", "2.0", "0"}) {
    ToolOutput o = runToolText(Req(0, 1, p, "{}"));
    EXPECT_EQ(o.paramError, "缩进参数需为 2 或 4") << p;
    EXPECT_TRUE(o.text.empty()) << p;
  }
}

TEST(RunToolText, UUIDCountFallsBackToFiveOnlyWhenNotANumber) {
  auto lines = [](const std::string& param) {
    std::string t = runToolText(Req(4, 0, param, "")).text;
    return std::count(t.begin(), t.end(), '\n') + 1;
  };
  EXPECT_EQ(lines("abc"), 5);
  EXPECT_EQ(lines(""), 5);
  EXPECT_EQ(lines(" 2 "), 2);
}

TEST(RunToolText, HashOfAFileLeadsWithItsPath) {
  ToolRequest r = Req(5, 0, "", "ignored");
  r.file = "  Z:\\no\\such\\file.bin ";
  ToolOutput o = runToolText(r);
  EXPECT_TRUE(o.failed);
  EXPECT_EQ(o.text.rfind("× 无法读取文件：", 0), 0u) << o.text;
}

TEST(RunConverter, BlankInputBadLinesAndSuccess) {
  ConvOutput blank = runConverter(1, 0, " \r\n ", "12:00:00");
  EXPECT_FALSE(blank.ran);
  EXPECT_EQ(blank.hint, "请输入要转换的内容");
  EXPECT_EQ(blank.hintColor, HintColor::Amber);
  EXPECT_EQ(blank.status, "未执行：输入为空");
  EXPECT_TRUE(blank.statusFailed);

  ConvOutput partly = runConverter(1, 0, "0x10\r\n0xzz", "12:00:00");
  EXPECT_EQ(partly.output, "16\r\n× 第 2 行：字符「z」不是十六进制数字（第 3 个字符）");
  EXPECT_TRUE(partly.outputRed);
  EXPECT_EQ(partly.hint, "第 2 行：字符「z」不是十六进制数字（第 3 个字符）");
  EXPECT_EQ(partly.hintColor, HintColor::Red);
  EXPECT_EQ(partly.status, "进制 / 自动识别 → 十进制 完成：成功 1 行，失败 1 行（出错行见输出）");
  EXPECT_FALSE(partly.statusFailed);

  ConvOutput good = runConverter(3, 1, "UserProfile", "09:05:01");
  EXPECT_EQ(good.output, "user_profile");
  EXPECT_FALSE(good.outputRed);
  EXPECT_TRUE(good.hint.empty());
  EXPECT_EQ(good.status, "命名 / snake_case 完成（09:05:01）");
  EXPECT_FALSE(good.statusFailed);

  // Indexes outside the table fall back to the first category or operation.
  EXPECT_EQ(runConverter(7, 0, "a\r\na", "t").status,
            "时间戳 / 时间 → 秒级时间戳 完成：成功 0 行，失败 2 行（出错行见输出）");
  EXPECT_EQ(runConverter(4, 9, "b\r\na\r\nb", "t").output, "b\r\na");
}

TEST(AIHelpText, ColumnsSplitByOneTab) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"    ts_sec         时间 → 秒级时间戳\r\n", "    ts_sec\t时间 → 秒级时间戳\r\n"},
      {"  「解码这段 Base64」             （convert：type=b64_dec）\r\n",
       "  「解码这段 Base64」\t（convert：type=b64_dec）\r\n"},
      {"  能力自查：GET /api/status\r\n", "  能力自查：GET /api/status\r\n"},  // one-blank gaps are words
      {"    \r\n\r\n", "    \r\n\r\n"},
      {"a  b  c\r\nx", "a\tb  c\r\nx"},  // only the first padding; a last line without an end
      {"trailing  \r\n", "trailing  \r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(helpColumns(c.in), c.out) << c.in;
  // Every code row of the real text becomes code, tab, label.
  std::string t = helpColumns(aiHelpText(9790));
  EXPECT_NE(t.find("\r\n    from_ts_local\t"), std::string::npos);
  EXPECT_EQ(t.find("   \t"), std::string::npos);
}

// Each character measures 10, a blank too.
int tenEach(std::string_view s) {
  int n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n * 10;
}

TEST(WrapToWidth, BreaksAFailureToTheBoxWidth) {
  struct Case {
    std::string text;
    int width;
    std::string want;
  };
  const Case cases[] = {
      {"× 短", 100, "× 短"},
      // No blank past the mark: between characters, every line full.
      {"× JSON 非法：第一行第十列附近应为值", 80, "× JSON\n非法：第一行第十\n列附近应为值"},
      {"× 一二三四五六七八九十", 50, "× 一二三\n四五六七八\n九十"},
      // At the last blank that fits when it is past the middle; the blank goes.
      {"× abc defgh ij", 120, "× abc defgh\nij"},
      // Line ends of its own stay; CR LF reads as one.
      {"× 一二\r\n三四五六七八", 40, "× 一二\n三四五六\n七八"},
      // Narrower than one character: one each, never an endless loop.
      {"× 一二", 5, "×\n \n一\n二"},
  };
  for (const Case& c : cases) EXPECT_EQ(wrapToWidth(c.text, c.width, tenEach), c.want) << c.text;
}

TEST(IoLayout, TheBoxesShareTheHeightLeftBelowTheCard) {
  auto one = [](int n) { return n; };
  auto half = [](int n) { return n * 3 / 2; };
  const int gap = 33, status = 25;
  for (int h : {600, 648, 900}) {
    IoLayout l = ioLayout(h, gap, status, one);
    EXPECT_EQ(l.cardH, 64);
    EXPECT_EQ(l.lblInY, 60 + 64 + 12);
    EXPECT_EQ(l.inY, l.lblInY + gap);
    EXPECT_EQ(l.btnY, l.inY + l.inH + 8);
    EXPECT_EQ(l.outY, l.btnY + 36 + 8 + gap);
    EXPECT_EQ(l.lblStatusY, l.outY + l.outH + 8);
    // The status line ends 8 above the bottom: no height is left over.
    EXPECT_EQ(l.lblStatusY + status + 8, h) << h;
    EXPECT_GT(l.outH, l.inH);
  }
  // The window's 648: well above the five lines each box once showed.
  IoLayout d = ioLayout(648, gap, status, one);
  EXPECT_EQ(d.inH, 158);
  EXPECT_EQ(d.outH, 195);
  // A window too short keeps a few lines in each box.
  IoLayout low = ioLayout(300, gap, status, one);
  EXPECT_EQ(low.inH, 96);
  EXPECT_EQ(low.outH, 120);
  // Design lengths are scaled; the window's own height is not.
  IoLayout big = ioLayout(972, 50, 38, half);
  EXPECT_EQ(big.cardH, 96);
  EXPECT_EQ(big.lblStatusY + 38 + 12, 972);
}

TEST(AIHelpText, PortCodesAndLineEnds) {
  std::string t = aiHelpText(9999);
  EXPECT_EQ(t.rfind("禾岫工具箱 · AI 控制说明\r\n\r\n一、连接\r\n", 0), 0u);
  EXPECT_NE(t.find("  控制通道 http://127.0.0.1:9999（--port / 环境变量 HX_TOOL_PORT 可改，--no-http 关闭）\r\n"),
            std::string::npos);
  size_t n = 0;
  for (size_t at = t.find("127.0.0.1:9999"); at != std::string::npos; at = t.find("127.0.0.1:9999", at + 1)) ++n;
  EXPECT_EQ(n, 4u);  // the connection line and three command lines
  EXPECT_EQ(t.find("9790"), std::string::npos);
  for (size_t i = 0; i < t.size(); ++i)
    if (t[i] == '\n') ASSERT_TRUE(i > 0 && t[i - 1] == '\r') << "bare line feed at " << i;
  // Every code in table order under its group, padded to 14 characters.
  size_t at = 0;
  for (const ConvGroup& g : convGroups()) {
    at = t.find("  【" + std::string(g.label) + "】\r\n", at);
    ASSERT_NE(at, std::string::npos) << g.label;
    for (size_t i = 0; i < g.codes.size(); ++i) {
      std::string code(g.codes[i]);
      std::string line = "\r\n    " + code + std::string(14 - code.size(), ' ') + " " + std::string(g.ops[i]) + "\r\n";
      size_t next = t.find(line, at);
      ASSERT_NE(next, std::string::npos) << code;
      at = next + 1;
    }
  }
  EXPECT_NE(t.find("  无头：hx-tool.exe ai convert --type snake --text UserProfile\r\n"), std::string::npos);
  EXPECT_TRUE(t.ends_with("注：时间类按本机时区解释，毫秒按 13 位及以上自动识别。\r\n"));
}

}  // namespace
}  // namespace hx::tool
