/*
 * Pins the window's text helpers and the API description to exact values, without opening a window
 * or a server. The cases cover how typed numbers are read, how a compression result becomes
 * display rows, where captions and boxes land, and the JSON that describes the endpoints. Each
 * test stands alone and shares no state with the others.
 */
#include <gtest/gtest.h>

#include "../api.h"
#include "../winlogic.h"
#include "frame/text.h"

namespace hx::img {
namespace {

// Text that is not a whole number, or that overflows, gives the default. Limits are not applied
// here, so 150 stays 150.
TEST(Window, EditToInt) {
  struct Case {
    const char* text;
    int def, want;
  } cases[] = {
      {"90", 82, 90}, {" 150 ", 82, 150}, {"", 82, 82}, {"abc", 82, 82},         {"-5", 0, -5},
      {"+7", 0, 7},   {"1.5", 0, 0},      {"-", 0, 0},  {"99999999999", 82, 82},
  };
  for (const Case& c : cases) EXPECT_EQ(editToInt(c.text, c.def), c.want) << c.text;
}

// Pct counts bytes saved, so 30 shows as -30.0% and -5, a file that grew, as +5.0%. Skipped files
// follow the images.
TEST(Window, ResultRows) {
  CompressResult r;
  r.Items.push_back({"a/b.png", "X", 2 * 1048576, 700 * 1024, 4000, 3000, 1280, 960, 30});
  r.Items.push_back({"c.gif", "Y", 1000, 1050, 10, 10, 10, 10, -5});
  r.SkipList.push_back({"d.txt", "不支持的图片格式（本工具仅支持 png/jpeg/gif/bmp）"});
  std::vector<ResultRow> rows = resultRows(r);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].title, "a/b.png");
  EXPECT_EQ(rows[0].sub, "4000x3000 2.0MB → 1280x960 700KB");
  EXPECT_EQ(rows[0].badge, "-30.0%");
  EXPECT_EQ(rows[0].colour, RowColour::Green);
  EXPECT_EQ(rows[1].sub, "10x10 1000B → 10x10 1KB");
  EXPECT_EQ(rows[1].badge, "+5.0%");
  EXPECT_EQ(rows[1].colour, RowColour::Red);
  EXPECT_EQ(rows[2].sub, "不支持的图片格式（本工具仅支持 png/jpeg/gif/bmp）");
  EXPECT_EQ(rows[2].badge, "跳过");
  EXPECT_EQ(rows[2].colour, RowColour::Muted);
}

TEST(Window, EachNumberBoxFollowsItsOwnCaption) {
  // Quality and width captions of 34 and 154 pixels from x 176: each box 8
  // after its caption, the next caption 16 after the box's end (218 + 96).
  EXPECT_EQ(captionedBoxes(176, {34, 154}, 96, 8, 16), (std::vector<CaptionedBox>{{176, 218}, {330, 492}}));
  EXPECT_TRUE(captionedBoxes(176, {}, 96, 8, 16).empty());
}

TEST(Schema, DocumentShape) {
  json::Value v = aiSchema(9999);
  EXPECT_EQ(v["port"], 9999);
  EXPECT_EQ(v["endpoints"][0]["example"],
            "curl.exe -X POST -H \"Content-Type: application/json\" -d "
            "\"{\\\"src\\\":\\\"D:/imgs\\\",\\\"out\\\":\\\"D:/out\\\",\\\"format\\\":\\\"jpeg\\\",\\\"quality\\\":82,"
            "\\\"max_width\\\":1280}\" http://127.0.0.1:9750/api/compress");
  EXPECT_EQ(v["endpoints"][1]["example"], "curl.exe \"http://127.0.0.1:9750/api/browse?path=D:/\"");
  EXPECT_EQ(v["endpoints"][2]["params"], json::Value::object());
  // The names are expected in alphabetical order, so a parameter added, dropped or renamed fails
  // here.
  std::string keys;
  for (auto it = v["endpoints"][0]["params"].begin(); it != v["endpoints"][0]["params"].end(); ++it)
    keys += it.key() + ",";
  EXPECT_EQ(keys, "format,max_width,out,overwrite,quality,src,");
}

}  // namespace
}  // namespace hx::img
