#pragma once
// The to-do store: the items and their soft-delete trash, kept in
// "todos.json" and "trash.json" in the data folder. Every change is on disk
// before it is reported and is undone in memory when the write fails. One
// mutex guards everything and is held across the file writes; the store
// never calls a window, it only runs the change callback (a posted message).
// No window here: the tests drive it with a fixed clock.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/error.h"
#include "frame/json.h"
#include "remind/clock.h"

namespace hx::todo {

using remind::Clock;
using remind::TimePoint;

struct Todo {
  int64_t ID = 0;
  std::string Title, Note, Priority, Due;
  bool Today = false, Done = false;
  std::string DoneAt, CreatedAt;
  std::vector<std::string> Tags;
};

// Absent fields stay as they are.
struct TodoPatch {
  std::optional<std::string> Title, Note, Priority, Due;
  std::optional<bool> Today, Done;
  std::optional<std::vector<std::string>> Tags;
};

struct TrashEntry {
  int64_t Index = 0;  // position in the list when deleted, from 0
  Todo Item;
  std::string DeletedAt;  // RFC 3339 with fraction and local offset, as stored
  TimePoint DeletedTime;  // the same instant
  std::string Source = "todos.json";
};

json::Value todoJSON(const Todo& t);
[[nodiscard]] bool todoFromJSON(const json::Value& v, Todo* out, std::string* err);
json::Value trashJSON(const TrashEntry& e);

// "" or the message of the due-date rule.
std::string validDue(std::string_view due);
std::string validPriority(std::string_view p);
std::vector<std::string> normalizeTags(const std::vector<std::string>& tags);
int prioWeight(std::string_view p);

// Local date of the instant, YYYY-MM-DD.
std::string dateOf(const Clock& c, TimePoint t);
// RFC 3339 with whole seconds and the local offset.
std::string stampOf(const Clock& c, TimePoint t);
// RFC 3339 with up to nine fraction digits and the local offset.
std::string stampNanoOf(const Clock& c, TimePoint t);
// "YYYY-MM-DD HH:MM" local.
std::string dateHMOf(const Clock& c, TimePoint t);

struct StoreOptions {
  Clock clock = remind::SystemClock();
  // After every successful change (the manage window's reload message).
  std::function<void()> changed;
  // One line of the trash log ("trash.log" and the program's log).
  std::function<void(const std::string&)> trashLog;
};

class Store {
 public:
  // Opens the folder's files; nullptr with *err on failure.
  [[nodiscard]] static std::unique_ptr<Store> Open(const std::string& dir, StoreOptions o, std::string* err);

  std::vector<Todo> List(std::string_view view, std::string_view query) const;
  bool Find(int64_t id, Todo* out) const;
  // Each returns the failure, empty on success.
  Error Add(const std::string& title, const std::string& note, const std::string& priority, const std::string& due,
            bool today, const std::vector<std::string>& tags, Todo* out);
  Error Update(int64_t id, const TodoPatch& p, Todo* out);
  Error Toggle(int64_t id, Todo* out);
  // *trashTotal: entries in the trash after the deletion.
  Error SoftDelete(int64_t id, Todo* out, TrashEntry* entry, size_t* trashTotal = nullptr);
  Error UndoDelete(Todo* out, bool* atEnd);
  Error RestoreTrash(int row, Todo* out, bool* atEnd);
  std::vector<TrashEntry> TrashList() const;  // newest first
  bool HasUndo() const;
  std::map<std::string, int64_t> Stats() const;
  std::string Today() const;
  const Clock& clock() const { return o_.clock; }

 private:
  Store(std::string dir, StoreOptions o) : dir_(std::move(dir)), o_(std::move(o)) {}
  Error saveLocked();
  Error saveTrashLocked();
  Error restoreLocked(size_t pos, Todo* out, bool* atEnd);
  void loadTrash();
  void log(const std::string& line) const;
  void notify() const;
  size_t indexOf(int64_t id) const;

  mutable std::mutex mu_;
  std::string dir_;
  StoreOptions o_;
  std::vector<Todo> todos_;
  int64_t next_ = 1;
  std::vector<TrashEntry> trash_;  // oldest first
  bool trashBad_ = false;          // trash.json did not parse: keep a copy before writing it
};

}  // namespace hx::todo
