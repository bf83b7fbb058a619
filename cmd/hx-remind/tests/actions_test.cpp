/*
 * Runs the `ai` command line through one fake AiIO that records printed lines and sent requests,
 * first for the document, then for an excluded word and a real command, so the later counts build
 * on the earlier calls.
 */
#include "cmd/hx-remind/actions.h"

#include <gtest/gtest.h>

#include "remind/tests/fakeai.h"

namespace hx::remind_app {
namespace {

// The standalone program prints a document of its own: its version, the
// port it is asked for, and neither the salary clock nor the tools.
TEST(RemindAi, DocumentOfItsOwnEdition) {
  remind::testing::FakeAi c;
  c.env["HX_REMIND_PORT"] = "9811";
  const remind::AiIO io = c.io();
  EXPECT_EQ(aiMainWith({"schema"}, io), 0);
  EXPECT_TRUE(c.sent.empty());
  ASSERT_EQ(c.lines.size(), 1u);
  // The whole text is compared, so the indent, the HTML escaping and the port taken from the
  // environment are all pinned here.
  EXPECT_EQ(c.lines[0], hx::json::Write(aiSchema(9811), {.indent = 2, .escapeHTML = true}));
  auto doc = hx::json::Parse(c.lines.at(0));
  ASSERT_TRUE(doc);
  std::vector<std::string> keys;
  for (auto it = doc->begin(); it != doc->end(); ++it) keys.push_back(it.key());
  // Vector equality checks the order of the keys as well as their presence.
  EXPECT_EQ(keys, (std::vector<std::string>{"app", "exe", "port", "version", "desc", "endpoints", "cli"}));
  EXPECT_EQ((*doc)["version"], "2.1.0");
  EXPECT_EQ((*doc)["port"], 9811);
  EXPECT_EQ((*doc)["endpoints"].size(), 20u);
  EXPECT_EQ((*doc)["cli"].size(), 17u);
  for (const auto& e : (*doc)["endpoints"]) {
    std::string path = e["path"];
    EXPECT_TRUE(path.find("salary") == std::string::npos && path.find("tools") == std::string::npos) << path;
  }
  for (const auto& l : (*doc)["cli"]) {
    std::string cmd = l["cmd"];
    EXPECT_TRUE(cmd.find(" salary") == std::string::npos && cmd.find(" tools") == std::string::npos) << cmd;
  }
  EXPECT_EQ(aiMainWith({"salary"}, io), 1);
  EXPECT_EQ(c.lines.back(),
            remind::aiFailText("未知子命令: salary（可用: add / list / edit / del / enable / pom / pet / "
                               "avatar / set-name / test / schema）"));
  EXPECT_EQ(aiMainWith({"list"}, io), 0);
  // One request in total: `list` sent it, so neither `schema` nor the refused `salary` reached the
  // channel.
  EXPECT_EQ(c.sent.size(), 1u);
}

}  // namespace
}  // namespace hx::remind_app
