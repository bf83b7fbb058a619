/*
 * Checks the text converters declared in convert.h against tables of literal input and exact
 * output, with error messages compared word for word. Single-line codes go through RunLineCases,
 * which hands each row to convertLine. Later tests go up a level: splitLines and convInputLines
 * turn raw text or JSON into lines, and convertRun applies one code to a batch of them and gathers
 * counts, joined text and the first error. The last test pins the table of codes and labels, so a
 * new or renamed code has to be entered there too.
 */
#include <gtest/gtest.h>

#include "convert.h"

namespace hx::tool {
namespace {

// UTC+8 as an offset of 28800 seconds. None of the codes run with it in these tables deals with
// time, so here it only fills the zone parameter.
const FixedZone kBeijing(8 * 3600);

struct LineCase {
  const char* code;
  std::string line;
  // Compared only when error is null; rows that expect a failure leave it empty.
  std::string want;
  const char* error;  // nullptr: success
};

// An ASSERT in a helper leaves only the helper: the first row with the wrong kind of outcome ends
// its table, but the calling test goes on with whatever follows the call.
void RunLineCases(const std::vector<LineCase>& cases) {
  for (const auto& c : cases) {
    auto r = convertLine(c.code, c.line, kBeijing);
    if (c.error) {
      // The streamed part is evaluated only when the assertion fails, so *r is read only on a
      // result that does hold a value. The same goes for r.error() in the opposite branch.
      ASSERT_FALSE(r.ok()) << c.code << " " << c.line << " gave " << *r;
      EXPECT_EQ(r.error(), c.error) << c.code << " " << c.line;
    } else {
      ASSERT_TRUE(r.ok()) << c.code << " " << c.line << ": " << r.error().text();
      EXPECT_EQ(*r, c.want) << c.code << " " << c.line;
    }
  }
}

// The prefix of the input picks its base, in either letter case, and no prefix means decimal; the
// code names the base of the output. So "+0O17" under base_10 is 1*8 + 7 = 15. A minus sign goes
// before the output prefix, a plus sign is dropped, and underscores between digits are skipped.
// Positions in error messages start at 1 and count characters, sign and prefix included: in "-0o8"
// the 8 is the fourth. A full-width digit counts as one character and is refused.
TEST(ConvBase, DetectsTheBaseAndConvertsExactly) {
  // Well over a hundred digits in either base, far beyond any built-in integer type. The pair is
  // used in both directions, so a lost carry in reading or in writing shows up.
  const std::string big700 =
      "0x2827688e6a16a3b0d464138a62332553fc1ea36f17fd374c6a5387777330bdbd7210dff076ce2ef87b0b125ec1d7da0a6eb8c9ebd69fe2"
      "9d76d4330f1446beab0c11fdecb91ce375bc8fbbcbde5c0994164d8399f767c45";
  const std::string big700dec =
      "82505928486445125777656676877605361548784465725039797718747100448122586963376710971799784947130114852224057606749"
      "8523382645372011599352112256286232555217080923292204478195609442807253244264147406448837457771589";
  RunLineCases({
      {"base_10", "0x10", "16", nullptr},
      {"base_10", "0b1010", "10", nullptr},
      {"base_10", " 12_345 ", "12345", nullptr},
      {"base_10", "-0x1f", "-31", nullptr},
      {"base_16", "-31", "-0x1f", nullptr},
      {"base_10", "+0O17", "15", nullptr},
      {"base_2", "-5", "-0b101", nullptr},
      {"base_8", "0", "0o0", nullptr},
      {"base_16", "-0", "0x0", nullptr},  // zero has no sign
      {"base_16", "0xFF_ff", "0xffff", nullptr},
      {"base_16", "123456789012345678901234567890", "0x18ee90ff6c373e0ee4e3f0ad2", nullptr},
      {"base_8", "123456789012345678901234567890", "0o143564417755415637016711617605322", nullptr},
      {"base_2", "123456789012345678901234567890",
       "0b1100011101110100100001111111101101100001101110011111000001110111001001110001111110000101011010010", nullptr},
      {"base_10", big700, big700dec, nullptr},
      {"base_16", big700dec, big700, nullptr},
      {"base_10", "0xzz", "", "字符「z」不是十六进制数字（第 3 个字符）"},
      {"base_10", "0b102", "", "字符「2」不是二进制数字（第 5 个字符）"},
      {"base_10", "-0o8", "", "字符「8」不是八进制数字（第 4 个字符）"},
      {"base_10", "1２3", "", "字符「２」不是十进制数字（第 2 个字符）"},
      {"base_10", "12a", "", "字符「a」不是十进制数字（第 3 个字符）"},
      {"base_10", "0x", "", "缺少数字部分"},
      {"base_10", "-", "", "缺少数字部分"},
      {"base_10", "0b__", "", "数字解析失败"},
      {"base_10", "   ", "", "内容为空"},
  });
}

// Base64 decoding takes unpadded input and the URL-safe alphabet: "_-8" stands for the values 63,
// 62 and 60, whose 18 bits give ff ef and two spare zero bits. URL encoding writes a space as %20,
// while decoding turns both %20 and + into a space. HTML decoding accepts numeric references,
// where &#x41; is A, and a final &amp without its semicolon.
TEST(ConvCodec, PerLineEncodings) {
  RunLineCases({
      {"b64_enc", "禾岫", "56a+5bKr", nullptr},
      {"b64_dec", "56a+5bKr", "禾岫", nullptr},
      {"b64_dec", "YWI", "ab", nullptr},
      {"b64_dec", "_-8", "\xff\xef", nullptr},
      {"b64_dec", " \t", "", "内容为空"},
      {"b64_dec", "Y", "", "不是合法的 Base64 字符串"},
      {"url_enc", "a b+c", "a%20b%2Bc", nullptr},
      {"url_dec", "a%20b+c", "a b c", nullptr},
      {"url_dec", "%zz", "", "URL 解码失败：含非法的 %xx 转义"},
      {"html_enc", "<p class='x'>&</p>", "&lt;p class=&#39;x&#39;&gt;&amp;&lt;/p&gt;", nullptr},
      {"html_dec", "&lt;p&gt;&nbsp;&#x41;&amp", "<p>\u00a0A&", nullptr},
  });
}

// Words are cut where a lower-case letter meets a capital, before the last capital of a run that
// leads into lower case, and between ASCII digits and letters; punctuation and spaces only
// separate. "parseJSONValue" gives parse, JSON, Value, and "HTTP-server v2" gives HTTP, server, v,
// 2, which camel joins as httpServerV2. Text with no letter or digit has its own error, apart from
// the one for blank input.
TEST(ConvCase, NamingStyles) {
  RunLineCases({
      {"snake", "UserProfile", "user_profile", nullptr},
      {"camel", "user_profile_id", "userProfileId", nullptr},
      {"pascal", "hello world", "HelloWorld", nullptr},
      {"upper", "parseJSONValue", "PARSE_JSON_VALUE", nullptr},
      {"kebab", "XMLParser", "xml-parser", nullptr},
      {"snake", "userID2Name", "user_id_2_name", nullptr},
      {"camel", "  --HTTP-server v2", "httpServerV2", nullptr},
      {"pascal", "émile zola", "ÉmileZola", nullptr},
      {"snake", "ΣΙΣΥΦΟΣ Μύθος", "σισυφοσ_μύθος", nullptr},  // simple mappings only
      {"snake", "中文Name测试", "中文name测试", nullptr},    // Han letters have no case: no cut
      {"kebab", "!!! ??", "", "没有可转换的字母/数字"},
      {"camel", "   ", "", "内容为空"},
  });
  // Tested directly because the split words keep their original case, which the joined outputs
  // above no longer show.
  EXPECT_EQ(convSplitWords("XMLParser"), (std::vector<std::string>{"XML", "Parser"}));
  EXPECT_EQ(convSplitWords("userID2Name"), (std::vector<std::string>{"user", "ID", "2", "Name"}));
  EXPECT_EQ(convSplitWords("a٣b"), (std::vector<std::string>{"a٣b"}));  // only ASCII digits cut words
}

// LF, CR LF and a lone CR each end a line. A break at the very end adds no further empty line, yet
// empty text still gives one empty line. In "a\r\r\nb" the first CR stands alone and the second
// pairs with the LF, which leaves one empty line in between.
TEST(SplitLines, LineBreakForms) {
  using L = std::vector<std::string_view>;
  EXPECT_EQ(splitLines(""), (L{""}));
  EXPECT_EQ(splitLines("a"), (L{"a"}));
  EXPECT_EQ(splitLines("a\r\nb\rc\n"), (L{"a", "b", "c"}));
  EXPECT_EQ(splitLines("a\n\n"), (L{"a", ""}));
  EXPECT_EQ(splitLines("\r\n"), (L{""}));
  EXPECT_EQ(splitLines("a\r\r\nb"), (L{"a", "", "b"}));
  // Breaks on both sides of sixteen-byte blocks, and a CR LF split across two.
  const std::string longer = std::string(15, 'x') + "\r\n" + std::string(20, 'y') + "\n" + std::string(33, 'z');
  // The 15 x's put the CR at index 15, the last byte of the first block, and the LF at 16, the
  // first byte of the next. The y's therefore run from 17 to 36, the LF after them is at 37, and
  // the z's start at 38.
  EXPECT_EQ(splitLines(longer), (L{std::string_view(longer).substr(0, 15), std::string_view(longer).substr(17, 20),
                                   std::string_view(longer).substr(38)}));
}

// A string is split into lines, whereas the items of an array are taken whole, blanks and empty
// items included. An absent value and a JSON null count as the same missing input. A string of
// nothing but white space is empty input, but an array holding an empty item is not. Item numbers
// in the messages start at 1.
TEST(ConvInputLines, StringsListsAndErrors) {
  struct Case {
    const char* json;  // nullptr: absent
    std::vector<std::string_view> want;
    const char* error;
  };
  const Case cases[] = {
      {nullptr, {}, "缺少 input"},
      {"null", {}, "缺少 input"},
      {"\"a\\r\\nb\\n\"", {"a", "b"}, nullptr},
      {"\"  \\n \"", {}, "input 为空"},
      {"[\" a \", \"\"]", {" a ", ""}, nullptr},
      {"[]", {}, "input 为空"},
      {"[1, \"x\"]", {}, "input 第 1 项不是字符串"},
      {"[\"x\", null]", {}, "input 第 2 项不是字符串"},
      {"42", {}, "input 应为字符串或字符串数组"},
      {"{}", {}, "input 应为字符串或字符串数组"},
  };
  for (const auto& c : cases) {
    // Declared ahead of r so that it outlives it: the lines in the result are string views, not
    // copies of the text.
    std::optional<json::Value> v;
    if (c.json) v = json::Parse(c.json);
    auto r = convInputLines(v ? &*v : nullptr);
    if (c.error) {
      EXPECT_EQ(r.error(), c.error) << (c.json ? c.json : "absent");
    } else {
      ASSERT_TRUE(r.ok()) << r.error().text();
      EXPECT_EQ(*r, c.want);
    }
  }
}

// A failing line doesn't stop the batch. Its message takes its place in the joined text, so output
// line n still belongs to input line n, and the lines are joined with CR LF. The line number in
// the message starts at 1.
TEST(ConvertRun, PerLineBatchKeepsGoodLines) {
  auto r = convertRun("base_10", {"0x10", "", "0b1010"}, kBeijing);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->okCount, 2);
  EXPECT_EQ(r->failCount, 1);
  EXPECT_EQ(r->firstErr, "第 2 行：内容为空");
  EXPECT_EQ(r->text, "16\r\n✗ 第 2 行：内容为空\r\n10");
  // The whole string is compared, so key order counts: the outer keys come out alphabetically,
  // while each entry of results keeps line, ok, output, error. One failed line is enough to make
  // the outer ok false.
  EXPECT_EQ(json::Write(convJSON(*r), {0, false}),
            R"({"error":"第 2 行：内容为空","fail_count":1,"label":"进制 / 自动识别 → 十进制","ok":false,"ok_count":2,)"
            R"("results":[{"line":1,"ok":true,"output":"16","error":""},{"line":2,"ok":false,"output":"",)"
            R"("error":"第 2 行：内容为空"},{"line":3,"ok":true,"output":"10","error":""}],)"
            R"("text":"16\r\n✗ 第 2 行：内容为空\r\n10","type":"base_10"})");
}

// These codes take all the lines as one text and give a single result, numbered 1. Duplicates must
// match exactly, so "a " survives beside "a", and the first occurrence keeps its place. Sorting
// follows byte values: B and Z come before a, and the Han character comes last. The character
// count leaves out line breaks but includes blanks: two Han characters and two spaces make 4,
// though the line of spaces is not counted as non-empty.
TEST(ConvertRun, WholeDocumentCodes) {
  struct Case {
    const char* code;
    std::vector<std::string_view> lines;
    std::string want;
    const char* error;
  };
  const Case cases[] = {
      {"dedupe", {"a", "b", "a", "a "}, "a\r\nb\r\na ", nullptr},
      {"sort_lines", {"b", "a", "B", "中", "Z"}, "B\r\nZ\r\na\r\nb\r\n中", nullptr},
      {"line_count", {"a", "", "b"}, "共 3 行（非空 2 行，字符 2 个）", nullptr},
      {"line_count", {"禾岫", "  "}, "共 2 行（非空 1 行，字符 4 个）", nullptr},
      {"json_min", {"{", "  \"a\": [1, 2]", "}"}, "{\"a\":[1,2]}", nullptr},
      {"json_pretty", {"{\"a\":{}}"}, "{\n  \"a\": {}\n}", nullptr},
      {"json_pretty",
       {"{\"a\":1,}"},
       "",
       "JSON 非法：第 1 行第 8 列附近，字符「}」处应为对象键名（用双引号括起来的字符串）"},
  };
  for (const auto& c : cases) {
    auto r = convertRun(c.code, c.lines, kBeijing);
    // The run itself succeeds even when the text can't be converted; that failure is recorded in
    // lines[0]. Only an unknown code makes the run fail.
    ASSERT_TRUE(r.ok()) << c.code;
    ASSERT_EQ(r->lines.size(), 1u);
    EXPECT_EQ(r->lines[0].line, 1);
    if (c.error) {
      EXPECT_FALSE(r->lines[0].ok);
      EXPECT_EQ(r->lines[0].error, c.error);  // no line prefix for a whole document
      EXPECT_EQ(r->firstErr, c.error);
      EXPECT_EQ(r->failCount, 1);
      EXPECT_EQ(r->text, std::string("✗ ") + c.error);
    } else {
      EXPECT_TRUE(r->lines[0].ok) << r->lines[0].error;
      EXPECT_EQ(r->lines[0].output, c.want) << c.code;
      EXPECT_EQ(r->text, c.want);
      EXPECT_EQ(r->okCount, 1);
    }
  }
}

// Codes are matched with their exact case, and an unknown one has an empty label. The count, the
// first and the last code, and the list in the error message below all follow the order of the
// table, so they change together with it.
TEST(ConvTable, CodesLabelsAndUnknownCode) {
  const std::vector<std::string> all = convTypeAll();
  ASSERT_EQ(all.size(), 25u);
  EXPECT_EQ(all.front(), "ts_sec");
  EXPECT_EQ(all.back(), "json_pretty");
  EXPECT_EQ(convTypeLabel("base_10"), "进制 / 自动识别 → 十进制");
  EXPECT_EQ(convTypeLabel("upper"), "命名 / 全大写 UPPER");
  EXPECT_EQ(convTypeLabel("Base_10"), "");
  // Names and codes are parallel lists, paired by index within a group.
  for (const ConvGroup& g : convGroups()) EXPECT_EQ(g.ops.size(), g.codes.size()) << g.label;

  auto bad = convertRun("Camel", {"x"});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(),
            "未知转换类型 \"Camel\"（可用：ts_sec | ts_ms | ts_utc | from_ts_local | from_ts_utc | base_10 | base_16 | "
            "base_2 | base_8 | b64_enc | b64_dec | url_enc | url_dec | html_enc | html_dec | camel | snake | kebab | "
            "pascal | upper | dedupe | sort_lines | line_count | json_min | json_pretty）");

  const std::string groups = json::Write(convGroupsJSON(), {0, false});
  const std::string head =
      R"([{"label":"时间戳","ops":["时间 → 秒级时间戳","时间 → 毫秒时间戳","时间 → UTC 文本","时间戳 → 本地时间",)"
      R"("时间戳 → UTC 时间"],"types":["ts_sec",)";
  // A search from the end that may only match at position 0 is a test for a prefix.
  EXPECT_EQ(groups.rfind(head, 0), 0u) << groups;
  EXPECT_NE(groups.find(R"({"label":"文本","ops":["去重（保序）",)"), std::string::npos);
}

}  // namespace
}  // namespace hx::tool
