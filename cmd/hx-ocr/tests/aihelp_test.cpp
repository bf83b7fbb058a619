#include <gtest/gtest.h>

#include "../aihelp.h"
#include "../api.h"
#include "frame/utf8.h"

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

std::u32string runes(std::string_view t) {
  std::u32string u;
  for (size_t i = 0; i < t.size();) {
    char32_t c = 0;
    i += DecodeRune(t, i, c);
    u += c;
  }
  return u;
}
// Width in the units of the plain wrap: a character above U+2E80 counts 2.
int units(std::string_view t) {
  int n = 0;
  for (char32_t c : runes(t)) n += c > 0x2E80 ? 2 : 1;
  return n;
}

// The runs of characters that are neither blank nor CJK: words, flags,
// paths, addresses, JSON bodies.
std::vector<std::string> narrowRuns(std::string_view t) {
  std::vector<std::string> out;
  std::string run;
  for (char32_t c : runes(t)) {
    if (c != U' ' && c <= 0x2E80) {
      AppendRune(run, c);
    } else if (!run.empty()) {
      out.push_back(std::move(run));
      run.clear();
    }
  }
  if (!run.empty()) out.push_back(run);
  return out;
}

// Rows break at blanks and beside CJK characters: every word, flag, path and
// example body of the page stands whole in one row, so each row reads (and
// copies) as it is written, and no row is wider than its limit.
TEST(AIHelp, RowsNeverBreakInsideAWord) {
  const std::vector<helpLine> lines = aiHelpLines(28800);
  const std::vector<helpLine> rows = wrapHelpLines(lines);
  std::vector<std::string> want, got;
  for (const helpLine& l : lines)
    for (std::string& r : narrowRuns(l.text)) want.push_back(std::move(r));
  for (const helpLine& r : rows) {
    std::string_view t = r.text;
    if (r.kind == kHelpBody || r.kind == kHelpExample) {
      bool cont = &r != &rows.front() && t.rfind("  ", 0) == 0 && (&r)[-1].kind == r.kind;
      EXPECT_LE(units(cont ? t.substr(2) : t), r.kind == kHelpExample ? 96 : 88) << r.text;
    }
    for (std::string& w : narrowRuns(t)) got.push_back(std::move(w));
  }
  EXPECT_EQ(got, want);
  // The two lines the window showed broken: "en-US；" and the example's body.
  auto rowWith = [&](std::string_view part) {
    for (const helpLine& r : rows)
      if (r.text.find(part) != std::string::npos) return r.text;
    return std::string();
  };
  EXPECT_EQ(rowWith("en-US；"), "  en-US；");
  const std::string body = rowWith("{\\\"image_path");
  EXPECT_EQ(body.rfind("  \"{", 0), 0u) << body;
}

// The rules on lines of their own, at a limit of 10 units.
TEST(AIHelp, WhereRowsBreak) {
  struct Case {
    const char* text;
    std::vector<std::string> rows;
  } cases[] = {
      {"aaa bbb ccc", {"aaa bbb", "  ccc"}},         // at the blank, which goes
      {"一二三四五六", {"一二三四五", "  六"}},      // between CJK characters
      {"一二三四abcdef", {"一二三四", "  abcdef"}},  // beside one, not in the word
      {"一二三四五，六", {"一二三四", "  五，六"}},  // closing punctuation stays behind
      {"一二三四（五六", {"一二三四", "  （五六"}},  // opening punctuation goes ahead
      {"  indented", {"  indented"}},                // a first row keeps its blanks
      {"abcdefghijklmn", {"abcdefghij", "  klmn"}},  // only a word wider than a row is cut
      {"", {}},
  };
  HelpWrap w{.bodyLimit = 10, .exampleLimit = 10, .width = [](int, std::string_view t) { return units(t); }};
  for (const Case& c : cases) {
    std::vector<std::string> got;
    for (const helpLine& r : wrapHelpLines({{kHelpBody, c.text}}, w)) got.push_back(r.text);
    EXPECT_EQ(got, c.rows) << c.text;
  }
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
