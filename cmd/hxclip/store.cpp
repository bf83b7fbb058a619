/*
 * Keeps the clip history in memory, newest insertion first, and rewrites the whole JSON file after
 * a change. The constructor loads that file; add, pin, del and clearAll then take mu_, edit
 * entries_ and end in saveOrLog, so a failed write is logged and not returned to the caller.
 * Readers go through order(), which sorts indices and leaves the stored order alone. A picture
 * takes two calls: saveImage writes the PNG and hands back its name, then add stores an entry
 * carrying that name.
 */
#include "store.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>

#include "frame/file.h"
#include "frame/fsutil.h"
#include "frame/log.h"
#include "frame/text.h"
#include "codec.h"

namespace hx::clip {

uint32_t systemRandom32();  // sys.cpp

namespace fs = std::filesystem;

namespace {

fs::path wide(const std::string& p) { return fs::path(Widen(p)); }

std::string hex8(uint32_t v) { return Sprintf("%08x", {v}); }

// Two images are never equal here, so add gives each picture its own entry. Paths are compared in
// order: a, b joins to a|b and b, a to b|a, which differ.
bool sameContent(const Entry& a, const Entry& b) {
  if (a.Kind != b.Kind) return false;
  auto joined = [](const std::vector<std::string>& v) {
    std::string s;
    for (size_t i = 0; i < v.size(); i++) s += (i ? "|" : "") + v[i];
    return s;
  };
  if (a.Kind == "text") return a.Text == b.Text;
  if (a.Kind == "files") return joined(a.Files) == joined(b.Files);
  return false;
}

// A JSON null passes and leaves the entry at its defaults; any other non-object fails, and with it
// the whole history. json::Get has to accept a missing key, because entryJSON leaves empty fields
// out.
bool entryFromJSON(const json::Value& v, Entry* e) {
  if (!v.is_object()) return v.is_null();
  return json::Get(v, "id", e->ID) && json::Get(v, "kind", e->Kind) && json::Get(v, "text", e->Text) &&
         json::Get(v, "files", e->Files) && json::Get(v, "image", e->Image) && json::Get(v, "w", e->Width) &&
         json::Get(v, "h", e->Height) && json::Get(v, "pinned", e->Pinned) && json::Get(v, "size", e->Size) &&
         json::Get(v, "at", e->At);
}

}  // namespace

json::Value entryJSON(const Entry& e) {
  json::Value o = json::Value::object();
  o["id"] = e.ID;
  o["kind"] = e.Kind;
  if (!e.Text.empty()) o["text"] = e.Text;
  if (!e.Files.empty()) o["files"] = e.Files;
  if (!e.Image.empty()) o["image"] = e.Image;
  if (e.Width != 0) o["w"] = e.Width;
  if (e.Height != 0) o["h"] = e.Height;
  o["pinned"] = e.Pinned;
  if (e.Size != 0) o["size"] = e.Size;
  o["at"] = e.At;
  return o;
}

// Must change together with entryJSON, or queryJSON's bytes drift from the writer's. id and kind
// are written even when empty, so every later key can carry its comma in front.
void appendEntryJSON(std::string& out, const Entry& e) {
  // Keys and forms as entryJSON and json::Write give them.
  auto text = [&](const char* key, const std::string& v) {
    out += key;
    json::AppendString(out, v);
  };
  auto num = [&](const char* key, int64_t v) {
    out += key;
    out += std::to_string(v);
  };
  text("{\"id\":", e.ID);
  text(",\"kind\":", e.Kind);
  if (!e.Text.empty()) text(",\"text\":", e.Text);
  if (!e.Files.empty()) {
    out += ",\"files\":[";
    for (size_t i = 0; i < e.Files.size(); i++) {
      if (i) out.push_back(',');
      json::AppendString(out, e.Files[i]);
    }
    out.push_back(']');
  }
  if (!e.Image.empty()) text(",\"image\":", e.Image);
  if (e.Width != 0) num(",\"w\":", e.Width);
  if (e.Height != 0) num(",\"h\":", e.Height);
  out += e.Pinned ? ",\"pinned\":true" : ",\"pinned\":false";
  if (e.Size != 0) num(",\"size\":", e.Size);
  num(",\"at\":", e.At);
  out.push_back('}');
}

std::string historyFileBytes(const std::vector<Entry>& list, bool null) {
  // Both conditions count: add then del leaves an empty list with the flag down, giving [], while
  // clearAll raises it and gives null.
  if (null && list.empty()) return "null";
  json::Value a = json::Value::array();
  for (const Entry& e : list) a.push_back(entryJSON(e));
  json::WriteOptions o;
  o.indent = 1;
  return json::Write(a, o);
}

bool parseHistory(std::string_view text, std::vector<Entry>* out, bool* null) {
  auto v = json::Parse(text);
  if (!v) return false;
  out->clear();
  if (null) *null = v->is_null();
  if (v->is_null()) return true;
  if (!v->is_array()) return false;
  for (const json::Value& item : *v) {
    Entry e;
    if (!entryFromJSON(item, &e)) return false;
    out->push_back(std::move(e));
  }
  return true;
}

bool validImageName(std::string_view n) {
  if (n.size() != 12 || n.substr(8) != ".png") return false;
  return std::all_of(n.begin(), n.begin() + 8, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

Store::Store(std::string dir, StoreOptions o) : dir_(std::move(dir)), o_(std::move(o)) {
  if (!o_.now)
    o_.now = [] {
      return int64_t(
          std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
              .count());
    };
  if (!o_.random32) o_.random32 = systemRandom32;
  std::error_code ec;
  fs::create_directories(wide(joinPath(dir_, "images")), ec);
  if (Error e = load()) logInfo("%v", e.text());
}

Error Store::load() {
  std::string text, err;
  bool notFound = false;
  if (!ReadFileBytes(historyPath(), &text, &err, &notFound)) {
    if (notFound) return {};
    return Format("历史文件读取失败: %s", err);
  }
  if (!parseHistory(text, &entries_, &null_)) {
    // parseHistory may have set the flag to false and left some entries behind before it failed,
    // so both are put back to the empty state.
    null_ = true;
    entries_.clear();
    unreadable_ = true;
    return Format("历史文件无法解析，按空历史打开: %s", historyPath());
  }
  return {};
}

std::string Store::historyPath() const { return joinPath(dir_, "history.json"); }

std::string Store::imagePath(std::string_view name) const {
  if (!validImageName(name)) return "";
  return joinPath(joinPath(dir_, "images"), std::string(name));
}

std::string Store::newName() { return hex8(o_.random32()) + ".png"; }

// Must run before the entry is erased, since the name is read from it. A file already gone is no
// error, as ec is not looked at.
void Store::dropImage(const Entry& e) {
  if (e.Image.empty()) return;
  std::string p = imagePath(e.Image);
  if (p.empty()) return;  // a name the store never made points at nothing of ours
  std::error_code ec;
  fs::remove(wide(p), ec);
}

Error Store::save() {
  // A file we could not read is kept aside once before the first write; if
  // that copy fails the file stays as it is and the memory runs ahead of it.
  std::string err;
  if (unreadable_) {
    // The copy's own failure is logged where it happens.
    if (!KeepBadCopy(historyPath())) return "历史文件未写入：无法解析的原文件未能另存";
    // Cleared only once the copy exists: a failed copy is tried again at the next save, and after
    // a good one later saves go straight to the write.
    unreadable_ = false;
  }
  if (!WriteFileAtomic(historyPath(), historyFileBytes(entries_, null_), &err))
    return Format("历史文件写入失败: %s", err);
  return {};
}

void Store::saveOrLog() {
  // The change stays in memory for this run either way; the log says why the
  // file is behind.
  if (Error e = save()) logInfo("%v", e.text());
}

Store::Added Store::add(Entry e) {
  std::lock_guard<std::mutex> lock(mu_);
  // Drawn before the search for a duplicate, so a renewal uses up a number too, even though the
  // old id is kept.
  std::string id = hex8(o_.random32());
  int64_t now = o_.now();
  for (size_t i = 0; i < entries_.size(); i++) {
    if (!sameContent(entries_[i], e)) continue;
    Entry renewed = std::move(e);
    // The caller's entry might carry search text made elsewhere; clearing the flag makes eachMatch
    // fold it afresh.
    renewed.Folded = false;
    renewed.ID = entries_[i].ID;
    renewed.Pinned = entries_[i].Pinned;
    renewed.At = now;
    entries_.erase(entries_.begin() + long(i));
    entries_.insert(entries_.begin(), renewed);
    saveOrLog();
    return {renewed.ID, true};
  }
  e.ID = id;
  e.At = now;
  e.Folded = false;
  null_ = false;
  entries_.insert(entries_.begin(), std::move(e));
  std::vector<Entry> kept;
  kept.reserve(entries_.size());
  int unpinned = 0;
  // Runs from the newest insertion to the oldest, so the 501st unpinned entry is the one inserted
  // longest ago. Pinned entries are kept without being counted.
  for (Entry& x : entries_) {
    if (x.Pinned || unpinned < kMaxUnpinned) {
      if (!x.Pinned) unpinned++;
      kept.push_back(std::move(x));
    } else {
      dropImage(x);
    }
  }
  entries_ = std::move(kept);
  saveOrLog();
  return {id, false};
}

std::vector<size_t> Store::order() const {
  std::vector<size_t> idx(entries_.size());
  for (size_t i = 0; i < idx.size(); i++) idx[i] = i;
  std::stable_sort(idx.begin(), idx.end(), [this](size_t x, size_t y) {
    const Entry &a = entries_[x], &b = entries_[y];
    // When the flags differ, a goes first only if it is the pinned one. Equal times keep stored
    // order, so of two clips from the same second the later insertion comes first.
    if (a.Pinned != b.Pinned) return a.Pinned;
    return a.At > b.At;
  });
  return idx;
}

std::vector<Entry> Store::list() {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<Entry> out;
  out.reserve(entries_.size());
  for (size_t i : order()) out.push_back(entries_[i]);
  return out;
}

// f runs with mu_ held and must not call the store again, because std::mutex is not recursive. The
// folded text is built at the first search with a term and reused until add replaces the entry.
template <class F>
void Store::eachMatch(std::string_view kind, std::string_view term, F&& f) {
  std::lock_guard<std::mutex> lock(mu_);
  for (size_t i : order()) {
    Entry& e = entries_[i];
    if (!term.empty() && !e.Folded) {
      e.Fold = lowerText(haystack(e));
      e.Folded = true;
    }
    if (entryMatches(e, kind, term)) f(e);
  }
}

std::vector<Entry> Store::query(std::string_view kind, std::string_view term) {
  std::vector<Entry> out;
  eachMatch(kind, term, [&](const Entry& e) { out.push_back(e); });
  return out;
}

std::string Store::queryJSON(std::string_view kind, std::string_view term) {
  std::string out = "[";
  eachMatch(kind, term, [&](const Entry& e) {
    // The opening bracket alone makes size 1, so the comma starts with the second entry.
    if (out.size() > 1) out.push_back(',');
    appendEntryJSON(out, e);
  });
  out.push_back(']');
  return out;
}

bool Store::find(std::string_view id, Entry* out) {
  std::lock_guard<std::mutex> lock(mu_);
  for (const Entry& e : entries_)
    if (e.ID == id) {
      *out = e;
      return true;
    }
  return false;
}

// Leaves At alone, so an unpinned entry falls back to its old place in time. The cap is applied by
// add, so unpinning can leave 501 unpinned entries until the next new clip.
void Store::pin(std::string_view id, bool value) {
  std::lock_guard<std::mutex> lock(mu_);
  for (Entry& e : entries_)
    if (e.ID == id) e.Pinned = value;
  saveOrLog();
}

void Store::del(std::string_view id) {
  std::lock_guard<std::mutex> lock(mu_);
  for (size_t i = 0; i < entries_.size(); i++)
    if (entries_[i].ID == id) {
      dropImage(entries_[i]);
      entries_.erase(entries_.begin() + long(i));
      break;
    }
  saveOrLog();
}

int Store::clearAll() {
  std::lock_guard<std::mutex> lock(mu_);
  int n = int(entries_.size());
  for (const Entry& e : entries_) dropImage(e);
  entries_.clear();
  null_ = true;
  saveOrLog();
  return n;
}

int Store::count() {
  std::lock_guard<std::mutex> lock(mu_);
  return int(entries_.size());
}

Error Store::saveImage(std::string_view png, SavedImage* out) {
  SavedImage s;
  s.name = newName();
  int w = 0, h = 0;
  if (pngSize(png, &w, &h)) s.w = w, s.h = h;
  *out = s;
  std::string err;
  if (!WriteFileAtomic(imagePath(s.name), png, &err)) return Format("图片写入失败: %s", err);
  return {};
}

bool entryMatches(const Entry& e, std::string_view kind, std::string_view term) {
  if (!(kind.empty() || kind == "all" || e.Kind == kind)) return false;
  if (term.empty()) return true;
  if (e.Folded) return e.Fold.find(term) != std::string::npos;
  std::string hay = haystack(e);
  return !hay.empty() && lowerText(hay).find(term) != std::string::npos;
}

std::string haystack(const Entry& e) {
  if (e.Kind == "text") return e.Text;
  if (e.Kind == "files") {
    std::string s;
    // The line feed between paths keeps a term without one from matching across the end of one
    // path and the start of the next.
    for (size_t i = 0; i < e.Files.size(); i++) s += (i ? "\n" : "") + e.Files[i];
    return s;
  }
  return "";
}

}  // namespace hx::clip
