/*
 * Checks the texts and rules behind the reminder forms without any window: row texts and badges,
 * the checks on a new row, the edit dialog and the repeat picker. The functions take the current
 * day as an argument, and today() fixes it to a Wednesday, so a weekday, month day or date left
 * unset shows up as 3, 12 or 2025-03-12 in the results. A RepeatSelection carries the chosen rule
 * between picker, dialog and patch. Bad input comes back as a field and a message, with the first
 * failing check deciding which.
 */
#include "remind/forms.h"

#include <gtest/gtest.h>

#include "remind/tests/fakeclock.h"

namespace hx::remind {
namespace {

// Wednesday 2025-03-12.
Civil today() {
  // The weekday is set by hand because filling in the date does not derive it, and the weekly
  // defaults read it.
  Civil c;
  c.year = 2025, c.month = 3, c.day = 12, c.hour = 9, c.minute = 0, c.wday = 3;
  return c;
}

// The defaults stand for "not set": the weekday needs -1 because 0 is Sunday, while a month day of
// 0 cannot occur.
RepeatSelection rule(std::string rep, int64_t wd = -1, int64_t md = 0, std::string date = "") {
  return {std::move(rep), wd, md, std::move(date)};
}

// An unknown rule reads as daily, and an empty time leaves the HH:MM pattern in the preview. A
// time is shown as typed, so "9:30" gets no leading zero. A weekday such as 9 or a month day of 0
// falls back to today's.
TEST(RepeatTexts, ButtonAndPreviewPerRule) {
  struct Case {
    RepeatSelection r;
    std::string hm, button, preview;
  } cases[] = {
      {rule("daily"), "09:30", "重复：每天", "每天 09:30 提醒"},
      {rule("yearly"), "", "重复：每天", "每天 HH:MM 提醒"},
      {rule("weekly", 1), "08:00", "重复：每周一", "周一 08:00 提醒"},
      {rule("weekly", -1), "08:00", "重复：每周三", "周三 08:00 提醒"},  // unset: today's
      {rule("weekly", 9), "08:00", "重复：每周三", "周三 08:00 提醒"},
      {rule("monthly", -1, 31), "9:30", "重复：每月 31 日", "每月 31 日 9:30 提醒"},
      {rule("monthly", -1, 0), "07:05", "重复：每月 12 日", "每月 12 日 07:05 提醒"},
      {rule("none", 0, 0, " 2026-11-05 "), "09:30", "重复：指定日期", "2026-11-05 09:30 提醒一次"},
      {rule("none"), "09:30", "重复：指定日期", "2025-03-12 09:30 提醒一次"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(repeatButtonText(c.r, today()), c.button) << c.r.Repeat;
    EXPECT_EQ(repeatPreviewText(c.r, c.hm, today()), c.preview) << c.r.Repeat;
  }
}

TEST(RowTexts, TimeBadgeAndSub) {
  Reminder r;
  r.ID = 7, r.Title = "喝水", r.Time = "09:30", r.Repeat = "weekly", r.Weekday = 0, r.Enabled = true;
  r.Note = "  多喝 ";
  EXPECT_EQ(rowSub(r), "#7 · 09:30 周日 · 每周 · 多喝");
  // A note of blanks alone counts as none, so its separator goes too.
  r.Note = " \t";
  r.Repeat = "monthly", r.MonthDay = 5;
  EXPECT_EQ(rowSub(r), "#7 · 5 日 09:30 · 每月");
  // A stored weekday out of range shows as "?" here, whereas the repeat texts above put today's in
  // its place.
  r.Repeat = "weekly", r.Weekday = 8;
  EXPECT_EQ(timeShow(r), "09:30 周?");

  // The first match decides: disabled hides a snooze, and a snooze hides an overdue date. Only the
  // "none" rule can be overdue, against the 09:00 of today(): 08:59 is, 09:01 is not. A date that
  // cannot be read does not count as overdue.
  struct Case {
    bool enabled;
    std::string snoozed, repeat, datetime, text;
    Tone tone;
  } cases[] = {
      {false, "2025-03-12 09:10", "none", "2025-01-01 08:00", "停用", Tone::Muted},
      {true, "2025-03-12 09:10", "none", "2025-01-01 08:00", "稍后", Tone::Amber},
      {true, "", "none", "2025-03-12 08:59", "已逾期", Tone::Amber},
      {true, "", "none", "2025-03-12 09:01", "启用", Tone::Green},
      {true, "", "daily", "2025-01-01 08:00", "启用", Tone::Green},
      {true, "", "none", "not a time", "启用", Tone::Green},
  };
  for (const auto& c : cases) {
    Reminder b;
    b.Enabled = c.enabled, b.SnoozedUntil = c.snoozed, b.Repeat = c.repeat, b.Datetime = c.datetime;
    BadgeText got = remBadge(b, today());
    EXPECT_EQ(got.text, c.text) << c.datetime;
    EXPECT_EQ(got.tone, c.tone) << c.datetime;
  }
}

// The two forms differ in two ways: the standalone one adds the weekday to the time and trims the
// note, while the other prints the note with its blanks. The stored index counts from 0, so 2 is
// shown as position 3.
TEST(RowTexts, TrashRowsOfBothForms) {
  testing::FakeClock fc;
  TrashEntry e;
  e.Item.Title = "周报", e.Item.Time = "17:00", e.Item.Repeat = "weekly", e.Item.Weekday = 5, e.Item.Note = " 交 ";
  e.Index = 2;
  fc.set(2025, 3, 12, 9, 5);
  // An instant, not a local text; the clock passed along turns it back into 09:05 in its own zone.
  e.DeletedAt = fc.now();
  EXPECT_EQ(trashRowSub(e, fc.clock), "17:00 · 删除于 2025-03-12 09:05 · 原第 3 位 ·  交 ");
  EXPECT_EQ(trashRowSubStandalone(e, fc.clock), "17:00 周五 · 删除于 2025-03-12 09:05 · 原第 3 位 · 交");
  e.Item.Note = "  ";
  EXPECT_EQ(trashRowSubStandalone(e, fc.clock), "17:00 周五 · 删除于 2025-03-12 09:05 · 原第 3 位");
}

// The title is checked before the time. A date typed before the time is dropped under the daily
// rule, while the "none" rule puts its own date, or today's, in front. Only the part the rule uses
// is filled in: weekly turns -1 into 3 and monthly turns 0 into 12.
TEST(NewRow, RefusalsAndTheRuleFilledFromToday) {
  struct Case {
    std::string title, time;
    RepeatSelection rep;
    NewField field;
    std::string timeText;
    int64_t wd, md;
  } cases[] = {
      {"  ", "09:30", rule("daily"), NewField::Title, "", -1, 0},
      {"a", "abc", rule("daily"), NewField::Time, "", -1, 0},
      {"a", "24:00", rule("daily"), NewField::Time, "", -1, 0},
      {"a", "9:05", rule("daily"), NewField::None, "09:05", -1, 0},
      {"a", "2025-03-01 09:05", rule("daily"), NewField::None, "09:05", -1, 0},
      {"a", "09:05", rule("none"), NewField::None, "2025-03-12 09:05", -1, 0},
      {"a", "09:05", rule("none", 0, 0, "2025-04-01"), NewField::None, "2025-04-01 09:05", -1, 0},
      {"a", "09:05", rule("weekly", -1), NewField::None, "09:05", 3, 0},
      {"a", "09:05", rule("monthly", -1, 0), NewField::None, "09:05", -1, 12},
  };
  for (const auto& c : cases) {
    NewCheck got = checkNew(c.title, c.time, " n ", c.rep, today());
    EXPECT_EQ(got.field, c.field) << c.time;
    if (c.field == NewField::Title) EXPECT_EQ(got.hint, "添加失败：「标题」为必填项");
    if (c.field == NewField::Time) {
      EXPECT_EQ(got.hint, "添加失败：「时间」格式不对");
      EXPECT_EQ(got.fieldMsg, "请填写 HH:MM（如 09:30）");
    }
    // The values below count only for an accepted row.
    if (c.field != NewField::None) continue;
    EXPECT_EQ(got.timeText, c.timeText) << c.time;
    EXPECT_EQ(got.weekday, c.wd) << c.time;
    EXPECT_EQ(got.monthDay, c.md) << c.time;
    EXPECT_EQ(got.note, "n");
  }
}

// The order is: title empty, time empty, lead, snooze, form of the time, form of the date. Most
// cases break several rules to show it: "abc" as time with a lead of 181 reports the lead, and
// only with good numbers is the time reported. The limits 180 and 120 themselves are accepted, and
// so is a plus sign.
TEST(EditDialog, ChecksInTheirOrder) {
  auto in = [](std::string title, std::string time, std::string lead, std::string snooze,
               RepeatSelection rep = rule("daily")) {
    EditInput e;
    e.title = title, e.time = time, e.lead = lead, e.snooze = snooze, e.rep = rep;
    return e;
  };
  struct Case {
    EditInput in;
    EditField field;
    std::string msg;
  } cases[] = {
      {in(" ", "", "x", "x"), EditField::Title, "请填写「标题」（必填）"},
      {in("t", "  ", "x", "x"), EditField::Time, "请填写「时间」（HH:MM，如 09:30）"},
      {in("t", "abc", "181", "0"), EditField::Lead, "「提前提醒」应为 0–180 的整数分钟"},
      {in("t", "09:30", "-1", "10"), EditField::Lead, "「提前提醒」应为 0–180 的整数分钟"},
      {in("t", "abc", "0", "0"), EditField::Snooze, "「稍后提醒」应为 1–120 的整数分钟"},
      {in("t", "09:30", "0", "121"), EditField::Snooze, "「稍后提醒」应为 1–120 的整数分钟"},
      {in("t", "09:30", "0", "1.5"), EditField::Snooze, "「稍后提醒」应为 1–120 的整数分钟"},
      {in("t", "abc", "0", "120"), EditField::Time, "「时间」格式应为 HH:MM（如 09:30）"},
      {in("t", "2026-11-05 9:30", "0", "10"), EditField::Time, "「时间」格式应为 HH:MM（如 09:30）"},
      {in("t", "09:30", "0", "10", rule("none", 0, 0, "2026-13-01")), EditField::Time,
       "「指定日期」格式应为 YYYY-MM-DD（如 2026-11-05）"},
      {in("t", "09:30", "+180", "120"), EditField::None, ""},
  };
  for (const auto& c : cases) {
    EditCheck got = checkEdit(c.in, today());
    EXPECT_EQ(got.field, c.field) << c.in.time << " " << c.in.lead << " " << c.in.snooze;
    EXPECT_EQ(got.msg, c.msg);
  }
}

// Weekday and MonthDay are set only for the rule that uses them and stay empty otherwise. For a
// one-time reminder the rule's date wins over the one in the time text: 2026-11-05 replaces
// 2026-12-01 and the 10:00 is kept. Without a rule date the typed one stays, and with neither it
// is today's.
TEST(EditDialog, PatchByRule) {
  struct Case {
    RepeatSelection rep;
    std::string time, want;
    std::optional<int64_t> wd, md;
  } cases[] = {
      {rule("weekly", 9), "09:30", "09:30", 3, std::nullopt},
      {rule("monthly", 0, 0), "09:30", "09:30", std::nullopt, 12},
      {rule("none", 0, 0, "2026-11-05"), "2026-12-01 10:00", "2026-11-05 10:00", std::nullopt, std::nullopt},
      {rule("none"), "2026-12-01 10:00", "2026-12-01 10:00", std::nullopt, std::nullopt},
      {rule("none", 0, 0, "2020-01-02"), "10:00", "2020-01-02 10:00", std::nullopt, std::nullopt},  // past is fine here
      {rule("none"), "10:00", "2025-03-12 10:00", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EditInput e;
    e.title = " 标题 ", e.time = c.time, e.lead = "5", e.snooze = "10", e.rep = c.rep, e.enabled = false;
    e.note = " a\r\nb ";
    EditCheck got = checkEdit(e, today());
    // Must stop the test on a refusal, since the lines below dereference optionals that may then
    // be empty.
    ASSERT_EQ(got.field, EditField::None) << c.time;
    EXPECT_EQ(*got.patch.Time, c.want);
    EXPECT_EQ(got.patch.Weekday, c.wd);
    EXPECT_EQ(got.patch.MonthDay, c.md);
    EXPECT_EQ(*got.patch.Title, "标题");
    // Only the ends are trimmed; the line break inside the note stays as it is.
    EXPECT_EQ(*got.patch.Note, "a\r\nb");
    EXPECT_EQ(*got.patch.Enabled, false);
    EXPECT_EQ(*got.patch.Repeat, c.rep.Repeat);
  }
}

TEST(EditDialog, FillAndChips) {
  Reminder r;
  // Stored minutes out of range are replaced when the dialog is filled: a lead of -5 becomes 0 and
  // a snooze of 0 becomes 10.
  r.Repeat = "none", r.Datetime = "2026-11-05 09:30", r.Time = "09:30", r.LeadMin = -5, r.SnoozeMin = 0;
  EditFill f = editFillFor(r);
  EXPECT_EQ(f.time, "2026-11-05 09:30");
  EXPECT_EQ(f.rep.Date, "2026-11-05");
  EXPECT_EQ(f.lead, "0");
  EXPECT_EQ(f.snooze, "10");
  // An empty rule counts as daily, so the time box takes Time instead of Datetime.
  r.Repeat = "";
  EXPECT_EQ(editFillFor(r).rep.Repeat, "daily");
  EXPECT_EQ(editFillFor(r).time, "09:30");

  // "每天" drops the date; "指定日期" next takes today's.
  RepeatSelection daily = rule("daily");
  EXPECT_EQ(timeTextForRule(daily, "2026-11-05 09:30", today()), "09:30");
  EXPECT_EQ(timeTextForRule(daily, "abc", today()), "");
  // After a date the hour needs two digits; otherwise the text counts as unreadable and the box is
  // emptied.
  EXPECT_EQ(timeTextForRule(daily, "2026-11-05 9:30", today()), "");
  RepeatSelection once = defaultOnceRepeat(daily, today());
  // Switching also clears what the new rule does not use, so the weekday goes from -1 to 0.
  EXPECT_EQ(once, rule("none", 0, 0, "2025-03-12"));
  EXPECT_EQ(timeTextForRule(once, "09:30", today()), "2025-03-12 09:30");
  // With no time yet, the date stands alone, without a trailing blank.
  EXPECT_EQ(timeTextForRule(once, "", today()), "2025-03-12");
  EXPECT_EQ(defaultWeeklyRepeat(rule("weekly", 5), today()), rule("weekly", 5, 0));
  EXPECT_EQ(defaultWeeklyRepeat(rule("daily", -1), today()), rule("weekly", 3, 0));
  // 40 is no day of a month, so today's 12 replaces it.
  EXPECT_EQ(defaultMonthlyRepeat(rule("daily", -1, 40), today()), rule("monthly", 0, 12));
}

// Opening splits the time text in two: a date in it becomes the rule's date and the rest goes to
// hm. Text without a date goes to hm unchanged, and the date is then today's.
TEST(RepeatPicker, OpeningChoosingAndSaving) {
  std::string hm;
  EXPECT_EQ(pickerOpening(rule("weekly", -1), "", today(), &hm).Weekday, 3);
  EXPECT_EQ(hm, "");
  EXPECT_EQ(pickerOpening(rule("monthly", -1, 0), "x", today(), &hm).MonthDay, 12);
  EXPECT_EQ(pickerOpening(rule("yearly"), "x", today(), &hm).Repeat, "daily");
  RepeatSelection s = pickerOpening(rule("none"), "2026-11-05 09:30", today(), &hm);
  EXPECT_EQ(s.Date, "2026-11-05");
  EXPECT_EQ(hm, "09:30");
  s = pickerOpening(rule("none"), "9:30", today(), &hm);
  EXPECT_EQ(s.Date, "2025-03-12");
  EXPECT_EQ(hm, "9:30");

  // A bad day text is dropped on switching, so the last good day comes back.
  RepeatSelection m = rule("monthly", -1, 7);
  // Capturing "7x" leaves the stored 7 alone, and the weekly rule carries it along until the
  // switch back.
  m = pickerChoose(pickerCapture(m, "7x", ""), "weekly", today());
  EXPECT_EQ(pickerChoose(pickerCapture(m, "", ""), "monthly", today()).MonthDay, 7);

  // While typing, a bad value is ignored and the last good one stays: 32 leaves 7, and 2026-02-30,
  // which does not exist, leaves the old date.
  RepeatSelection mon = rule("monthly", -1, 7);
  EXPECT_EQ(pickerLive(mon, "31", "").MonthDay, 31);
  EXPECT_EQ(pickerLive(mon, "32", "").MonthDay, 7);
  EXPECT_EQ(pickerLive(rule("none", 0, 0, "2025-03-12"), "", "2026-02-30").Date, "2025-03-12");

  // Saving, unlike typing, refuses bad text with a message. Only the box of the chosen rule is
  // checked, so daily passes with "x" and "bad" in the others. Today is the earliest date allowed
  // and an empty date means today; the edit dialog, by contrast, accepts a past date.
  struct Case {
    RepeatSelection sel;
    std::string day, date;
    PickField field;
    std::string msg, savedDate;
    int64_t savedDay;
  } cases[] = {
      {rule("monthly"), "32", "", PickField::Day, "「每月日期」应为 1–31 的整数", "", 0},
      {rule("monthly"), "x", "", PickField::Day, "「每月日期」应为 1–31 的整数", "", 0},
      {rule("monthly"), "31", "", PickField::None, "", "", 31},
      {rule("none"), "", "2025-03-12", PickField::None, "", "2025-03-12", 0},
      {rule("none"), "", "", PickField::None, "", "2025-03-12", 0},
      {rule("none"), "", "2025-03-11", PickField::Date, "「指定日期」不能早于今天", "", 0},
      {rule("none"), "", "2025/03/20", PickField::Date, "「指定日期」格式应为 YYYY-MM-DD（如 2026-11-05）", "", 0},
      {rule("daily", -1, 0, "2025-03-12"), "x", "bad", PickField::None, "", "2025-03-12", 0},
  };
  for (const auto& c : cases) {
    PickCheck got = pickerSave(c.sel, c.day, c.date, today());
    EXPECT_EQ(got.field, c.field) << c.sel.Repeat << " " << c.day << c.date;
    EXPECT_EQ(got.msg, c.msg);
    if (c.field != PickField::None) continue;
    EXPECT_EQ(got.rule.Date, c.savedDate);
    EXPECT_EQ(got.rule.MonthDay, c.savedDay);
    EXPECT_EQ(got.rule.Repeat, c.sel.Repeat);
  }
}

// The limit counts characters and leaves out the ellipsis: of 25 characters, 75 bytes, 20 stay and
// the ellipsis makes 21. Text of exactly 20 is not cut.
TEST(Texts, CutCharsCountsCharactersNotBytes) {
  EXPECT_EQ(cutChars("一二三四五六七八九十一二三四五六七八九十一二三四五", 20),
            "一二三四五六七八九十一二三四五六七八九十…");
  EXPECT_EQ(cutChars("一二三", 20), "一二三");
  EXPECT_EQ(cutChars(std::string(20, 'a'), 20), std::string(20, 'a'));
}

}  // namespace
}  // namespace hx::remind
