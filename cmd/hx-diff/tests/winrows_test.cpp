#include <gtest/gtest.h>

#include "win.h"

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
