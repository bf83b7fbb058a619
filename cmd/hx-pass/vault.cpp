/*
 * Keeps a password vault in one encrypted file and its deleted entries in a second file of
 * individually sealed records. A master password and the salt in the vault header yield a 32-byte
 * key, and that key seals both the whole vault document and each trash record. Setup only writes a
 * new file; Unlock reads it, fills the members and loads the trash, and the other operations work
 * on those members until Lock wipes them. Changes are made in memory first, then saved, and undone
 * in memory if the save fails. The mutex mu_ guards this state: methods ending in Locked expect
 * the caller to hold it, while Save takes it itself. A Status tests true when it carries a
 * failure.
 */
#include "vault.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "frame/base64.h"
#include "frame/crypto.h"
#include "frame/file.h"
#include "frame/fsutil.h"
#include "frame/log.h"
#include "frame/text.h"
#include "frame/timefmt.h"
#include "frame/unicode.h"

namespace hx::pass {

namespace cr = hx::crypto;

// Answers any failed GCM tag check on the vault, so a damaged ciphertext is reported in the same
// words as a wrong password; the cipher cannot tell the two apart.
Status errBadMaster() { return {"主密码错误", true}; }

Clock systemClock() {
  Clock c;
  c.nowSec = [] {
    return int64_t(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
  };
  // Breaks the moment into local fields, reads those fields back as if they were UTC and takes the
  // difference. At UTC+8, second 0 becomes 08:00 local, which reads back as 28800, so the offset
  // is 28800. A time that cannot be converted counts as UTC.
  c.offset = [](int64_t sec) {
    __time64_t t = sec;
    struct tm lt {};
    if (_localtime64_s(&lt, &t) != 0) return 0;
    return int(_mkgmtime64(&lt) - t);
  };
  return c;
}

std::string rfc3339(const Clock& c, int64_t sec) { return FormatRFC3339Nano(sec * 1000000000, c.offset(sec)); }

// Cuts the RFC 3339 text after the seconds and replaces the T at index 10:
// 2024-03-05T14:07:00+08:00 becomes 2024-03-05 14:07:00. The offset is lost, so this form is for
// reading in the log, while stored times use rfc3339.
std::string localStamp(const Clock& c, int64_t sec) {
  std::string s = rfc3339(c, sec).substr(0, 19);
  s[10] = ' ';
  return s;
}

std::string lowerText(std::string_view s) { return ToLowerText(s); }

// ---- JSON ----

json::Value entryJSON(const Entry& e) {
  // These keys must match those in entryFromJSON, as both the vault and the trash records pass
  // through the pair. The value holds the password in plain, so callers wipe the text they write
  // from it.
  json::Value v = json::Value::object();
  v["id"] = e.ID;
  v["title"] = e.Title;
  v["username"] = e.Username;
  v["password"] = e.Password;
  v["url"] = e.URL;
  v["note"] = e.Note;
  v["category"] = e.Category;
  v["updated_at"] = e.UpdatedAt;
  return v;
}

// Stops at the first field that fails to read, with the earlier ones already assigned. Callers
// therefore pass a scratch Entry and discard it on false.
bool entryFromJSON(const json::Value& v, Entry* e) {
  if (!v.is_object() && !v.is_null()) return false;
  return json::Get(v, "id", e->ID) && json::Get(v, "title", e->Title) && json::Get(v, "username", e->Username) &&
         json::Get(v, "password", e->Password) && json::Get(v, "url", e->URL) && json::Get(v, "note", e->Note) &&
         json::Get(v, "category", e->Category) && json::Get(v, "updated_at", e->UpdatedAt);
}

std::string marshalData(const VaultData& d) {
  json::Value v = json::Value::object();
  v["version"] = d.Version;
  v["created_at"] = d.CreatedAt;
  v["updated_at"] = d.UpdatedAt;
  json::Value list = json::Value::array();
  for (const Entry& e : d.Entries) list.push_back(entryJSON(e));
  v["entries"] = std::move(list);
  return json::Write(v);
}

// Builds into a local value and moves it out only at the end, so *d is unchanged on failure. One
// unreadable entry rejects the whole document rather than loading a vault with a gap that the next
// save would make permanent.
bool unmarshalData(std::string_view text, VaultData* d) {
  auto v = json::Parse(text);
  if (!v || !v->is_object()) return false;
  VaultData out;
  if (!json::Get(*v, "version", out.Version) || !json::Get(*v, "created_at", out.CreatedAt) ||
      !json::Get(*v, "updated_at", out.UpdatedAt))
    return false;
  // A missing or null list means a vault without entries; any other type that is not an array is
  // an error.
  if (const json::Value* list = json::Member(*v, "entries"); list && !list->is_null()) {
    if (!list->is_array()) return false;
    for (const json::Value& item : *list) {
      Entry e;
      if (!entryFromJSON(item, &e)) return false;
      out.Entries.push_back(std::move(e));
    }
  }
  *d = std::move(out);
  return true;
}

// ---- file format ----

Status deriveKey(std::string_view master, std::string_view salt, uint32_t iterations, std::string* key) {
  // The iteration count makes each guess at the password costly, and the same password, salt and
  // count always give the same key. That is why the salt and the count have to travel in the file
  // header.
  std::string err;
  if (!cr::Pbkdf2Sha256(master, salt, iterations, 32, key, &err)) return Fail("初始化解密失败: " + err);
  return Ok();
}

// Draws a new nonce on every call, because GCM loses its protection when a nonce repeats under one
// key, and this key is used again for each save and each trash record.
Status encrypt(std::string_view key, std::string_view plain, std::string* nonce, std::string* sealed) {
  std::string err;
  // Matches the 32 bytes deriveKey asks for; an empty key stops here before anything is sealed.
  if (key.size() != 32) return Fail("初始化加密失败: crypto/aes: invalid key size " + std::to_string(key.size()));
  if (!cr::RandomBytes(cr::kGcmNonceLen, nonce, &err)) return Fail("生成随机数失败: " + err);
  if (!cr::AesGcmSeal(key, *nonce, plain, {}, sealed, &err)) return Fail("初始化加密失败: " + err);
  return Ok();
}

// Writes the 5-byte mark, the 4-byte iteration count, the salt, the nonce and the ciphertext with
// no separators. decryptWithPassword reads them back by fixed offsets, so a change of order or
// length here must be made there too.
std::string layoutFile(uint32_t iterations, std::string_view salt, std::string_view nonce, std::string_view sealed) {
  std::string out = "HXPV1";
  // Most significant byte first: a count of 600000, which is 0x000927C0, is stored as 00 09 27 C0.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(char((iterations >> shift) & 0xFF));
  out.append(salt);
  out.append(nonce);
  out.append(sealed);
  return out;
}

// Checks length, mark and iteration count before the costly key derivation. The length check is
// also what keeps the fixed offsets below within the file.
Status decryptWithPassword(std::string_view file, std::string_view master, Opened* out) {
  if (file.size() < kHeaderLen) return Fail("库文件损坏或格式不正确");
  if (file.substr(0, 5) != "HXPV1") return Fail("不是有效的禾岫密码库文件");
  uint32_t iter = 0;
  for (int i = 5; i < 9; i++) iter = iter << 8 | uint8_t(file[i]);
  // The count comes from the file and is read before anything has been authenticated, so it is
  // bounded on both sides: a huge one would keep deriveKey busy for very long, a small one would
  // mean a weak key.
  if (iter < kIterations || iter > kMaxIterations) return Fail("库文件加密参数异常");
  std::string salt(file.substr(9, kSaltLen));
  std::string_view nonce = file.substr(25, cr::kGcmNonceLen);
  std::string key;
  if (Status s = deriveKey(master, salt, iter, &key)) return s;
  std::string plain, err;
  // The header is not passed as associated data, but an altered salt, count or nonce still fails
  // here, since it leads to a different key or a tag that does not match.
  switch (cr::AesGcmOpen(key, nonce, file.substr(kHeaderLen), {}, &plain, &err)) {
    case cr::OpenResult::Ok: break;
    case cr::OpenResult::Setup: cr::Wipe(key); return Fail("初始化解密失败: " + err);
    case cr::OpenResult::Auth: cr::Wipe(key); return errBadMaster();
  }
  VaultData d;
  bool parsed = unmarshalData(plain, &d);
  // Wiped before the result is looked at, so the plain text is cleared on the failing path as
  // well.
  cr::Wipe(plain);
  if (!parsed) {
    cr::Wipe(key);
    return Fail("库数据解析失败");
  }
  // Filled only on success. From here the caller owns the key and the decrypted entries, and has
  // to keep or wipe them.
  out->data = std::move(d);
  out->iterations = iter;
  out->salt = std::move(salt);
  out->key = std::move(key);
  return Ok();
}

// ---- trash records ----

Status sealEntry(std::string_view key, const Entry& e, std::string* sealed) {
  // The record carries its own nonce in front of the ciphertext, all in Base64 so that it fits in
  // a JSON string. Each record can thus be opened alone, and one bad record does not hide the
  // others.
  std::string plain = json::Write(entryJSON(e));
  std::string nonce, ct;
  Status s = encrypt(key, plain, &nonce, &ct);
  cr::Wipe(plain);
  if (s) return s;
  *sealed = Base64Encode(nonce + ct);
  return Ok();
}

// Reverses sealEntry. The length check makes sure a whole nonce is there before the text is split,
// and *e is assigned only when everything has succeeded.
Status openEntry(std::string_view key, std::string_view sealed, Entry* e) {
  auto raw = Base64Decode(sealed, false, true);
  if (!raw || raw->size() < cr::kGcmNonceLen) return Fail("回收站条目格式损坏");
  std::string plain, err;
  switch (cr::AesGcmOpen(key, std::string_view(*raw).substr(0, cr::kGcmNonceLen),
                         std::string_view(*raw).substr(cr::kGcmNonceLen), {}, &plain, &err)) {
    case cr::OpenResult::Ok: break;
    case cr::OpenResult::Setup: return Fail("回收站条目解密失败（密钥不可用）");
    case cr::OpenResult::Auth: return Fail("回收站条目解密失败（主密码不匹配或文件损坏）");
  }
  auto v = json::Parse(plain);
  Entry out;
  bool ok = v && v->is_object() && entryFromJSON(*v, &out);
  cr::Wipe(plain);
  if (!ok) return Fail("回收站条目解析失败");
  *e = std::move(out);
  return Ok();
}

namespace {

// Clears the six text fields a user fills in; ID and UpdatedAt stay as they are.
void wipeEntry(Entry& e) {
  cr::Wipe(e.Title);
  cr::Wipe(e.Username);
  cr::Wipe(e.Password);
  cr::Wipe(e.URL);
  cr::Wipe(e.Note);
  cr::Wipe(e.Category);
}

// Only the text searched is lowered here. The needle must already be in lower case, which lets
// ListEntries lower it once for all comparisons.
bool containsFold(std::string_view hay, std::string_view lowNeedle) {
  return lowerText(hay).find(lowNeedle) != std::string::npos;
}

// Moment of an RFC 3339 text in Unix seconds.
std::optional<int64_t> parseTime(std::string_view s) {
  // Worked example of the rounding: ns = -1 gives -((1 + 999999999) / 1000000000) = -1, where
  // plain division would give 0.
  int64_t ns = 0;
  int off = 0;
  if (!ParseRFC3339(s, &ns, &off)) return std::nullopt;
  // Floor division keeps times before 1970 on the right second.
  return ns >= 0 ? ns / 1000000000 : -((-ns + 999999999) / 1000000000);
}

// Accepts both kinds of separator, and yields an empty string for a bare file name.
std::string parentDir(const std::string& path) {
  size_t i = path.find_last_of("\\/");
  return i == std::string::npos ? std::string() : path.substr(0, i);
}

}  // namespace

// ---- Vault ----

Vault::Vault(VaultOptions o) : o_(std::move(o)) {
  // Each clock function is filled in separately, so a caller may supply only the time or only the
  // offset. After this both are set, as the time stamps below require.
  Clock sys = systemClock();
  if (!o_.clock.nowSec) o_.clock.nowSec = sys.nowSec;
  if (!o_.clock.offset) o_.clock.offset = sys.offset;
}

Vault::~Vault() {
  std::lock_guard lk(mu_);
  wipeLocked();
}

// Looks only for the file, not at its contents, and takes no lock, so Setup can call it while
// holding mu_. Errors go to ec instead of being thrown and give false.
bool Vault::Initialized() const {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::path(Widen(o_.path)), ec);
}

bool Vault::Unlocked() {
  std::lock_guard lk(mu_);
  return unlocked_;
}

// iter and salt must be the ones the key was derived from: they go into the header, and with any
// others the right password could no longer open the file. withPath changes only the wording of
// the error.
Status Vault::writeVault(uint32_t iter, std::string_view salt, std::string_view key, const VaultData& d,
                         bool withPath) {
  std::string plain = marshalData(d);
  std::string nonce, sealed;
  Status s = encrypt(key, plain, &nonce, &sealed);
  cr::Wipe(plain);
  if (s) return s;
  std::string err;
  AtomicWriteOptions wo;
  wo.ownerOnly = true;
  if (!WriteFileAtomic(o_.path, layoutFile(iter, salt, nonce, sealed), &err, wo)) {
    // An error text starting with "rename" marks the final step of the atomic write, when the new
    // contents are swapped in; other errors come from writing the temporary file.
    if (err.rfind("rename", 0) == 0) return Fail("保存库文件失败");
    return Fail(withPath ? "写入库文件失败: " + o_.path + ".tmp" : "写入库文件失败");
  }
  return Ok();
}

// Creates an empty vault file and leaves the object locked, with no key kept in its members;
// Unlock has to follow before entries can be added. An existing file is refused, so it is not
// replaced by an empty one.
Status Vault::Setup(std::string_view master) {
  std::lock_guard lk(mu_);
  if (Initialized()) return Fail("库已初始化，请直接解锁");
  if (master.empty()) return Fail("主密码不能为空");
  std::string salt, key, err;
  if (!cr::RandomBytes(kSaltLen, &salt, &err)) return Fail("生成随机盐失败");
  if (Status s = deriveKey(master, salt, kIterations, &key)) return s;
  VaultData d;
  d.Version = 1;
  d.CreatedAt = d.UpdatedAt = rfc3339(o_.clock, now());
  Status s = writeVault(kIterations, salt, key, d, true);
  // Comes before the test of s so that the key is cleared whether or not the write succeeded.
  cr::Wipe(key);
  if (s) return s;
  touch();
  return Ok();
}

// The lock is held through reading and key derivation, so other calls wait until the attempt ends.
Status Vault::Unlock(std::string_view master) {
  std::string file, err;
  bool missing = false;
  std::lock_guard lk(mu_);
  if (!ReadFileBytes(o_.path, &file, &err, &missing))
    return Fail(missing ? "库文件不存在，请先设置主密码" : "读取库文件失败");
  Opened op;
  if (Status s = decryptWithPassword(file, master, &op)) return s;
  // Reached only after a successful decryption: a wrong password leaves a vault that was already
  // open as it was. It must also precede the assignments below, which it would otherwise erase.
  wipeLocked();
  data_ = std::move(op.data);
  iter_ = op.iterations;
  salt_ = std::move(op.salt);
  key_ = std::move(op.key);
  unlocked_ = true;
  // A trash file that is missing or cannot be parsed does not fail the unlock; the trash is then
  // simply empty.
  loadTrashLocked();
  touch();
  return Ok();
}

// Reuses the key, salt and count from Unlock, so a save needs neither the password nor a new
// derivation. Only the nonce is new.
Status Vault::saveLocked() {
  if (!unlocked_ || key_.empty()) return Fail("库未解锁");
  data_.UpdatedAt = rfc3339(o_.clock, now());
  return writeVault(iter_, salt_, key_, data_, false);
}

Status Vault::Save() {
  std::lock_guard lk(mu_);
  return saveLocked();
}

// Writes the vault under a new salt and key, then moves the trash over to that key. Trouble with
// the trash is only logged, as the new password is already in force by then.
Status Vault::ChangeMaster(std::string_view oldMaster, std::string_view newMaster) {
  std::lock_guard lk(mu_);
  if (!unlocked_) return Fail("库未解锁");
  if (newMaster.empty()) return Fail("新主密码不能为空");
  std::string file, err;
  // The password itself is not kept in memory, so the old one is proved by decrypting the file
  // again. That copy is only a test and is wiped; what gets written is data_.
  if (!ReadFileBytes(o_.path, &file, &err)) return Fail("读取库文件失败");
  Opened check;
  if (Status s = decryptWithPassword(file, oldMaster, &check)) return s;
  cr::Wipe(check.key);
  for (Entry& e : check.data.Entries) wipeEntry(e);
  std::string salt, key;
  if (!cr::RandomBytes(kSaltLen, &salt, &err)) return Fail("生成随机盐失败");
  if (Status s = deriveKey(newMaster, salt, kIterations, &key)) return s;
  // The members still hold the old key, salt and count here, so after a failed write they go on
  // matching the old file.
  if (Status s = writeVault(kIterations, salt, key, data_, true)) {
    cr::Wipe(key);
    return s;
  }
  // Needs both keys, so it has to run before key_ is wiped and replaced.
  reencryptTrashLocked(key_, key);
  cr::Wipe(key_);
  iter_ = kIterations;
  salt_ = std::move(salt);
  key_ = std::move(key);
  touch();
  return Ok();
}

// Overwrites the strings before letting them go, since freeing memory does not clear it. Nothing
// on disk is touched. Clearing trashBad_ is harmless because the next Unlock judges the trash file
// anew.
void Vault::wipeLocked() {
  cr::Wipe(key_);
  cr::Wipe(salt_);
  for (Entry& e : data_.Entries) wipeEntry(e);
  data_ = VaultData{};
  for (TrashRecord& r : trash_) cr::Wipe(r.Item);
  trash_.clear();
  unlocked_ = false;
  trashBad_ = false;
}

void Vault::Lock() {
  {
    std::lock_guard lk(mu_);
    wipeLocked();
  }
  touch();
}

// Gives 0 while locked, as wipeLocked empties the data.
int Vault::EntryCount() {
  std::lock_guard lk(mu_);
  return int(data_.Entries.size());
}

// Returns copies in stored order, passwords included. Title, user name, URL and category are
// searched, the note and the password are not. A query of blanks only lists everything.
std::vector<Entry> Vault::ListEntries(std::string_view query) {
  std::string q = lowerText(TrimSpace(query));
  std::lock_guard lk(mu_);
  std::vector<Entry> out;
  for (const Entry& e : data_.Entries) {
    if (q.empty() || containsFold(e.Title, q) || containsFold(e.Username, q) || containsFold(e.URL, q) ||
        containsFold(e.Category, q))
      out.push_back(e);
  }
  return out;
}

std::optional<Entry> Vault::FindEntry(int64_t id) {
  std::lock_guard lk(mu_);
  for (const Entry& e : data_.Entries)
    if (e.ID == id) return e;
  return std::nullopt;
}

// Trims the title alone and ignores any ID or UpdatedAt in the input. *out receives the entry as
// stored, and only after the save has succeeded.
Status Vault::AddEntry(const Entry& in, Entry* out) {
  Entry e = in;
  {
    std::lock_guard lk(mu_);
    if (!unlocked_) return Fail("库未解锁");
    e.Title = std::string(TrimSpace(in.Title));
    if (e.Title.empty()) return Fail("名称不能为空");
    int64_t maxID = 0;
    // With ids 1, 4 and 7 the new entry gets 8, and in an empty vault it gets 1. Once the entry
    // with the highest id is deleted, that id is given out again, which RestoreTrash has to allow
    // for.
    for (const Entry& x : data_.Entries) maxID = std::max(maxID, x.ID);
    e.ID = maxID + 1;
    e.UpdatedAt = rfc3339(o_.clock, now());
    data_.Entries.push_back(e);
  }
  // Save locks mu_ itself, so the block above had to release it first. Other calls may run in
  // between, which is why the undo below looks for the entry by id and not by position.
  if (Status s = Save()) {
    std::lock_guard lk(mu_);
    auto& list = data_.Entries;
    list.erase(std::remove_if(list.begin(), list.end(), [&](const Entry& x) { return x.ID == e.ID; }), list.end());
    return s;
  }
  touch();
  if (out) *out = e;
  return Ok();
}

// Without a password value the stored one stays; an empty string that is present replaces it with
// nothing. The other fields are overwritten as given, while the id and the position in the list
// stay.
Status Vault::UpdateEntry(int64_t id, const std::optional<std::string>& password, const Entry& in, Entry* out) {
  Entry before, after;
  {
    std::lock_guard lk(mu_);
    if (!unlocked_) return Fail("库未解锁");
    auto it = std::find_if(data_.Entries.begin(), data_.Entries.end(), [&](const Entry& x) { return x.ID == id; });
    if (it == data_.Entries.end()) return Fail("条目不存在");
    std::string title(TrimSpace(in.Title));
    if (title.empty()) return Fail("名称不能为空");
    // Taken after the checks and before the first change, so it is exactly what the undo has to
    // put back.
    before = *it;
    it->Title = title;
    it->Username = in.Username;
    it->URL = in.URL;
    it->Note = in.Note;
    it->Category = in.Category;
    if (password) it->Password = *password;
    it->UpdatedAt = rfc3339(o_.clock, now());
    after = *it;
  }
  if (Status s = Save()) {
    // The change never reached the file: the entry shows what the file holds.
    std::lock_guard lk(mu_);
    for (Entry& x : data_.Entries)
      if (x.ID == id) x = before;
    return s;
  }
  touch();
  if (out) *out = after;
  return Ok();
}

// ---- trash ----

void Vault::trashLog(std::string_view msg) {
  // Takes no lock, as it is called both with and without mu_ held. An empty path turns the log
  // off.
  const std::string& p = o_.trashLogPath;
  if (p.empty()) return;
  (void)makeDirs(parentDir(p));  // a folder that cannot be made fails the append below
  std::string line = "[" + localStamp(o_.clock, now()) + "] " + std::string(msg) + "\n";
  (void)AppendFileOwnerOnly(p, line);  // a note of what the trash did, which has been done either way
}

// Replaces the trash in memory with the records on file. No key is needed, because each Item stays
// sealed until it is listed or restored.
void Vault::loadTrashLocked() {
  for (TrashRecord& r : trash_) cr::Wipe(r.Item);
  trash_.clear();
  trashBad_ = false;
  std::string text;
  if (!ReadFileBytes(o_.trashPath, &text)) return;
  auto v = json::Parse(text);
  // Records are gathered here first, so a file that turns out bad halfway contributes none of
  // them.
  std::vector<TrashRecord> recs;
  std::string why;
  bool ok = v && v->is_object();
  if (!ok) why = "not a JSON object";
  if (ok) {
    const json::Value* list = json::Member(*v, "entries");
    int64_t version = 0;
    ok = json::Get(*v, "version", version) && (!list || list->is_null() || list->is_array());
    if (ok && list && list->is_array()) {
      for (const json::Value& item : *list) {
        TrashRecord r;
        if (!item.is_object() || !json::Get(item, "index", r.Index) || !json::Get(item, "item", r.Item) ||
            !json::Get(item, "deleted_at", r.DeletedAt) || !json::Get(item, "source", r.Source)) {
          ok = false;
          break;
        }
        recs.push_back(std::move(r));
      }
    }
    if (!ok) why = "field of the wrong type";
  }
  if (!ok) {
    // Remembered so that the next saveTrashLocked sets this file aside before writing over it.
    trashBad_ = true;
    trashLog(Format("回收站文件解析失败，按空处理: %v", why));
    return;
  }
  // A record exactly kTrashKeepSec old is kept, since only a greater age drops it; one dated in
  // the future has a negative age and is kept too. A time that cannot be parsed gives no age to
  // judge by, so that record goes.
  int64_t t = now();
  int dropped = 0;
  for (TrashRecord& r : recs) {
    auto at = parseTime(r.DeletedAt);
    if (!at) {
      trashLog(Format("回收站条目时间无法解析（原第 %d 位），已清理", r.Index));
      dropped++;
    } else if (t - *at > kTrashKeepSec) {
      trashLog(Format("回收站条目超过 7 天（删除于 %s，原第 %d 位），已清理", r.DeletedAt, r.Index));
      dropped++;
    } else {
      trash_.push_back(std::move(r));
    }
  }
  // The file is rewritten only if something was dropped. If that fails, the records are still gone
  // from memory, and the next load drops them again.
  if (dropped > 0) {
    if (Status s = saveTrashLocked()) trashLog(Format("清理过期条目后写回收站失败: %v", s.msg));
    else trashLog(Format("清理过期回收站条目 %d 条，剩余 %d 条", dropped, trash_.size()));
  }
}

// Writes the entire list each time. The position, time and source are stored in plain beside the
// sealed item, so expiry can be judged without the key.
Status Vault::saveTrashLocked() {
  json::Value v = json::Value::object();
  v["version"] = 1;
  json::Value list = json::Value::array();
  for (const TrashRecord& r : trash_) {
    json::Value item = json::Value::object();
    item["index"] = r.Index;
    item["item"] = r.Item;
    item["deleted_at"] = r.DeletedAt;
    item["source"] = r.Source;
    list.push_back(std::move(item));
  }
  v["entries"] = std::move(list);
  std::string text;
  if (!json::TryWrite(v, &text, {2, true})) return Fail("回收站序列化失败");
  if (makeDirs(parentDir(o_.trashPath))) return Fail("创建回收站目录失败");
  // The flag is cleared only once the copy has been made. If that fails, nothing is written and
  // the next save tries again.
  if (trashBad_) {
    // A file we could not read is somebody's data: it goes aside, never under.
    if (!KeepBadCopy(o_.trashPath)) return Fail("保存回收站文件失败");
    trashLog("无法解析的回收站文件已另存为 trash.json.bad");
    trashBad_ = false;
  }
  std::string err;
  AtomicWriteOptions wo;
  wo.ownerOnly = true;
  if (!WriteFileAtomic(o_.trashPath, text, &err, wo))
    return Fail(err.rfind("rename", 0) == 0 ? "保存回收站文件失败" : "写入回收站文件失败");
  return Ok();
}

// Stores the sealed entry in the trash file before removing it from the vault. If the program
// stops between the two writes, the entry is in both files rather than in neither.
Status Vault::SoftDelete(int64_t id, std::string_view source, TrashRecord* recOut, Entry* removed, int* position) {
  std::string src = source.empty() ? "ui" : std::string(source);
  Entry e;
  TrashRecord rec;
  size_t pos = 0;
  {
    std::lock_guard lk(mu_);
    if (!unlocked_) return Fail("库未解锁");
    auto it = std::find_if(data_.Entries.begin(), data_.Entries.end(), [&](const Entry& x) { return x.ID == id; });
    if (it == data_.Entries.end()) return Fail("条目不存在");
    pos = size_t(it - data_.Entries.begin());
    e = *it;
    if (Status s = sealEntry(key_, e, &rec.Item)) return s;
    // Counted from zero: deleting b from a, b, c records 1, and the trash window adds one for
    // display.
    rec.Index = int64_t(pos);
    rec.DeletedAt = rfc3339(o_.clock, now());
    rec.Source = src;
    trash_.push_back(rec);
    // The vault has not been changed yet, so dropping the new record is enough to undo the step.
    if (Status s = saveTrashLocked()) {
      trash_.pop_back();
      return s;
    }
    data_.Entries.erase(data_.Entries.begin() + ptrdiff_t(pos));
  }
  // The undo puts the entry back at its old place, or at the end if the list has become shorter
  // meanwhile.
  if (Status s = Save()) {
    std::lock_guard lk(mu_);
    auto& list = data_.Entries;
    list.insert(list.begin() + ptrdiff_t(std::min(pos, list.size())), e);
    // Another deletion may have been added since, so the last record is removed only if it is this
    // one. The random nonce inside Item makes it a reliable mark.
    if (!trash_.empty() && trash_.back().Item == rec.Item) trash_.pop_back();
    if (Status t = saveTrashLocked()) trashLog(Format("软删回滚写回收站失败: %v", t.msg));
    return s;
  }
  touch();
  int total = TrashCount();
  trashLog(Format("已软删条目 #%d「%s」（来源 %s，原第 %d 位），回收站共 %d 条", e.ID, e.Title, src, pos, total));
  if (recOut) *recOut = rec;
  if (removed) *removed = e;
  if (position) *position = int(pos);
  return Ok();
}

bool Vault::HasUndo() { return TrashCount() > 0; }

// Counts the sealed records without opening them, so it can be higher than the number of rows
// TrashList returns.
int Vault::TrashCount() {
  std::lock_guard lk(mu_);
  return int(trash_.size());
}

std::vector<TrashView> Vault::TrashList(int* unreadable) {
  std::lock_guard lk(mu_);
  std::vector<TrashView> out;
  int bad = 0;
  // Records are appended as entries are deleted, so walking backwards gives the newest first.
  // RestoreTrash must walk in the same order and skip the same records, or a row would name the
  // wrong entry.
  for (auto it = trash_.rbegin(); it != trash_.rend(); ++it) {
    TrashView v;
    if (openEntry(key_, it->Item, &v.entry)) {
      bad++;
      continue;
    }
    v.Index = it->Index;
    v.DeletedAt = parseTime(it->DeletedAt).value_or(0);
    v.DeletedText = it->DeletedAt;
    v.Source = it->Source;
    out.push_back(std::move(v));
  }
  if (unreadable) *unreadable = bad;
  return out;
}

// row is an index into what TrashList returns, not into trash_. The vault is saved before the
// trash file, so an interruption between them leaves the entry in both.
Status Vault::RestoreTrash(int row, bool* movedToEnd, Entry* restored) {
  Entry e;
  std::vector<TrashRecord> kept;
  TrashRecord rec;
  size_t at = 0;
  bool toEnd = false;
  int64_t oldID = 0;
  {
    std::lock_guard lk(mu_);
    if (!unlocked_) return Fail("库未解锁");
    int seen = 0;
    ptrdiff_t found = -1;
    // With three records of which the middle one cannot be opened, row 0 is the third and row 1 is
    // the first: skipped records do not advance seen. A negative row finds nothing.
    for (ptrdiff_t i = ptrdiff_t(trash_.size()) - 1; i >= 0 && row >= 0; i--) {
      Entry x;
      if (openEntry(key_, trash_[size_t(i)].Item, &x)) continue;
      if (seen++ == row) {
        found = i;
        e = std::move(x);
        break;
      }
    }
    if (found < 0) return Fail("最近删除中没有可恢复的条目");
    // Copied before the record is removed, so a failed save can bring back the whole trash in its
    // old order.
    kept = trash_;
    rec = trash_[size_t(found)];
    // Ids are given from the current entries only, so the deleted entry's id
    // may have gone to a newer one meanwhile; two entries never share one.
    oldID = e.ID;
    int64_t maxID = 0;
    bool taken = false;
    for (const Entry& x : data_.Entries) {
      maxID = std::max(maxID, x.ID);
      taken = taken || x.ID == e.ID;
    }
    if (taken) e.ID = maxID + 1;
    int64_t n = int64_t(data_.Entries.size());
    // With 3 entries, an old index of 3 appends normally, while 5 is clamped to 3 and sets toEnd,
    // so the user can be told that the old place is gone. A negative index from the file becomes
    // 0.
    toEnd = rec.Index > n;
    at = size_t(std::clamp<int64_t>(rec.Index, 0, n));
    data_.Entries.insert(data_.Entries.begin() + ptrdiff_t(at), e);
    trash_.erase(trash_.begin() + found);
  }
  if (Status s = Save()) {
    std::lock_guard lk(mu_);
    auto& list = data_.Entries;
    auto it = std::find_if(list.begin(), list.end(), [&](const Entry& x) { return x.ID == e.ID; });
    if (it != list.end()) list.erase(it);
    trash_ = std::move(kept);
    if (Status t = saveTrashLocked()) trashLog(Format("恢复回滚写回收站失败: %v", t.msg));
    return s;
  }
  {
    // The entry is already in the vault file at this point, so a failure to write the trash is
    // logged and the restore still succeeds.
    std::lock_guard lk(mu_);
    if (Status t = saveTrashLocked()) trashLog(Format("恢复后写回收站失败: %v", t.msg));
  }
  touch();
  if (oldID != e.ID) trashLog(Format("恢复条目 #%d 时编号已被占用，改用新编号 #%d", oldID, e.ID));
  trashLog(Format("已恢复条目 #%d「%s」（原第 %d 位，来源 %s，落位 %d）", e.ID, e.Title, rec.Index, rec.Source, at));
  if (movedToEnd) *movedToEnd = toEnd;
  if (restored) *restored = e;
  return Ok();
}

// Opens each record with the old key and seals it again with the new one. The list is rebuilt in
// the same order, because the newest-first listing relies on it.
void Vault::reencryptTrashLocked(std::string_view oldKey, std::string_view newKey) {
  if (trash_.empty()) return;
  std::vector<TrashRecord> out;
  for (TrashRecord& r : trash_) {
    Entry e;
    if (openEntry(oldKey, r.Item, &e)) {
      // Kept as it is: the record may belong to another vault sharing the file.
      trashLog(Format("更换主密码：回收站条目 #（原第 %d 位）无法用旧密钥解密，已原样保留", r.Index));
      out.push_back(r);
      continue;
    }
    // The copy keeps the position, time and source, and only Item is replaced, so changing the
    // password does not extend how long a record is kept.
    TrashRecord n = r;
    if (sealEntry(newKey, e, &n.Item)) {
      trashLog(Format("更换主密码：回收站条目「%s」重加密失败，已放弃", e.Title));
      wipeEntry(e);
      continue;
    }
    wipeEntry(e);
    out.push_back(std::move(n));
  }
  trash_ = std::move(out);
  if (Status s = saveTrashLocked()) trashLog(Format("更换主密码后写回收站失败: %v", s.msg));
}

}  // namespace hx::pass
