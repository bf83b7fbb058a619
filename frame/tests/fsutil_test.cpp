/*
 * Checks the folder and path helpers and the wording of byte sizes. Folder creation is tested for
 * its error text, its code and the folder on disk, with the default words and with words supplied
 * by the caller. Path results are compared with fixed strings or with the process's current
 * folder, and size texts with tables that sit on the edges between units.
 */
#include "frame/fsutil.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "frame/errmsg.h"
#include "frame/humansize.h"
#include "frame/tests/testdir.h"
#include "frame/text.h"

namespace {

// GetCurrentDirectoryW returns the length without the terminator, which gives the string its exact
// size. It serves as the expected value for relative and empty paths.
std::string cwd() {
  wchar_t buf[4096];
  DWORD n = GetCurrentDirectoryW(4096, buf);
  return hx::Narrow(std::wstring(buf, n));
}

TEST(FsUtil, BaseNameTakesTheLastPiece) {
  EXPECT_EQ(hx::baseName("C:\\a\\b.md"), "b.md");
  EXPECT_EQ(hx::baseName("a/b/c"), "c");
  EXPECT_EQ(hx::baseName("plain"), "plain");
  EXPECT_EQ(hx::baseName("C:\\a\\"), "");
}

// Each case starts in a fresh folder holding the file "f".
TEST(FsUtil, MakeDirsNamesTheFolderItCouldNotMakeInTheCallersWords) {
  // Printing the bare code keeps the expected text free of the system's language:
  // ERROR_INVALID_NAME shows up as "123".
  const hx::DirWords own{.notDir = "不是文件夹", .sysText = [](unsigned long c) { return std::to_string(c); }};
  struct Case {
    const char* rel;  // below the folder; "" asks for no folder at all
    bool worded;
    // The text names the folder that failed, not the whole request. For "/f/x\y" that is f,
    // written "\f" by the default call and "/f" when the caller supplies words.
    const char* want;  // the failure after the folder's own path; "" for success
    unsigned long code;
  } cases[] = {
      {"\\a\\b/c", false, "", 0},
      {"\\a\\b/c", true, "", 0},
      {"", false, "", 0},
      {"", true, "", 0},
      {"/f/", false, "/f/: not a directory", ERROR_ALREADY_EXISTS},
      {"/f/x\\y", false, "\\f: not a directory", ERROR_ALREADY_EXISTS},
      {"/f/x\\y", true, "/f: 不是文件夹", ERROR_ALREADY_EXISTS},
      {"\\a<b", true, "\\a<b: 123", ERROR_INVALID_NAME},
      {"\\a<b\\c", false, "\\a<b: ", ERROR_INVALID_NAME},  // and the system's text
  };
  for (const Case& c : cases) {
    hx::testing::TempDir t;
    t.write("f", "x");
    // An empty entry must pass an empty path, not the temp folder's own path.
    const std::string dir = *c.rel ? t.str() + c.rel : "";
    hx::Error e = c.worded ? hx::makeDirs(dir, own) : hx::makeDirs(dir);
    std::string want = *c.want ? "mkdir " + t.str() + c.want : "";
    // A trailing space in the table means that the system's text for the code follows.
    if (!want.empty() && want.back() == ' ') want += hx::SysErrText(c.code);
    EXPECT_EQ(e.text(), want) << c.rel;
    EXPECT_EQ(e.code(), c.code) << c.rel;
    if (!*c.want && *c.rel) EXPECT_TRUE(hx::dirExists(dir)) << c.rel;
  }
}

// The standard library's own folder call is the oracle for the runtime's words.
TEST(FsUtil, RuntimeDirTextSaysWhatTheStandardLibrarySays) {
  for (const char* rel : {"f", "f\\x\\y", "a<b", "a?\\b"}) {
    hx::testing::TempDir t;
    t.write("f", "x");
    const std::string dir = t.file(rel);
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(hx::Widen(dir)), ec);
    // The comparison means something only if the standard library fails on this path as well.
    ASSERT_TRUE(ec) << rel;
    hx::Error e = hx::makeDirs(dir, hx::DirWords{});
    ASSERT_TRUE(e) << rel;
    EXPECT_EQ(hx::runtimeDirText(e.code()), ec.message()) << rel;
  }
  EXPECT_EQ(hx::runtimeDirText(ERROR_ACCESS_DENIED), "Permission denied");
}

TEST(FsUtil, AbsPathDropsATrailingSeparatorButARoots) {
  std::string abs;
  // An Error tests true on failure, so ASSERT_FALSE here means that the call worked.
  ASSERT_FALSE(hx::absPath("C:\\x\\..\\y\\", &abs));
  EXPECT_EQ(abs, "C:\\y");
  ASSERT_FALSE(hx::absPath("C:/", &abs));
  // The root keeps its backslash because "C:" alone means the current folder on that drive.
  EXPECT_EQ(abs, "C:\\");
  ASSERT_FALSE(hx::absPath("rel/./f", &abs));
  EXPECT_EQ(abs, hx::joinPath(cwd(), "rel\\f"));
  EXPECT_EQ(hx::absPath(std::string("a\0b", 3), &abs).text(), "invalid argument");
}

TEST(FsUtil, SystemFullPathKeepsTheSeparatorAndReadsEmptyAsHere) {
  // Unlike absPath above, the trailing separator stays.
  EXPECT_EQ(hx::systemFullPath("C:\\x\\..\\y\\"), "C:\\y\\");
  EXPECT_EQ(hx::systemFullPath(""), cwd());
}

TEST(HumanSize, EachStepAndStyle) {
  const hx::SizeStyle oneGB{.kbPlaces = 1, .mbPlaces = 1, .gbPlaces = 1};
  // Only the word for bytes is set. The other defaults give two places and end at MB, so 5 GiB
  // reads "5120.00 MB".
  const hx::SizeStyle words{.bytes = "字节"};
  struct Case {
    int64_t n;
    const hx::SizeStyle* style;
    const char* want;
  } cases[] = {
      {1023, &oneGB, "1023 B"},
      {1536, &oneGB, "1.5 KB"},
      {(int64_t(1) << 30) - 1, &oneGB, "1024.0 MB"},
      {int64_t(3) << 29, &oneGB, "1.5 GB"},
      {-1, &words, "-1 字节"},
      {int64_t(5) << 30, &words, "5120.00 MB"},
  };
  // The unit is chosen from the byte count before rounding: one byte short of 1 GiB is still shown
  // in MB, as "1024.0 MB".
  for (const Case& c : cases) EXPECT_EQ(hx::humanSize(c.n, *c.style), c.want) << c.n;
}

// The two looks the programs name: two places up to GB (the disk analyser)
// and one place up to GB (the sender's and the vault's lists).
TEST(HumanSize, TheProgramsLooksAcrossEveryStep) {
  // twoGB leaves KB and MB at their default of two places: 1000000 / 1024 = 976.5625 gives "976.56
  // KB", against "976.6 KB" with one place. GB is the largest unit, so 2^40 bytes read "1024.00
  // GB", and negative counts are written as bytes.
  const hx::SizeStyle twoGB{.gbPlaces = 2}, oneGB{.kbPlaces = 1, .mbPlaces = 1, .gbPlaces = 1};
  struct Case {
    int64_t n;
    const char *two, *one;
  } cases[] = {
      {-1, "-1 B", "-1 B"},
      {0, "0 B", "0 B"},
      {1023, "1023 B", "1023 B"},
      {1024, "1.00 KB", "1.0 KB"},
      {1536, "1.50 KB", "1.5 KB"},
      {1048575, "1024.00 KB", "1024.0 KB"},
      {1000000, "976.56 KB", "976.6 KB"},
      {(int64_t(1) << 30) - 1, "1024.00 MB", "1024.0 MB"},
      {int64_t(1) << 30, "1.00 GB", "1.0 GB"},
      {int64_t(1) << 40, "1024.00 GB", "1024.0 GB"},
      {int64_t(3) << 39, "1536.00 GB", "1536.0 GB"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hx::humanSize(c.n, twoGB), c.two) << c.n;
    EXPECT_EQ(hx::humanSize(c.n, oneGB), c.one) << c.n;
  }
}

}  // namespace
