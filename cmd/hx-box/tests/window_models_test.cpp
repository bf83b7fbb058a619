// The geometry, lists and texts behind the hub's windows, checked without a window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmd/hx-box/admin_model.h"
#include "cmd/hx-box/aihelp_model.h"
#include "cmd/hx-box/panel_model.h"
#include "cmd/hx-box/tray_model.h"
#include "remind/settings.h"

namespace hx::box {

using remind::AiToolDoc;
using remind::NicknameCheck;
using remind::aiToolsDocs;
using remind::checkNickname;

namespace {

// Scaling function for factor 1: sizes come back unchanged, so the expected values can be written
// in design pixels.
int same(int n) { return n; }

const PanelMetrics m;  // design values at factor 1

TEST(PanelHeight, FollowsTheRowsOfTheFirstPageAndTheEmptyBar) {
  // One row of cards comes to 468. The case without tools adds 56 and gives 524; a second row adds
  // 152 + 16 and gives 636.
  const int oneRow = 64 + 158 + 20 + 152 + 56 + 18;
  struct Case {
    // Cards go three to a row and six to a page, so 4 and 7 cards both fill two rows on the first
    // page.
    int cards;
    bool anyTool;
    int want;
  } cases[] = {
      {2, false, oneRow + 16 + 40},  // only the reminder and settings cards
      {3, true, oneRow},
      {4, true, oneRow + 152 + 16},  // a second row costs a card and a gap
      {7, true, oneRow + 152 + 16},  // later pages do not add height
  };
  for (const auto& c : cases) EXPECT_EQ(computePanelHeight(m, same, c.cards, c.anyTool), c.want) << c.cards;
}

// A page holds six cards and pages are numbered from 0. No cards at all still count as one page.
TEST(PanelPages, CountAndClamp) {
  EXPECT_EQ(panelPages(0), 1);
  EXPECT_EQ(panelPages(6), 1);
  EXPECT_EQ(panelPages(7), 2);
  EXPECT_EQ(clampPanelPage(1, 7), 1);
  EXPECT_EQ(clampPanelPage(1, 6), 0);  // a tool switched off on the last page: back to page 1
  EXPECT_EQ(clampPanelPage(-3, 7), 0);
}

TEST(PanelLayout, CardsSwitchesButtonsAndHitTests) {
  // The list says for each card whether it carries a switch, and its length sets the number of
  // cards.
  PanelLayout l = computePanelLayout(m, same, 1000, 660, {false, true, true, true}, {});
  ASSERT_EQ(l.cards.size(), 4u);
  // Two margins of 28 and two gaps of 16 leave 912 of the 1000, so a card is 304 wide and card 1
  // starts at 348.
  int cw = (1000 - 56 - 32) / 3;
  EXPECT_EQ(l.cards[1].x, 28 + 16 + cw);
  // Card 3 opens the second row: the first row starts at 242, and a card of 152 plus a gap of 16
  // lead to 410.
  EXPECT_EQ(l.cards[3].y, 64 + 158 + 20 + 152 + 16);
  EXPECT_EQ(l.cards[0].pw, 0);  // no switch on the reminder card
  // The switch sits 16 in from the card's right and bottom edges: 348 + 304 - 16 - 46 = 590
  // across, and 242 + 152 - 16 - 24 = 354 down.
  EXPECT_EQ(l.cards[1].px, l.cards[1].x + cw - 16 - 46);
  EXPECT_EQ(l.cards[1].py, l.cards[1].y + 152 - 16 - 24);
  EXPECT_LT(l.aiBtnX, l.petBtnX);
  EXPECT_LT(l.petBtnX, l.adminBtnX);
  EXPECT_LT(l.adminBtnX, l.setBtnX);
  EXPECT_EQ(l.quitBtnX + 68 + 28, 1000);
  EXPECT_EQ(l.hintY, 660 - 56);
  EXPECT_EQ(l.wxW, 0);  // no weather block

  const CardRect& c = l.cards[1];
  EXPECT_EQ(panelSwitchAt(l, c.px, c.py), 1);  // edges belong to the switch
  EXPECT_EQ(panelSwitchAt(l, c.px + c.pw, c.py + c.ph), 1);
  EXPECT_EQ(panelSwitchAt(l, c.px - 1, c.py), -1);
  EXPECT_EQ(panelCardAt(l, c.px - 1, c.py), 1);       // beside the switch: the card itself
  EXPECT_EQ(panelCardAt(l, c.x + c.w + 1, c.y), -1);  // the gap between cards
  EXPECT_EQ(panelSwitchAt(l, l.cards[0].x + 10, l.cards[0].y + 140), -1);
  // A block of width 0 holds no point, not even its own corner.
  EXPECT_FALSE(inWeatherBlock(l, l.wxX, l.wxY));
}

TEST(PanelLayout, WiderWindowWidensCardsAndKeepsThePagerRight) {
  PanelLayout l = computePanelLayout(m, same, 1300, 900, {true}, {});
  EXPECT_EQ(l.cards[0].w, (1300 - 56 - 32) / 3);
  EXPECT_EQ(l.hintY, 900 - 56);
  // The pager is measured from the right edge: next starts at 1184 and prev at 1088, each 88 wide
  // with 8 between them.
  auto [prev, next] = pagerXs(m, same, 1300);
  EXPECT_EQ(next, 1300 - 28 - 88);
  EXPECT_EQ(prev, next - 8 - 88);
}

TEST(PanelTexts, GreetingDateClockAndSignature) {
  // The hours stand on both sides of each change, so the greeting is seen to switch at 6, 12, 14
  // and 18.
  struct G {
    int hour;
    const char* want;
  } greet[] = {{0, "夜深了"},  {5, "夜深了"},  {6, "上午好"},  {11, "上午好"}, {12, "中午好"},
               {13, "中午好"}, {14, "下午好"}, {17, "下午好"}, {18, "晚上好"}, {23, "晚上好"}};
  for (const auto& g : greet) EXPECT_EQ(dayGreeting(g.hour), g.want) << g.hour;
  // The last argument is the weekday, counted from 0 for Sunday.
  EXPECT_EQ(panelDateText(2024, 5, 5, 0), "2024年5月5日 · 周日");
  EXPECT_EQ(panelDateText(2024, 12, 31, 2), "2024年12月31日 · 周二");
  EXPECT_EQ(panelClockText(7, 5, 9), "07:05:09");
  // The colour enters as a decimal number, 0x0099D334 being 10081076, so a change of text or of
  // colour alone gives another signature.
  EXPECT_EQ(statusSignature({{"clip", {"运行中", 0x0099D334}}, {"pass", {"已停用", 7}}}),
            "clip=运行中:10081076;pass=已停用:7;");
}

TEST(AdminList, EmptyQueryListsEveryGroupAndRow) {
  // Headings are 34 high and rows 68, so six headings and 26 rows add up to 204 + 1768 = 1972.
  auto lines = taBuildLines("", 34, 68);
  int groups = 0, rows = 0;
  // The conditional yields one of the two counters itself, not a copy, and the increment applies
  // to that one.
  for (const auto& l : lines) (l.group ? groups : rows)++;
  EXPECT_EQ(groups, 6);
  EXPECT_EQ(rows, 26);
  EXPECT_EQ(lines.front().cat, "文本与文档（3）");
  EXPECT_EQ(taContentHeight(lines), 6 * 34 + 26 * 68);
  // Each line starts where the one before it ends, so a point inside the content falls on exactly
  // one line.
  for (size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(lines[i].y, lines[i - 1].y + lines[i - 1].h);
}

TEST(AdminList, QueryIsTrimmedCaseFreeAndCountedPerGroup) {
  auto ids = [](std::string_view q) {
    std::vector<std::string> out;
    for (const auto& l : taBuildLines(q, 34, 68)) out.push_back(l.group ? l.cat : l.t->id);
    return out;
  };
  // The id export does not contain "pdf", so more than the id is searched. The heading counts the
  // two matches, not the three rows of the full group.
  EXPECT_EQ(ids("  PDF "), (std::vector<std::string>{"文本与文档（2）", "export", "pdf"}));
  EXPECT_EQ(ids("pdf"), ids("  PDF "));
  auto lines = taBuildLines("pdf", 34, 68);
  EXPECT_EQ(lines.front().cat, "文本与文档（2）");
  // A group without a match gets no heading either, so the list is empty.
  EXPECT_TRUE(taBuildLines("没有这种工具", 34, 68).empty());
}

TEST(AdminList, ScrollBoundsLineLookupAndWheel) {
  EXPECT_EQ(taClampScroll(50, 300, 528), 0);  // fewer lines than fit
  EXPECT_EQ(taClampScroll(-5, 2000, 528), 0);
  // The largest offset is the content less the visible height, 2000 - 528 = 1472.
  EXPECT_EQ(taClampScroll(5000, 2000, 528), 2000 - 528);
  auto lines = taBuildLines("", 34, 68);
  EXPECT_EQ(taLineAt(lines, 0), 0);
  // A line owns its top edge but not its bottom: 0 to 33 is the heading, 34 already the first row.
  EXPECT_EQ(taLineAt(lines, 33), 0);
  EXPECT_EQ(taLineAt(lines, 34), 1);
  EXPECT_EQ(taLineAt(lines, taContentHeight(lines)), -1);  // below the last line
  // One wheel notch is 120 units and moves 48 pixels; less than a notch moves nothing. The sign
  // turns round, so -360 is three notches toward the end, 144.
  struct W {
    int delta, step;
  } wheel[] = {{119, 0}, {-119, 0}, {120, -48}, {-120, 48}, {-360, 144}, {240, -96}};
  for (const auto& w : wheel) EXPECT_EQ(wheelScrollStep(w.delta), w.step) << w.delta;
}

TEST(AdminList, BulkPlanCountsOnlyRowsThatStayOff) {
  std::vector<ToolMeta> rows(4);
  // The ids spell out both facts the two lambdas read from them: whether a tool can run and
  // whether it is on.
  rows[0].id = "ok-off", rows[1].id = "ok-on", rows[2].id = "broken-off", rows[3].id = "broken-on";
  auto canRun = [](const ToolMeta& r) { return r.id.rfind("ok", 0) == 0; };
  auto enabled = [](const std::string& id) { return id.ends_with("-on"); };
  TaBulk on = taBulkPlan(rows, true, canRun, enabled);
  // ok-on is listed although it is on already; being able to run is what selects a row.
  EXPECT_EQ(on.ids, (std::vector<std::string>{"ok-off", "ok-on"}));
  EXPECT_EQ(on.keptOff, 1);  // "broken-on" stays on: it is not kept off
  // Switching off does not ask whether a tool can run, so all four rows are taken.
  TaBulk off = taBulkPlan(rows, false, canRun, enabled);
  EXPECT_EQ(off.ids.size(), 4u);
  EXPECT_EQ(off.keptOff, 0);
}

TEST(AdminList, BulkHints) {
  // The clause about tools kept off is left out when their number is 0.
  EXPECT_EQ(taBulkOnHint(3, 0), "已开启可用项 3 个（后台型工具已静默启动）");
  EXPECT_EQ(taBulkOnHint(0, 26), "已开启可用项 0 个（后台型工具已静默启动）；26 个产物缺失/不可用保持关闭，行内已标注");
}

// The first tool has a command line and one example, the second neither, so both forms of the
// heading line can be checked.
std::vector<AiToolDoc> twoTools() {
  return {{"a", "甲", "a.exe", 9001, "说明甲", true, "curl.exe http://127.0.0.1:9001/api/ai/schema", {"a.exe ai x"}},
          {"b", "乙", "b.exe", 9002, "说明乙", false, "curl.exe http://127.0.0.1:9002/api/ai/schema", {}}};
}

TEST(AIHelp, LinesOfTheCapabilityDocument) {
  EXPECT_EQ(aiHelpLines(aiToolsDocs()).size(), 66u);
  auto lines = aiHelpLines(twoTools());
  // The tool headings stand at 7 and 12, so a tool with one example takes five lines; the 40
  // copies below would need about 200.
  EXPECT_EQ(lines[7].kind, 0);
  EXPECT_EQ(lines[7].text, "甲\u3000a.exe · 端口 9001 · CLI + HTTP");
  EXPECT_EQ(lines[8].text, "· 说明甲\u3000先拉能力清单：");
  EXPECT_EQ(lines[12].text, "乙\u3000b.exe · 端口 9002 · HTTP");
  EXPECT_EQ(lines[5].text, "  均位于 hxbox.exe 同级的 tools\\ 子目录。");
  std::vector<AiToolDoc> many(40, twoTools()[0]);
  EXPECT_EQ(aiHelpLines(many).size(), kHelpLinesMax);  // lines past the cap are dropped
}

TEST(AIHelp, PlainTextForm) {
  // The number is the kind of line: 0 is a heading put in brackets, 1 plain text, 2 a command
  // indented by two spaces, 3 an empty line.
  std::string t = aiHelpText({{0, "总览"}, {1, "正文"}, {2, "cmd x"}, {3, ""}});
  EXPECT_EQ(t, "禾岫工具箱 · AI 操作说明\n\n【总览】\n正文\n  cmd x\n\n");
  EXPECT_EQ(aiHelpText(aiHelpLines(aiToolsDocs())).find('\r'), std::string::npos);
  EXPECT_NE(aiHelpText(aiHelpLines(aiToolsDocs())).find("  curl.exe http://127.0.0.1:9800/api/ai/schema\n"),
            std::string::npos);
}

TEST(AIHelp, ScrollStaysBetweenTopAndTheFooter) {
  auto lines = aiHelpLines(aiToolsDocs());
  // The largest offset is the content plus 68 and 12, less 640. For a content of 300 that is -260,
  // so the offset stays 0.
  int content = aiHelpContentHeight(lines), maxY = content + 68 - 640 + 12;
  EXPECT_EQ(aiHelpScrolled(0, 48, content, 68, 640), 0);    // already at the top
  EXPECT_EQ(aiHelpScrolled(0, -48, content, 68, 640), 48);  // one notch toward the end
  EXPECT_EQ(aiHelpScrolled(maxY - 10, -48, content, 68, 640), maxY);
  EXPECT_EQ(aiHelpScrolled(0, -48, 300, 68, 640), 0);  // the content fits
}

TEST(TrayMenu, ToolEntriesFollowTheCataloguePosition) {
  TrayMenuFacts f;
  // A tool's menu id is 6000 plus its catalogue position: notes is row 2 and gets 6002, disk is
  // row 25 and gets 6025. An id of 0 is a separator.
  f.enabled = [](const std::string& id) { return id == "notes" || id == "disk"; };
  TrayMenuModel t = buildTrayMenu(f);
  std::vector<unsigned> ids;
  for (const auto& e : t.entries) ids.push_back(e.id);
  EXPECT_EQ(ids, (std::vector<unsigned>{4001, 4011, 4013, 0, 6002, 6025, 4012, 4008, 0, 4005, 4002, 4003, 0, 4004}));
  // toolIDs is indexed by that same position, which leads from a chosen id back to the tool.
  // Places of tools not in the menu stay empty.
  EXPECT_EQ(t.toolIDs[2], "notes");
  EXPECT_EQ(t.toolIDs[25], "disk");
  EXPECT_TRUE(t.toolIDs[0].empty());
  EXPECT_EQ(t.entries[4].text, "本地笔记");
}

TEST(TrayMenu, NoToolsNoBlockAndAbsentPartsGreyed) {
  TrayMenuFacts f;
  f.enabled = [](const std::string&) { return false; };
  TrayMenuModel t = buildTrayMenu(f);
  ASSERT_GE(t.entries.size(), 4u);
  EXPECT_EQ(t.entries[3].id, 4012u);  // no separator before "工具管理"
  for (const auto& e : t.entries) {
    // With the facts left at their defaults these five entries remain in the menu but cannot be
    // chosen.
    bool absent = e.id == 4011 || e.id == 4013 || e.id == 4005 || e.id == 4002 || e.id == 4003;
    EXPECT_EQ(e.grayed, absent) << e.id;
  }
  f.havePet = true;
  f.petShown = true;
  bool found = false;
  for (const auto& e : buildTrayMenu(f).entries)
    if (e.id == 4005) found = e.text == "隐藏宠物" && !e.grayed;
  EXPECT_TRUE(found);
}

TEST(Nickname, TrimBlankAndLength) {
  // The limit counts characters, not bytes: twenty Chinese characters pass although they take 60
  // bytes in UTF-8. A longer name comes back whole beside its error, blank input becomes 主人, and
  // trimming comes before counting, so the 22 typed characters of the last case are fine.
  struct Case {
    std::string typed, value, error;
  } cases[] = {
      {"", "主人", ""},
      {"  \t ", "主人", ""},
      {"  小明 ", "小明", ""},
      {"一二三四五六七八九十一二三四五六七八九十", "一二三四五六七八九十一二三四五六七八九十", ""},
      {"一二三四五六七八九十一二三四五六七八九十一", "一二三四五六七八九十一二三四五六七八九十一",
       "称呼请控制在 20 个字以内"},
      {" " + std::string(20, 'a') + " ", std::string(20, 'a'), ""},
  };
  for (const auto& c : cases) {
    NicknameCheck n = checkNickname(c.typed);
    EXPECT_EQ(n.value, c.value) << c.typed;
    EXPECT_EQ(n.error, c.error) << c.typed;
  }
}

}  // namespace
}  // namespace hx::box
