/*
 * Holds the reminders and the recently deleted ones in memory, each list mirrored to its own JSON
 * file. Opening reads both files, repairs odd values and sets the next free id above the ids in
 * either list. A change is made under the mutex and saved at once; if saving fails, the lists
 * return to their former state, and otherwise the change callback runs. Deleting moves a reminder
 * to the trash and restoring moves it back, so these two write both files and must undo the first
 * write when the second fails. The standalone mode alters where the trash lives, its messages and
 * a few edge rules.
 */
#include "remind/store.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "frame/file.h"
#include "frame/text.h"
#include "frame/timefmt.h"

namespace hx::remind {
namespace {

const char* const kRepeats[] = {"none", "daily", "weekly", "monthly"};

// The match is exact: capitals and surrounding blanks are refused, so callers trim first where
// they want to allow blanks.
bool ValidRepeat(std::string_view r) {
  for (const char* k : kRepeats)
    if (r == k) return true;
  return false;
}

std::string TimeFormatError(std::string_view trimmed) {
  return Format("时间格式应为 HH:MM 或 YYYY-MM-DD HH:MM，收到: %q", trimmed);
}

std::string LeadError(int64_t v) { return Format("提前提醒分钟应在 0-180 之间，收到: %d", v); }
std::string SnoozeError(int64_t v) { return Format("稍后提醒间隔应在 1-120 分钟之间，收到: %d", v); }
std::string RepeatError(std::string_view v) {
  return Format("repeat 仅支持 none / daily / weekly / monthly，收到: %q", v);
}
std::string MissingError(int64_t id) { return Format("提醒不存在: id=%d", id); }

// Goes through UTF-16 because a path built from narrow text on Windows is read in the system code
// page, which would garble non-ASCII folder names.
std::filesystem::path WPath(const std::string& utf8) { return std::filesystem::path(Widen(utf8)); }

// Adds a backslash only when the folder does not already end in a separator; an empty folder gives
// the bare name.
std::string JoinPath(const std::string& dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  char last = dir.back();
  return dir + (last == '\\' || last == '/' ? "" : "\\") + std::string(name);
}

// An unset variable and an empty one both come back as an empty text, so callers test just once.
std::string EnvDir(const wchar_t* name) {
  const wchar_t* v = _wgetenv(name);
  return v && *v ? Narrow(v) : std::string();
}

bool MakeDirs(const std::string& dir, std::string* err) {
  std::error_code ec;
  std::filesystem::create_directories(WPath(dir), ec);
  // An error does not count if the folder is there after all.
  if (ec && !std::filesystem::is_directory(WPath(dir))) {
    *err = "mkdir " + dir + ": " + ec.message();
    return false;
  }
  return true;
}

int64_t UnixNanos(TimePoint t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

json::Value Ordered() { return json::Value::object(); }

std::string WriteStore(const json::Value& v) {
  json::WriteOptions o;
  o.indent = 2;
  return json::Write(v, o);
}

// Maps the atomic writer's failure onto the two steps the messages name.
std::string SaveError(const std::string& err, const char* writeMsg, const char* replaceMsg) {
  bool replace = err.rfind("rename ", 0) == 0;
  return std::string(replace ? replaceMsg : writeMsg) + err;
}

// The output is assigned only when the entry decodes; null gives a default entry. An entry without
// an item keeps a default reminder.
std::string DecodeTrashEntry(const json::Value& v, TrashEntry* out) {
  TrashEntry e;
  if (v.is_null()) {
    *out = e;
    return "";
  }
  if (!v.is_object()) return "json: cannot unmarshal " + std::string(v.type_name()) + " into TrashEntry";
  if (!json::Get(v, "index", e.Index)) return "json: cannot unmarshal index";
  if (!json::Get(v, "source", e.Source)) return "json: cannot unmarshal source";
  if (const json::Value* item = json::Member(v, "item")) {
    if (std::string err = DecodeReminder(*item, &e.Item); !err.empty()) return err;
  }
  e.DeletedAt = TimePoint(std::chrono::seconds(-62135596800LL));  // the zero time
  if (const json::Value* d = json::Member(v, "deleted_at"); d && !d->is_null()) {
    int64_t nanos = 0;
    int off = 0;
    if (!d->is_string() || !ParseRFC3339(d->get<std::string>(), &nanos, &off)) return "parsing time of deleted_at";
    e.DeletedAt = TimePoint(std::chrono::nanoseconds(nanos));
    // The offset is kept next to the instant so that rewriting the file shows the deletion in the
    // same local time as before.
    e.DeletedOffset = off;
  }
  *out = e;
  return "";
}

}  // namespace

// ---- JSON forms ----

json::Value ReminderJSON(const Reminder& r) {
  // These keys are the file format and must match the ones DecodeReminder reads; a key changed on
  // one side only would silently lose its value at the next load.
  json::Value o = Ordered();
  o["id"] = r.ID;
  o["title"] = r.Title;
  o["time"] = r.Time;
  o["datetime"] = r.Datetime;
  o["repeat"] = r.Repeat;
  o["weekday"] = r.Weekday;
  o["month_day"] = r.MonthDay;
  o["note"] = r.Note;
  o["enabled"] = r.Enabled;
  o["lead_min"] = r.LeadMin;
  o["snooze_min"] = r.SnoozeMin;
  o["last_fired"] = r.LastFired;
  o["snoozed_until"] = r.SnoozedUntil;
  o["muted_today"] = r.MutedToday;
  return o;
}

json::Value TrashEntryJSON(const TrashEntry& e) {
  json::Value o = Ordered();
  o["index"] = e.Index;
  o["item"] = ReminderJSON(e.Item);
  o["deleted_at"] = FormatRFC3339Nano(UnixNanos(e.DeletedAt), e.DeletedOffset);
  o["source"] = e.Source;
  return o;
}

// Fills a local record and copies it out at the end, so the output is untouched on failure. Absent
// keys keep the defaults of Reminder, which lets files with fewer keys load.
Error DecodeReminder(const json::Value& v, Reminder* out) {
  Reminder r;
  if (v.is_null()) {
    *out = r;
    return "";
  }
  if (!v.is_object()) return "json: cannot unmarshal " + std::string(v.type_name()) + " into Reminder";
  // Each row ties a key to its field in the local record; a new text field needs a row here and a
  // line in ReminderJSON.
  struct Str {
    const char* key;
    std::string* dst;
  } strs[] = {{"title", &r.Title},
              {"time", &r.Time},
              {"datetime", &r.Datetime},
              {"repeat", &r.Repeat},
              {"note", &r.Note},
              {"last_fired", &r.LastFired},
              {"snoozed_until", &r.SnoozedUntil},
              {"muted_today", &r.MutedToday}};
  struct Int {
    const char* key;
    int64_t* dst;
  } ints[] = {{"id", &r.ID},
              {"weekday", &r.Weekday},
              {"month_day", &r.MonthDay},
              {"lead_min", &r.LeadMin},
              {"snooze_min", &r.SnoozeMin}};
  for (const Str& s : strs)
    if (!json::Get(v, s.key, *s.dst)) return std::string("json: cannot unmarshal field ") + s.key;
  for (const Int& i : ints)
    if (!json::Get(v, i.key, *i.dst)) return std::string("json: cannot unmarshal field ") + i.key;
  if (!json::Get(v, "enabled", r.Enabled)) return "json: cannot unmarshal field enabled";
  *out = r;
  return "";
}

// An absent key leaves its optional unset, which Update takes as "do not change". There is no key
// for the datetime because Update derives it from the time.
Error DecodePatch(const json::Value& v, ReminderPatch* out) {
  ReminderPatch p;
  if (!json::Get(v, "title", p.Title) || !json::Get(v, "time", p.Time) || !json::Get(v, "repeat", p.Repeat) ||
      !json::Get(v, "note", p.Note) || !json::Get(v, "enabled", p.Enabled) || !json::Get(v, "weekday", p.Weekday) ||
      !json::Get(v, "month_day", p.MonthDay) || !json::Get(v, "lead_min", p.LeadMin) ||
      !json::Get(v, "snooze_min", p.SnoozeMin))
    return "json: cannot unmarshal ReminderPatch";
  *out = p;
  return "";
}

std::string EncodeReminders(const std::vector<Reminder>& items) {
  json::Value a = json::Value::array();
  for (const Reminder& r : items) a.push_back(ReminderJSON(r));
  return WriteStore(a);
}

// Entries are written in memory order, oldest deletion first; UndoDelete relies on the newest
// being last.
std::string EncodeTrash(const std::vector<TrashEntry>& trash) {
  json::Value a = json::Value::array();
  for (const TrashEntry& e : trash) a.push_back(TrashEntryJSON(e));
  return WriteStore(a);
}

// ---- time texts ----

std::string todayStr(const Clock& clock) { return FmtDate(clock.localNow()); }
int daysInMonth(int year, int month) { return DaysInMonth(year, month); }

// Tests only the layout: ten characters of date, a blank at index 10 and five characters of time.
// Digits are not checked, so callers that need a real time must still parse it.
static bool DateTimeShape(std::string_view t) { return t.size() == 16 && t[10] == ' '; }

// Takes the text from index 11 on when a date precedes it; any other text comes back whole, just
// trimmed.
std::string timePartOf(std::string_view s) {
  std::string_view t = TrimSpace(s);
  return std::string(DateTimeShape(t) ? t.substr(11) : t);
}

std::string datePartOf(std::string_view s) {
  std::string_view t = TrimSpace(s);
  return DateTimeShape(t) ? std::string(t.substr(0, 10)) : std::string();
}

// Parses and formats again, so the result has one uniform shape; a text that is no time gives an
// empty result.
std::string hmOnly(std::string_view s) {
  int h = 0, m = 0;
  if (!ParseHM(timePartOf(s), &h, &m)) return "";
  Civil c;
  c.hour = h;
  c.minute = m;
  return FmtHM(c);
}

std::string onceDatetime(std::string_view hm, const Civil& now) {
  int h = 0, m = 0;
  if (!ParseHM(hm, &h, &m)) return "";
  // Compared as local wall-clock seconds of the day: today when still ahead.
  int at = h * 3600 + m * 60, cur = now.hour * 3600 + now.minute * 60 + now.second;
  // A time equal to the current second counts as passed. At 09:30:00, "09:30" gives 34200 against
  // 34200 and moves to tomorrow. Adding to a day number carries over month and year ends.
  Civil day = CivilFromDays(DaysFromCivil(now.year, now.month, now.day) + (at > cur ? 0 : 1));
  day.hour = h;
  day.minute = m;
  return FmtDateHM(day);
}

// Besides the time, the form of the text suggests a repeat and a weekday: a full date means once,
// on that date's weekday, and a bare time means daily, with today's weekday. The output is written
// only on success.
Error parseTimeInput(std::string_view input, const Civil& now, TimeInput* out) {
  std::string_view t = TrimSpace(input);
  if (t.size() == 16 && t[4] == '-' && t[7] == '-' && t[10] == ' ' && t[13] == ':') {
    Civil c;
    if (!ParseDateHM(t, &c)) return TimeFormatError(t);
    out->time = FmtHM(c);
    out->datetime = FmtDateHM(c);
    out->repeat = "none";
    out->weekday = c.wday;
    return "";
  }
  int h = 0, m = 0;
  // A bare time needs exactly five characters, so "9:30" is refused and "09:30" is taken.
  if (t.size() == 5 && t[2] == ':' && ParseHM(t, &h, &m)) {
    out->time = std::string(t);
    out->datetime.clear();
    out->repeat = "daily";
    out->weekday = now.wday;
    return "";
  }
  return TimeFormatError(t);
}

// ---- store ----

Store::Store(std::string dir, StoreOptions opts) : dir_(std::move(dir)), opts_(std::move(opts)) {}

// A missing or blank file opens an empty store. One that cannot be read or decoded makes opening
// fail, because an empty store would overwrite it at its first save. Trash problems, in contrast,
// do not stop the opening.
std::unique_ptr<Store> Store::Open(const std::string& dir, StoreOptions opts, std::string* err) {
  std::string e;
  if (!MakeDirs(dir, &e)) {
    *err = "创建数据目录失败: " + e;
    return nullptr;
  }
  std::unique_ptr<Store> s(new Store(dir, std::move(opts)));
  std::string bytes, rerr;
  bool notFound = false;
  if (!ReadFileBytes(JoinPath(dir, "reminders.json"), &bytes, &rerr, &notFound)) {
    if (!notFound) {
      *err = "读取数据文件失败: " + rerr;
      return nullptr;
    }
  } else if (!TrimSpace(bytes).empty()) {
    std::string perr;
    auto doc = json::Parse(bytes, &perr);
    if (!doc) {
      *err = "数据文件不是合法 JSON: " + perr;
      return nullptr;
    }
    if (!doc->is_null()) {
      if (!doc->is_array()) {
        *err = "数据文件不是合法 JSON: json: cannot unmarshal " + std::string(doc->type_name()) + " into []Reminder";
        return nullptr;
      }
      for (const json::Value& v : *doc) {
        Reminder r;
        if (std::string derr = DecodeReminder(v, &r); !derr.empty()) {
          *err = "数据文件不是合法 JSON: " + derr;
          return nullptr;
        }
        s->items_.push_back(std::move(r));
      }
    }
  }
  for (Reminder& r : s->items_) {
    // Keeps next_ above the highest id seen so far, so new ids cannot collide with loaded ones.
    if (r.ID + 1 > s->next_) s->next_ = r.ID + 1;
    if (r.Repeat.empty()) r.Repeat = "daily";
    // The lead time goes to the nearer bound, 200 becoming 180, while a bad snooze interval falls
    // back to 10.
    if (r.LeadMin < 0) r.LeadMin = 0;
    if (r.LeadMin > 180) r.LeadMin = 180;
    if (r.SnoozeMin < 1 || r.SnoozeMin > 120) r.SnoozeMin = 10;
  }
  // No one else has the store yet; the lock is taken to honour the rule that the Locked methods
  // run with mu_ held.
  std::lock_guard lk(s->mu_);
  s->loadTrashLocked();
  // A new reminder never takes the id of one waiting in the trash, so a
  // later restore cannot meet a stranger with its id.
  for (const TrashEntry& e : s->trash_)
    if (e.Item.ID + 1 > s->next_) s->next_ = e.Item.ID + 1;
  return s;
}

void Store::SetOnChange(std::function<void()> fn) {
  std::lock_guard lk(mu_);
  onChange_ = std::move(fn);
}

// Runs on the thread that made the change, with mu_ still held. A callback that waits for another
// thread which itself needs the store would block both, so it should do no more than post a
// message.
void Store::changed() {
  if (onChange_) onChange_();
}

// A logger in the options replaces the file. Otherwise a line is appended under the local
// application data folder, and a failure on the way just drops it, so logging cannot make a delete
// or restore fail.
void Store::trashLog(std::string_view msg) const {
  if (opts_.trashLog) {
    opts_.trashLog(msg);
    return;
  }
  std::string base = EnvDir(L"LOCALAPPDATA");
  if (base.empty()) return;
  std::string dir = JoinPath(base, "HexiuBox"), e;
  if (!MakeDirs(dir, &e)) return;
  FILE* f = _wfopen(Widen(JoinPath(dir, "trash.log")).c_str(), L"ab");
  if (!f) return;
  std::string line = "[" + FmtDateHMS(opts_.clock.localNow()) + "] " + std::string(msg) + "\n";
  std::fwrite(line.data(), 1, line.size(), f);
  std::fclose(f);
}

// The standalone program keeps its trash beside its reminders. The hub takes the folder from the
// options, then the roaming application data, and the data folder only as a last resort.
std::string Store::trashPath() const {
  if (opts_.standalone) return JoinPath(dir_, "trash.json");
  if (!opts_.trashDir.empty()) return JoinPath(opts_.trashDir, "trash.json");
  std::string roaming = EnvDir(L"APPDATA");
  if (roaming.empty()) return JoinPath(dir_, "trash.json");
  return JoinPath(JoinPath(roaming, "HexiuBox"), "trash.json");
}

// Needs mu_ held and rewrites the whole list. It does not undo anything on failure; the caller
// must restore the items it changed.
Error Store::saveLocked() {
  std::string err;
  if (!WriteFileAtomic(JoinPath(dir_, "reminders.json"), EncodeReminders(items_), &err))
    return SaveError(err, "写入临时文件失败: ", "替换数据文件失败: ");
  return "";
}

Error Store::saveTrashLocked() {
  std::string path = trashPath(), err;
  const char* writeMsg = opts_.standalone ? "写入最近删除临时文件失败: " : "写入回收站临时文件失败: ";
  const char* replaceMsg = opts_.standalone ? "替换最近删除文件失败: " : "替换回收站文件失败: ";
  // Only the hub may point to a folder that does not exist yet; the standalone trash is in the
  // data folder, which Open has created.
  if (!opts_.standalone) {
    std::string dir = path.substr(0, path.find_last_of("\\/") == std::string::npos ? 0 : path.find_last_of("\\/"));
    if (!dir.empty() && !MakeDirs(dir, &err)) return "创建回收站目录失败: " + err;
  }
  // A trash file that did not decode is kept aside before it is replaced.
  if (trashBad_ && !KeepBadCopy(path, &err)) return writeMsg + err;
  if (!WriteFileAtomic(path, EncodeTrash(trash_), &err)) return SaveError(err, writeMsg, replaceMsg);
  // Cleared only after a successful write, so that after a failed one the next save again keeps a
  // copy of the undecodable file first.
  trashBad_ = false;
  return "";
}

// Returns no error: every failure is logged and leaves the trash empty, so the reminders stay
// usable.
void Store::loadTrashLocked() {
  const bool sa = opts_.standalone;
  std::string path = trashPath(), bytes, err;
  bool notFound = false;
  trash_.clear();
  if (!ReadFileBytes(path, &bytes, &err, &notFound)) {
    if (!notFound) trashLog(sa ? Format("读取最近删除失败 %s: %v", path, err) : Format("读取回收站失败: %v", err));
    return;
  }
  if (TrimSpace(bytes).empty()) return;
  // Entries gather in a local list first, so a file that breaks off at a bad entry contributes
  // nothing rather than half its contents.
  std::vector<TrashEntry> read;
  std::string perr;
  auto doc = json::Parse(bytes, &perr);
  if (doc && !doc->is_null()) {
    if (!doc->is_array()) {
      perr = "json: cannot unmarshal " + std::string(doc->type_name()) + " into []TrashEntry";
    } else {
      for (const json::Value& v : *doc) {
        TrashEntry e;
        if (perr = DecodeTrashEntry(v, &e); !perr.empty()) break;
        read.push_back(std::move(e));
      }
    }
  }
  if (!doc || !perr.empty()) {
    // Remembered for saveTrashLocked, which must preserve this file before writing a new one over
    // it.
    trashBad_ = true;
    trashLog(Format(sa ? "最近删除文件不是合法 JSON，已忽略: %v" : "回收站文件不是合法 JSON，已忽略: %v", perr));
    return;
  }
  TimePoint now = opts_.clock.now();
  const auto week = std::chrono::hours(7 * 24);
  size_t dropped = 0;
  for (TrashEntry& e : read) {
    // The modes differ for an entry exactly seven days old: the standalone program drops it, the
    // hub keeps it.
    bool keep = sa ? e.DeletedAt > now - week : !(now - e.DeletedAt > week);
    if (keep) {
      trash_.push_back(std::move(e));
      continue;
    }
    ++dropped;
    trashLog(Format("清理过期删除记录：%s「%s」删除于 %s（超过 7 天保留期）", e.Source, e.Item.Title,
                    FmtDateHM(opts_.clock.toLocal(e.DeletedAt))));
  }
  // The file is rewritten only when something expired. If that fails, the expired entries are
  // still gone from memory and the failure is logged.
  if (dropped > 0) {
    if (sa) trashLog(Format("启动清理完成：移除 %d 条，保留 %d 条最近删除", dropped, trash_.size()));
    if (std::string serr = saveTrashLocked(); !serr.empty())
      trashLog(Format(sa ? "写回最近删除失败: %v" : "清理后写回收站失败: %v", serr));
    if (!sa) trashLog(Format("启动清理完成：移除 %d 条，保留 %d 条", dropped, trash_.size()));
  }
  if (sa && !trash_.empty()) trashLog(Format("载入最近删除 %d 条（保留期 7 天）", trash_.size()));
}

// Takes the lead and snooze values from the options, or 0 and 10 without them. They are fetched
// before Add locks mu_, so that callback does not run under the store's lock.
Error Store::AddFull(std::string_view title, std::string_view timeInput, std::string_view repeat, std::string_view note,
                     int64_t weekday, int64_t monthDay, Reminder* out) {
  int64_t lead = 0, snooze = 10;
  if (opts_.addDefaults) std::tie(lead, snooze) = opts_.addDefaults();
  return Add(title, timeInput, repeat, note, weekday, monthDay, lead, snooze, out);
}

// All input is checked and the record completed before the lock is taken, so a refused request
// touches neither the list nor the id counter.
Error Store::Add(std::string_view title, std::string_view timeInput, std::string_view repeat, std::string_view note,
                 int64_t weekday, int64_t monthDay, int64_t leadMin, int64_t snoozeMin, Reminder* out) {
  std::string t(TrimSpace(title));
  if (t.empty()) return "标题不能为空";
  if (leadMin < 0 || leadMin > 180) return LeadError(leadMin);
  if (snoozeMin < 1 || snoozeMin > 120) return SnoozeError(snoozeMin);
  Civil now = opts_.clock.localNow();
  TimeInput in;
  if (std::string e = parseTimeInput(timeInput, now, &in); !e.empty()) return e;
  // An empty repeat takes what the time text suggests: "09:30" alone becomes daily, a full date
  // becomes a one-off.
  std::string rep = repeat.empty() ? in.repeat : std::string(repeat);
  if (!ValidRepeat(rep)) return RepeatError(rep);
  if (weekday < -1 || weekday > 6) return Format("weekday 应为 0(周日)~6(周六)，收到: %d", weekday);
  if (monthDay < 0 || monthDay > 31) return Format("month_day 应为 1-31，收到: %d", monthDay);
  // Here -1 stands for "not given", since 0 is Sunday; the weekday then comes from the time text.
  if (weekday == -1) weekday = in.weekday;
  // A month day of 0 means not given: the day of the typed date is used, or today's when only a
  // time was typed.
  if (monthDay == 0) {
    Civil d;
    monthDay = !in.datetime.empty() && ParseDateHM(in.datetime, &d) ? d.day : now.day;
  }
  Reminder r;
  r.Title = t;
  r.Time = in.time;
  r.Datetime = in.datetime;
  r.Repeat = rep;
  // A one-off with a bare time needs a concrete date: "09:30" added at 10:00 is set for tomorrow.
  if (rep == "none" && r.Datetime.empty()) r.Datetime = onceDatetime(r.Time, now);
  r.Weekday = rep == "weekly" ? weekday : 0;
  r.MonthDay = rep == "monthly" ? monthDay : 0;
  // Repeating reminders carry no date, even when one was typed; it has served above to supply the
  // weekday or month day.
  if (rep != "none") r.Datetime.clear();
  r.Note = std::string(note);
  r.Enabled = true;
  r.LeadMin = leadMin;
  r.SnoozeMin = snoozeMin;

  std::lock_guard lk(mu_);
  // The id is used up only if the save succeeds; on failure the counter and the list both step
  // back, which works because nothing else can run in between under the lock.
  r.ID = next_++;
  items_.push_back(r);
  if (std::string e = saveLocked(); !e.empty()) {
    --next_;
    items_.pop_back();
    return e;
  }
  changed();
  if (out) *out = r;
  return "";
}

// Edits a copy and puts it in the list only after the checks have passed, so an early return
// leaves the reminder unchanged. Fields missing from the patch keep their value unless a new time
// or repeat changes them.
Error Store::Update(int64_t id, const ReminderPatch& p, Reminder* out) {
  std::lock_guard lk(mu_);
  auto it = std::find_if(items_.begin(), items_.end(), [&](const Reminder& r) { return r.ID == id; });
  if (it == items_.end()) return MissingError(id);
  const Reminder old = *it;
  Reminder c = old;
  Civil now = opts_.clock.localNow();
  if (p.Title) {
    c.Title = std::string(TrimSpace(*p.Title));
    if (c.Title.empty()) return "标题不能为空";
  }
  if (p.Time) {
    TimeInput in;
    if (std::string e = parseTimeInput(*p.Time, now, &in); !e.empty()) return e;
    c.Time = in.time;
    c.Datetime = in.datetime;
    c.Weekday = in.weekday;
    // Without an explicit repeat, the form of the new time decides it: sending just "08:00" turns
    // a weekly reminder into a daily one.
    if (!p.Repeat) c.Repeat = in.repeat;
  }
  if (p.Repeat) {
    std::string rep(TrimSpace(*p.Repeat));
    if (!ValidRepeat(rep)) return RepeatError(rep);
    c.Repeat = rep;
    if (rep != "none") {
      // Must run before the date is cleared below: a one-off on the 15th that becomes monthly
      // takes 15 from that date. Without a readable date, today's day is used.
      if (rep == "monthly" && !p.MonthDay && (c.MonthDay < 1 || c.MonthDay > 31)) {
        Civil d;
        c.MonthDay = ParseDateHM(c.Datetime, &d) ? d.day : now.day;
      }
      if (rep == "weekly" && !p.Weekday && old.Repeat != "weekly") c.Weekday = now.wday;
      c.Datetime.clear();
      if (rep != "monthly") c.MonthDay = 0;
    } else if (c.Datetime.empty()) {
      // Becoming a one-off without a date picks the next time the clock reaches the set time,
      // today or tomorrow.
      c.Datetime = onceDatetime(c.Time, now);
    }
  }
  // The explicit weekday and month day come after the time and repeat steps so that they override
  // the values derived there.
  if (p.Weekday) {
    if (*p.Weekday < 0 || *p.Weekday > 6) return "weekday 应为 0(周日)~6(周六)";
    c.Weekday = *p.Weekday;
  }
  if (p.MonthDay) {
    if (*p.MonthDay < 1 || *p.MonthDay > 31) return Format("month_day 应为 1-31，收到: %d", *p.MonthDay);
    c.MonthDay = *p.MonthDay;
  }
  if (p.Note) c.Note = *p.Note;
  if (p.Enabled) c.Enabled = *p.Enabled;
  if (p.LeadMin) {
    if (*p.LeadMin < 0 || *p.LeadMin > 180) return LeadError(*p.LeadMin);
    c.LeadMin = *p.LeadMin;
  }
  if (p.SnoozeMin) {
    if (*p.SnoozeMin < 1 || *p.SnoozeMin > 120) return SnoozeError(*p.SnoozeMin);
    c.SnoozeMin = *p.SnoozeMin;
  }
  *it = c;
  // On a failed save the old record goes back, keeping memory in line with the file.
  if (std::string e = saveLocked(); !e.empty()) {
    *it = old;
    return e;
  }
  changed();
  if (out) *out = c;
  return "";
}

// Saves the shortened reminder list first and the trash second. If the second write fails, the
// entry leaves the trash, the list is put back and written again, and the caller gets the trash
// error.
Error Store::SoftDelete(int64_t id, Reminder* removed, TrashEntry* entry) {
  std::lock_guard lk(mu_);
  auto it = std::find_if(items_.begin(), items_.end(), [&](const Reminder& r) { return r.ID == id; });
  if (it == items_.end()) return MissingError(id);
  const std::vector<Reminder> oldItems = items_;
  TrashEntry e;
  // The position is kept so that a restore can put the reminder back where it was; it has to be
  // read before the erase, as does the item.
  e.Index = it - items_.begin();
  e.Item = *it;
  e.DeletedAt = opts_.clock.now();
  e.DeletedOffset = opts_.clock.offsetAt(e.DeletedAt);
  e.Source = "reminders.json";
  items_.erase(it);
  if (std::string err = saveLocked(); !err.empty()) {
    items_ = oldItems;
    return err;
  }
  trash_.push_back(e);
  if (std::string err = saveTrashLocked(); !err.empty()) {
    trash_.pop_back();
    items_ = oldItems;
    // If even the rollback cannot be written, memory holds the reminder and the file does not;
    // this is only logged, and the next successful save brings them together.
    if (std::string rerr = saveLocked(); !rerr.empty()) trashLog(Format("回滚提醒数据失败: %v", rerr));
    return err;
  }
  trashLog(Format("已删除提醒「%s」→ trash.json（原第 %d 位，保留 7 天）", e.Item.Title, e.Index + 1));
  changed();
  if (removed) *removed = e.Item;
  if (entry) *entry = e;
  return "";
}

// Expects mu_ held and a valid position in trash_, counted from the oldest entry; its two callers
// check that. It mirrors SoftDelete: the list is saved first, then the trash, with both put back
// if the second write fails.
Error Store::restoreLocked(size_t pos, Reminder* out, bool* moved) {
  const bool sa = opts_.standalone;
  // A copy, because the entry is erased from the trash below while its data is still needed for
  // the log and the result.
  const TrashEntry e = trash_[pos];
  for (const Reminder& r : items_)
    if (r.ID == e.Item.ID) return "该条目已在列表中";
  int64_t at = e.Index;
  bool mv = false;
  // The list may have shrunk since the deletion: index 5 with 3 items left inserts at 3, the end,
  // and reports the reminder as moved.
  if (at > int64_t(items_.size())) {
    at = int64_t(items_.size());
    mv = true;
  } else if (at < 0) {
    // A negative index, possible only from the file, goes to the front; just the hub reports that
    // as moved.
    at = 0;
    mv = !sa;
  }
  const std::vector<Reminder> oldItems = items_;
  const std::vector<TrashEntry> oldTrash = trash_;
  items_.insert(items_.begin() + at, e.Item);
  if (std::string err = saveLocked(); !err.empty()) {
    items_ = oldItems;
    return err;
  }
  trash_.erase(trash_.begin() + pos);
  if (std::string err = saveTrashLocked(); !err.empty()) {
    trash_ = oldTrash;
    items_ = oldItems;
    if (std::string rerr = saveLocked(); !rerr.empty())
      trashLog(Format(sa ? "回滚提醒数据失败: %v" : "回滚恢复失败: %v", rerr));
    return err;
  }
  // Guards the rule that next_ stays above every id in the list.
  if (next_ < e.Item.ID + 1) next_ = e.Item.ID + 1;
  if (sa) {
    std::string where = mv ? std::string("列表末尾（原位置已被占用）") : Format("原第 %d 位", e.Index + 1);
    trashLog(Format("已恢复提醒「%s」→ %s", e.Item.Title, where));
  } else {
    trashLog(Format("已恢复提醒「%s」（原第 %d 位）", e.Item.Title, e.Index + 1));
  }
  changed();
  if (out) *out = e.Item;
  if (moved) *moved = mv;
  return "";
}

Error Store::UndoDelete(Reminder* out, bool* moved) {
  std::lock_guard lk(mu_);
  if (trash_.empty()) return "没有可撤销的删除";
  // Deletions are appended, so the last entry is the most recent one.
  return restoreLocked(trash_.size() - 1, out, moved);
}

Error Store::RestoreTrash(int64_t i, Reminder* out, bool* moved) {
  std::lock_guard lk(mu_);
  if (i < 0 || i >= int64_t(trash_.size()))
    return opts_.standalone ? std::string("该删除记录已不存在（可能已被清理或恢复）")
                            : Format("回收站记录不存在: %d", i);
  // The index counts from the newest, as TrashList shows them, while storage runs oldest first:
  // with three entries, 0 maps to position 2. An index taken from an older listing may meanwhile
  // mean another entry.
  return restoreLocked(trash_.size() - 1 - size_t(i), out, moved);
}

std::vector<TrashEntry> Store::TrashList() const {
  std::lock_guard lk(mu_);
  // Copies in reverse to put the newest deletion first, the order RestoreTrash expects.
  return std::vector<TrashEntry>(trash_.rbegin(), trash_.rend());
}

bool Store::HasUndo() const {
  std::lock_guard lk(mu_);
  return !trash_.empty();
}

std::vector<Reminder> Store::List() const {
  std::lock_guard lk(mu_);
  return items_;
}

// Gives a copy, so changing the result does not change the store; edits go through Update.
std::optional<Reminder> Store::Find(int64_t id) const {
  std::lock_guard lk(mu_);
  for (const Reminder& r : items_)
    if (r.ID == id) return r;
  return std::nullopt;
}

// The common path of the small state changes below: find, edit in place, save, and put the old
// record back if saving fails. It checks no values, so the function passed in must write only
// valid ones.
Error Store::changeLocked(int64_t id, const std::function<void(Reminder&)>& fn) {
  auto it = std::find_if(items_.begin(), items_.end(), [&](const Reminder& r) { return r.ID == id; });
  if (it == items_.end()) return MissingError(id);
  const Reminder old = *it;
  fn(*it);
  if (std::string e = saveLocked(); !e.empty()) {
    *it = old;
    return e;
  }
  changed();
  return "";
}

Error Store::MarkFired(int64_t id, TimePoint at) {
  std::lock_guard lk(mu_);
  // Stored as local time to the minute, in the same text form as a reminder's datetime.
  std::string stamp = FmtDateHM(opts_.clock.toLocal(at));
  return changeLocked(id, [&](Reminder& r) {
    r.LastFired = stamp;
    // Firing ends a pending snooze; the stamp and the cleared snooze go to disk in one save.
    r.SnoozedUntil.clear();
  });
}

Error Store::Snooze(int64_t id, Duration d) {
  std::lock_guard lk(mu_);
  TimePoint until = opts_.clock.now() + std::chrono::duration_cast<TimePoint::duration>(d);
  // The seconds are cut, not rounded: ten minutes from 10:00:40 is stored as 10:10.
  std::string stamp = FmtDateHM(opts_.clock.toLocal(until));
  return changeLocked(id, [&](Reminder& r) { r.SnoozedUntil = stamp; });
}

Error Store::MuteToday(int64_t id) {
  std::lock_guard lk(mu_);
  // Stores the date rather than a flag, so the value itself says which day was muted and needs no
  // reset at midnight.
  std::string day = todayStr(opts_.clock);
  return changeLocked(id, [&](Reminder& r) { r.MutedToday = day; });
}

}  // namespace hx::remind
