/*
 * Exercises the archive engine through its public calls and checks the names it makes or accepts,
 * the words of its refusals and what is left on disk afterwards. Tests that touch files work in a
 * TempDir of their own, so they do not depend on one another's order. Inputs come from PackArchive
 * where a normal archive will do, and from ZipWriter where a member needs a name or a size that
 * packing would not produce; sizes are then falsified by patching header bytes at their offsets in
 * the zip format. Results are read back with ListArchive or from the unpacked files.
 */
#include "archive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "frame/tests/testdir.h"
#include "frame/text.h"
#include "frame/archive/zip_write.h"

using namespace hx::arch;
using hx::testing::TempDir;
namespace fs = std::filesystem;

namespace {

// Paths go through Widen because fs::path would read a narrow string in the system's code page and
// garble the Chinese folder names used below.
void mkdirs(const std::string& p) { fs::create_directories(fs::path(hx::Widen(p))); }
bool exists(const std::string& p) { return fs::exists(fs::path(hx::Widen(p))); }

// The archive's order is kept, so comparing with a list checks the order of the entries as well as
// their names.
std::vector<std::string> names(const std::vector<archEntry>& es) {
  std::vector<std::string> out;
  for (const auto& e : es) out.push_back(e.Name);
  return out;
}

// A folder's names, sorted.
std::vector<std::string> listing(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(fs::path(hx::Widen(dir))))
    out.push_back(hx::Narrow(e.path().filename().wstring()));
  // A directory iterator promises no order, so the names are sorted to be comparable with a fixed
  // list.
  std::sort(out.begin(), out.end());
  return out;
}

// A zip whose member names are exactly the given bytes.
void writeZip(const TempDir& d, const std::string& file, const std::vector<std::string>& members) {
  std::string z;
  hx::archive::StringSink out(&z);
  hx::archive::ZipWriter w(out);
  // The content is derived from the name ("a.txt" holds the 13 bytes "data of a.txt"), and later
  // tests rely on this for contents and sizes.
  for (const auto& m : members) ASSERT_TRUE(w.add(m, "data of " + m, hx::archive::Method::Deflate)) << m;
  // finish writes the central directory; until then the string is not a readable zip, so it is
  // saved only afterwards.
  ASSERT_TRUE(w.finish());
  d.write(file, z);
}

}  // namespace

TEST(SafeJoin, Names) {
  // Both slashes separate parts, and empty or "." parts drop out, so "./" is the destination
  // itself. ".." is refused as a whole part, even in "a\..\b", which would stay inside, while
  // "..x" is an ordinary name. Device names are refused with an extension too (nul.txt), but not
  // as a mere beginning (console.txt).
  const std::string dest = "C:\\out";
  struct Case {
    // An empty err means the name is accepted and target holds the result. The name with a zero
    // byte is built with its length, 3, since a plain literal would end at that byte.
    std::string name, target, err;
  } cases[] = {
      {"a.txt", "C:\\out\\a.txt", ""},
      {"dir/sub/b.txt", "C:\\out\\dir\\sub\\b.txt", ""},
      {"dir\\win.txt", "C:\\out\\dir\\win.txt", ""},
      {"./", "C:\\out", ""},
      {"a//./b", "C:\\out\\a\\b", ""},
      {"..x/y", "C:\\out\\..x\\y", ""},
      {"", "", "不安全的压缩包条目路径: \"\""},
      {"/etc/x", "", "不安全的压缩包条目路径: \"/etc/x\""},
      {"\\abs", "", "不安全的压缩包条目路径: \"\\\\abs\""},
      {std::string("a\0b", 3), "", "不安全的压缩包条目路径: \"a\\x00b\""},
      {"C:/x", "", "不安全的压缩包条目路径（绝对路径）: \"C:/x\""},
      {"../evil.txt", "", "不安全的压缩包条目路径（包含 ..）: \"../evil.txt\""},
      {"a/../../b", "", "不安全的压缩包条目路径（包含 ..）: \"a/../../b\""},
      {"a\\..\\b", "", "不安全的压缩包条目路径（包含 ..）: \"a\\\\..\\\\b\""},
      // What the platform would read as something else.
      {"a.txt:stream", "", "不安全的压缩包条目路径: \"a.txt:stream\""},
      {"dir/CON", "", "不安全的压缩包条目路径: \"dir/CON\""},
      {"nul.txt", "", "不安全的压缩包条目路径: \"nul.txt\""},
      {"com1", "", "不安全的压缩包条目路径: \"com1\""},
      {"name.", "", "不安全的压缩包条目路径: \"name.\""},
      {"dir /x", "", "不安全的压缩包条目路径: \"dir /x\""},
      {"a|b", "", "不安全的压缩包条目路径: \"a|b\""},
      {"console.txt", "C:\\out\\console.txt", ""},
  };
  for (const auto& c : cases) {
    std::string target;
    EXPECT_EQ(safeJoin(dest, c.name, &target), c.err) << c.name;
    if (c.err.empty()) EXPECT_EQ(target, c.target) << c.name;
  }
}

TEST(Names, SlashJoinAndDecoding) {
  // A backslash inside a part becomes a separator of the archive name.
  EXPECT_EQ(slashJoin({"proj", "a\\b.txt"}), "proj/a/b.txt");
  // Slashes at a part's ends are stripped, and parts that are empty, "." or nothing but slashes
  // vanish, so five parts leave "x/y".
  EXPECT_EQ(slashJoin({"", "/x/", ".", "//", "y"}), "x/y");
  EXPECT_EQ(slashJoin({}), "");

  // Pure ASCII is reported as such even with the flag set. Without the flag, bytes count as UTF-8
  // only when they also hold CJK text: C3 A9 is a valid "é", yet it is read as the GBK character
  // 茅.
  struct Case {
    std::string raw;
    bool flag;
    std::string name, enc;
  } cases[] = {
      {"plain.txt", false, "plain.txt", "ascii"},
      {"plain.txt", true, "plain.txt", "ascii"},
      {"中文.txt", false, "中文.txt", "utf8"},
      {"\xd6\xd0\xce\xc4.txt", false, "中文.txt", "gbk"},
      {"\xd6\xd0\xce\xc4.txt", true, "\xd6\xd0\xce\xc4.txt", "utf8"},  // the flag wins, whatever the bytes
      {"caf\xc3\xa9", false, "caf茅", "gbk"},                          // accented Latin without the flag reads as GBK
      {"\xaa\xa1", false, "\uE000", "gbk"},
  };
  for (const auto& c : cases) {
    auto [name, enc] = decodeEntryName(c.raw, c.flag);
    EXPECT_EQ(name, c.name) << c.raw;
    EXPECT_EQ(enc, c.enc) << c.raw;
  }
  EXPECT_FALSE(containsCJK("abc\xc3\xa9\xd0\x96"));
  EXPECT_TRUE(containsCJK("\xe2\xba\x80"));  // U+2E80
  // Since broken bytes count as CJK here, this function alone cannot tell UTF-8 from GBK; the
  // decoder has to check validity as well.
  EXPECT_TRUE(containsCJK("\xff"));          // a broken byte reads as U+FFFD
}

TEST(Sniff, ContentBeforeName) {
  TempDir d;
  // The first bytes decide when they are known, even against the name: a.zip with gzip's 1F 8B is
  // targz. Otherwise the ending decides, in any letter case, so even the empty d.tar.gz is
  // accepted. A want of "!" stands for the refusal.
  struct Case {
    const char* file;
    std::string bytes;
    std::string want;
  } cases[] = {
      {"a.zip", "\x1f\x8b\x08\x00", "targz"},
      {"b.gz", "PK\x03\x04", "zip"},
      {"c.TGZ", "xx", "targz"},
      {"d.tar.gz", "", "targz"},
      {"e.Zip", "x", "zip"},
      {"f.rar", "Rar!", "!"},
      {"g.zip.bak", "x", "!"},
  };
  for (const auto& c : cases) {
    d.write(c.file, c.bytes);
    std::string fmt;
    std::string err = sniffFormat(d.file(c.file), &fmt);
    if (c.want == "!") EXPECT_EQ(err, "无法识别的压缩包格式（仅支持 zip 与 tar.gz/tgz）") << c.file;
    else EXPECT_EQ(fmt, c.want) << c.file << " " << err;
  }
  std::string fmt;
  // A good ending does not help a file that cannot be opened.
  EXPECT_NE(sniffFormat(d.file("missing.zip"), &fmt), "");
}

TEST(Pack, NamesFromPathsAndBase) {
  TempDir d;
  mkdirs(d.file("proj\\sub"));
  mkdirs(d.file("proj\\empty"));
  mkdirs(d.file("other"));
  d.write("proj\\b.txt", "bbb");
  d.write("proj\\a.txt", "a");
  d.write("proj\\sub\\c.txt", "cc");
  d.write("other\\a.txt", "zz");
  // orig adds up the files' sizes: 3 + 1 + 2 = 6 for proj. With proj itself as the base, the
  // folder has no name left and gets no entry. The base matches in any letter case (PROJ). A
  // dropped duplicate does not count towards orig, hence 1 and not 3, and a blank path is skipped.
  struct Case {
    std::vector<std::string> paths;
    std::string base;
    std::vector<std::string> want;
    int64_t orig;
  } cases[] = {
      {{d.file("proj")}, "", {"proj/", "proj/a.txt", "proj/b.txt", "proj/empty/", "proj/sub/", "proj/sub/c.txt"}, 6},
      {{d.file("proj")},
       d.str(),
       {"proj/", "proj/a.txt", "proj/b.txt", "proj/empty/", "proj/sub/", "proj/sub/c.txt"},
       6},
      {{d.file("proj")}, d.file("proj"), {"a.txt", "b.txt", "empty/", "sub/", "sub/c.txt"}, 6},
      // The same name twice: the first path wins.
      {{d.file("proj\\a.txt"), d.file("other\\a.txt"), "  "}, "", {"a.txt"}, 1},
      {{d.file("proj\\sub\\c.txt")}, d.file("PROJ"), {"sub/c.txt"}, 2},
  };
  // The second word shows that the format is taken without regard to blanks or letter case.
  for (const auto& fmt : {"zip", " TarGz "}) {
    for (const auto& c : cases) {
      packResult r;
      // The folder "out" does not exist before the first round, so packing has to make it. The
      // ending .arc says nothing, which leaves the content to tell ListArchive the format.
      std::string out = d.file("out\\x.arc");
      ASSERT_EQ(PackArchive(c.paths, out, fmt, c.base, &r), "") << fmt;
      EXPECT_EQ(r.Out, out);
      EXPECT_EQ(r.Orig, c.orig);
      // Folders count as entries too, also the empty one.
      EXPECT_EQ(r.Count, int(c.want.size()));
      EXPECT_EQ(r.Size, int64_t(fs::file_size(fs::path(hx::Widen(out)))));
      std::string hint;
      std::vector<archEntry> es;
      ASSERT_EQ(ListArchive(out, &hint, &es), "");
      EXPECT_EQ(names(es), c.want) << fmt << " " << c.base;
      EXPECT_EQ(hint, "ascii");
    }
  }
}

TEST(Pack, Refusals) {
  TempDir d;
  mkdirs(d.file("base"));
  d.write("base\\f.txt", "f");
  d.write("..up.txt", "u");
  d.write("file.txt", "x");
  packResult r;
  const std::string out = d.file("o.zip");
  // An empty list and a list of blanks are told apart: the first gives no paths at all, the second
  // leaves nothing to pack once the blanks are skipped. A file given as the base is refused like a
  // missing folder.
  struct Case {
    std::vector<std::string> paths;
    std::string out, format, base, want;
  } cases[] = {
      {{}, out, "", "", "未提供要打包的路径"},
      {{d.file("file.txt")}, out, "tar", "", "不支持的打包格式 \"tar\"（仅支持 zip / targz）"},
      {{d.file("file.txt")}, "  ", "", "", "未提供输出文件路径"},
      {{d.file("file.txt")}, out, "", d.file("nope"), "基础目录不存在或不是目录: " + d.file("nope")},
      {{d.file("file.txt")}, out, "", d.file("file.txt"), "基础目录不存在或不是目录: " + d.file("file.txt")},
      {{d.file("missing")}, out, "", "", "路径不存在: " + d.file("missing")},
      {{d.file("file.txt")}, out, "", d.file("base"), "路径不在基础目录下: " + d.file("file.txt")},
      {{"", " "}, out, "", "", "没有可打包的内容"},
  };
  for (const auto& c : cases) EXPECT_EQ(PackArchive(c.paths, c.out, c.format, c.base, &r), c.want);
  // None of the refusals may leave an output file behind.
  EXPECT_FALSE(exists(out));
}

// A file that cannot be opened stops the pack with its name, in its turn,
// while the files after it are being read ahead (more of them than the
// read-ahead holds at once).
TEST(Pack, UnreadableFileStopsThePackInItsTurn) {
  TempDir d;
  mkdirs(d.file("s"));
  // Three digits make the order by name the order by number, so 200 files come before the locked
  // one and 199 after it.
  for (int i = 0; i < 400; ++i) d.write(hx::Format("s\\f%03d.txt", i), "x");
  std::string locked = d.file("s\\f200.txt");
  // Share mode 0 makes any other open of the file fail for as long as this handle lives, while the
  // folder listing still shows it.
  HANDLE h = CreateFileW(hx::Widen(locked).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  for (const char* fmt : {"zip", "targz"}) {
    packResult r;
    std::string err = PackArchive({d.file("s")}, d.file("p.") + fmt, fmt, "", &r);
    // rfind with position 0 tests for a beginning. The rest of the message is the system's own
    // text, which varies with its language, so it is not compared.
    EXPECT_EQ(err.rfind("读取文件失败 " + locked + ": open " + locked + ": ", 0), 0u) << err;
  }
  // Closed before the test ends, as a file held without sharing cannot be deleted with its folder.
  CloseHandle(h);
}

// A pack that fails part way over an archive already there leaves that
// archive byte for byte and no temp file; one that succeeds replaces it.
TEST(Pack, FailureKeepsTheOldArchive) {
  TempDir d;
  mkdirs(d.file("s"));
  d.write("s\\a.txt", "a");
  d.write("s\\b.txt", "b");
  // b.txt is the locked one, so the pack fails after it has already taken a.txt, not at its start.
  HANDLE h = CreateFileW(hx::Widen(d.file("s\\b.txt")).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  for (const char* fmt : {"zip", "targz"}) {
    std::string name = std::string("old.") + fmt;
    d.write(name, "the old archive");
    packResult r;
    EXPECT_NE(PackArchive({d.file("s")}, d.file(name), fmt, "", &r), "");
    EXPECT_EQ(d.read(name), "the old archive");
  }
  CloseHandle(h);
  // The full listing shows that no temporary file stayed beside the two old archives.
  EXPECT_EQ(listing(d.str()), (std::vector<std::string>{"old.targz", "old.zip", "s"}));
  packResult r;
  // The same pack succeeds once the handle is closed, which shows that the lock alone made it
  // fail.
  ASSERT_EQ(PackArchive({d.file("s")}, d.file("old.zip"), "zip", "", &r), "");
  EXPECT_EQ(r.Size, int64_t(d.read("old.zip").size()));
  std::string hint;
  std::vector<archEntry> es;
  ASSERT_EQ(ListArchive(d.file("old.zip"), &hint, &es), "");
  EXPECT_EQ(names(es), (std::vector<std::string>{"s/", "s/a.txt", "s/b.txt"}));
}

TEST(Pack, OutputInsidePackedFolderIsNotReadIntoItself) {
  TempDir d;
  mkdirs(d.file("p"));
  d.write("p\\a.txt", "a");
  // The output exists before the pack starts, so the walk through p comes across it and has to
  // leave it out; otherwise p/p.zip would be listed below.
  d.write("p\\p.zip", "old archive");
  packResult r;
  ASSERT_EQ(PackArchive({d.file("p")}, d.file("p\\p.zip"), "zip", "", &r), "");
  std::string hint;
  std::vector<archEntry> es;
  ASSERT_EQ(ListArchive(d.file("p\\p.zip"), &hint, &es), "");
  EXPECT_EQ(names(es), (std::vector<std::string>{"p/", "p/a.txt"}));
}

TEST(Unpack, RoundTripBothFormats) {
  TempDir d;
  mkdirs(d.file("src\\空目录"));
  mkdirs(d.file("src\\子"));
  // Larger than outFile's buffer of 262144 bytes, so the file is written in two pieces, the second
  // of 37856 bytes. The varying content would show a piece lost or out of place.
  std::string big(300000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = char((i * 7919) >> 3);
  d.write("src\\子\\数据.bin", big);
  d.write("src\\readme.txt", "hello");
  // Longer than the 100 bytes of a tar header's name field, so the tar.gz round needs a long-name
  // form.
  std::string longName(120, 'n');
  d.write("src\\" + longName, "long");
  for (const char* fmt : {"zip", "targz"}) {
    packResult r;
    std::string out = d.file(std::string("a.") + fmt);
    ASSERT_EQ(PackArchive({d.file("src")}, out, fmt, "", &r), "");
    std::string hint;
    std::vector<archEntry> es;
    ASSERT_EQ(ListArchive(out, &hint, &es), "");
    EXPECT_EQ(hint, "utf8");
    for (int round = 0; round < 2; ++round) {  // a second unpack overwrites and counts the same
      int count = 0;
      std::string dir;
      ASSERT_EQ(UnpackArchive(out, d.file(std::string("x\\") + fmt), &count, &dir), "") << fmt;
      // Unpacking counts as packing does, folders included, and files that were replaced count
      // again.
      EXPECT_EQ(count, r.Count);
      EXPECT_EQ(dir, d.file(std::string("x\\") + fmt));
    }
    std::string base = std::string("x\\") + fmt + "\\src\\";
    EXPECT_EQ(d.read(base + "子\\数据.bin"), big) << fmt;
    EXPECT_EQ(d.read(base + "readme.txt"), "hello");
    EXPECT_EQ(d.read(base + longName), "long");
    // An empty folder can come back only through an entry of its own, as no file's path would make
    // it.
    EXPECT_TRUE(fs::is_directory(fs::path(hx::Widen(d.file(base + "空目录")))));
  }
}

TEST(Unpack, UnsafeNameWritesNothing) {
  TempDir d;
  // Each list begins with a harmless member. Were names checked one by one while writing, good.txt
  // would already be on disk when the bad name came up.
  struct Case {
    std::vector<std::string> members;
    std::string want;
  } cases[] = {
      {{"good.txt", "../evil.txt", "z.txt"}, "不安全的压缩包条目路径（包含 ..）: \"../evil.txt\""},
      {{"good.txt", "C:/x"}, "不安全的压缩包条目路径（绝对路径）: \"C:/x\""},
      {{"good.txt", "/etc/x"}, "不安全的压缩包条目路径: \"/etc/x\""},
      {{"good.txt", "dir\\..\\..\\x"}, "不安全的压缩包条目路径（包含 ..）: \"dir\\\\..\\\\..\\\\x\""},
      {{"good.txt", "dir/a:b"}, "不安全的压缩包条目路径: \"dir/a:b\""},
  };
  int i = 0;
  for (const auto& c : cases) {
    std::string file = "bad" + std::to_string(i++) + ".zip";
    writeZip(d, file, c.members);
    int count = -1;
    std::string dir;
    EXPECT_EQ(UnpackArchive(d.file(file), d.file("dest"), &count, &dir), c.want);
    EXPECT_FALSE(exists(d.file("dest")));  // not even the destination is made
    // This is where "../evil.txt" would land when joined to dest.
    EXPECT_FALSE(exists(d.file("evil.txt")));
  }
}

// A file standing where a later entry needs a folder: a clean error, the
// file kept as it was written.
TEST(Unpack, FileWhereAFolderIsNeeded) {
  TempDir d;
  // Both names pass the check made before writing; the clash appears only when "a" has been
  // written as a file and "a/b.txt" needs a folder there. folderMaker then finds something that is
  // not a folder and returns the mkdir error.
  writeZip(d, "a.zip", {"a", "a/b.txt"});
  int count = 0;
  std::string dir;
  std::string err = UnpackArchive(d.file("a.zip"), d.file("dest"), &count, &dir);
  EXPECT_EQ(err.rfind("创建目录失败 a/b.txt: mkdir " + d.file("dest\\a") + ": ", 0), 0u) << err;
  EXPECT_EQ(d.read("dest\\a"), "data of a");
}

TEST(Read, HostileArchivesFailCleanly) {
  TempDir d;
  writeZip(d, "ok.zip", {"a.txt"});
  std::string z = d.read("ok.zip");
  // Cutting 10 bytes damages the zip's 22-byte end record. The junk .tgz gets past the format
  // check by its first two bytes, the empty one by its name, and both must then fail while being
  // read.
  struct Case {
    std::string name, bytes, prefix;
  } cases[] = {
      {"cut.zip", z.substr(0, z.size() - 10), "读取 zip 失败: "},
      {"junk.zip", "PK" + std::string(100, 'x'), "读取 zip 失败: "},
      {"junk.tgz", "\x1f\x8b" + std::string(100, 'x'), "读取 "},
      {"empty.tgz", "", "读取 gzip 失败: "},
  };
  for (const auto& c : cases) {
    d.write(c.name, c.bytes);
    std::string hint;
    std::vector<archEntry> es;
    std::string err = ListArchive(d.file(c.name), &hint, &es);
    EXPECT_EQ(err.rfind(c.prefix, 0), 0u) << c.name << ": " << err;
  }
  // A member whose data lies about its size fails its check instead of
  // writing more than it declared.
  std::string bad = z;
  size_t lh = bad.find("PK\x03\x04");
  bad[lh + 22] = 1;  // local header's uncompressed size is not used...
  size_t cd = bad.find("PK\x01\x02");
  // Bytes 24 to 27 of a central record hold the uncompressed size, lowest byte first, so these
  // four lines declare 2 bytes for a member that holds 13.
  bad[cd + 24] = 2;  // ...the central directory's is
  bad[cd + 25] = 0;
  bad[cd + 26] = 0;
  bad[cd + 27] = 0;
  d.write("lie.zip", bad);
  int count = 0;
  std::string dir;
  EXPECT_EQ(UnpackArchive(d.file("lie.zip"), d.file("lie"), &count, &dir),
            "解压文件失败 a.txt: 条目解压后超过其声明的大小（2 字节），疑似压缩炸弹，已停止");
}

// A member that inflates past the size the central directory states (a bomb
// declaring a small size) stops the unpack with its own message and leaves no
// part of itself, also where it was replacing a file of its name.
TEST(Unpack, BombLeavesNoHalfWrittenFile) {
  TempDir d;
  std::string z;
  hx::archive::StringSink out(&z);
  hx::archive::ZipWriter w(out);
  ASSERT_TRUE(w.add("ok.txt", "fine", hx::archive::Method::Deflate));
  // 4 MiB of zeros shrink to very little, so the stated size alone can reveal how much comes out.
  ASSERT_TRUE(w.add("bomb.bin", std::string(4 << 20, '\0'), hx::archive::Method::Deflate));
  ASSERT_TRUE(w.finish());
  // The inner find gives the first record; starting 4 bytes on, past its signature, the outer one
  // reaches the second.
  size_t cd = z.find("PK\x01\x02", z.find("PK\x01\x02") + 4);  // the second member's record
  // The bytes 00 00 10 00, lowest first, are 0x100000 = 1048576. The explicit length keeps the
  // zero bytes, which would otherwise end the literal.
  z.replace(cd + 24, 4, std::string("\x00\x00\x10\x00", 4));   // declares 1 MiB
  d.write("bomb.zip", z);
  const std::string want = "解压文件失败 bomb.bin: 条目解压后超过其声明的大小（1048576 字节），疑似压缩炸弹，已停止";
  int count = 0;
  std::string dir;
  EXPECT_EQ(UnpackArchive(d.file("bomb.zip"), d.file("new"), &count, &dir), want);
  // Members finished before the failure stay; just the failing one is removed.
  EXPECT_EQ(listing(d.file("new")), std::vector<std::string>{"ok.txt"});
  mkdirs(d.file("old"));
  d.write("old\\bomb.bin", "the old bytes");
  EXPECT_EQ(UnpackArchive(d.file("bomb.zip"), d.file("old"), &count, &dir), want);
  // Creating the file had already emptied the old bomb.bin, so abandoning it removes the name
  // altogether; the old bytes do not come back.
  EXPECT_EQ(listing(d.file("old")), std::vector<std::string>{"ok.txt"});
}

TEST(Room, MarginAndCheck) {
  constexpr uint64_t M = uint64_t(1) << 20, G = uint64_t(1) << 30;
  struct Margin {
    uint64_t total, want;
  } margins[] = {
      {100 * M, 10 * M},  // a small stick: a tenth
      {8 * G, 256 * M},   // the floor
      {100 * G, G},       // 1%
      {1000 * G, 2 * G},  // the cap
  };
  // At 100 MiB, 1% is 1 MiB and the floor would ask for 256 MiB, so the limit of a tenth wins with
  // 10 MiB. At 8 GiB, 1% is about 82 MiB and the floor applies. At 1000 GiB, 1% would be 10 GiB
  // and is held to 2.
  for (const auto& c : margins) EXPECT_EQ(unpackMargin(c.total), c.want) << c.total;
  EXPECT_EQ(roomFor(0, 0), 4096u);
  // 4096 so far, one byte rounded up to a 4096-byte cluster, and 4096 for the record.
  EXPECT_EQ(roomFor(1, 4096), 3 * 4096u);
  EXPECT_EQ(roomFor(8192, 0), 3 * 4096u);
  // Sums stop at the largest value; wrapping round would turn a huge claim into a small need that
  // fits.
  EXPECT_EQ(roomFor(UINT64_MAX, 0), UINT64_MAX);
  EXPECT_EQ(roomFor(10, UINT64_MAX - 1), UINT64_MAX);
  volumeRoom room{10 * G, 100 * G};  // 1 GiB kept
  // 10 GiB free less 1 GiB kept leaves exactly 9, which still fits; one byte more is refused,
  // although the message rounds it to the same 9.00 GB.
  EXPECT_EQ(checkRoom(9 * G, room), "");
  EXPECT_EQ(
      checkRoom(9 * G + 1, room),
      "目标磁盘空间不足：解压约需 9.00 GB，目标磁盘可用 10.00 GB，且须保留 1.00 GB 空闲，已停止（未写入任何文件）");
  // With less free than the margin, an unsigned avail minus margin would wrap to a huge number, so
  // this case needs its own care.
  EXPECT_NE(checkRoom(1, volumeRoom{100 * M, 100 * G}), "");  // already under the margin
}

// A declared size larger than the volume is refused before anything is made.
TEST(Unpack, DeclaredSizeBeyondTheVolumeWritesNothing) {
  TempDir d;
  volumeRoom room;
  // Neither folder exists, so roomAt cuts the path back part by part until the system answers for
  // the temporary folder.
  ASSERT_EQ(roomAt(d.file("not\\yet"), &room), "");
  ASSERT_GT(room.total, 0u);
  writeZip(d, "a.zip", {"a.txt"});
  std::string z = d.read("a.zip");
  size_t cd = z.find("PK\x01\x02");
  // Four times the volume in the 32-bit field would not do on a large disk:
  // declare the Zip64 marker and let the size come from an extra field.
  std::string extra("\x01\x00\x08\x00", 4);
  uint64_t huge = room.total * 4;
  // The field is an id of 1, a length of 8 and then the size, lowest byte first: 12 bytes in all.
  for (int i = 0; i < 8; ++i) extra.push_back(char(huge >> (8 * i)));
  z.replace(cd + 24, 4, "\xff\xff\xff\xff");
  size_t nameLen = uint8_t(z[cd + 28]);
  z[cd + 30] = char(extra.size());
  // The extra field follows the 46-byte fixed part and the name, here at cd + 51. The directory's
  // start does not move, so its offset in the end record stays right.
  z.insert(cd + 46 + nameLen, extra);
  // Looked up after the insertion, which has moved the end record 12 bytes on. Its directory size
  // must grow by the same 12 to match.
  size_t eocd = z.find("PK\x05\x06");
  uint32_t cdSize = uint8_t(z[eocd + 12]) | uint8_t(z[eocd + 13]) << 8;
  cdSize += uint32_t(extra.size());
  z[eocd + 12] = char(cdSize & 0xFF);
  z[eocd + 13] = char(cdSize >> 8);
  d.write("huge.zip", z);
  std::string hint;
  std::vector<archEntry> es;
  // Listing succeeds, as it writes nothing; the stated size matters only to an unpack.
  ASSERT_EQ(ListArchive(d.file("huge.zip"), &hint, &es), "");
  ASSERT_EQ(es[0].Size, int64_t(huge));
  int count = 0;
  std::string dir;
  std::string err = UnpackArchive(d.file("huge.zip"), d.file("dest"), &count, &dir);
  EXPECT_EQ(err.rfind("目标磁盘空间不足：解压约需 ", 0), 0u) << err;
  EXPECT_FALSE(exists(d.file("dest")));
}

TEST(List, EmptyZipAndHints) {
  TempDir d;
  writeZip(d, "empty.zip", {});
  std::string hint;
  std::vector<archEntry> es;
  // A zip without members is valid: it lists as empty and with the hint "ascii", not as an error.
  ASSERT_EQ(ListArchive(d.file("empty.zip"), &hint, &es), "");
  EXPECT_EQ(hint, "ascii");
  EXPECT_TRUE(es.empty());
  // One name outside ASCII is enough to make the hint for the whole archive "utf8", though a.txt
  // is plain.
  writeZip(d, "u.zip", {"a.txt", "目录/", "目录/中.txt"});
  ASSERT_EQ(ListArchive(d.file("u.zip"), &hint, &es), "");
  EXPECT_EQ(hint, "utf8");
  ASSERT_EQ(es.size(), 3u);
  EXPECT_TRUE(es[1].IsDir);
  EXPECT_EQ(es[2].Encoding, "utf8");
  // Sizes are in bytes, not characters: 8 for "data of " and 14 for the name in UTF-8 make 22.
  EXPECT_EQ(es[2].Size, int64_t(std::string("data of 目录/中.txt").size()));
  EXPECT_EQ(es[0].Modified, "");  // no MS-DOS time and no extended timestamp
}

// A link already in the destination is never written through, and packing
// does not walk into one.
TEST(Unpack, NoWriteThroughALinkInTheDestination) {
  TempDir d;
  mkdirs(d.file("dest"));
  mkdirs(d.file("outside"));
  // The system may refuse to make links for this user. The result is also checked with
  // isLinkEntry, so that the test runs only against what the engine itself sees as a link.
  if (!CreateSymbolicLinkW(hx::Widen(d.file("dest\\lnk")).c_str(), hx::Widen(d.file("outside")).c_str(),
                           SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) ||
      !isLinkEntry(d.file("dest\\lnk")))
    GTEST_SKIP() << "the system made no link";
  writeZip(d, "a.zip", {"ok.txt", "lnk/x.txt"});
  int count = 0;
  std::string dir;
  // "lnk/x.txt" is harmless as text; it is refused because lnk in this destination is a link
  // leading elsewhere.
  EXPECT_EQ(UnpackArchive(d.file("a.zip"), d.file("dest"), &count, &dir),
            "不安全的压缩包条目路径（越界）: \"lnk/x.txt\"");
  EXPECT_FALSE(exists(d.file("outside\\x.txt")));
  // ok.txt comes first in the archive, so its absence shows that links are checked for all entries
  // before the first write.
  EXPECT_FALSE(exists(d.file("dest\\ok.txt")));
  d.write("outside\\secret.txt", "s");
  packResult r;
  ASSERT_EQ(PackArchive({d.file("dest")}, d.file("p.zip"), "zip", "", &r), "");
  std::string hint;
  std::vector<archEntry> es;
  ASSERT_EQ(ListArchive(d.file("p.zip"), &hint, &es), "");
  // The link is neither followed nor stored as an entry of its own, so only its folder is listed
  // and secret.txt stays out.
  EXPECT_EQ(names(es), std::vector<std::string>{"dest/"});
}
