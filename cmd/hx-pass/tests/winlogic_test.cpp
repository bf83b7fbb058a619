// The window's geometry and wording without a window.
#include "winlogic.h"

#include <gtest/gtest.h>

namespace hx::pass {
namespace {

// Font heights as the toolkit measures them at scale 1 (any values do: the
// figures checked below do not depend on them).
PassMetrics metrics() {
  PassMetrics m;
  m.titleH = 36, m.smallH = 23;
  return m;
}

TEST(PassLayout, TheTwoWidthsTheWindowIsMadeFor) {
  struct Case {
    int w, leftW, rightX, rightW, field2W;
  } cases[] = {
      {880, 342, 382, 474, 213},
      {980, 384, 424, 532, 242},
  };
  for (const Case& c : cases) {
    PassLayout L = computePassLayout(c.w, 700, metrics());
    EXPECT_EQ(L.leftW, c.leftW) << c.w;
    EXPECT_EQ(L.rightX, c.rightX) << c.w;
    EXPECT_EQ(L.rightW, c.rightW) << c.w;
    EXPECT_EQ(L.field2W, c.field2W) << c.w;
    // The right card ends 24 pixels from the edge; the two half fields fill the row.
    EXPECT_EQ(L.rightX + L.rightW, c.w - 24) << c.w;
    EXPECT_EQ(L.field2X + L.field2W, L.rightX + L.rightW - 16) << c.w;
    // The filter button ends 16 pixels inside the left card, the menu is right-aligned with it.
    EXPECT_EQ(L.catBtnX + L.catBtnW, L.leftX + L.leftW - 16);
    EXPECT_EQ(L.catMenuX + L.catMenuW, L.catBtnX + L.catBtnW);
    // The lock button ends 24 pixels from the right edge.
    EXPECT_EQ(L.lockX + 80, c.w - 24);
  }
}

TEST(PassLayout, VerticalBandsFollowTheFonts) {
  PassMetrics m = metrics();
  PassLayout L = computePassLayout(980, 700, m);
  EXPECT_EQ(L.subY, 16 + 38 + 4);
  EXPECT_EQ(L.searchY, L.subY + 25 + 8);
  EXPECT_EQ(L.leftY, L.searchY + 36 + 14);
  EXPECT_EQ(L.leftH, 700 - L.leftY - 104);
  EXPECT_EQ(L.viewMetaY, L.viewNameY + 36 + 4);
  EXPECT_EQ(L.viewLineY, L.viewMetaY + 23 + 10);
  EXPECT_EQ(L.cardBtnY, L.rightY + L.rightH - 50);
  // Form rows: a full-height box, then the next label above the next box.
  EXPECT_EQ(L.userY - L.nameY, 36 + 29 + 8);
  EXPECT_EQ(L.urlY - L.userY, L.userY - L.nameY);
  EXPECT_EQ(L.noteY - L.urlY, L.userY - L.nameY);
  EXPECT_EQ(L.catY, L.urlY);
  // Even at the smallest window the note ends above the card's buttons.
  PassLayout S = computePassLayout(880, 640, m);
  EXPECT_LE(S.noteY + S.noteH + 14, S.cardBtnY);
  EXPECT_EQ(L.btnY, 610);
  EXPECT_EQ(L.vaultStatusY, 654);
  // Lock page: a 460 x 400 card centred, its two buttons centred in it.
  EXPECT_EQ(L.cardX, 260);
  EXPECT_EQ(L.cardY, 150);
  EXPECT_EQ(L.unlockX, L.cardX + 49);
  EXPECT_EQ(L.setupX + L.setupW - L.cardX, 460 - 49);
  // A doubled scale moves only the gaps written in scaled units.
  m.scale = [](int n) { return n * 2; };
  PassLayout D = computePassLayout(980, 700, m);
  EXPECT_EQ(D.subY, 16 + 36 + 4 + 8);
  EXPECT_EQ(D.leftW, L.leftW);
}

// The address and the category halve their row as the user name and the
// password do: the address, the longer text, never gets less than half of
// it (an edited entry once showed "https://mail." beside a category box
// sized for its hint).
TEST(PassLayout, TheAddressKeepsHalfItsRow) {
  for (int w : {880, 980}) {
    PassLayout L = computePassLayout(w, 700, metrics());
    EXPECT_EQ(L.urlW, L.field2W) << w;
    EXPECT_EQ(L.catW, L.field2W) << w;
    EXPECT_EQ(L.catX, L.field2X) << w;
    EXPECT_EQ(L.catX + L.catW, L.fieldX + L.fieldW) << w;
  }
  EXPECT_EQ(computePassLayout(980, 700, metrics()).urlW, 242);
}

TEST(PassLayout, MinimumsHoldForNarrowClients) {
  PassLayout L = computePassLayout(200, 300, metrics());
  EXPECT_EQ(L.searchW, 240);
  EXPECT_EQ(L.leftW, 330);
  EXPECT_EQ(L.rightW, 360);
  EXPECT_EQ(L.leftH, 320);
  EXPECT_EQ(L.listW, 302);
  EXPECT_EQ(L.listH, 264);
  EXPECT_GE(L.noteH, 44);
  EXPECT_GE(L.viewNoteH, 40);
}

TEST(PassLayout, CategoryMenuShowsOneToFiveRows) {
  struct Case {
    int rows, want;
  } cases[] = {{0, 8 + 30}, {1, 8 + 30}, {3, 8 + 90}, {5, 8 + 150}, {9, 8 + 150}};
  for (const Case& c : cases) EXPECT_EQ(catMenuHeight(c.rows, 30, 8), c.want) << c.rows;
}

TEST(StatusTone, FirstMatchingRuleWins) {
  struct Case {
    const char* text;
    Tone want;
  } cases[] = {
      {"主密码错误，请重试", Tone::Red},
      {"名称不能为空", Tone::Red},
      {"复制失败：剪贴板被占用", Tone::Red},
      {"请先输入主密码", Tone::Amber},
      {"新条目：填写后点「保存」入库，点「取消」放弃", Tone::Amber},
      {"密码已显示，10 秒后自动隐藏", Tone::Amber},
      {"正在编辑 #3「a」· 保存后生效，取消则放弃修改", Tone::Amber},
      {"首次使用：设置主密码后即可开始保存条目。", Tone::Amber},
      {"密码已隐藏", Tone::Muted},
      {"已复制密码，60 秒内未覆盖将自动清空剪贴板", Tone::Green},
      {"已导出 2 条 → C:\\a.xlsx（文件含明文密码，请妥善保管，用后删除）", Tone::Green},
      {"已选中 #1「a」· 行内可直接复制，点「编辑」修改", Tone::Accent},
      {"已撤销删除，恢复「a」", Tone::Muted},
      {"已删除失败的条目", Tone::Red},
      {"", Tone::Muted},
  };
  for (const Case& c : cases) EXPECT_EQ(statusTone(c.text), c.want) << c.text;
}

TEST(CategoryColour, HashOfCodePoints) {
  struct Case {
    const char* cat;
    int want;
  } cases[] = {{"A", 1}, {"工作", 3}, {"生活", 0}, {"开发", 1}, {"", 0}};
  for (const Case& c : cases) EXPECT_EQ(catColorIndex(c.cat), c.want) << c.cat;
}

TEST(CategoryFilter, CountsAndKeeps) {
  std::vector<Entry> all = {{1, "a", "", "", "", "", "工作", ""},
                            {2, "b", "", "", "", "", "", ""},
                            {3, "c", "", "", "", "", "未分类", ""},
                            {4, "d", "", "", "", "", "生活", ""},
                            {5, "e", "", "", "", "", "工作", ""}};
  auto counts = categoryCounts(all);
  std::vector<std::pair<std::string, int>> got(counts.begin(), counts.end());
  // Byte order: 工 (E5 B7) before 未 (E6 9C) before 生 (E7 94); the literal 未分类 counts with the empty one.
  std::vector<std::pair<std::string, int>> want = {{"工作", 2}, {"未分类", 2}, {"生活", 1}};
  EXPECT_EQ(got, want);
  auto ids = [](const std::vector<Entry>& es) {
    std::vector<int64_t> out;
    for (const Entry& e : es) out.push_back(e.ID);
    return out;
  };
  EXPECT_EQ(ids(filterCategory(all, "全部")), (std::vector<int64_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(ids(filterCategory(all, "")), (std::vector<int64_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(ids(filterCategory(all, "未分类")), (std::vector<int64_t>{2}));
  EXPECT_EQ(ids(filterCategory(all, "工作")), (std::vector<int64_t>{1, 5}));
  EXPECT_EQ(ids(filterCategory(all, "工")), (std::vector<int64_t>{}));
}

TEST(Texts, UrlsSourcesAndTimes) {
  struct U {
    const char* in;
    const char* want;
  } urls[] = {
      {"example.com", "https://example.com"},
      {"  http://a.b/c ", "http://a.b/c"},
      {"https://x", "https://x"},
      {"HTTP://x", "https://HTTP://x"},
      {"   ", ""},
  };
  for (const U& u : urls) EXPECT_EQ(urlToOpen(u.in), u.want) << u.in;
  EXPECT_EQ(trashSourceName("ui"), "界面删除");
  EXPECT_EQ(trashSourceName("api"), "接口删除");
  EXPECT_EQ(trashSourceName(""), "未知来源");
  EXPECT_EQ(trashSourceName("cli"), "cli");
  EXPECT_EQ(storedMinute("2025-03-01T09:30:59+08:00"), "2025-03-01 09:30");
  EXPECT_EQ(storedMinute("yesterday"), "yesterday");
  Clock utc8{[] { return int64_t(0); }, [](int64_t) { return 8 * 3600; }};
  EXPECT_EQ(updatedLine("", utc8), "尚未保存修改记录");
  EXPECT_EQ(updatedLine("2024-03-05T06:07:00Z", utc8), "更新于 2024-03-05 14:07");
  EXPECT_EQ(updatedLine("last week", utc8), "更新于 last week");
}

}  // namespace
}  // namespace hx::pass
