#pragma once
// The clip history: one JSON list ("history.json") and one PNG file per image
// in "images" beside it. The store is the single owner of the list in a
// process; every reader and writer goes through its operations, which hold
// its lock for the whole change, file writes included.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "frame/error.h"
#include "frame/json.h"

namespace hx::clip {

struct Entry {
  std::string ID;
  std::string Kind;  // "text", "files" or "image"
  std::string Text;
  std::vector<std::string> Files;
  std::string Image;  // file name in images/
  int64_t Width = 0, Height = 0;
  bool Pinned = false;
  int64_t Size = 0;
  int64_t At = 0;  // Unix seconds
  // Not part of the file: the lower-cased search text, kept by the store so
  // that a search as the user types does not fold every entry again.
  std::string Fold;
  bool Folded = false;
};

inline constexpr int kMaxUnpinned = 500;

// The JSON form of an entry, keys in field order, empty ones left out.
json::Value entryJSON(const Entry& e);
// json::Write(entryJSON(e)) appended to out, without building the value.
void appendEntryJSON(std::string& out, const Entry& e);
// The file's bytes for a list: one blank per level; an empty list is null
// when it never held an entry since it was cleared or read as null, else [].
std::string historyFileBytes(const std::vector<Entry>& list, bool null);
// Reads the file's text; false when it is not a list of entries (null and []
// are empty lists; *null tells which).
bool parseHistory(std::string_view text, std::vector<Entry>* out, bool* null = nullptr);

// Whether the name has the store's own image form: 8 lower-case hexadecimal
// digits and ".png".
bool validImageName(std::string_view name);

struct StoreOptions {
  std::function<int64_t()> now;        // Unix seconds; default the system clock
  std::function<uint32_t()> random32;  // default the system's cryptographic source
};

class Store {
 public:
  // Creates the folder and its images folder when missing and loads the
  // history; a missing file is an empty history, and so is one that cannot be
  // read, which is then kept as "history.json.bad" before it is written anew.
  explicit Store(std::string dir, StoreOptions o = {});

  struct Added {
    std::string id;
    bool dedup = false;
  };
  Added add(Entry e);
  std::vector<Entry> list();  // pinned first, then newest first
  // The entries of list() whose kind matches ("" and "all" match every kind)
  // and whose search text holds the lower-cased term; only those are copied.
  std::vector<Entry> query(std::string_view kind, std::string_view term);
  // The same entries as one JSON list, the bytes json::Write gives for their
  // entryJSON forms, written straight from the store: a search that finds
  // most of a large history copies no entry and builds no value.
  std::string queryJSON(std::string_view kind, std::string_view term);
  bool find(std::string_view id, Entry* out);
  void pin(std::string_view id, bool value);
  void del(std::string_view id);
  int clearAll();  // the number of entries there were
  int count();

  struct SavedImage {
    std::string name;
    int64_t w = 0, h = 0;
  };
  // Writes the PNG under a new name in the images folder. *out holds the
  // name and the size read from the bytes either way; the failure's words
  // when the file could not be written.
  Error saveImage(std::string_view png, SavedImage* out);
  // The image's full path, "" for a name not in the store's own form.
  std::string imagePath(std::string_view name) const;
  const std::string& dir() const { return dir_; }
  std::string historyPath() const;

 private:
  std::string newName();
  void dropImage(const Entry& e);
  // The history file read into memory, or why it could not be (the history
  // is then empty).
  Error load();
  // The history written atomically; why not, when it could not be (memory
  // then runs ahead of the file until a later write succeeds).
  Error save();
  void saveOrLog();
  std::vector<size_t> order() const;
  // Calls f with each entry query() gives, in its order, under the lock.
  template <class F>
  void eachMatch(std::string_view kind, std::string_view term, F&& f);

  std::mutex mu_;
  std::vector<Entry> entries_;
  std::string dir_;
  StoreOptions o_;
  bool null_ = true;         // an empty list is written as null (never filled, or cleared)
  bool unreadable_ = false;  // the file on disk could not be parsed and is not yet kept aside
};

// Unicode lower case, for the searches.
std::string lowerText(std::string_view s);
// The text a search looks in: the text, the paths joined by line feeds, ""
// for images.
std::string haystack(const Entry& e);
// Whether the entry's kind passes the filter and its search text holds the
// (already lower-cased, non-empty or empty) term.
bool entryMatches(const Entry& e, std::string_view kind, std::string_view term);

}  // namespace hx::clip
