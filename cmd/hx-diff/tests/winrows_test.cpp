#include <gtest/gtest.h>

#include "window.h"

using namespace hx::diff;

TEST(ShownRows, CapAndNotice) {
  auto result = [](size_t n) {
    DiffResult r;
    r.rows.resize(n, DiffRow{"add", 0, "", 1, "x"});
    r.stat.Add = int64_t(n);
    r.total = int64_t(n);
    return r;
  };
  Shown s = shownRows(true, result(5000), "");
  EXPECT_EQ(s.rows.size(), 5000u);
  EXPECT_EQ(s.notice, "+5000 新增  -0 删除  ~0 修改  =0 相同 · 共 5000 处差异");
  s = shownRows(true, result(5001), "");
  ASSERT_EQ(s.rows.size(), 5001u);
  EXPECT_EQ(s.rows.back().Type, "info");
  EXPECT_EQ(s.rows.back().LText, "……（结果过长，仅显示前 5000 行；完整结果请用 ai diff --out 或 HTTP API 获取）");
  EXPECT_EQ(s.notice, "+5001 新增  -0 删除  ~0 修改  =0 相同 · 共 5001 处差异（仅显示前 5000 行）");
  s = shownRows(false, {}, "左侧 20001 行");
  ASSERT_EQ(s.rows.size(), 1u);
  EXPECT_EQ(s.rows[0].Type, "err");
  EXPECT_EQ(s.rows[0].LText, "比对失败：左侧 20001 行");
  EXPECT_EQ(s.notice, "比对失败：左侧 20001 行");
}

TEST(DrawableRowText, NulStandIn) {
  EXPECT_EQ(drawableRowText(std::string("a\0b\0", 4)), "a\u2400b\u2400");
  EXPECT_EQ(drawableRowText("中文"), "中文");
}

TEST(WinRows, FirstDifferenceOnACharacterBoundary) {
  EXPECT_EQ(firstDifference("abc", "abd"), 2u);
  EXPECT_EQ(firstDifference("abc", "abc"), 3u);
  EXPECT_EQ(firstDifference("ab", "abc"), 2u);
  EXPECT_EQ(firstDifference("中文", "中午"), 3u);  // 文 and 午 share their first byte
  EXPECT_EQ(firstDifference("", "x"), 0u);
}

TEST(WinRows, ALongRowShowsItsChange) {
  auto bytes = [](std::string_view s) { return int(s.size()); };  // one pixel a byte
  std::string text = std::string(100, 'a') + "CHANGED" + std::string(50, 'b');
  // The change in the column's first two thirds: the row as it is.
  EXPECT_EQ(textFromChange("abcdef", 3, 60, bytes), "abcdef");
  EXPECT_EQ(textFromChange(text, 100, 200, bytes), text);
  EXPECT_EQ(textFromChange(text, 0, 60, bytes), text);
  // Past that: a third of the column before the change, after an ellipsis.
  EXPECT_EQ(textFromChange(text, 100, 60, bytes), "…" + std::string(20, 'a') + "CHANGED" + std::string(50, 'b'));
  // Never inside a character.
  std::string cjk = "一二三四五六七八九十变";
  EXPECT_EQ(textFromChange(cjk, cjk.size() - 3, 12, bytes), "…十变");
}
