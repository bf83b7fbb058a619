#pragma once
// The password vault: the sealed file format, the one open vault object with
// its entries, and the recently-deleted list sealed under the same key. Works
// on buffers and the shared file helpers; no window, no <windows.h>. The
// clock is injected so tests can age tokens and trash records.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/json.h"

namespace hx::pass {

inline constexpr uint32_t kIterations = 150000;
// No writer puts more than kIterations; a file asking for more than this
// would only make unlock hang.
inline constexpr uint32_t kMaxIterations = 10000000;
inline constexpr size_t kSaltLen = 16;
inline constexpr size_t kHeaderLen = 37;
inline constexpr int64_t kTrashKeepSec = 7 * 24 * 3600;

// An error with the user's text; badMaster marks the wrong-password case
// that callers tell apart from every other failure.
struct [[nodiscard]] Status {
  std::string msg;
  bool badMaster = false;
  explicit operator bool() const { return !msg.empty(); }
};
inline Status Ok() { return {}; }
inline Status Fail(std::string m) { return {std::move(m), false}; }
Status errBadMaster();

// What the vault asks of the clock.
struct Clock {
  std::function<int64_t()> nowSec;         // Unix seconds
  std::function<int(int64_t sec)> offset;  // the local zone's offset east of UTC at that moment
};
Clock systemClock();
// "2006-01-02T15:04:05+08:00" of a moment in local time.
std::string rfc3339(const Clock& c, int64_t sec);
// "2006-01-02 15:04:05" of a moment in local time.
std::string localStamp(const Clock& c, int64_t sec);

struct Entry {
  int64_t ID = 0;
  std::string Title, Username, Password, URL, Note, Category, UpdatedAt;
};
json::Value entryJSON(const Entry& e);
// Unknown keys are skipped, missing ones are empty; a key of the wrong type
// fails.
bool entryFromJSON(const json::Value& v, Entry* e);

struct VaultData {
  int64_t Version = 0;
  std::string CreatedAt, UpdatedAt;
  std::vector<Entry> Entries;
};
std::string marshalData(const VaultData& d);
bool unmarshalData(std::string_view text, VaultData* d);

// ---- the file format ----

Status deriveKey(std::string_view master, std::string_view salt, uint32_t iterations, std::string* key);
// Fresh nonce, AES-256-GCM without associated data.
Status encrypt(std::string_view key, std::string_view plain, std::string* nonce, std::string* sealed);
// "HXPV" "1" iterations(BE32) salt nonce sealed.
std::string layoutFile(uint32_t iterations, std::string_view salt, std::string_view nonce, std::string_view sealed);

struct Opened {
  VaultData data;
  uint32_t iterations = 0;
  std::string salt, key;
};
// Checks in a fixed order: size, magic and version, iteration bounds, then the
// key, the seal and the JSON.
Status decryptWithPassword(std::string_view file, std::string_view master, Opened* out);

// ---- the recently-deleted list ----

struct TrashRecord {
  int64_t Index = 0;
  std::string Item, DeletedAt, Source;
};
struct TrashView {
  int64_t Index = 0;
  Entry entry;
  int64_t DeletedAt = 0;    // Unix seconds; 0 when the stored text does not parse
  std::string DeletedText;  // as stored, with the zone offset it was written in
  std::string Source;
};

Status sealEntry(std::string_view key, const Entry& e, std::string* sealed);
Status openEntry(std::string_view key, std::string_view sealed, Entry* e);

// ---- the open vault ----

struct VaultOptions {
  std::string path;          // the vault file
  std::string trashPath;     // trash.json
  std::string trashLogPath;  // trash.log
  Clock clock;               // unset members fall back to the system clock
  // Called, on whichever thread made it, after each change the counter
  // records, so a window can redraw on the change instead of watching for it.
  std::function<void()> onChange;
};

class Vault {
 public:
  explicit Vault(VaultOptions o);
  ~Vault();
  Vault(const Vault&) = delete;
  Vault& operator=(const Vault&) = delete;

  const std::string& Path() const { return o_.path; }
  const std::string& TrashPath() const { return o_.trashPath; }
  const Clock& clock() const { return o_.clock; }

  Status Setup(std::string_view master);
  Status Unlock(std::string_view master);
  bool Unlocked();
  bool Initialized() const;
  uint64_t Epoch() const { return epoch_.load(); }
  Status Save();
  Status ChangeMaster(std::string_view oldMaster, std::string_view newMaster);
  // Overwrites key, salt, document and trash records before dropping them.
  void Lock();

  int EntryCount();
  std::vector<Entry> ListEntries(std::string_view query);
  std::optional<Entry> FindEntry(int64_t id);
  Status AddEntry(const Entry& in, Entry* out);
  // password: nullopt keeps the stored one. A failed save puts the old entry back.
  Status UpdateEntry(int64_t id, const std::optional<std::string>& password, const Entry& in, Entry* out);

  Status SoftDelete(int64_t id, std::string_view source, TrashRecord* rec, Entry* removed, int* position);
  bool HasUndo();
  int TrashCount();
  std::vector<TrashView> TrashList(int* unreadable);
  // row counts the records TrashList shows, newest first.
  Status RestoreTrash(int row, bool* movedToEnd, Entry* restored);
  Status UndoDelete(bool* movedToEnd, Entry* restored) { return RestoreTrash(0, movedToEnd, restored); }

  // Appends one line to trash.log (owner-only, failures ignored).
  void trashLog(std::string_view msg);

 private:
  Status saveLocked();
  Status writeVault(uint32_t iter, std::string_view salt, std::string_view key, const VaultData& d, bool withPath);
  void loadTrashLocked();
  Status saveTrashLocked();
  void reencryptTrashLocked(std::string_view oldKey, std::string_view newKey);
  void wipeLocked();
  void touch() {
    epoch_.fetch_add(1);
    if (o_.onChange) o_.onChange();
  }
  int64_t now() const { return o_.clock.nowSec(); }

  VaultOptions o_;
  std::mutex mu_;
  uint32_t iter_ = 0;
  std::string salt_, key_;
  VaultData data_;
  std::vector<TrashRecord> trash_;
  bool unlocked_ = false;
  bool trashBad_ = false;  // trash.json did not parse: keep a copy before writing it
  std::atomic<uint64_t> epoch_{0};
};

// Lowered by Unicode's simple mappings (for searches and the weak list).
std::string lowerText(std::string_view s);

}  // namespace hx::pass
