/*
 * Tests checking, indenting and shrinking of JSON text. jsonValidate sets the rules: its messages
 * and positions are fixed by a table, and jsonFormat and jsonMinify must refuse bad input with the
 * very same error. Both work on the text as written, so numbers, escapes and key order come out
 * unchanged. Two limits are tested as well, on nesting depth for input and on size for formatted
 * output.
 */
#include <gtest/gtest.h>

#include "engine.h"

namespace hx::tool {
namespace {

struct ValidateCase {
  std::string input;
  std::string error;  // empty: valid
};

TEST(JsonValidate, MessagesAndPositions) {
  // Carries no position, unlike the syntax messages. "01" ends up here too: the number is complete
  // after the 0, and the 1 is extra content.
  const std::string kTrailing = "JSON 非法：JSON 解析完成，但后面存在多余内容";
  const ValidateCase cases[] = {
      {"{\"a\":1}", ""},
      {"  [1, 2.5e-3, \"x\", true, false, null]\n\t", ""},
      {std::string(100, '7'), ""},  // numbers are kept as text: any size is valid
      {"{\"a\":1,\"a\":2}", ""},    // duplicate keys are no syntax error
      {"\"\xff\xfe\"", ""},         // neither are bad UTF-8 bytes inside strings
      {"", "输入为空"},
      {"   \r\n\t ", "输入为空"},
      {"\xe3\x80\x80", "输入为空"},  // ideographic space
      {"{}{}", kTrailing},
      {"{\"a\":1} x", kTrailing},
      {"01", kTrailing},
      {"{\"a\":1,}", "JSON 非法：第 1 行第 8 列附近，字符「}」处应为对象键名（用双引号括起来的字符串）"},
      {"{\"a\":1", "JSON 非法：第 1 行第 6 列附近，JSON 在这里意外结束（内容不完整，引号或括号没有闭合）"},
      {"[tru", "JSON 非法：第 1 行第 4 列附近，JSON 在这里意外结束（内容不完整，引号或括号没有闭合）"},
      {"\"a\nb\"", "JSON 非法：第 2 行第 0 列附近，字符「n」处字符串里有未转义的控制字符"},
      {"\"a\x01\"", "JSON 非法：第 1 行第 3 列附近，字符「x」处字符串里有未转义的控制字符"},
      {"1.e5",
       "JSON 非法：第 1 行第 3 列附近，JSON 语法错误：invalid character 'e' after decimal point in numeric literal"},
      {"-x", "JSON 非法：第 1 行第 2 列附近，JSON 语法错误：invalid character 'x' in numeric literal"},
      {"1e+", "JSON 非法：第 1 行第 3 列附近，JSON 在这里意外结束（内容不完整，引号或括号没有闭合）"},
      {"[1 2]", "JSON 非法：第 1 行第 4 列附近，字符「2」处数组元素之间缺少逗号（,）"},
      {"{\"a\" 1}", "JSON 非法：第 1 行第 6 列附近，字符「1」处对象键名后应为冒号（:）"},
      {"{\"a\":1 \"b\":2}", "JSON 非法：第 1 行第 8 列附近，字符「\"」处对象成员之间缺少逗号（,）"},
      {"[\"\\q\"]", "JSON 非法：第 1 行第 4 列附近，字符「q」处字符串转义不合法（反斜杠后应为 \" \\ / b f n r t u）"},
      {"\"\\u12g4\"", "JSON 非法：第 1 行第 6 列附近，字符「g」处\\u 后应跟 4 位十六进制数字"},
      {"[nul1]", "JSON 非法：第 1 行第 5 列附近，字符「1」处字面量拼写不完整（true / false / null）"},
      {"{\n  \"a\": [1,\n  ,]}",
       "JSON 非法：第 3 行第 3 列附近，字符「,」处应为 JSON 值（对象、数组、字符串、数字、true/false/null）"},
      {"['x']", "JSON 非法：第 1 行第 2 列附近，字符「'」处应为 JSON 值（对象、数组、字符串、数字、true/false/null）"},
      // A non-ASCII character is named as it is and counted as one column.
      {"{\"名\":\n 中}",
       "JSON 非法：第 2 行第 2 列附近，字符「中」处应为 JSON 值（对象、数组、字符串、数字、true/false/null）"},
  };
  for (const auto& c : cases) {
    // The function returns a bare Error, whose ok() means that nothing went wrong.
    Error r = jsonValidate(c.input);
    if (c.error.empty()) {
      EXPECT_TRUE(r.ok()) << c.input << " -> " << r.text();
    } else {
      ASSERT_FALSE(r.ok()) << c.input;
      EXPECT_EQ(r.text(), c.error) << c.input;
    }
  }
}

// Depth 10000 is the last one accepted. The brackets of the longer text are balanced too, so depth
// is the only thing wrong with it, and the column names the first bracket beyond the limit.
TEST(JsonValidate, DepthIsBoundedWithoutRecursion) {
  std::string deep(10000, '[');
  deep += std::string(10000, ']');
  EXPECT_TRUE(jsonValidate(deep).ok());
  std::string tooDeep(10001, '[');
  Error r = jsonValidate(tooDeep + std::string(10001, ']'));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.text(), "JSON 非法：第 1 行第 10001 列附近，JSON 语法错误：invalid character '[' exceeded max depth");
}

TEST(JsonFormat, ReindentsAsWritten) {
  struct Case {
    std::string input;
    int64_t indent;
    std::string want;
  };
  const Case cases[] = {
      {"{\"b\":1,\"a\":[]}", 3, "{\n  \"b\": 1,\n  \"a\": []\n}"},
      {"{\"b\":1,\"a\":[]}\n", 2, "{\n  \"b\": 1,\n  \"a\": []\n}\n"},
      {"  [1,{\"k\":{}},\"\\u00e9 中\"]  ", 4, "[\n    1,\n    {\n        \"k\": {}\n    },\n    \"\\u00e9 中\"\n]  "},
      {"1.50e+3", 2, "1.50e+3"},
      {"{ \"a\" : [ 1 , 2 ] }", 0, "{\n  \"a\": [\n    1,\n    2\n  ]\n}"},
  };
  for (const auto& c : cases) {
    auto r = jsonFormat(c.input, c.indent);
    ASSERT_TRUE(r.ok()) << r.error().text();
    EXPECT_EQ(*r, c.want) << c.input;
  }
}

// The escaped quote must not end the string, or the blank after it would be lost. White space
// after the value goes as well, unlike in jsonFormat.
TEST(JsonMinify, DropsOnlyWhiteSpaceOutsideStrings) {
  auto r = jsonMinify(" {\n \"a b\" : [ 1 ,\t\"x \\\" y\" ] , \"中\" : null }\r\n");
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(*r, "{\"a b\":[1,\"x \\\" y\"],\"中\":null}");
}

// Blank text, a syntax error and a second document after the first: the three kinds of refusal.
TEST(JsonFormatAndMinify, RefuseWhatValidateRefuses) {
  for (auto* input : {"   ", "{\"a\":1,}", "[] []"}) {
    Error v = jsonValidate(input);
    ASSERT_FALSE(v.ok());
    auto f = jsonFormat(input, 2);
    auto m = jsonMinify(input);
    ASSERT_FALSE(f.ok());
    ASSERT_FALSE(m.ok());
    EXPECT_EQ(f.error(), v);
    EXPECT_EQ(m.error(), v);
  }
}

TEST(JsonFormatAndMinify, ResultIsBoundedWhereIndentationWouldExplode) {
  // 20 KB of nested brackets would indent to about 200 MB.
  std::string nest = std::string(9999, '[') + std::string(9999, ']');
  ASSERT_TRUE(jsonValidate(nest).ok());
  // Each level is indented deeper than the last, so the output grows with the square of the depth.
  // The text is valid and within the depth limit; only the size of the result is refused.
  auto deep = jsonFormat(nest, 4);
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.error(), kFormattedTooLarge);
  // Wide but shallow input of the same size formats as before.
  std::string wide = "[";
  // Each element becomes three lines, 23 bytes with their breaks, so 5000 of them come to about
  // 115 KB, well below the 1 MiB checked below.
  for (int i = 0; i < 5000; ++i) wide += i ? ",[1]" : "[1]";
  wide += "]";
  auto f = jsonFormat(wide, 4);
  ASSERT_TRUE(f.ok()) << f.error().text();
  EXPECT_LT(f->size(), size_t(1) << 20);
  // The bound is the caller's: the same text under a bound below its size.
  EXPECT_EQ(jsonFormat(wide, 4, f->size() - 1).error(), kFormattedTooLarge);
  // The bound is inclusive: a result of exactly that size passes, and one byte less is refused.
  EXPECT_EQ(jsonFormat(wide, 4, f->size()).value(), *f);
}

}  // namespace
}  // namespace hx::tool
