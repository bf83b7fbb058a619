#pragma once
// What the reminder windows decide, without a window: the texts of a repeat
// rule, the rows of the reminder list, and the checks of the new-reminder
// row, the edit dialog and the repeat picker. Each check returns the field it
// refuses and the user's message, so the windows only mark and paint.
#include <cstdint>
#include <string>
#include <string_view>

#include "remind/clock.h"
#include "remind/store.h"

namespace hx::remind {

// A repeat rule as it travels between the reminder dialogs. Fields the rule
// does not use are carried along unchanged.
struct RepeatSelection {
  std::string Repeat = "daily";  // "daily", "weekly", "monthly" or "none"
  int64_t Weekday = -1;          // 0 = Sunday … 6
  int64_t MonthDay = 0;          // 1 … 31
  std::string Date;              // "YYYY-MM-DD" of a one-time rule
  bool operator==(const RepeatSelection&) const = default;
};

// "日" … "六" for 0 … 6, "?" otherwise.
std::string weekdayName(int64_t wd);
// The rule's weekday, or today's when it lies outside 0..6; the rule's day,
// or today's when it lies outside 1..31.
int64_t weekdayOrToday(int64_t wd, const Civil& today);
int64_t monthDayOrToday(int64_t md, const Civil& today);

std::string repeatButtonText(const RepeatSelection& r, const Civil& today);
// hm empty shows "HH:MM".
std::string repeatPreviewText(const RepeatSelection& r, std::string_view hm, const Civil& today);

// Texts of one list row.
std::string timeShow(const Reminder& r);
std::string repeatLabel(std::string_view repeat);  // "指定日期", "每周", "每月", "每天"
enum class Tone { Muted, Amber, Green, Accent };
struct BadgeText {
  std::string text;
  Tone tone = Tone::Green;
};
BadgeText remBadge(const Reminder& r, const Civil& now);
// "#id · time · rule[ · note]".
std::string rowSub(const Reminder& r);
// The trash row: "time · 删除于 … · 原第 n 位[ · note]".
std::string trashRowSub(const TrashEntry& e, const Clock& clock);
// The standalone program's form: the reminder's shown time in place of its
// time, and the note trimmed (left out when blank).
std::string trashRowSubStandalone(const TrashEntry& e, const Clock& clock);

// The first n characters (code points) of s and "…" when s is longer.
std::string cutChars(std::string_view s, size_t n);
// A decimal integer with an optional sign, nothing else (after trimming).
bool parseIntText(std::string_view s, int64_t* out);

// The time box's text after a rule was chosen: the clock part for a rule
// other than "none"; for "none" the rule's date (today when empty), a blank
// and the clock part, or the date alone when the box held no time.
std::string timeTextForRule(const RepeatSelection& r, std::string_view timeText, const Civil& today);

// The new-reminder row.
enum class NewField { None, Title, Time };
struct NewCheck {
  NewField field = NewField::None;
  std::string fieldMsg, hint;  // refused: the message under the box and the hint line
  std::string title, timeText, note;
  int64_t weekday = -1, monthDay = 0;
};
NewCheck checkNew(std::string_view title, std::string_view time, std::string_view note, const RepeatSelection& rep,
                  const Civil& today);

// The edit dialog.
enum class EditField { None, Title, Time, Lead, Snooze };
struct EditInput {
  std::string title, time, note, lead, snooze;
  RepeatSelection rep;
  bool enabled = true;
};
struct EditCheck {
  EditField field = EditField::None;
  std::string msg;
  ReminderPatch patch;  // filled when nothing is refused
};
EditCheck checkEdit(const EditInput& in, const Civil& today);
// The dialog's fields for a stored reminder.
struct EditFill {
  std::string time, lead, snooze;
  RepeatSelection rep;
};
EditFill editFillFor(const Reminder& r);
// The quick chips' rules.
RepeatSelection defaultWeeklyRepeat(const RepeatSelection& cur, const Civil& today);
RepeatSelection defaultMonthlyRepeat(const RepeatSelection& cur, const Civil& today);
RepeatSelection defaultOnceRepeat(const RepeatSelection& cur, const Civil& today);

// The repeat picker.
// The rule the picker opens with and the clock part it previews.
RepeatSelection pickerOpening(RepeatSelection sel, std::string_view timeText, const Civil& today, std::string* hm);
// Switching mode keeps what the boxes hold: a day text counts when it is
// digits only in 1..31, a non-empty date text as typed.
RepeatSelection pickerCapture(RepeatSelection sel, std::string_view dayText, std::string_view dateText);
RepeatSelection pickerChoose(RepeatSelection sel, std::string_view mode, const Civil& today);
RepeatSelection pickerLive(RepeatSelection sel, std::string_view dayText, std::string_view dateText);
enum class PickField { None, Day, Date };
struct PickCheck {
  PickField field = PickField::None;
  std::string msg;
  RepeatSelection rule;
};
// sel has been captured from the boxes already.
PickCheck pickerSave(RepeatSelection sel, std::string_view dayText, std::string_view dateText, const Civil& today);

}  // namespace hx::remind
