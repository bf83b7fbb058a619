// The vault file, the open vault and its recently-deleted list, on real
// files in a temporary folder with a clock the tests move.
#include "vault.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "frame/file.h"
#include "frame/tests/testdir.h"
#include "frame/text.h"

namespace hx::pass {
namespace {

// With the fixture's offset of eight hours this reads 2025-03-01T09:30:00+08:00, the text expected
// in the tests below.
constexpr int64_t kT0 = 1740792600;  // 2025-03-01 01:30:00 UTC

// One temporary folder and one movable clock per test. A Status converts to true on failure, so
// EXPECT_FALSE around a vault call means that it succeeded.
struct Fixture {
  testing::TempDir dir;
  std::shared_ptr<int64_t> now = std::make_shared<int64_t>(kT0);
  // The trash and log names do not depend on the vault name, so two vaults opened from one fixture
  // share a single trash file. The foreign-record test relies on that.
  VaultOptions opts(const std::string& vaultName = "vault.dat") {
    VaultOptions o;
    o.path = dir.file(vaultName);
    o.trashPath = dir.file("trash.json");
    o.trashLogPath = dir.file("trash.log");
    // The clock captures a copy of the pointer, not the value, so moving *now changes the time for
    // vaults that are already open.
    auto n = now;
    o.clock.nowSec = [n] { return *n; };
    o.clock.offset = [](int64_t) { return 8 * 3600; };
    return o;
  }
  // Sets the vault up only when its file is missing. A second call with the same name therefore
  // reopens the existing file, as after a restart, and needs the same master password.
  std::unique_ptr<Vault> open(const std::string& master = "m", const std::string& name = "vault.dat") {
    auto v = std::make_unique<Vault>(opts(name));
    if (!v->Initialized()) EXPECT_FALSE(v->Setup(master));
    EXPECT_FALSE(v->Unlock(master));
    return v;
  }
  // Returns the entry as the vault stored it, with its assigned ID and trimmed title, rather than
  // the input.
  Entry add(Vault& v, const std::string& title, const std::string& pwd = "pw") {
    Entry in, out;
    in.Title = title;
    in.Password = pwd;
    EXPECT_FALSE(v.AddEntry(in, &out));
    return out;
  }
  // A folder where the atomic write wants its temp file makes the write fail.
  void blockWrite(const std::string& name) { std::filesystem::create_directory(dir.path() / Widen(name + ".tmp")); }
  void unblockWrite(const std::string& name) { std::filesystem::remove(dir.path() / Widen(name + ".tmp")); }
};

// Big-endian, as the file header stores the iteration count: 200000 is 0x00030D40 and gives the
// bytes 00 03 0D 40.
std::string be32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

TEST(VaultFile, CraftedFilesFailInOrder) {
  Fixture f;
  auto v = f.open("m");
  std::string good = f.dir.read("vault.dat");
  // The header is 5 bytes of magic, 4 of iteration count, 16 of salt and 12 of nonce, and the
  // sealed data starts at 37. Cutting at 9 keeps everything after the count, so a case can put
  // another count in front.
  std::string body = good.substr(9);
  struct Case {
    // The cases pin the order of the checks. 36 bytes fail on length, while 37 with a valid header
    // get as far as decryption. The count is judged before the password: 149999 is refused as a
    // parameter error, but 200000 is accepted, derives a different key and ends as a wrong master
    // password.
    std::string name, bytes, want;
  } cases[] = {
      {"36 bytes", good.substr(0, 36), "库文件损坏或格式不正确"},
      {"37 bytes, valid header", good.substr(0, 37), "主密码错误"},
      {"version 2", "HXPV2" + good.substr(5), "不是有效的禾岫密码库文件"},
      {"bad magic", "HXPW1" + good.substr(5), "不是有效的禾岫密码库文件"},
      {"short iterations, short file", "HXPV1" + be32(149999) + std::string(28, 'x'), "库文件加密参数异常"},
      {"149999 iterations", "HXPV1" + be32(149999) + body, "库文件加密参数异常"},
      {"past the bound", "HXPV1" + be32(kMaxIterations + 1) + body, "库文件加密参数异常"},
      {"huge count", "HXPV1" + be32(0xFFFFFFFF) + body, "库文件加密参数异常"},
      {"other count", "HXPV1" + be32(200000) + body, "主密码错误"},
  };
  for (const Case& c : cases) {
    Opened o;
    Status s = decryptWithPassword(c.bytes, "m", &o);
    EXPECT_EQ(s.msg, c.want) << c.name;
    // Only a failed decryption may set badMaster; a damaged header must not be reported as a
    // mistyped password.
    EXPECT_EQ(s.badMaster, c.want == "主密码错误") << c.name;
  }
  // A changed byte anywhere keeps the file shut: each field of the header,
  // the cipher text and the tag.
  for (size_t i : {size_t(0), size_t(4), size_t(5), size_t(8), size_t(9), size_t(24), size_t(25), size_t(36),
                   size_t(37), good.size() / 2, good.size() - 17, good.size() - 1}) {
    // Flipping one bit keeps the length, so the failure comes from the changed byte alone. The tag
    // is the last 16 bytes, which makes size - 17 the final byte of cipher text.
    std::string bad = good;
    bad[i] ^= 0x20;
    Opened o;
    EXPECT_TRUE(decryptWithPassword(bad, "m", &o)) << i;
  }
}

TEST(VaultFile, MoreIterationsOpenAndAreKeptBySave) {
  Fixture f;
  // The file is put together by hand because Setup writes kIterations and could not produce a
  // count of 200000.
  std::string salt(16, 's'), key, nonce, sealed;
  ASSERT_FALSE(deriveKey("m", salt, 200000, &key));
  VaultData d;
  d.Version = 1;
  d.Entries.push_back({7, "t", "u", "p", "", "", "", ""});
  ASSERT_FALSE(encrypt(key, marshalData(d), &nonce, &sealed));
  f.dir.write("vault.dat", layoutFile(200000, salt, nonce, sealed));
  Vault v(f.opts());
  ASSERT_FALSE(v.Unlock("m"));
  ASSERT_FALSE(v.Save());
  std::string after = f.dir.read("vault.dat");
  // Save works with the key derived at unlock, so the count and salt in the header must stay those
  // the key came from; otherwise the file would no longer open.
  EXPECT_EQ(after.substr(5, 4), be32(200000));
  EXPECT_EQ(after.substr(9, 16), salt);
  // Reusing a nonce under the same key breaks AES-GCM, and the key does not change between saves.
  EXPECT_NE(after.substr(25, 12), nonce);  // a fresh nonce per save
  // A new master password means a new derivation, which is the point where the count moves to
  // kIterations.
  ASSERT_FALSE(v.ChangeMaster("m", "n"));
  EXPECT_EQ(f.dir.read("vault.dat").substr(5, 4), be32(kIterations));
}

// The window redraws on the change hook alone: every change the counter
// records must reach it, already counted, and a refused one must not.
TEST(VaultObject, ChangeHookFollowsTheCounter) {
  Fixture f;
  VaultOptions o = f.opts();
  std::vector<uint64_t> seen;
  Vault* self = nullptr;
  // The hook reads the counter from inside the call, so the vault must allow that and must have
  // counted already. self is set after construction, so the hook must not fire from the
  // constructor.
  o.onChange = [&] { seen.push_back(self->Epoch()); };
  Vault v(o);
  self = &v;
  // Runs one change and expects exactly one hook call that saw the final counter. An ASSERT inside
  // op leaves that lambda, not the whole test, but the checks after it still run.
  auto step = [&](const char* what, auto op) {
    size_t before = seen.size();
    op();
    ASSERT_EQ(seen.size(), before + 1) << what;
    EXPECT_EQ(seen.back(), v.Epoch()) << what;
  };
  step("setup", [&] { ASSERT_FALSE(v.Setup("m")); });
  step("unlock", [&] { ASSERT_FALSE(v.Unlock("m")); });
  Entry a;
  step("add", [&] { a = f.add(v, "a"); });
  step("update", [&] { ASSERT_FALSE(v.UpdateEntry(a.ID, std::string("p2"), a, nullptr)); });
  step("delete", [&] { ASSERT_FALSE(v.SoftDelete(a.ID, "", nullptr, nullptr, nullptr)); });
  step("restore", [&] { ASSERT_FALSE(v.UndoDelete(nullptr, nullptr)); });
  step("master", [&] { ASSERT_FALSE(v.ChangeMaster("m", "n")); });
  size_t n = seen.size();
  EXPECT_EQ(v.UpdateEntry(99, std::nullopt, a, nullptr).msg, "条目不存在");
  EXPECT_EQ(seen.size(), n);
  step("lock", [&] { v.Lock(); });
  EXPECT_TRUE(v.Unlock("m").badMaster);
  // The one extra call belongs to the lock; the failed unlock adds none.
  EXPECT_EQ(seen.size(), n + 1);
}

TEST(VaultObject, SetupUnlockAndLock) {
  Fixture f;
  Vault v(f.opts());
  EXPECT_FALSE(v.Initialized());
  EXPECT_EQ(v.Unlock("m").msg, "库文件不存在，请先设置主密码");
  EXPECT_EQ(v.Setup("").msg, "主密码不能为空");
  // Taken after the two refused calls, so the + 2 further down covers a successful setup and a
  // successful unlock, with nothing for the wrong password between them.
  uint64_t e0 = v.Epoch();
  ASSERT_FALSE(v.Setup("m"));
  // Setup writes the file but leaves the vault locked; Unlock is a separate step.
  EXPECT_FALSE(v.Unlocked());
  std::string file = f.dir.read("vault.dat");
  // A second setup would replace the vault with an empty one, so it must be refused and leave the
  // file byte for byte as it was.
  EXPECT_EQ(v.Setup("m").msg, "库已初始化，请直接解锁");
  EXPECT_EQ(f.dir.read("vault.dat"), file);
  Status bad = v.Unlock("wrong");
  EXPECT_TRUE(bad.badMaster);
  EXPECT_FALSE(v.Unlocked());
  ASSERT_FALSE(v.Unlock("m"));
  EXPECT_EQ(v.Epoch(), e0 + 2);
  f.add(v, "a");
  EXPECT_EQ(v.EntryCount(), 1);
  v.Lock();
  EXPECT_FALSE(v.Unlocked());
  // Once locked, reads answer as if the vault were empty, while writes return an error.
  EXPECT_EQ(v.EntryCount(), 0);
  EXPECT_TRUE(v.ListEntries("").empty());
  EXPECT_EQ(v.Save().msg, "库未解锁");
  EXPECT_EQ(v.AddEntry({}, nullptr).msg, "库未解锁");
}

TEST(VaultObject, FreshVaultDocument) {
  Fixture f;
  auto v = f.open();
  std::string file = f.dir.read("vault.dat");
  Opened o;
  // Reads the file directly instead of through the vault object, so the test sees what was written
  // to disk.
  ASSERT_FALSE(decryptWithPassword(file, "m", &o));
  EXPECT_EQ(o.data.Version, 1);
  EXPECT_EQ(o.data.CreatedAt, "2025-03-01T09:30:00+08:00");
  EXPECT_EQ(o.data.CreatedAt, o.data.UpdatedAt);
  EXPECT_TRUE(o.data.Entries.empty());
  EXPECT_EQ(o.iterations, kIterations);
}

TEST(VaultObject, IdsTitlesAndSearch) {
  Fixture f;
  auto v = f.open();
  Entry in;
  in.Title = "  \t";
  EXPECT_EQ(v->AddEntry(in, nullptr).msg, "名称不能为空");
  Entry a = f.add(*v, "  Mail  ");
  EXPECT_EQ(a.ID, 1);
  EXPECT_EQ(a.Title, "Mail");
  EXPECT_EQ(a.UpdatedAt, "2025-03-01T09:30:00+08:00");
  Entry b = f.add(*v, "Bank");
  ASSERT_FALSE(v->SoftDelete(b.ID, "", nullptr, nullptr, nullptr));
  // A new ID is the largest present plus one. With Bank (2) deleted, Mail (1) is the largest and 2
  // is handed out again, so an ID in the trash may be taken meanwhile.
  EXPECT_EQ(f.add(*v, "Again").ID, 2);  // the largest id went, so it comes back

  Entry e;
  e.Title = "Site";
  e.URL = "https://example.com";
  e.Note = "secretword";
  e.Password = "pw-only";
  e.Category = "工作";
  ASSERT_FALSE(v->AddEntry(e, nullptr));
  // Three entries remain: Mail, Again and Site. The query is trimmed and compared without case, an
  // empty one matches everything, and text found only in a note or password gives no hit.
  struct Q {
    const char* q;
    size_t n;
  } qs[] = {
      {"  EXAMPLE  ", 1}, {"secretword", 0}, {"pw-only", 0}, {"工作", 1}, {"", 3}, {"mail", 1},
  };
  for (const Q& q : qs) EXPECT_EQ(v->ListEntries(q.q).size(), q.n) << q.q;
}

TEST(VaultObject, UpdateKeepsOrClearsPasswordAndRollsBackAFailedSave) {
  Fixture f;
  auto v = f.open();
  Entry a = f.add(*v, "a", "old");
  Entry in, out;
  in.Title = "a2";
  // nullopt means the password was not given and stays; an empty string is a given value and
  // clears it.
  ASSERT_FALSE(v->UpdateEntry(a.ID, std::nullopt, in, &out));
  EXPECT_EQ(out.Password, "old");
  ASSERT_FALSE(v->UpdateEntry(a.ID, std::string(), in, &out));
  EXPECT_EQ(out.Password, "");
  EXPECT_EQ(v->UpdateEntry(99, std::nullopt, in, nullptr).msg, "条目不存在");

  // The failed write must also undo the change in memory. Otherwise the title would remain there
  // and the next successful save would put it on disk.
  f.blockWrite("vault.dat");
  in.Title = "never saved";
  EXPECT_EQ(v->UpdateEntry(a.ID, std::string("new"), in, nullptr).msg, "写入库文件失败");
  EXPECT_EQ(v->FindEntry(a.ID)->Title, "a2");
  EXPECT_EQ(v->AddEntry(in, nullptr).msg, "写入库文件失败");
  EXPECT_EQ(v->EntryCount(), 1);
  f.unblockWrite("vault.dat");
  // Writes the memory state out again, so reading the file back proves that neither the failed
  // update nor the failed add lingered.
  ASSERT_FALSE(v->Save());
  Opened o;
  ASSERT_FALSE(decryptWithPassword(f.dir.read("vault.dat"), "m", &o));
  ASSERT_EQ(o.data.Entries.size(), 1u);
  EXPECT_EQ(o.data.Entries[0].Title, "a2");
}

TEST(VaultObject, ChangeMaster) {
  Fixture f;
  auto v = f.open("old");
  f.add(*v, "a");
  std::string before = f.dir.read("vault.dat");
  EXPECT_TRUE(v->ChangeMaster("wrong", "new").badMaster);
  EXPECT_EQ(v->ChangeMaster("old", "").msg, "新主密码不能为空");
  // Both refusals come before any write, so the file still matches the earlier copy.
  EXPECT_EQ(f.dir.read("vault.dat"), before);
  ASSERT_FALSE(v->ChangeMaster("old", "new"));
  EXPECT_FALSE(f.dir.exists("trash.json"));  // an empty list writes no file
  f.add(*v, "b");                            // the kept key is the new one
  Opened o;
  EXPECT_TRUE(decryptWithPassword(f.dir.read("vault.dat"), "old", &o).badMaster);
  ASSERT_FALSE(decryptWithPassword(f.dir.read("vault.dat"), "new", &o));
  EXPECT_EQ(o.data.Entries.size(), 2u);
}

// ---- recently deleted ----

TEST(Trash, DeleteRestoreAndPositions) {
  Fixture f;
  auto v = f.open();
  // IDs run from 1 to 6 and positions from 0 to 5, so f has ID 6 and position 5.
  for (const char* t : {"a", "b", "c", "d", "e", "f"}) f.add(*v, t);
  TrashRecord rec;
  Entry gone;
  int pos = -1;
  ASSERT_FALSE(v->SoftDelete(6, "api", &rec, &gone, &pos));  // former position 5
  EXPECT_EQ(pos, 5);
  EXPECT_EQ(rec.Index, 5);
  EXPECT_EQ(rec.Source, "api");
  EXPECT_EQ(rec.DeletedAt, "2025-03-01T09:30:00+08:00");
  ASSERT_FALSE(v->SoftDelete(1, "", &rec, nullptr, nullptr));
  // An empty source is recorded as ui.
  EXPECT_EQ(rec.Source, "ui");
  EXPECT_EQ(rec.Index, 0);
  EXPECT_EQ(v->TrashCount(), 2);

  // Shrink to 3 entries: the record of position 5 lands at the end.
  ASSERT_FALSE(v->SoftDelete(2, "", nullptr, nullptr, nullptr));
  // After a, b and c have gone from the front, each from position 0, d and e are left. The trash
  // now lists newest first: c, b, a, f.
  ASSERT_FALSE(v->SoftDelete(3, "", nullptr, nullptr, nullptr));
  bool toEnd = false;
  Entry back;
  int unreadable = -1;
  auto list = v->TrashList(&unreadable);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(unreadable, 0);
  EXPECT_EQ(list[3].entry.Title, "f");  // oldest last
  // Restore rows 3 (f, index 5) with 2 entries left: goes to the end.
  ASSERT_FALSE(v->RestoreTrash(3, &toEnd, &back));
  EXPECT_TRUE(toEnd);
  EXPECT_EQ(back.Title, "f");
  EXPECT_EQ(v->ListEntries("").back().Title, "f");
  EXPECT_EQ(v->RestoreTrash(9, &toEnd, &back).msg, "最近删除中没有可恢复的条目");
  // Undo takes the newest record. Position 0 still exists, so c returns to the front and toEnd is
  // false.
  ASSERT_FALSE(v->UndoDelete(&toEnd, &back));  // newest: c, from index 0
  EXPECT_FALSE(toEnd);
  EXPECT_EQ(v->ListEntries("").front().Title, "c");
  std::string log = f.dir.read("trash.log");
  EXPECT_NE(log.find("[2025-03-01 09:30:00] 已软删条目 #6「f」（来源 api，原第 5 位），回收站共 1 条"),
            std::string::npos)
      << log;
}

// Leaving a block destroys the vault, and the next open reads the trash from disk. The deletions
// are a day apart: at six days both are kept, while at seven days and one second the first is past
// the limit and the second is 6 days and 1 second old.
TEST(Trash, SurvivesRestartAndIsPrunedAfterSevenDays) {
  Fixture f;
  {
    auto v = f.open();
    f.add(*v, "old");
    f.add(*v, "young");
    f.add(*v, "keep");
    ASSERT_FALSE(v->SoftDelete(1, "", nullptr, nullptr, nullptr));
    *f.now += 24 * 3600;
    ASSERT_FALSE(v->SoftDelete(2, "", nullptr, nullptr, nullptr));
  }
  *f.now = kT0 + 6 * 24 * 3600;
  {
    auto v = f.open();
    EXPECT_EQ(v->TrashCount(), 2);
  }
  *f.now = kT0 + 7 * 24 * 3600 + 1;
  auto v = f.open();
  EXPECT_EQ(v->TrashCount(), 1);
  EXPECT_EQ(v->TrashList(nullptr)[0].entry.Title, "young");
  std::string log = f.dir.read("trash.log");
  EXPECT_NE(log.find("回收站条目超过 7 天（删除于 2025-03-01T09:30:00+08:00，原第 0 位），已清理"), std::string::npos);
  EXPECT_NE(log.find("清理过期回收站条目 1 条，剩余 1 条"), std::string::npos);
  // pw is the password the fixture gives its entries, and it must not reach the log.
  EXPECT_EQ(log.find("pw"), std::string::npos);
}

TEST(Trash, UnparsableTimesGoAndForeignRecordsStayUnreadable) {
  Fixture f;
  // This record is sealed with the other vault's key and lands in the shared trash file, where the
  // second vault can count it but not open it.
  auto other = f.open("x", "other.dat");
  f.add(*other, "foreign");
  ASSERT_FALSE(other->SoftDelete(1, "", nullptr, nullptr, nullptr));
  other.reset();
  auto v = f.open("m");
  f.add(*v, "mine");
  ASSERT_FALSE(v->SoftDelete(1, "", nullptr, nullptr, nullptr));
  EXPECT_EQ(v->TrashCount(), 2);
  int unreadable = 0;
  EXPECT_EQ(v->TrashList(&unreadable).size(), 1u);
  EXPECT_EQ(unreadable, 1);
  // Re-sealing at a master change keeps the foreign record as it was.
  std::string foreign = *json::Parse(f.dir.read("trash.json")).value()["entries"][0]["item"].get_ptr<std::string*>();
  ASSERT_FALSE(v->ChangeMaster("m", "m2"));
  auto doc = json::Parse(f.dir.read("trash.json")).value();
  // The file keeps the oldest record first, so index 0 is the foreign one, although the list shown
  // to callers starts with the newest.
  EXPECT_EQ(doc["entries"][0]["item"], foreign);
  Entry e;
  v->Lock();
  ASSERT_FALSE(v->Unlock("m2"));
  // Locking and unlocking loads the trash again with the new key, which shows that the vault's own
  // record was sealed anew at the master change.
  ASSERT_EQ(v->TrashList(nullptr).size(), 1u);  // mine, opened with the new key
  bool toEnd;
  ASSERT_FALSE(v->UndoDelete(&toEnd, &e));
  EXPECT_EQ(e.Title, "mine");

  doc = json::Parse(f.dir.read("trash.json")).value();
  ASSERT_EQ(doc["entries"].size(), 1u);
  // After the undo only the foreign record is left. Its time is stored outside the sealed item, so
  // the age check applies even to a record this vault cannot open.
  doc["entries"][0]["deleted_at"] = "";
  f.dir.write("trash.json", json::Write(doc));
  v->Lock();
  ASSERT_FALSE(v->Unlock("m2"));
  EXPECT_EQ(v->TrashCount(), 0);
  EXPECT_NE(f.dir.read("trash.log").find("回收站条目时间无法解析（原第 0 位），已清理"), std::string::npos);
}

TEST(Trash, CorruptFileIsKeptAsBad) {
  Fixture f;
  auto v = f.open();
  f.add(*v, "a");
  // Three kinds of damage: text that is not JSON, a record whose index is a string, and a top
  // level that is an array instead of an object.
  const char* bad[] = {"{not json", R"({"version":1,"entries":[{"index":"0"}]})", "[]"};
  for (const char* text : bad) {
    f.dir.write("trash.json", text);
    // The trash is read at unlock, so the lock and unlock make the vault see the replaced file.
    v->Lock();
    ASSERT_FALSE(v->Unlock("m"));
    EXPECT_EQ(v->TrashCount(), 0) << text;
    EXPECT_EQ(f.dir.read("trash.json"), text);  // untouched until the next write
    // The first write after the bad read moves the unreadable text aside before new content takes
    // its name.
    ASSERT_FALSE(v->SoftDelete(1, "", nullptr, nullptr, nullptr)) << text;
    EXPECT_EQ(f.dir.read("trash.json.bad"), text);
    bool toEnd;
    // Puts entry 1 back, so the next round has something to delete.
    ASSERT_FALSE(v->UndoDelete(&toEnd, nullptr));
  }
}

TEST(Trash, RestoredIdTakenGetsANewOne) {
  Fixture f;
  auto v = f.open();
  f.add(*v, "a");
  f.add(*v, "b");
  ASSERT_FALSE(v->SoftDelete(2, "", nullptr, nullptr, nullptr));
  EXPECT_EQ(f.add(*v, "c").ID, 2);
  Entry back;
  bool toEnd;
  ASSERT_FALSE(v->UndoDelete(&toEnd, &back));
  EXPECT_EQ(back.ID, 3);
  EXPECT_EQ(back.Title, "b");
  std::vector<int64_t> ids;
  for (const Entry& e : v->ListEntries("")) ids.push_back(e.ID);
  // b was at position 1 and returns there between a and c. Its old ID 2 now belongs to c, so it
  // gets 2 + 1 = 3 and the order reads 1, 3, 2.
  EXPECT_EQ(ids, (std::vector<int64_t>{1, 3, 2}));
  EXPECT_NE(f.dir.read("trash.log").find("恢复条目 #2 时编号已被占用，改用新编号 #3"), std::string::npos);
}

// A delete or restore touches both the trash file and the vault file. Whichever write is blocked,
// the entry must remain in exactly one of the two places, neither lost nor doubled.
TEST(Trash, FailedWritesChangeNothing) {
  Fixture f;
  auto v = f.open();
  f.add(*v, "a");
  f.blockWrite("trash.json");
  EXPECT_EQ(v->SoftDelete(1, "", nullptr, nullptr, nullptr).msg, "写入回收站文件失败");
  EXPECT_EQ(v->EntryCount(), 1);
  EXPECT_EQ(v->TrashCount(), 0);
  f.unblockWrite("trash.json");

  f.blockWrite("vault.dat");
  // Here the trash file is writable and the vault is not, so the new trash record has to be
  // withdrawn as well.
  EXPECT_EQ(v->SoftDelete(1, "", nullptr, nullptr, nullptr).msg, "写入库文件失败");
  EXPECT_EQ(v->EntryCount(), 1);
  EXPECT_EQ(v->TrashCount(), 0);
  f.unblockWrite("vault.dat");
  ASSERT_FALSE(v->SoftDelete(1, "", nullptr, nullptr, nullptr));
  f.blockWrite("vault.dat");
  bool toEnd;
  EXPECT_EQ(v->UndoDelete(&toEnd, nullptr).msg, "写入库文件失败");
  EXPECT_EQ(v->EntryCount(), 0);
  // A failed restore keeps the record in the trash, so it can be tried again.
  EXPECT_EQ(v->TrashCount(), 1);
}

TEST(Trash, SealedEntriesOpenOnlyWithTheirKey) {
  std::string key(32, 'k'), sealed;
  Entry e{5, "t", "u", "p", "", "n", "", ""};
  ASSERT_FALSE(sealEntry(key, e, &sealed));
  Entry back;
  ASSERT_FALSE(openEntry(key, sealed, &back));
  EXPECT_EQ(back.Password, "p");
  // An empty key has its own message, separate from a key that does not fit, and damaged text is
  // told apart from both.
  struct Case {
    std::string key, sealed, want;
  } cases[] = {
      {key, "!!!", "回收站条目格式损坏"},
      {key, "AAAA", "回收站条目格式损坏"},
      {"", sealed, "回收站条目解密失败（密钥不可用）"},
      {std::string(32, 'x'), sealed, "回收站条目解密失败（主密码不匹配或文件损坏）"},
  };
  for (const Case& c : cases) EXPECT_EQ(openEntry(c.key, c.sealed, &back).msg, c.want) << c.sealed;
}

}  // namespace
}  // namespace hx::pass
