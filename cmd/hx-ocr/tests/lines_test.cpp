#include <gtest/gtest.h>

#include "../api.h"
#include "frame/json.h"

namespace hx::ocr {
namespace {

// Both the channel and the `ai` door print a recognition's lines through
// linesJSON: the words ride along only when asked for and present.
TEST(LinesJSON, WordsOnlyWithBlocksAndWhenPresent) {
  std::vector<Line> lines = {{"你好 world", {{"你好", 1, 2, 30, 12}, {"world", 40, 2, 50, 12}}}, {"空行", {}}};
  struct Case {
    bool blocks;
    const char* want;
  } cases[] = {
      {false, R"([{"text":"你好 world"},{"text":"空行"}])"},
      {true, R"([{"text":"你好 world","words":[{"text":"你好","x":1,"y":2,"width":30,"height":12},)"
             R"({"text":"world","x":40,"y":2,"width":50,"height":12}]},{"text":"空行"}])"},
  };
  for (const Case& c : cases) EXPECT_EQ(json::Write(linesJSON(lines, c.blocks), {0, false}), c.want) << c.blocks;
  EXPECT_EQ(json::Write(linesJSON({}, true)), "[]");
}

}  // namespace
}  // namespace hx::ocr
