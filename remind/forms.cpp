/*
 * Holds the logic of the reminder forms without any window code: display texts, checks of typed
 * input and the steps of the repeat picker. A RepeatSelection travels through the picker by value:
 * pickerOpening prepares it, pickerChoose, pickerCapture and pickerLive return changed copies, and
 * pickerSave gives the final verdict. The checks stop at the first bad field and report it with a
 * message. "Today" is passed in, so missing days and dates can be filled without reading a clock
 * here.
 */
#include "remind/forms.h"

#include <charconv>

#include "frame/text.h"

namespace hx::remind {

namespace {

std::string trim(std::string_view s) { return std::string(TrimSpace(s)); }

bool inRange(int64_t v, int64_t lo, int64_t hi) { return v >= lo && v <= hi; }

int64_t dayNumber(const Civil& c) { return DaysFromCivil(c.year, c.month, c.day); }

std::string todayText(const Civil& today) { return FmtDate(today); }

// Fills in only a blank date; other text is returned trimmed but unchecked, so callers that need a
// real date must parse it.
std::string dateOrToday(std::string_view date, const Civil& today) {
  std::string d = trim(date);
  return d.empty() ? todayText(today) : d;
}

}  // namespace

std::string weekdayName(int64_t wd) {
  static const char* const names[7] = {"日", "一", "二", "三", "四", "五", "六"};
  return inRange(wd, 0, 6) ? names[wd] : "?";
}

// A stored value out of range is replaced by today's weekday, so a selection that has none yet
// still gives a usable rule.
int64_t weekdayOrToday(int64_t wd, const Civil& today) { return inRange(wd, 0, 6) ? wd : today.wday; }
int64_t monthDayOrToday(int64_t md, const Civil& today) { return inRange(md, 1, 31) ? md : today.day; }

std::string repeatButtonText(const RepeatSelection& r, const Civil& today) {
  if (r.Repeat == "weekly") return "重复：每周" + weekdayName(weekdayOrToday(r.Weekday, today));
  if (r.Repeat == "monthly") return Format("重复：每月 %d 日", monthDayOrToday(r.MonthDay, today));
  if (r.Repeat == "none") return "重复：指定日期";
  return "重复：每天";
}

// Mirrors the fallbacks used on saving, so the preview names the same day that a blank selection
// would get.
std::string repeatPreviewText(const RepeatSelection& r, std::string_view hm, const Civil& today) {
  std::string t = hm.empty() ? "HH:MM" : std::string(hm);
  if (r.Repeat == "weekly") return "周" + weekdayName(weekdayOrToday(r.Weekday, today)) + " " + t + " 提醒";
  if (r.Repeat == "monthly") return Format("每月 %d 日 %s 提醒", monthDayOrToday(r.MonthDay, today), t);
  if (r.Repeat == "none") return dateOrToday(r.Date, today) + " " + t + " 提醒一次";
  return "每天 " + t + " 提醒";
}

std::string timeShow(const Reminder& r) {
  // A one-time rule without a Datetime falls through and shows its plain Time.
  if (r.Repeat == "none" && !r.Datetime.empty()) return r.Datetime;
  if (r.Repeat == "weekly") return r.Time + " 周" + weekdayName(r.Weekday);
  if (r.Repeat == "monthly") return Format("%d 日 %s", r.MonthDay, r.Time);
  return r.Time;
}

std::string repeatLabel(std::string_view repeat) {
  if (repeat == "none") return "指定日期";
  if (repeat == "weekly") return "每周";
  if (repeat == "monthly") return "每月";
  return "每天";
}

// The order is the priority: a disabled reminder shows as disabled even when snoozed or overdue,
// and a snoozed one hides that it is overdue.
BadgeText remBadge(const Reminder& r, const Civil& now) {
  if (!r.Enabled) return {"停用", Tone::Muted};
  if (!r.SnoozedUntil.empty()) return {"稍后", Tone::Amber};
  Civil at;
  if (r.Repeat == "none" && ParseDateHM(r.Datetime, &at)) {
    // Kept to the minute: the firing minute itself is already behind once its first second passed.
    int64_t a = dayNumber(at) * 86400 + at.hour * 3600 + at.minute * 60;
    // Now keeps its seconds while the due time has none. Due at 09:30, the reminder is still on
    // time at 09:30:00 and overdue at 09:30:01.
    int64_t n = dayNumber(now) * 86400 + now.hour * 3600 + now.minute * 60 + now.second;
    if (a < n) return {"已逾期", Tone::Amber};
  }
  return {"启用", Tone::Green};
}

std::string rowSub(const Reminder& r) {
  std::string s = Format("#%d · %s · %s", r.ID, timeShow(r), repeatLabel(r.Repeat));
  std::string note = trim(r.Note);
  if (!note.empty()) s += " · " + note;
  return s;
}

// Shows the bare Time whatever the rule is, and the note untrimmed. Index counts from 0, so it is
// raised by one for display.
std::string trashRowSub(const TrashEntry& e, const Clock& clock) {
  std::string s =
      Format("%s · 删除于 %s · 原第 %d 位", e.Item.Time, FmtDateHM(clock.toLocal(e.DeletedAt)), e.Index + 1);
  if (!e.Item.Note.empty()) s += " · " + e.Item.Note;
  return s;
}

// Differs from trashRowSub in two ways: the time is written according to the rule, and a note of
// blanks is left out.
std::string trashRowSubStandalone(const TrashEntry& e, const Clock& clock) {
  std::string s =
      Format("%s · 删除于 %s · 原第 %d 位", timeShow(e.Item), FmtDateHM(clock.toLocal(e.DeletedAt)), e.Index + 1);
  if (std::string note(TrimSpace(e.Item.Note)); !note.empty()) s += " · " + note;
  return s;
}

std::string cutChars(std::string_view s, size_t n) {
  size_t count = 0, i = 0;
  while (i < s.size()) {
    // Tested before the next character is taken, so a text of exactly n characters stays uncut.
    // With n = 2, "ab" stays and "abc" becomes "ab…"; the ellipsis comes on top of n.
    if (count == n) return std::string(s.substr(0, i)) + "…";
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The first byte tells the length of a UTF-8 character: below 0x80 one byte, below 0xE0 two,
    // below 0xF0 three, otherwise four. A step past the end just ends the loop.
    i += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    ++count;
  }
  return std::string(s);
}

bool parseIntText(std::string_view s, int64_t* out) {
  s = TrimSpace(s);
  // from_chars does not take a leading plus, so one is removed by hand; a second one is refused
  // below.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || s.front() == '+') return false;
  int64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Refuses numbers too large for 64 bits through ec, and trailing text such as "12a" because p
  // stops before the end. *out is untouched on failure.
  if (ec != std::errc() || p != s.data() + s.size()) return false;
  *out = v;
  return true;
}

// For a one-time rule the date goes in front of the time; without a readable time the date stands
// alone.
std::string timeTextForRule(const RepeatSelection& r, std::string_view timeText, const Civil& today) {
  std::string hm = hmOnly(timeText);
  if (r.Repeat != "none") return hm;
  std::string d = dateOrToday(r.Date, today);
  return hm.empty() ? d : d + " " + hm;
}

// Title is checked before time, and a refusal returns at once with the field, its message and a
// hint. The weekday or month day is set only for the rule that uses it.
NewCheck checkNew(std::string_view title, std::string_view time, std::string_view note, const RepeatSelection& rep,
                  const Civil& today) {
  NewCheck c;
  c.title = trim(title);
  c.note = trim(note);
  if (c.title.empty()) {
    c.field = NewField::Title;
    c.fieldMsg = "请填写标题";
    c.hint = "添加失败：「标题」为必填项";
    return c;
  }
  std::string hm = hmOnly(time);
  if (hm.empty()) {
    c.field = NewField::Time;
    c.fieldMsg = "请填写 HH:MM（如 09:30）";
    c.hint = "添加失败：「时间」格式不对";
    return c;
  }
  c.timeText = hm;
  if (rep.Repeat == "weekly") {
    c.weekday = weekdayOrToday(rep.Weekday, today);
  } else if (rep.Repeat == "monthly") {
    c.monthDay = monthDayOrToday(rep.MonthDay, today);
  } else if (rep.Repeat == "none") {
    // The date is not parsed here, so text from the selection goes into timeText as it is.
    c.timeText = dateOrToday(rep.Date, today) + " " + hm;
  }
  return c;
}

EditCheck checkEdit(const EditInput& in, const Civil& today) {
  EditCheck c;
  // Returns a copy of the result so far. The refusals come before the patch is written, so a
  // refused check carries no partial changes.
  auto refuse = [&](EditField f, const char* msg) {
    c.field = f;
    c.msg = msg;
    return c;
  };
  std::string title = trim(in.title), text = trim(in.time);
  if (title.empty()) return refuse(EditField::Title, "请填写「标题」（必填）");
  if (text.empty()) return refuse(EditField::Time, "请填写「时间」（HH:MM，如 09:30）");
  int64_t lead = 0, snooze = 0;
  if (!parseIntText(in.lead, &lead) || !inRange(lead, 0, 180))
    return refuse(EditField::Lead, "「提前提醒」应为 0–180 的整数分钟");
  if (!parseIntText(in.snooze, &snooze) || !inRange(snooze, 1, 120))
    return refuse(EditField::Snooze, "「稍后提醒」应为 1–120 的整数分钟");
  // Both minute fields are checked before the time's format, so with several mistakes the number
  // fields are reported first.
  std::string hm = hmOnly(text);
  if (hm.empty()) return refuse(EditField::Time, "「时间」格式应为 HH:MM（如 09:30）");
  ReminderPatch& p = c.patch;
  std::string when = hm;
  if (in.rep.Repeat == "weekly") {
    p.Weekday = weekdayOrToday(in.rep.Weekday, today);
  } else if (in.rep.Repeat == "monthly") {
    p.MonthDay = monthDayOrToday(in.rep.MonthDay, today);
  } else if (in.rep.Repeat == "none") {
    // The rule's own date wins over one typed in front of the time.
    std::string d = trim(in.rep.Date);
    // The fallbacks run in order: the rule's date, then a date typed before the time, then today.
    // With an empty rule date, "2026-11-05 9:30" takes its date from the text.
    if (d.empty()) d = datePartOf(text);
    if (d.empty()) d = todayText(today);
    Civil parsed;
    // A blank date has been replaced by now, so this refuses text that is not a real date, such as
    // 2026-02-30.
    if (!ParseDate(d, &parsed)) return refuse(EditField::Time, "「指定日期」格式应为 YYYY-MM-DD（如 2026-11-05）");
    when = d + " " + hm;
  }
  p.Title = title;
  p.Time = when;
  p.Repeat = in.rep.Repeat;
  p.Note = trim(in.note);
  p.Enabled = in.enabled;
  p.LeadMin = lead;
  p.SnoozeMin = snooze;
  return c;
}

EditFill editFillFor(const Reminder& r) {
  EditFill f;
  bool once = r.Repeat == "none";
  f.time = once && !r.Datetime.empty() ? r.Datetime : r.Time;
  // Negative lead times are shown as 0 and snooze times below 1 as 10, which the checks on saving
  // accept.
  f.lead = std::to_string(r.LeadMin < 0 ? 0 : r.LeadMin);
  f.snooze = std::to_string(r.SnoozeMin < 1 ? 10 : r.SnoozeMin);
  f.rep.Repeat = r.Repeat.empty() ? "daily" : r.Repeat;
  f.rep.Weekday = r.Weekday;
  f.rep.MonthDay = r.MonthDay;
  // The first ten characters are the date part of "YYYY-MM-DD HH:MM"; a shorter text gives no
  // date.
  f.rep.Date = once && r.Datetime.size() >= 10 ? r.Datetime.substr(0, 10) : "";
  return f;
}

// Starts a fresh weekly rule: the current weekday is kept when valid, while the month day and date
// are cleared. The monthly and one-time versions do the same for their own field.
RepeatSelection defaultWeeklyRepeat(const RepeatSelection& cur, const Civil& today) {
  return {"weekly", weekdayOrToday(cur.Weekday, today), 0, ""};
}

RepeatSelection defaultMonthlyRepeat(const RepeatSelection& cur, const Civil& today) {
  return {"monthly", 0, monthDayOrToday(cur.MonthDay, today), ""};
}

RepeatSelection defaultOnceRepeat(const RepeatSelection& cur, const Civil& today) {
  return {"none", 0, 0, dateOrToday(cur.Date, today)};
}

// An unknown rule opens as daily, and the time is handed back separately through hm. A blank date
// is taken from the time text before today is used, so a date typed there carries over.
RepeatSelection pickerOpening(RepeatSelection sel, std::string_view timeText, const Civil& today, std::string* hm) {
  if (sel.Repeat != "none" && sel.Repeat != "daily" && sel.Repeat != "weekly" && sel.Repeat != "monthly")
    sel.Repeat = "daily";
  *hm = timePartOf(timeText);
  if (TrimSpace(sel.Date).empty()) sel.Date = datePartOf(timeText);
  if (sel.Date.empty()) sel.Date = todayText(today);
  if (sel.Repeat == "weekly") sel.Weekday = weekdayOrToday(sel.Weekday, today);
  if (sel.Repeat == "monthly") sel.MonthDay = monthDayOrToday(sel.MonthDay, today);
  return sel;
}

// Keeps what was typed whatever the current rule is. The date is stored even when unfinished,
// because it is validated in pickerSave; a day outside 1 to 31 leaves the old one.
RepeatSelection pickerCapture(RepeatSelection sel, std::string_view dayText, std::string_view dateText) {
  std::string day = trim(dayText), date = trim(dateText);
  int64_t v = 0;
  // The digit test is stricter than parseIntText, which would also take a sign as in "+5".
  if (AllDigits(day) && parseIntText(day, &v) && inRange(v, 1, 31)) sel.MonthDay = v;
  if (!date.empty()) sel.Date = date;
  return sel;
}

// Switching the rule leaves the other rules' values in place, so going back to an earlier choice
// finds them again.
RepeatSelection pickerChoose(RepeatSelection sel, std::string_view mode, const Civil& today) {
  sel.Repeat = std::string(mode);
  if (mode == "weekly") sel.Weekday = weekdayOrToday(sel.Weekday, today);
  if (mode == "monthly") sel.MonthDay = monthDayOrToday(sel.MonthDay, today);
  if (mode == "none" && TrimSpace(sel.Date).empty()) sel.Date = todayText(today);
  return sel;
}

// Takes over input only when it is valid for the current rule, so half-typed text leaves the last
// good value showing.
RepeatSelection pickerLive(RepeatSelection sel, std::string_view dayText, std::string_view dateText) {
  int64_t v = 0;
  Civil d;
  std::string date = trim(dateText);
  if (sel.Repeat == "monthly" && parseIntText(dayText, &v) && inRange(v, 1, 31)) sel.MonthDay = v;
  if (sel.Repeat == "none" && !date.empty() && ParseDate(date, &d)) sel.Date = date;
  return sel;
}

PickCheck pickerSave(RepeatSelection sel, std::string_view dayText, std::string_view dateText, const Civil& today) {
  PickCheck c;
  if (sel.Repeat == "monthly") {
    int64_t v = 0;
    // A blank day is refused here, unlike a blank date, which becomes today.
    if (!parseIntText(dayText, &v) || !inRange(v, 1, 31)) {
      c.field = PickField::Day;
      c.msg = "「每月日期」应为 1–31 的整数";
      return c;
    }
    sel.MonthDay = v;
  } else if (sel.Repeat == "none") {
    std::string ds = dateOrToday(dateText, today);
    Civil d;
    if (!ParseDate(ds, &d)) {
      c.field = PickField::Date;
      c.msg = "「指定日期」格式应为 YYYY-MM-DD（如 2026-11-05）";
      return c;
    }
    // Compares whole days, so today passes and yesterday does not; the time of day plays no part.
    if (dayNumber(d) < dayNumber(today)) {
      c.field = PickField::Date;
      c.msg = "「指定日期」不能早于今天";
      return c;
    }
    sel.Date = ds;
  }
  // The rule is filled in only on success; after a refusal the result holds just the field and its
  // message.
  c.rule = sel;
  return c;
}

}  // namespace hx::remind
