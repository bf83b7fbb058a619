// hxsend's engine: received names, numbering by exclusive create, the
// device book, the announcement datagram and the settings file.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "engine.h"
#include "frame/file.h"
#include "frame/text.h"
#include "service.h"
#include "store.h"

namespace hx::send {
namespace {

// Pins down the engine's rules with fixed inputs and expected outputs: cleaned and numbered names,
// the device book, the announcement's wire form, the settings file and the checks on who may push.
// Most cases are tables run through one function; the claim and settings tests work on real files
// in a fresh folder from tempDir. The book test moves a clock of its own, so it checks ages
// without waiting.
TEST(Names, CleanedAsReceived) {
  struct Case {
    const char* sent;
    const char* stored;
  } cases[] = {
      {"..\\..\\a.txt", "a.txt"},
      {"a..b", "a_b"},
      {"..", "_"},
      {"", "unnamed"},
      {".", "unnamed"},
      {"C:\\x\\y.doc", "y.doc"},
      {"dir/", "dir"},
      {"a.txt:ads", "a.txt_ads"},
      {"a:b.txt", "b.txt"},
      {"x<>|?*\".bin", "x______.bin"},
      {"tab\tname", "tab_name"},
      {"end. . ", "end"},
      {"CON", "_CON"},
      {"nul.txt", "_nul.txt"},
      {"com1.log", "_com1.log"},
      {"console.txt", "console.txt"},
      {"  pad.txt  ", "pad.txt"},
      {".env", ".env"},
      {"\xff\xfe ok.txt", "ok.txt"},
      {"a\u202Eexe.txt", "a_exe.txt"},
      {"\u2066x\u2069.txt", "_x_.txt"},
  };
  // lastElement cuts the folders off before sanitizeName replaces characters, so ..\..\a.txt ends
  // as a.txt and not as one long name with underscores.
  for (auto& c : cases) EXPECT_EQ(sanitizeName(lastElement(c.sent)), c.stored) << c.sent;
  std::string longName(200, 'a');
  EXPECT_EQ(sanitizeName(longName), std::string(180, 'a'));
  std::string han;
  for (int i = 0; i < 70; ++i) han += "汉";  // 210 bytes: the cut keeps whole characters
  // Each of these characters takes 3 bytes, so the 180-byte limit leaves 60 of the 70.
  EXPECT_EQ(sanitizeName(han), std::string(han.end() - 180, han.end()));
}

// The number goes before the last dot, which is why archive.tar.gz splits at .gz and .env, with
// nothing before its dot, becomes (1).env. Number 0 must return the name unchanged, since
// claimFile uses it for its first try.
TEST(Names, Numbering) {
  struct Case {
    const char* name;
    int n;
    const char* out;
  } cases[] = {{"a.txt", 1, "a(1).txt"},
               {"archive.tar.gz", 1, "archive.tar(1).gz"},
               {"README", 1, "README(1)"},
               {".env", 1, "(1).env"},
               {"a.txt", 0, "a.txt"}};
  for (auto& c : cases) EXPECT_EQ(numberedName(c.name, c.n), c.out);
  // The escape works on UTF-8 bytes: é is C3 A9 and becomes two escapes, while the dot stays.
  EXPECT_EQ(rfc5987("a b/é.txt"), "a%20b%2F%C3%A9.txt");
}

// The random suffix gives each call its own folder, so files of an earlier run cannot take the
// names a test expects to be free.
std::string tempDir() {
  wchar_t buf[MAX_PATH];
  GetTempPathW(MAX_PATH, buf);
  std::string d = joinPath(Narrow(buf), "hxsend-test-" + newHexID(4));
  EXPECT_EQ(makeDirs(d), "");
  return d;
}

TEST(Claim, ParallelReceiptsNeverShareAFile) {
  std::string dir = tempDir();
  // The vector is sized before the threads start and each writes only its own slot, so no lock is
  // needed.
  std::vector<std::string> used(16);
  std::vector<std::thread> ts;
  for (size_t i = 0; i < used.size(); ++i)
    ts.emplace_back([&, i] {
      void* h = nullptr;
      std::string err;
      // ASSERT_TRUE leaves only this lambda; the other threads and the test itself go on.
      ASSERT_TRUE(claimFile(dir, "a.txt", &h, &used[i], &err)) << err;
      CloseHandle(h);
    });
  for (auto& t : ts) t.join();
  std::sort(used.begin(), used.end());
  // Once sorted, equal names would be neighbours, and unique returns end() only when there are
  // none.
  EXPECT_EQ(std::unique(used.begin(), used.end()), used.end());
  EXPECT_NE(std::find(used.begin(), used.end(), "a.txt"), used.end());
  // Each claim takes the lowest free number, so 16 claims must fill a.txt and a(1) to a(15)
  // without a gap.
  EXPECT_NE(std::find(used.begin(), used.end(), "a(15).txt"), used.end());
  // A folder of the name counts as taken.
  ASSERT_EQ(makeDirs(joinPath(dir, "d.bin")), "");
  void* h = nullptr;
  std::string name, err;
  ASSERT_TRUE(claimFile(dir, "d.bin", &h, &name, &err)) << err;
  CloseHandle(h);
  EXPECT_EQ(name, "d(1).bin");
}

TEST(Book, OrderStalenessAndSelf) {
  auto t0 = std::chrono::steady_clock::now();
  auto now = t0;
  // The book reads the time through this lambda, which sees now by reference; assigning now below
  // ages the entries.
  Book b([&] { return now; });
  int changed = 0;
  b.onChanged = [&] { ++changed; };
  b.Upsert({"1", "B", "10.0.0.1", 1, "2.0.0"});
  b.Upsert({"2", "a", "10.0.0.2", 1, ""});
  b.Upsert({"3", "A", "10.0.0.3", 1, ""});
  b.Upsert({"4", "z", "10.0.0.4", 1, ""});
  EXPECT_EQ(changed, 4);
  auto names = [](const std::vector<Peer>& ps) {
    std::string s;
    for (auto& p : ps) s += p.name;
    return s;
  };
  // Id 4 is passed as the own id, so z leads. The rest sort by byte value: A (0x41), B (0x42), a
  // (0x61).
  EXPECT_EQ(names(b.List("4")), "zABa");  // own row first, then byte order
  now = t0 + std::chrono::seconds(15);
  EXPECT_EQ(b.List("").size(), 4u);  // exactly 15 s old: still listed
  now += std::chrono::milliseconds(1);
  // This renews device 2 alone. The other three are now 15.001 s old and drop out of the list.
  b.Upsert({"2", "a2", "10.0.0.9", 7, ""});
  auto rest = b.List("");
  ASSERT_EQ(rest.size(), 1u);
  // The id identifies a device: the new name, address and port replace the old ones instead of
  // adding a row.
  EXPECT_EQ(rest[0].ip, "10.0.0.9");
  EXPECT_EQ(json::Write(PeerJSON(rest[0])), R"({"id":"2","name":"a2","ip":"10.0.0.9","port":7,"self":false})");
}

TEST(Announce, WireForm) {
  EXPECT_EQ(EncodeAnnounce({"hxsend", "ab", "<me>", 28891, "2.0.0"}),
            R"({"app":"hxsend","id":"ab","name":"\u003cme\u003e","port":28891,"v":"2.0.0"})");
  // Keys match in any letter case, unknown keys are ignored and a missing port reads as 0; the
  // loop below shows that a port of the wrong type rejects the whole datagram.
  auto a = DecodeAnnounce(R"({"APP":"hxsend","Id":"x","name":"n","extra":1})");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->id, "x");
  EXPECT_EQ(a->port, 0);
  for (const char* bad :
       {R"({"app":"hxsend","id":"x","port":"1"})", R"({"app":"hxsend","id":"x","port":1.5})", "not json", "[1]"})
    EXPECT_FALSE(DecodeAnnounce(bad)) << bad;
}

TEST(Config, FileFormAndBadCopy) {
  std::string dir = tempDir();
  std::string path = joinPath(dir, "hxsend-config.json");
  // Unlike an announcement, a settings file survives one value of the wrong type: udpPort is taken
  // and httpPort keeps its default.
  ASSERT_TRUE(WriteFileAtomic(path, R"({"udpPort": 30000, "httpPort": "x"})"));
  Config c = loadConfig(path);
  EXPECT_EQ(c.udpPort, 30000);
  EXPECT_EQ(c.httpPort, 28891);
  EXPECT_EQ(c.deviceID.size(), 16u);
  std::string bytes;
  ASSERT_TRUE(ReadFileBytes(path, &bytes));
  // The file had no deviceID, so loadConfig made one and wrote the complete settings back.
  EXPECT_EQ(bytes, EncodeConfig(c));
  EXPECT_EQ(bytes.find("{\n  \"deviceName\": "), 0u);
  EXPECT_NE(bytes.back(), '\n');
  // The second load finds the saved id and must keep it, or peers would see a new device at each
  // start.
  EXPECT_EQ(loadConfig(path).deviceID, c.deviceID);
  // A file that does not parse is kept beside the new one.
  ASSERT_TRUE(WriteFileAtomic(path, "{broken"));
  Config d = loadConfig(path);
  ASSERT_TRUE(ReadFileBytes(path + ".bad", &bytes));
  EXPECT_EQ(bytes, "{broken");
  ASSERT_TRUE(ReadFileBytes(path, &bytes));
  EXPECT_EQ(bytes, EncodeConfig(d));
}

TEST(Addresses, PushesOnlyFromTheLocalNetwork) {
  // In the 172 block only second octets 16 to 31 are private, so both ends of that range are
  // listed here and 172.32 is refused below. An IPv6 address that wraps an IPv4 one is judged by
  // the inner address.
  for (const char* ok : {"127.0.0.1", "10.1.2.3", "172.16.0.1", "172.31.255.255", "192.168.1.1", "169.254.3.4", "::1",
                         "fe80::1", "fd00::5", "::ffff:192.168.0.2"})
    EXPECT_TRUE(isLocalNetAddr(ok)) << ok;
  for (const char* no : {"8.8.8.8", "172.32.0.1", "11.0.0.1", "2001:db8::1", "::ffff:8.8.8.8", ""})
    EXPECT_FALSE(isLocalNetAddr(no)) << no;
  EXPECT_EQ(hostOfAddr("[fe80::1]:80"), "fe80::1");
  EXPECT_EQ(hostOfAddr("10.0.0.1:5"), "10.0.0.1");
}

// Peers reach the service by address or by the PC's own name; a rebound
// name that resolves here (evil.example) carries itself and is refused.
TEST(Addresses, PushHostIsAnAddressOrTheOwnName) {
  // The own names match in any letter case, and each must match whole: a host that merely begins
  // with an own name or an address is refused below.
  const std::vector<std::string> own{"localhost", "DESK-7", "desk-7.lan"};
  const char* ok[] = {"192.168.1.5:28891",       "127.0.0.1:28891",         "[::1]:28891",  "[fe80::1:2]:28891",
                      "[::ffff:10.0.0.2]:28891", "[1:2:3:4:5:6:7:8]:28891", "desk-7:28891", "DESK-7.LAN:28891",
                      "localhost:28891",         "010.0.0.1:28891"};
  for (const char* h : ok) EXPECT_TRUE(pushHostAllowed(h, 28891, own)) << h;
  // The port must be present and equal to the service's, written without a leading zero, although
  // a leading zero inside an address is accepted above.
  const char* no[] = {"evil.example:28891",
                      "evil.example",
                      "192.168.1.5:28892",
                      "192.168.1.5",
                      "192.168.1.5:",
                      "192.168.1.256:28891",
                      "1.2.3:28891",
                      "1.2.3.4.5:28891",
                      "[::1]",
                      "[::1:28891",
                      "::1:28891",
                      "[1::2::3]:28891",
                      "[1:2:3:4:5:6:7:8:9]:28891",
                      "[evil]:28891",
                      "desk-7.evil.example:28891",
                      "192.168.1.5.nip.io:28891",
                      "",
                      ":28891",
                      "192.168.1.5:028891",
                      "192.168.1.5:x"};
  for (const char* h : no) EXPECT_FALSE(pushHostAllowed(h, 28891, own)) << h;
  EXPECT_TRUE(pushHostAllowed("192.168.1.5", 80, own));  // the scheme's own port may be left out
  EXPECT_TRUE(pushHostAllowed("[::1]", 80, own));
}

}  // namespace
}  // namespace hx::send
