/*
 * Holds the to-dos and the recently deleted ones in memory under one mutex and mirrors each list
 * to its own JSON file. A change edits the list in memory, rewrites the file, and on a failed
 * write puts the old list back and returns the error text; an empty string means success. Deleting
 * and restoring move an item between the lists, so they write the to-do file first and the trash
 * file second. The change callback runs after a successful write with the lock still held. Methods
 * ending in Locked expect the lock to be held by their caller.
 */
#include "store.h"

#include <algorithm>
#include <chrono>

#include "frame/file.h"
#include "frame/fsutil.h"
#include "frame/text.h"
#include "frame/timefmt.h"
#include "frame/unicode.h"

namespace hx::todo {

namespace {

constexpr char kTodosFile[] = "todos.json";
constexpr char kTrashFile[] = "trash.json";
constexpr auto kKeep = std::chrono::seconds(7 * 24 * 3600);

int64_t unixNanos(TimePoint t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

std::string pad2(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

bool blank(std::string_view s) { return TrimSpace(s).empty(); }

// Tells the two stages of an atomic write apart by the error's text: one that starts with "rename"
// gets the replace message, anything else the temporary-file message.
std::string writeErr(const std::string& err, const char* writeMsg, const char* renameMsg) {
  return Format(err.rfind("rename", 0) == 0 ? renameMsg : writeMsg, err);
}

}  // namespace

std::string dateOf(const Clock& c, TimePoint t) { return remind::FmtDate(c.toLocal(t)); }

// Cut down to the whole second and written with the local offset, so the first ten characters are
// the local date; Stats relies on that for the day's done count.
std::string stampOf(const Clock& c, TimePoint t) {
  int64_t secs = std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count();
  return FormatRFC3339Nano(secs * 1000000000, c.offsetAt(t));
}

std::string stampNanoOf(const Clock& c, TimePoint t) { return FormatRFC3339Nano(unixNanos(t), c.offsetAt(t)); }

std::string dateHMOf(const Clock& c, TimePoint t) {
  remind::Civil l = c.toLocal(t);
  return remind::FmtDate(l) + " " + pad2(l.hour) + ":" + pad2(l.minute);
}

// ---- JSON ----

json::Value todoJSON(const Todo& t) {
  json::Value v = json::Value::object();
  v["id"] = t.ID;
  v["title"] = t.Title;
  v["note"] = t.Note;
  v["priority"] = t.Priority;
  v["due"] = t.Due;
  v["today"] = t.Today;
  v["done"] = t.Done;
  v["done_at"] = t.DoneAt;
  v["created_at"] = t.CreatedAt;
  v["tags"] = json::Value::array();
  for (const std::string& s : t.Tags) v["tags"].push_back(s);
  return v;
}

// Reads into a local item and hands it over only when every field was accepted, so a failure
// leaves *out as it was.
bool todoFromJSON(const json::Value& v, Todo* out, std::string* err) {
  Todo t;
  bool ok = (v.is_object() || v.is_null()) && json::Get(v, "id", t.ID) && json::Get(v, "title", t.Title) &&
            json::Get(v, "note", t.Note) && json::Get(v, "priority", t.Priority) && json::Get(v, "due", t.Due) &&
            json::Get(v, "today", t.Today) && json::Get(v, "done", t.Done) && json::Get(v, "done_at", t.DoneAt) &&
            json::Get(v, "created_at", t.CreatedAt) && json::Get(v, "tags", t.Tags);
  if (!ok) {
    if (err) *err = "json: cannot unmarshal into a to-do item";
    return false;
  }
  *out = std::move(t);
  return true;
}

json::Value trashJSON(const TrashEntry& e) {
  json::Value v = json::Value::object();
  v["index"] = e.Index;
  v["item"] = todoJSON(e.Item);
  v["deleted_at"] = e.DeletedAt;
  v["source"] = e.Source;
  return v;
}

namespace {

bool trashFromJSON(const json::Value& v, TrashEntry* out) {
  TrashEntry e;
  // A fresh entry's default source must not pass for one read from the file.
  e.Source.clear();
  if (!v.is_object() || !json::Get(v, "index", e.Index) || !json::Get(v, "deleted_at", e.DeletedAt) ||
      !json::Get(v, "source", e.Source))
    return false;
  if (const json::Value* item = json::Member(v, "item"); item && !todoFromJSON(*item, &e.Item, nullptr)) return false;
  int64_t ns = 0;
  int off = 0;
  // The deletion time must parse, since loadTrash decides by it whether the entry has expired.
  if (!ParseRFC3339(e.DeletedAt, &ns, &off)) return false;
  e.DeletedTime = TimePoint(std::chrono::duration_cast<TimePoint::duration>(std::chrono::nanoseconds(ns)));
  *out = std::move(e);
  return true;
}

std::string listText(const json::Value& arr) { return json::Write(arr, {.indent = 2, .escapeHTML = true}); }

}  // namespace

// ---- rules ----

std::string validDue(std::string_view due) {
  // An empty date is valid and means no due date. Anything else must parse, which keeps the plain
  // string comparisons of dates elsewhere correct.
  if (due.empty()) return "";
  remind::Civil c;
  if (remind::ParseDate(due, &c)) return "";
  return "到期日格式应为 YYYY-MM-DD，收到: " + Quote(due);
}

std::string validPriority(std::string_view p) {
  if (p == "high" || p == "mid" || p == "low" || p == "none") return "";
  return "优先级仅支持 high / mid / low / none，收到: " + Quote(p);
}

// Trims, drops empty tags and keeps the first of equal ones in their order: {" a", "b", "a", ""}
// becomes {"a", "b"}. Case counts, so "A" and "a" both stay.
std::vector<std::string> normalizeTags(const std::vector<std::string>& tags) {
  std::vector<std::string> out;
  for (const std::string& raw : tags) {
    std::string t(TrimSpace(raw));
    if (t.empty() || std::find(out.begin(), out.end(), t) != out.end()) continue;
    out.push_back(std::move(t));
  }
  return out;
}

int prioWeight(std::string_view p) {
  if (p == "high") return 0;
  if (p == "mid") return 1;
  if (p == "low") return 2;
  // "none" and unknown words sort last.
  return 3;
}

// ---- the store ----

std::unique_ptr<Store> Store::Open(const std::string& dir, StoreOptions o, std::string* err) {
  if (std::string e = makeDirs(dir); !e.empty()) {
    *err = "创建数据目录失败: " + e;
    return nullptr;
  }
  std::unique_ptr<Store> s(new Store(dir, std::move(o)));
  std::string text, rerr;
  bool missing = false;
  if (!ReadFileBytes(joinPath(dir, kTodosFile), &text, &rerr, &missing)) {
    // A missing file is a first start with an empty list. Any other read error must stop here, or
    // the next save would replace to-dos that were never loaded.
    if (!missing) {
      *err = "读取数据文件失败: " + rerr;
      return nullptr;
    }
  } else if (!blank(text)) {
    std::string perr;
    auto doc = json::Parse(text, &perr);
    if (doc && !doc->is_array() && !doc->is_null()) perr = "json: cannot unmarshal into a list of to-do items";
    if (doc && perr.empty() && doc->is_array()) {
      for (const json::Value& item : *doc) {
        Todo t;
        if (!todoFromJSON(item, &t, &perr)) break;
        s->todos_.push_back(std::move(t));
      }
    }
    // One bad item refuses the whole file: a save rewrites the complete list, so going on with
    // part of it would lose the rest.
    if (!doc || !perr.empty()) {
      *err = "数据文件不是合法 JSON: " + perr;
      return nullptr;
    }
  }
  // New ids start above the highest loaded one: ids 3 and 7 give 8.
  for (const Todo& t : s->todos_) s->next_ = std::max(s->next_, t.ID + 1);
  s->loadTrash();
  return s;
}

void Store::log(const std::string& line) const {
  if (o_.trashLog) o_.trashLog(line);
}

void Store::notify() const {
  if (o_.changed) o_.changed();
}

// Reports trouble to the trash log only, so an unreadable trash never keeps the store from
// opening. It runs inside Open, before anyone else has the store, and therefore takes no lock.
void Store::loadTrash() {
  std::string path = joinPath(dir_, kTrashFile), text, err;
  bool missing = false;
  if (!ReadFileBytes(path, &text, &err, &missing)) {
    if (!missing) log(Format("读取最近删除失败 %s: %v", path, err));
    return;
  }
  if (blank(text)) return;
  std::string perr;
  auto doc = json::Parse(text, &perr);
  std::vector<TrashEntry> all;
  bool ok = doc.has_value() && (doc->is_array() || doc->is_null());
  if (ok && doc->is_array()) {
    for (const json::Value& v : *doc) {
      TrashEntry e;
      if (!trashFromJSON(v, &e)) {
        ok = false;
        break;
      }
      all.push_back(std::move(e));
    }
  }
  if (!ok) {
    // None of the entries are taken over, and the flag makes the next trash save put the unread
    // file aside first.
    trashBad_ = true;
    log(Format("最近删除文件不是合法 JSON，已忽略: %v",
               perr.empty() ? "json: cannot unmarshal into trash entries" : perr));
    return;
  }
  TimePoint cutoff = o_.clock.now() - kKeep;
  size_t dropped = 0;
  for (TrashEntry& e : all) {
    // An entry exactly 604800 seconds old is dropped; one a second younger stays.
    if (e.DeletedTime > cutoff) {
      trash_.push_back(std::move(e));
      continue;
    }
    dropped++;
    log(Format("清理过期删除记录：%s「%s」删除于 %s（超过 7 天保留期）", e.Source, e.Item.Title,
               dateHMOf(o_.clock, e.DeletedTime)));
  }
  // The file is rewritten only when something expired.
  if (dropped > 0) {
    log(Format("启动清理完成：移除 %d 条，保留 %d 条最近删除", int64_t(dropped), int64_t(trash_.size())));
    if (std::string e = saveTrashLocked(); !e.empty()) log("写回最近删除失败: " + e);
  }
  if (!trash_.empty()) log(Format("载入最近删除 %d 条（保留期 7 天）", int64_t(trash_.size())));
}

Error Store::saveLocked() {
  json::Value arr = json::Value::array();
  for (const Todo& t : todos_) arr.push_back(todoJSON(t));
  std::string err, path = joinPath(dir_, kTodosFile);
  if (WriteFileAtomic(path, listText(arr), &err, {.tempPath = path + ".tmp"})) return "";
  return writeErr(err, "写入临时文件失败: %v", "替换数据文件失败: %v");
}

Error Store::saveTrashLocked() {
  std::string path = joinPath(dir_, kTrashFile);
  // A trash file that did not parse is what the user had: keep it aside
  // before the first write replaces it.
  if (trashBad_) {
    std::string e;
    // If the copy fails, the save fails too and the flag stays set, so the old file is not
    // overwritten and the next save tries again.
    if (!KeepBadCopy(path, &e)) return "写入最近删除临时文件失败: " + e;
    trashBad_ = false;
  }
  json::Value arr = json::Value::array();
  for (const TrashEntry& e : trash_) arr.push_back(trashJSON(e));
  std::string err;
  if (WriteFileAtomic(path, listText(arr), &err, {.tempPath = path + ".tmp"})) return "";
  return writeErr(err, "写入最近删除临时文件失败: %v", "替换最近删除文件失败: %v");
}

size_t Store::indexOf(int64_t id) const {
  for (size_t i = 0; i < todos_.size(); i++)
    if (todos_[i].ID == id) return i;
  return todos_.size();
}

std::string Store::Today() const { return dateOf(o_.clock, o_.clock.now()); }

bool Store::Find(int64_t id, Todo* out) const {
  std::lock_guard lk(mu_);
  size_t i = indexOf(id);
  if (i == todos_.size()) return false;
  if (out) *out = todos_[i];
  return true;
}

Error Store::Add(const std::string& title, const std::string& note, const std::string& priority, const std::string& due,
                 bool today, const std::vector<std::string>& tags, Todo* out) {
  std::string t(TrimSpace(title));
  if (t.empty()) return "标题不能为空";
  // An omitted priority becomes "none" before the check, which would refuse an empty string.
  std::string prio = priority.empty() ? "none" : priority;
  if (std::string e = validPriority(prio); !e.empty()) return e;
  if (std::string e = validDue(due); !e.empty()) return e;
  std::lock_guard lk(mu_);
  Todo item;
  item.ID = next_;
  item.Title = t;
  item.Note = note;
  item.Priority = prio;
  item.Due = due;
  item.Today = today;
  item.CreatedAt = stampOf(o_.clock, o_.clock.now());
  item.Tags = normalizeTags(tags);
  next_++;
  todos_.push_back(item);
  if (std::string e = saveLocked(); !e.empty()) {
    // The lock is still held, so the last item is the one just added; its id becomes free again.
    next_--;
    todos_.pop_back();
    return e;
  }
  if (out) *out = item;
  notify();
  return "";
}

Error Store::Update(int64_t id, const TodoPatch& p, Todo* out) {
  std::lock_guard lk(mu_);
  size_t i = indexOf(id);
  if (i == todos_.size()) return Format("待办不存在: id=%d", id);
  // The patch is applied to a copy, so a field refused halfway leaves the stored item unchanged.
  // Fields without a value keep what they had.
  Todo t = todos_[i];
  if (p.Title) {
    std::string s(TrimSpace(*p.Title));
    if (s.empty()) return "标题不能为空";
    t.Title = s;
  }
  if (p.Note) t.Note = *p.Note;
  // Unlike in Add, an empty priority is refused here.
  if (p.Priority) {
    if (std::string e = validPriority(*p.Priority); !e.empty()) return e;
    t.Priority = *p.Priority;
  }
  if (p.Due) {
    // An empty date passes and clears the due date.
    if (std::string e = validDue(*p.Due); !e.empty()) return e;
    t.Due = *p.Due;
  }
  if (p.Today) t.Today = *p.Today;
  if (p.Tags) t.Tags = normalizeTags(*p.Tags);
  // Only a real change touches the time: marking a done item done again keeps its first DoneAt,
  // and reopening it clears it.
  if (p.Done && *p.Done != t.Done) {
    t.Done = *p.Done;
    t.DoneAt = t.Done ? stampOf(o_.clock, o_.clock.now()) : "";
  }
  Todo old = todos_[i];
  todos_[i] = t;
  if (std::string e = saveLocked(); !e.empty()) {
    todos_[i] = old;
    return e;
  }
  if (out) *out = t;
  notify();
  return "";
}

Error Store::Toggle(int64_t id, Todo* out) {
  std::lock_guard lk(mu_);
  size_t i = indexOf(id);
  if (i == todos_.size()) return Format("待办不存在: id=%d", id);
  // This must be a copy taken before the flip, since t below refers to the stored item itself.
  Todo old = todos_[i];
  Todo& t = todos_[i];
  t.Done = !t.Done;
  t.DoneAt = t.Done ? stampOf(o_.clock, o_.clock.now()) : "";
  if (std::string e = saveLocked(); !e.empty()) {
    todos_[i] = old;
    return e;
  }
  if (out) *out = t;
  notify();
  return "";
}

Error Store::SoftDelete(int64_t id, Todo* out, TrashEntry* entry, size_t* trashTotal) {
  std::lock_guard lk(mu_);
  size_t i = indexOf(id);
  if (i == todos_.size()) return Format("待办不存在: id=%d", id);
  std::vector<Todo> oldList = todos_;
  Todo item = todos_[i];
  todos_.erase(todos_.begin() + i);
  if (std::string e = saveLocked(); !e.empty()) {
    todos_ = oldList;
    return e;
  }
  TimePoint now = o_.clock.now();
  TrashEntry te;
  // Zero-based place in the list, for restoring it there; the log line below counts from 1.
  te.Index = int64_t(i);
  te.Item = item;
  te.DeletedTime = now;
  te.DeletedAt = stampNanoOf(o_.clock, now);
  std::vector<TrashEntry> oldTrash = trash_;
  trash_.push_back(te);
  if (std::string e = saveTrashLocked(); !e.empty()) {
    // The to-do file already lacks the item, so both lists go back and that file is written again.
    // If this fails as well, it is only logged and the caller gets the trash error.
    trash_ = oldTrash;
    todos_ = oldList;
    if (std::string re = saveLocked(); !re.empty()) log("回滚待办数据失败: " + re);
    return e;
  }
  log(Format("已删除待办「%s」→ trash.json（原第 %d 位，保留 7 天）", item.Title, int64_t(i + 1)));
  if (out) *out = item;
  if (entry) *entry = te;
  if (trashTotal) *trashTotal = trash_.size();
  notify();
  return "";
}

Error Store::restoreLocked(size_t pos, Todo* out, bool* atEnd) {
  // A copy, because the entry is erased from trash_ below while its item is still needed.
  TrashEntry te = trash_[pos];
  // Two items with one id would leave the second out of reach, as indexOf stops at the first.
  if (indexOf(te.Item.ID) != todos_.size()) return "该条目已在列表中";
  int64_t at = std::max<int64_t>(te.Index, 0);
  // With 3 to-dos, an index of 5 is moved to 3 and reported as the end; an index of 3 also lands
  // last but counts as the original place. Negative indexes become 0.
  bool end = at > int64_t(todos_.size());
  if (end) at = int64_t(todos_.size());
  std::vector<Todo> oldList = todos_;
  todos_.insert(todos_.begin() + at, te.Item);
  if (std::string e = saveLocked(); !e.empty()) {
    todos_ = oldList;
    return e;
  }
  std::vector<TrashEntry> oldTrash = trash_;
  trash_.erase(trash_.begin() + pos);
  if (std::string e = saveTrashLocked(); !e.empty()) {
    trash_ = oldTrash;
    todos_ = oldList;
    if (std::string re = saveLocked(); !re.empty()) log("回滚待办数据失败: " + re);
    return e;
  }
  log(Format("已恢复待办「%s」→ %s", te.Item.Title,
             end ? std::string("列表末尾（原位置已被占用）") : Format("原第 %d 位", at + 1)));
  if (out) *out = te.Item;
  if (atEnd) *atEnd = end;
  notify();
  return "";
}

Error Store::UndoDelete(Todo* out, bool* atEnd) {
  std::lock_guard lk(mu_);
  if (trash_.empty()) return "没有可撤销的删除";
  // Deletions are appended, so the last entry is the latest.
  return restoreLocked(trash_.size() - 1, out, atEnd);
}

Error Store::RestoreTrash(int row, Todo* out, bool* atEnd) {
  std::lock_guard lk(mu_);
  if (row < 0 || size_t(row) >= trash_.size()) return "该删除记录已不存在（可能已被清理或恢复）";
  // Rows count from the newest, as TrashList returns them: with 3 entries, row 0 is position 2 and
  // row 2 is position 0.
  return restoreLocked(trash_.size() - 1 - size_t(row), out, atEnd);
}

std::vector<TrashEntry> Store::TrashList() const {
  std::lock_guard lk(mu_);
  return std::vector<TrashEntry>(trash_.rbegin(), trash_.rend());
}

bool Store::HasUndo() const {
  std::lock_guard lk(mu_);
  return !trash_.empty();
}

namespace {

// Priority first, then the earlier due date with undated items last, then the older creation
// stamp.
bool openOrder(const Todo& a, const Todo& b) {
  int wa = prioWeight(a.Priority), wb = prioWeight(b.Priority);
  if (wa != wb) return wa < wb;
  if (a.Due == b.Due) return a.CreatedAt < b.CreatedAt;
  if (a.Due.empty()) return false;
  if (b.Due.empty()) return true;
  return a.Due < b.Due;
}

// The needle must already be trimmed and in lower case, as List prepares it; only the item's texts
// are lowered here.
bool matchQuery(const Todo& t, const std::string& needle) {
  auto has = [&](const std::string& s) { return ToLowerText(s).find(needle) != std::string::npos; };
  if (has(t.Title) || has(t.Note)) return true;
  return std::any_of(t.Tags.begin(), t.Tags.end(), has);
}

bool dueByToday(const Todo& t, const std::string& today) { return !t.Due.empty() && t.Due <= today; }
bool overdue(const Todo& t, const std::string& today) { return !t.Due.empty() && t.Due < today; }

}  // namespace

std::vector<Todo> Store::List(std::string_view view, std::string_view query) const {
  std::vector<Todo> all;
  {
    // Only the copy is made under the lock; filtering and sorting work on it without holding up
    // changes.
    std::lock_guard lk(mu_);
    all = todos_;
  }
  std::string today = Today();
  std::string needle = ToLowerText(TrimSpace(query));
  std::vector<Todo> out;
  for (Todo& t : all) {
    // A view other than "done" or "today" gives all open to-dos, which is how "inbox" works.
    bool keep = view == "done" ? t.Done : view == "today" ? !t.Done && (t.Today || dueByToday(t, today)) : !t.Done;
    if (keep && (needle.empty() || matchQuery(t, needle))) out.push_back(std::move(t));
  }
  if (view == "done") {
    std::stable_sort(out.begin(), out.end(), [](const Todo& a, const Todo& b) { return a.DoneAt > b.DoneAt; });
  } else if (view == "today") {
    // Overdue items form their own block ahead of the rest, so a low-priority overdue one comes
    // before a high-priority one due today.
    auto mid = std::stable_partition(out.begin(), out.end(), [&](const Todo& t) { return overdue(t, today); });
    std::stable_sort(out.begin(), mid, openOrder);
    std::stable_sort(mid, out.end(), openOrder);
  } else {
    std::stable_sort(out.begin(), out.end(), openOrder);
  }
  return out;
}

std::map<std::string, int64_t> Store::Stats() const {
  std::map<std::string, int64_t> m{{"done_today", 0}, {"done_total", 0}, {"open", 0},
                                   {"overdue", 0},    {"today", 0},      {"total", 0}};
  std::string today = Today();
  std::lock_guard lk(mu_);
  m["total"] = int64_t(todos_.size());
  for (const Todo& t : todos_) {
    if (t.Done) {
      m["done_total"]++;
      if (t.DoneAt.size() >= 10 && t.DoneAt.compare(0, 10, today) == 0) m["done_today"]++;
      continue;
    }
    m["open"]++;
    // An overdue item counts under "today" as well, so the two figures overlap and must not be
    // added up.
    if (overdue(t, today)) m["overdue"]++;
    if (t.Today || dueByToday(t, today)) m["today"]++;
  }
  return m;
}

}  // namespace hx::todo
