#pragma once
// The reminder store: the list of reminders in "reminders.json", their
// seven-day trash in "trash.json" and the deletion log "trash.log".
// Every operation validates first, then changes memory, writes the file and
// puts memory back when the write fails. Errors are the user's Chinese text
// ("" means success). Works on files through frame; no windows here.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "frame/error.h"
#include "frame/json.h"
#include "remind/clock.h"

namespace hx::remind {

struct Reminder {
  int64_t ID = 0;
  std::string Title;
  std::string Time;      // "HH:MM"
  std::string Datetime;  // "YYYY-MM-DD HH:MM" for "none", else ""
  std::string Repeat;    // "none", "daily", "weekly", "monthly"
  int64_t Weekday = 0;   // 0 = Sunday … 6
  int64_t MonthDay = 0;  // 1 … 31 for "monthly"
  std::string Note;
  bool Enabled = false;
  int64_t LeadMin = 0;
  int64_t SnoozeMin = 0;
  std::string LastFired;
  std::string SnoozedUntil;
  std::string MutedToday;
  bool operator==(const Reminder&) const = default;
};

// A partial change: an absent field is left as it is.
struct ReminderPatch {
  std::optional<std::string> Title, Time, Repeat, Note;
  std::optional<bool> Enabled;
  std::optional<int64_t> Weekday, MonthDay, LeadMin, SnoozeMin;
};

struct TrashEntry {
  int64_t Index = 0;  // former 0-based position in the list
  Reminder Item;
  TimePoint DeletedAt{};
  int DeletedOffset = 0;  // zone offset the stamp is written with
  std::string Source;     // "reminders.json"
};

// JSON forms (fields in declared order), shared with the control channel.
json::Value ReminderJSON(const Reminder& r);
json::Value TrashEntryJSON(const TrashEntry& e);
// Reads one reminder as the file decoder does (keys matched ignoring case,
// unknown keys ignored, missing keys zero). "" or the decode error.
Error DecodeReminder(const json::Value& v, Reminder* out);
// Reads a patch from a request body object ("" or the decode error).
Error DecodePatch(const json::Value& v, ReminderPatch* out);
// The exact file bytes: two-space indent, HTML characters escaped, no final
// line break.
std::string EncodeReminders(const std::vector<Reminder>& items);
std::string EncodeTrash(const std::vector<TrashEntry>& trash);

// Time texts.
std::string todayStr(const Clock& clock);
int daysInMonth(int year, int month);
std::string timePartOf(std::string_view s);
std::string datePartOf(std::string_view s);
std::string hmOnly(std::string_view s);
std::string onceDatetime(std::string_view hm, const Civil& now);

struct TimeInput {
  std::string time, datetime, repeat;
  int weekday = 0;
};
// "" and *out filled, or the time-format message.
Error parseTimeInput(std::string_view input, const Civil& now, TimeInput* out);

struct StoreOptions {
  Clock clock = SystemClock();
  // The standalone reminder program's form: trash beside the data file, its
  // own texts and retention edge.
  bool standalone = false;
  // Folder of "trash.json". Empty: the hub's %APPDATA%\HexiuBox (the data
  // folder when that is unknown); the standalone form always uses the data
  // folder.
  std::string trashDir;
  // Where trash-log messages go. Unset: the hub's file
  // %LOCALAPPDATA%\HexiuBox\trash.log ("[YYYY-MM-DD HH:MM:SS] message").
  std::function<void(std::string_view msg)> trashLog;
  // Lead and snooze minutes for AddFull (the settings' defaults). Unset: 0, 10.
  std::function<std::pair<int64_t, int64_t>()> addDefaults;
};

class Store {
 public:
  // Opens the store in a data folder (created when missing). On failure
  // returns null and *err holds "创建数据目录失败: …", "读取数据文件失败: …" or
  // "数据文件不是合法 JSON: …".
  [[nodiscard]] static std::unique_ptr<Store> Open(const std::string& dir, StoreOptions opts, std::string* err);

  // Called after each successful change, under the store's lock, on the
  // changing thread: it must not call back into the store (post a message).
  void SetOnChange(std::function<void()> fn);

  Error AddFull(std::string_view title, std::string_view timeInput, std::string_view repeat, std::string_view note,
                int64_t weekday, int64_t monthDay, Reminder* out);
  Error Add(std::string_view title, std::string_view timeInput, std::string_view repeat, std::string_view note,
            int64_t weekday, int64_t monthDay, int64_t leadMin, int64_t snoozeMin, Reminder* out);
  Error Update(int64_t id, const ReminderPatch& p, Reminder* out);
  Error SoftDelete(int64_t id, Reminder* removed, TrashEntry* entry);
  Error UndoDelete(Reminder* out, bool* moved);
  // i = 0 is the most recent deletion.
  Error RestoreTrash(int64_t i, Reminder* out, bool* moved);
  std::vector<TrashEntry> TrashList() const;  // newest first
  bool HasUndo() const;
  std::vector<Reminder> List() const;
  std::optional<Reminder> Find(int64_t id) const;
  Error MarkFired(int64_t id, TimePoint at);
  Error Snooze(int64_t id, Duration d);
  Error MuteToday(int64_t id);

  std::string trashPath() const;
  const Clock& clock() const { return opts_.clock; }
  const std::string& dir() const { return dir_; }

 private:
  Store(std::string dir, StoreOptions opts);
  Error saveLocked();
  Error saveTrashLocked();
  void loadTrashLocked();
  Error restoreLocked(size_t pos, Reminder* out, bool* moved);
  Error changeLocked(int64_t id, const std::function<void(Reminder&)>& fn);
  void trashLog(std::string_view msg) const;
  void changed();

  mutable std::mutex mu_;
  std::string dir_;
  StoreOptions opts_;
  std::vector<Reminder> items_;
  std::vector<TrashEntry> trash_;
  int64_t next_ = 1;
  bool trashBad_ = false;  // "trash.json" did not decode: keep a copy before writing
  std::function<void()> onChange_;
};

}  // namespace hx::remind
