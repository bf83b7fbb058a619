#include <gtest/gtest.h>

#include "api.h"

using namespace hx::diff;
using namespace std::string_literals;

// The channel's hand-written reply is byte for byte the JSON writer's form of
// the same result, also for texts that need escapes or are not UTF-8.
TEST(ResultBytes, SameAsWriter) {
  diffResult empty;
  empty.OK = true;
  diffResult full;
  full.OK = true;
  full.Stat = {1, 2, 3, 4};
  full.TotalRows = 9;
  full.Truncated = true;
  full.LinesTruncated = true;
  full.EncodingA = "gbk";
  full.EncodingB = "utf-16le";
  static const std::string nul = "nul\0 and \x01"s;
  full.Rows = {{"eq", 1, "<a href=\"x\">&amp;</a>", 1, "tab\there\\"},
               {"del", 2, nul, 0, ""},
               {"add", 0, "", 2, "bad \xff\xfe utf-8 \xe4\xb8"},
               {"mod", 3, "\u2028\u2029 中文", 3, "😀"}};
  for (const diffResult& r : {empty, full}) EXPECT_EQ(resultBytes(r), hx::json::Write(resultJSON(r)) + "\n");
}

TEST(RunDiff, ModesAndLimits) {
  diffRequest req;
  diffResult res;
  EXPECT_EQ(runDiff(req, &res).text(), "缺少比对内容：请提供 a_text/b_text（文本模式）或 a_file/b_file（文件模式）");
  req.BFile = "b.txt";
  EXPECT_EQ(runDiff(req, &res).text(), "文件模式需要同时提供 a_file 与 b_file");

  req = {};
  req.AText = "a\nb\nc\nd\ne";
  req.BText = "";
  req.MaxRows = 2;
  ASSERT_TRUE(runDiff(req, &res).ok());
  EXPECT_EQ(res.TotalRows, 5);
  EXPECT_EQ(res.Rows.size(), 2u);
  EXPECT_TRUE(res.Truncated);
  EXPECT_EQ(res.Stat.Del, 5);
  req.MaxRows = 5;
  ASSERT_TRUE(runDiff(req, &res).ok());
  EXPECT_EQ(res.Rows.size(), 5u);
  EXPECT_FALSE(res.Truncated);
}

// Rows point into the texts the result keeps: they outlive the request and
// survive moves of the result.
TEST(RunDiff, RowsOutliveTheRequest) {
  diffResult kept;
  {
    diffRequest req;
    req.AText = std::string(40, 'x') + "\nab";
    req.BText = "y";
    ASSERT_TRUE(runDiff(req, &kept).ok());
  }
  diffResult moved = std::move(kept);
  ASSERT_EQ(moved.Rows.size(), 2u);
  EXPECT_EQ(moved.Rows[0].LText, std::string(40, 'x'));
  EXPECT_EQ(moved.Rows[0].RText, "y");
  EXPECT_EQ(moved.Rows[1].LText, "ab");
}
