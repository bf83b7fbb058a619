/*
 * Pins the document aiSchema builds and the `ai` command line that prints it. Rows are addressed
 * by position and examples compared as whole strings, so inserting or moving a row in the table
 * means updating the indexes and counts here. The last test runs aiMainWith on a FakeAi's io and
 * reads the result from its lines and sent.
 */
#include "cmd/hx-box/actions.h"

#include <gtest/gtest.h>

#include "remind/tests/fakeai.h"

namespace hx::box {
namespace {

TEST(Schema, HeadEndpointsAndPort) {
  auto doc = aiSchema(9900);
  std::vector<std::string> keys;
  for (auto it = doc.begin(); it != doc.end(); ++it) keys.push_back(it.key());
  // Compared as a list, so the order of the keys counts as well as their names.
  EXPECT_EQ(keys, (std::vector<std::string>{"app", "exe", "port", "version", "desc", "endpoints", "cli", "tools"}));
  EXPECT_EQ(doc["port"], 9900);
  ASSERT_EQ(doc["endpoints"].size(), 25u);
  ASSERT_EQ(doc["cli"].size(), 24u);
  // Fatal on a mismatch, because tools[6] is read below.
  ASSERT_EQ(doc["tools"].size(), 7u);
  for (const auto& e : doc["endpoints"]) {
    EXPECT_TRUE(e["params"].is_object()) << e["path"];
    EXPECT_NE(e["example"].get<std::string>().find("http://127.0.0.1:9900/"), std::string::npos) << e["path"];
  }
  // The box and salary rows keep their own port whatever the document's port.
  EXPECT_EQ(doc["tools"][0]["port"], 9800);
  EXPECT_EQ(doc["tools"][6]["schema"], "curl.exe http://127.0.0.1:9800/api/ai/schema");
  // No character needs HTML escaping.
  std::string text = hx::json::Write(doc);
  EXPECT_EQ(text.find("\\u00"), std::string::npos);
}

TEST(Schema, ExamplesAndParamOrder) {
  auto doc = aiSchema(9800);
  const auto& ep = doc["endpoints"];
  EXPECT_EQ(ep[0]["example"], "curl.exe http://127.0.0.1:9800/api/ai/schema");
  EXPECT_EQ(
      ep[2]["example"],
      "curl.exe -X POST -H \"Content-Type: application/json\" -d "
      "\"{\\\"title\\\":\\\"站会\\\",\\\"time\\\":\\\"09:30\\\",\\\"repeat\\\":\\\"weekly\\\",\\\"weekday\\\":1}\" "
      "http://127.0.0.1:9800/api/reminders");
  EXPECT_EQ(ep[4]["example"], "curl.exe -X DELETE http://127.0.0.1:9800/api/reminders/1");
  // A POST without a body carries neither the header nor -d.
  EXPECT_EQ(ep[7]["example"], "curl.exe -X POST http://127.0.0.1:9800/api/pomodoro/start");
  // Eight backslashes in this literal are four in the example's text.
  EXPECT_EQ(ep[21]["example"],
            "curl.exe -X POST -H \"Content-Type: application/json\" -d "
            "\"{\\\"path\\\":\\\"D:\\\\\\\\photo.jpg\\\",\\\"x\\\":100,\\\"y\\\":50,\\\"w\\\":400,\\\"h\\\":400}\" "
            "http://127.0.0.1:9800/api/pet/avatar");
  std::vector<std::string> keys;
  for (auto it = ep[2]["params"].begin(); it != ep[2]["params"].end(); ++it) keys.push_back(it.key());
  // The parameters come in alphabetical order, while the example body above keeps title, time,
  // repeat, weekday.
  EXPECT_EQ(keys, (std::vector<std::string>{"datetime", "month_day", "note", "repeat", "time", "title", "weekday"}));
  EXPECT_EQ(doc["cli"][23]["cmd"], "（通用）--port 9800 或环境变量 HX_REMIND_PORT");
}

// `ai` runs the words of the same table, and `ai schema` prints the document
// the channel serves.
TEST(HubAi, WordsAndDocumentOfTheTable) {
  remind::testing::FakeAi c;
  const remind::AiIO io = c.io();
  EXPECT_EQ(aiMainWith({"schema", "--port", "9900"}, io), 0);
  ASSERT_EQ(c.lines.size(), 1u);
  // The printed form is indented and HTML-escaped, so it must be compared with these options.
  EXPECT_EQ(c.lines[0], hx::json::Write(aiSchema(9900), {.indent = 2, .escapeHTML = true}));
  // Thirty bytes: 12 up to the opening quote of the name, 12 for its four characters in UTF-8, and
  // 6 up to the quote of the next key.
  EXPECT_EQ(c.lines[0].substr(0, 30), "{\n  \"app\": \"禾岫提醒\",\n  \"");
  // No subcommand gives exit code 1, and the failure text is the last line written.
  EXPECT_EQ(aiMainWith({}, io), 1);
  EXPECT_EQ(
      c.lines.back(),
      remind::aiFailText(
          "缺少子命令，可用: add / list / edit / del / enable / pom / salary / pet / avatar / set-name / test / schema"));
  EXPECT_EQ(aiMainWith({"tools", "--open", "clip"}, io), 0);
  // The count covers the whole test, so the schema and the empty call sent nothing.
  EXPECT_EQ(c.sent.size(), 1u);
}

}  // namespace
}  // namespace hx::box
