#include <gtest/gtest.h>

#include "../aihelp.h"
#include "../api.h"

namespace hx::ocr {
namespace {

TEST(AIHelp, WrappingAndHeight) {
  const std::vector<helpLine> lines = aiHelpLines(28800);
  ASSERT_EQ(lines.size(), 41u);
  const std::vector<helpLine> rows = wrapHelpLines(lines);
  EXPECT_EQ(rows.size(), 46u);
  int h = 14;
  for (const helpLine& r : rows) h += helpRowHeight(r.kind);
  EXPECT_EQ(h, 1300);
  // Row 11 wraps into two body rows, the second indented.
  EXPECT_EQ(rows[10].kind, kHelpBody);
  EXPECT_EQ(rows[11].text.rfind("  ", 0), 0u);
  EXPECT_EQ(rows[11].kind, kHelpBody);
  EXPECT_EQ(
      lines[12].text,
      "curl -X POST http://127.0.0.1:28800/api/ocr -H \"Content-Type: application/json\" -d "
      "\"{\\\"image_path\\\":\\\"D:\\\\shot.png\\\",\\\"language\\\":\\\"zh-Hans\\\",\\\"with_blocks\\\":true}\"");
  EXPECT_EQ(aiHelpLines(28801)[2].text, "· 默认端口 28801，启动参数 -api-port 可改（例如 -api-port 28801）。");
  EXPECT_EQ(wrapHelpLines({{kHelpBody, ""}}).size(), 0u);
}

TEST(AIHelp, CopiedText) {
  const std::string t = aiHelpText(aiHelpLines(28800));
  EXPECT_EQ(t.rfind("禾岫截图取字 · AI 操作说明\n\n【总览】\n· 本工具", 0), 0u);
  EXPECT_NE(t.find("\n  hx-ocr.exe -headless -image D:\\shot.png -lang zh-Hans\n"), std::string::npos);
  EXPECT_NE(t.find("【错误码】\n"), std::string::npos);
}

TEST(Channel, LanguageTags) {
  struct Case {
    std::string tag;
    bool ok;
  } cases[] = {{"", true},
               {"AUTO", true},
               {"zh-Hans", true},
               {"-", true},
               {"zh_Hans", false},
               {std::string(40, 'a'), true},
               {std::string(41, 'a'), false},
               {"en US", false}};
  for (const Case& c : cases) EXPECT_EQ(validLanguageTag(c.tag), c.ok) << c.tag;
}

}  // namespace
}  // namespace hx::ocr
