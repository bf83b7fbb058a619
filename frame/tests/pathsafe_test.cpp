#include "frame/pathsafe.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace hx;

// Hostile names, each with every fault it must raise and nothing else.
struct nameCase {
  std::string name;
  unsigned faults;
};

TEST(PathSafe, HostileNames) {
  const std::string longName(256, 'a'), longestName(255, 'a');
  const nameCase cases[] = {
      {"report.txt", 0},
      {"报告 2024.docx", 0},
      {longestName, 0},
      {"", kNameEmpty},
      {"   ", kNameEmpty | kNameTrailing},
      {".", kNameDots},
      {"..", kNameDots},
      {"...", kNameTrailing},
      {".hidden", 0},
      {"a/b", kNameSeparator},
      {"a\\b", kNameSeparator},
      {"..\\..\\win.ini", kNameSeparator},
      {"\\\\server\\share", kNameSeparator},
      {"C:", kNameStream},
      {"C:\\x", kNameStream | kNameSeparator},
      {"file.txt:secret", kNameStream},
      {"file.txt::$DATA", kNameStream},
      {"a<b>c", kNameBadChar},
      {"what?", kNameBadChar},
      {"star*", kNameBadChar},
      {"say\"hi\"", kNameBadChar},
      {"pipe|", kNameBadChar},
      {std::string("nul\0byte", 8), kNameControl},
      {"tab\there", kNameControl},
      {"line\n", kNameControl},
      {"del\x7F", kNameControl},
      {"name.", kNameTrailing},
      {"name ", kNameTrailing},
      {"name. .", kNameTrailing},
      {" lead", 0},
      {"CON", kNameDevice},
      {"con", kNameDevice},
      {"Con.txt", kNameDevice},
      {"nul.tar.gz", kNameDevice},
      {"CON .txt", kNameDevice},
      {"PRN", kNameDevice},
      {"aux.h", kNameDevice},
      {"CONIN$", kNameDevice},
      {"conout$.log", kNameDevice},
      {"CLOCK$", kNameDevice},
      {"COM0", kNameDevice},
      {"com1.txt", kNameDevice},
      {"LPT9", kNameDevice},
      {"COM\xC2\xB9", kNameDevice},
      {"lpt\xC2\xB3.txt", kNameDevice},
      {"COM\xC2\xB9\xC2\xB9", 0},
      {"COM10", 0},
      {"LPT", 0},
      {"CONSOLE", 0},
      {"xcon", 0},
      {"con_", 0},
      {"CON.", kNameDevice | kNameTrailing},
      {longName, kNameTooLong},
  };
  for (const nameCase& c : cases) EXPECT_EQ(NameFaults(c.name), c.faults) << c.name;
}

TEST(PathSafe, TooLongCountsUTF16Units) {
  std::string han;
  for (int i = 0; i < 255; ++i) han += "\xE5\xB2\xAB";  // 岫: 3 bytes, one unit
  EXPECT_EQ(NameFaults(han), 0u);
  std::string astral;
  for (int i = 0; i < 128; ++i) astral += "\xF0\x9F\x98\x80";  // a pair of units each
  EXPECT_EQ(NameFaults(astral), unsigned(kNameTooLong));
}

TEST(PathSafe, DeviceStemIsTheWholeText) {
  EXPECT_TRUE(IsDeviceStem("CON"));
  EXPECT_TRUE(IsDeviceStem("con "));
  EXPECT_FALSE(IsDeviceStem("con.txt"));
  EXPECT_TRUE(IsDeviceName("con.txt"));
}

TEST(PathSafe, ReplaceAndSettle) {
  EXPECT_EQ(ReplaceNameBreakers("a/b\\c:d<e>f\"g|h?i*j\tk\x7F"
                                "岫"),
            "a_b_c_d_e_f_g_h_i_j_k_岫");
  EXPECT_EQ(SettleName("name. . "), "name");
  EXPECT_EQ(SettleName("nul.txt"), "_nul.txt");
  EXPECT_EQ(SettleName("CON ."), "_CON");
  EXPECT_EQ(SettleName("..."), "");
  EXPECT_EQ(SettleName("plain.txt"), "plain.txt");
}

// The marks that reorder text on screen are replaced wherever a name from
// outside is made usable; their neighbours in the table are kept.
TEST(PathSafe, BidiControlsAreReplaced) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"a\u202Eexe.txt", "a_exe.txt"},             // RIGHT-TO-LEFT OVERRIDE: shows as "atxt.exe"
      {"\u202A\u202B\u202C\u202D", "____"},        // the embeddings, the pop and the other override
      {"\u2066x\u2067y\u2068z\u2069", "_x_y_z_"},  // the isolates
      {"\u200Ename\u200F", "_name_"},              // the two marks
      {"\u200D\u2029\u2065\u206A\u202F", "\u200D\u2029\u2065\u206A\u202F"},  // neighbours, kept
      {"报告\u202E.txt", "报告_.txt"},
      {"\xE2\x80", "\xE2\x80"},  // a cut sequence is not one of them
      {"\xE2\x80\xAE\xFF", "_\xFF"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReplaceBidiControls(c.in), c.out) << c.in;
    EXPECT_EQ(ReplaceNameBreakers(c.in), c.out) << c.in;
    std::string joined;
    if (CheckEntryPath("d/" + c.in) == PathFault::None) {
      ASSERT_EQ(JoinInside("D:\\out", "d/" + c.in, &joined), PathFault::None) << c.in;
      EXPECT_EQ(joined, "D:\\out\\d\\" + c.out) << c.in;
    }
  }
  for (char32_t c : {0x200E, 0x200F, 0x202A, 0x202E, 0x2066, 0x2069}) EXPECT_TRUE(IsNameBreaker(c)) << unsigned(c);
  for (char32_t c : {0x200D, 0x2029, 0x2065, 0x206A, 0x202F, 0x4E00}) EXPECT_FALSE(IsNameBreaker(c)) << unsigned(c);
}

struct pathCase {
  std::string rel;
  PathFault fault;
  std::string joined;  // under "D:\\out" when fault is None
};

TEST(PathSafe, EntryPathsAndJoins) {
  const pathCase cases[] = {
      {"a.txt", PathFault::None, "D:\\out\\a.txt"},
      {"dir/sub\\f.txt", PathFault::None, "D:\\out\\dir\\sub\\f.txt"},
      {"./a//b/", PathFault::None, "D:\\out\\a\\b"},
      {"dir/", PathFault::None, "D:\\out\\dir"},
      {".", PathFault::None, "D:\\out"},
      {"\xE3\x80\x80/x", PathFault::None, "D:\\out\\\xE3\x80\x80\\x"},
      {"", PathFault::Empty, ""},
      {std::string("a\0b", 3), PathFault::Empty, ""},
      {"/etc/passwd", PathFault::Rooted, ""},
      {"\\Windows\\x", PathFault::Rooted, ""},
      {"\\\\server\\share\\x", PathFault::Rooted, ""},
      {"//server/share/x", PathFault::Rooted, ""},
      {"C:\\Windows\\x", PathFault::Drive, ""},
      {"c:x", PathFault::Drive, ""},
      {"..", PathFault::DotDot, ""},
      {"../x", PathFault::DotDot, ""},
      {"a/../../x", PathFault::DotDot, ""},
      {"a\\..\\x", PathFault::DotDot, ""},
      {"a/b:stream", PathFault::BadName, ""},
      {"a/CON", PathFault::BadName, ""},
      {"aux.txt", PathFault::BadName, ""},
      {"a./b", PathFault::BadName, ""},
      {"a /b", PathFault::BadName, ""},
      {"a/b?", PathFault::BadName, ""},
      {"a/\x01", PathFault::BadName, ""},
      {"a/" + std::string(256, 'x'), PathFault::BadName, ""},
  };
  for (const pathCase& c : cases) {
    EXPECT_EQ(CheckEntryPath(c.rel), c.fault) << c.rel;
    std::string out = "untouched";
    EXPECT_EQ(JoinInside("D:\\out", c.rel, &out), c.fault) << c.rel;
    EXPECT_EQ(out, c.fault == PathFault::None ? c.joined : "untouched") << c.rel;
  }
}

TEST(PathSafe, JoinOntoARootFolder) {
  std::string out;
  ASSERT_EQ(JoinInside("D:\\", "x/y", &out), PathFault::None);
  EXPECT_EQ(out, "D:\\x\\y");
}

// Typed and listed paths: what a cleaner or a listing join makes of hostile
// text. Cleaning is by text alone, so a stream or a device name stays for
// the name checks above to refuse.
TEST(PathSafe, CleanAndListedJoins) {
  struct Case {
    std::string in, clean;
  } cleaned[] = {
      {"D:/out\\a/./b/../c.jpeg", "D:\\out\\a\\c.jpeg"},
      {"D:\\out\\\\x\\", "D:\\out\\x"},
      {"D:\\..\\..\\x", "D:\\x"},  // nothing above a root
      {"out/../../x", "..\\x"},    // a relative path keeps what climbs
      {"a/b/../../..", ".."},
      {"\\..\\Windows", "\\Windows"},
      {"\\\\srv\\share\\..\\..\\x", "\\\\srv\\share\\x"},  // the share stays the volume
      {"//srv/share/x", "\\\\srv\\share\\x"},
      {"\\\\?\\C:\\a\\..\\b", "\\\\?\\C:\\b"},  // a long-path prefix reads as a share
      {"\\\\srv", "\\srv"},                     // no share: a rooted path
      {"C:a\\..\\..\\b", "C:..\\b"},            // drive-relative
      {"D:", "D:."},
      {"1:\\x", "1:\\x"},  // no drive letter
      {"", "."},
      {"./.", "."},
      {"a\\file.txt:secret", "a\\file.txt:secret"},
      {"a\\CON\\..\\nul.txt", "a\\nul.txt"},
  };
  for (const Case& c : cleaned) EXPECT_EQ(CleanPath(c.in), c.clean) << c.in;
  EXPECT_EQ(PathVolumeLen("\\\\srv\\share\\x"), 11u);
  EXPECT_EQ(PathVolumeLen("\\\\\\x\\y"), 0u);

  struct Join {
    std::string dir, name, joined;
  } joins[] = {
      {"C:\\", "x", "C:\\x"},
      {"C:\\a", "x", "C:\\a\\x"},
      {"C:/a//", "b/c", "C:\\a\\b\\c"},
      {"\\\\srv\\share", "x", "\\\\srv\\share\\x"},  // the share's pair stays
      {"//srv//share", "x", "\\\\srv\\share\\x"},
      {"", "x", "\\x"},
      {"C:\\a", "..", "C:\\a\\.."},  // not resolved: listings never give it
  };
  for (const Join& j : joins) EXPECT_EQ(JoinListed(j.dir, j.name), j.joined) << j.dir << " + " << j.name;
}

}  // namespace
