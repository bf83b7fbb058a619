/*
 * Checks the rounding of scaled lengths, the file that keeps the chosen UI scale, and the minimum
 * sizes of windows. The scale factor is shared by the whole process and the file's place follows
 * from LOCALAPPDATA, so tests that change either hold a ScaleState guard. Tests that read or write
 * the file point the variable at a temporary folder, and taking it away for a moment lets them
 * change the factor without touching the file. The file holds 100, 115 or 130 for the factors
 * 0.87, 1.0 and 1.13.
 */
#include "hxui/dpi.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "hxui/scale_forced.h"
#include "hxui/tests/test_support.h"
#include "hxui/theme.h"

namespace hxui {
namespace {

using testing::ScaleState;

std::string readAll(const std::wstring& path) {
  // Binary mode keeps line ends as they are, so a comparison sees the exact bytes. A missing file
  // reads as an empty string.
  std::ifstream f(std::filesystem::path(path), std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

void writeAll(const std::wstring& path, const std::string& s) {
  // Opening creates no folders and a failure goes unreported, so the hxui folder must exist before
  // the call. The stream closes on return, so the next reader gets the whole text.
  std::ofstream f(std::filesystem::path(path), std::ios::binary | std::ios::trunc);
  f << s;
}

TEST(Scale, TableAtTheThreeUIScales) {
  ScaleState guard;
  struct Row {
    int n, compact, standard, loose;
  };
  // Products round to the nearest integer: 12 gives 10.44 and so 10 at 0.87, and 13.56 and so 14
  // at 1.13. Negative lengths mirror positive ones.
  const Row rows[] = {{0, 0, 0, 0},     {1, 1, 1, 1},     {8, 7, 8, 9},     {12, 10, 12, 14}, {16, 14, 16, 18},
                      {30, 26, 30, 34}, {36, 31, 36, 41}, {64, 56, 64, 72}, {-8, -7, -8, -9}};
  for (const Row& r : rows) {
    SetUIScale(UIScaleCompact);
    EXPECT_EQ(Scale(r.n), r.compact) << r.n;
    SetUIScale(UIScaleStandard);
    EXPECT_EQ(Scale(r.n), r.standard) << r.n;
    SetUIScale(UIScaleLoose);
    EXPECT_EQ(Scale(r.n), r.loose) << r.n;
  }
}

TEST(Scale, FontHeightsKeepTheirSign) {
  ScaleState guard;
  struct Row {
    int mode;
    int h, want;
  };
  // -19 times 0.87 is -16.53 and must become -17; cutting off the fraction would give -16. GDI
  // reads a negative height as character height and a positive one as cell height, so the sign
  // must survive.
  const Row rows[] = {{UIScaleCompact, -19, -17}, {UIScaleLoose, -19, -21}, {UIScaleStandard, -19, -19},
                      {UIScaleLoose, 19, 21},     {UIScaleLoose, 0, 0},     {UIScaleCompact, -64, -56}};
  for (const Row& r : rows) {
    SetUIScale(r.mode);
    EXPECT_EQ(scaleFontHeight(r.h), r.want) << r.h << " at mode " << r.mode;
  }
}

TEST(Scale, UnknownModesMeanStandard) {
  ScaleState guard;
  for (int mode : {1, 7, -1}) {
    // Starting from 1.13 proves that an unknown mode sets 1.0 and does not just leave the factor
    // alone.
    SetUIScale(UIScaleLoose);
    SetUIScale(mode);
    EXPECT_EQ(UIScale(), 1.0) << mode;
  }
}

TEST(Scale, GapRoundsUpToTheGrid) {
  ScaleState guard;
  SetUIScale(UIScaleLoose);
  struct Row {
    int n, design;
  };
  // The steps before scaling are 8, 12, 16, 24 and 32: 9 moves up to 12, which Scale turns into 14
  // here, and 1000 stops at 32.
  const Row rows[] = {{0, 8}, {8, 8}, {9, 12}, {12, 12}, {13, 16}, {16, 16}, {17, 24}, {24, 24}, {25, 32}, {1000, 32}};
  for (const Row& r : rows) EXPECT_EQ(Gap(r.n), Scale(r.design)) << r.n;
}

TEST(UIScaleFile, ContentParsing) {
  struct Row {
    const char* content;
    std::optional<double> want;
  };
  // A whole number other than the three known ones means standard, while text that is not one
  // whole number, or overflows, gives no value. The last row's literal is split because a hex
  // escape takes in all hex digits that follow, and 130 would join it.
  const Row rows[] = {
      {"100", 0.87},
      {"115", 1.0},
      {"130", 1.13},
      {"  130 \r\n", 1.13},
      {"\t100\n", 0.87},
      {"0", 1.0},
      {"200", 1.0},
      {"-130", 1.0},
      {"+130", 1.13},
      {"130%", std::nullopt},
      {"abc", std::nullopt},
      {"", std::nullopt},
      {"  ", std::nullopt},
      {"1 30", std::nullopt},
      {"13.0", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"\xC2\xA0"
       "130\n",
       1.13},
  };
  for (const Row& r : rows) EXPECT_EQ(ParseUIScaleText(r.content), r.want) << '"' << r.content << '"';
}

// Saving writes what the next start reads and leaves the running factor.
TEST(UIScaleFile, SavingKeepsTheRunningScale) {
  ScaleState guard;
  std::wstring dir = testing::makeTempDir();
  SetEnvironmentVariableW(L"LOCALAPPDATA", dir.c_str());
  struct Row {
    int mode;
    const char* file;
  };
  const Row rows[] = {{UIScaleLoose, "130"}, {UIScaleCompact, "100"}, {UIScaleStandard, "115"}};
  for (const Row& r : rows) {
    SaveUIScale(r.mode);
    EXPECT_EQ(UIScale(), 1.0) << r.mode;
    EXPECT_EQ(Scale(36), 36) << r.mode;
    EXPECT_EQ(readAll(dir + L"\\hxui\\ui-scale.txt"), r.file) << r.mode;
  }
}

TEST(UIScaleFile, PathNeedsLocalAppData) {
  ScaleState guard;
  // Needs LOCALAPPDATA to be unset once the guard is in place.
  EXPECT_EQ(UIScaleFilePath(), L"");
  SetEnvironmentVariableW(L"LOCALAPPDATA", L"");
  EXPECT_EQ(UIScaleFilePath(), L"");
  SetEnvironmentVariableW(L"LOCALAPPDATA", L"C:\\Users\\u\\AppData\\Local");
  EXPECT_EQ(UIScaleFilePath(), L"C:\\Users\\u\\AppData\\Local\\hxui\\ui-scale.txt");
}

TEST(UIScaleFile, ReadingSetsTheFactorOrLeavesIt) {
  ScaleState guard;
  std::wstring dir = testing::makeTempDir();
  SetEnvironmentVariableW(L"LOCALAPPDATA", dir.c_str());
  CreateDirectoryW((dir + L"\\hxui").c_str(), nullptr);
  std::wstring file = dir + L"\\hxui\\ui-scale.txt";
  struct Row {
    const char* content;
    double before, after;
  };
  const Row rows[] = {
      {" 130 \n", 1.0, 1.13}, {"100", 1.13, 0.87},  {"115", 0.87, 1.0},      {"200", 1.13, 1.0},
      {"0", 0.87, 1.0},       {"130%", 0.87, 0.87}, {"letters", 1.13, 1.13}, {"", 0.87, 0.87},
  };
  for (const Row& r : rows) {
    SetEnvironmentVariableW(L"LOCALAPPDATA", nullptr);
    SetUIScale(r.before == 0.87 ? UIScaleCompact : r.before == 1.13 ? UIScaleLoose : UIScaleStandard);
    SetEnvironmentVariableW(L"LOCALAPPDATA", dir.c_str());
    writeAll(file, r.content);
    loadUIScale();
    EXPECT_EQ(UIScale(), r.after) << '"' << r.content << '"';
  }
  // A missing file leaves the factor too.
  DeleteFileW(file.c_str());
  // With the variable still set, SetUIScale would write the file anew and the load below would
  // find it.
  SetEnvironmentVariableW(L"LOCALAPPDATA", nullptr);
  SetUIScale(UIScaleLoose);
  SetEnvironmentVariableW(L"LOCALAPPDATA", dir.c_str());
  loadUIScale();
  EXPECT_EQ(UIScale(), 1.13);
}

TEST(UIScaleFile, ForcedEnlargementIgnoresTheFile) {
  ScaleState guard;
  std::wstring dir = testing::makeTempDir();
  SetEnvironmentVariableW(L"LOCALAPPDATA", dir.c_str());
  SetUIScale(UIScaleCompact);  // writes "100"
  // Until here the factor is 0.87, which makes 36 into 31; the checks expect 1.0 and 36 in spite
  // of the saved 100.
  SetForcedScale(1.5);
  loadUIScale();
  EXPECT_EQ(UIScale(), 1.0);
  EXPECT_EQ(Scale(36), 36);
}

TEST(UIScaleFile, SetUIScaleWritesThePercentage) {
  ScaleState guard;
  std::wstring dir = testing::makeTempDir();
  SetEnvironmentVariableW(L"LOCALAPPDATA", dir.c_str());
  std::wstring file = dir + L"\\hxui\\ui-scale.txt";
  struct Row {
    int mode;
    const char* text;
    double factor;
  };
  const Row rows[] = {
      {UIScaleCompact, "100", 0.87}, {UIScaleLoose, "130", 1.13}, {UIScaleStandard, "115", 1.0}, {7, "115", 1.0}};
  for (const Row& r : rows) {
    SetUIScale(r.mode);  // the folder is created on the first write
    EXPECT_EQ(readAll(file), r.text) << r.mode;
    EXPECT_EQ(UIScale(), r.factor) << r.mode;
  }
  // Only the file itself remains: the temp file was moved over it.
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW((dir + L"\\hxui\\*").c_str(), &fd);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  int files = 0;
  // FindFirstFileW has already filled fd with the first entry, so the body runs before
  // FindNextFileW. The entries "." and ".." are directories and are not counted.
  do {
    if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) files++;
  } while (FindNextFileW(h, &fd));
  FindClose(h);
  EXPECT_EQ(files, 1);
}

TEST(UIScaleFile, InitReadsOnlyOnce) {
  ScaleState guard;
  std::wstring dir = testing::makeTempDir();
  SetEnvironmentVariableW(L"LOCALAPPDATA", dir.c_str());
  SetUIScale(UIScaleLoose);  // "130"
  // Only the factor returns to 1.0 while the file keeps 130, so the 1.13 after InitDpiCompat must
  // come from the file.
  SetEnvironmentVariableW(L"LOCALAPPDATA", nullptr);
  SetUIScale(UIScaleStandard);
  SetEnvironmentVariableW(L"LOCALAPPDATA", dir.c_str());
  InitDpiCompat();  // under Wine the GDI-scaled context is refused; the fallback must not fail
  EXPECT_EQ(UIScale(), 1.13);
  // A second read would now give 0.87.
  writeAll(dir + L"\\hxui\\ui-scale.txt", "100");
  InitDpiCompat();
  EXPECT_EQ(UIScale(), 1.13);
}

TEST(Dpi, ScreenAndPhysicalScaleStayInRange) {
  int d = screenDpi();
  EXPECT_GE(d, 96);
  EXPECT_LE(d, 480);
  EXPECT_GE(PhysicalScale(), 1.0);
  bool ran = false;
  WithPerMonitorAware([&] { ran = true; });
  EXPECT_TRUE(ran);
}

TEST(Dpi, SetMinTrackFillsOnlyForAValidSize) {
  ScaleState guard;
  MINMAXINFO mmi{};
  // The sevens mark untouched fields: a width of 0 must leave them.
  mmi.ptMinTrackSize = {7, 7};
  SetMinTrack(LPARAM(&mmi), 0, 300);
  EXPECT_EQ(mmi.ptMinTrackSize.x, 7);
  SetMinTrack(LPARAM(&mmi), 400, 300);
  RECT r{0, 0, 400, 300};
  AdjustWindowRectEx(&r, WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX, FALSE,
                     WS_EX_APPWINDOW);
  // AdjustWindowRectEx moves left and top below zero, so the outer size is the difference, not
  // r.right alone.
  EXPECT_EQ(mmi.ptMinTrackSize.x, r.right - r.left);
  EXPECT_EQ(mmi.ptMinTrackSize.y, r.bottom - r.top);
}

TEST(Dpi, ClampClientMinGrowsOnlyWhatIsSmaller) {
  ScaleState guard;
  HWND w = CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPEDWINDOW, 50, 60, 300, 200, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(w, nullptr);
  RECT c;
  GetClientRect(w, &c);
  EXPECT_FALSE(ClampClientMin(w, 10, 10));  // already larger
  EXPECT_FALSE(ClampClientMin(w, 0, 0));
  // A minimum of 0 leaves that side as it is.
  EXPECT_TRUE(ClampClientMin(w, c.right + 40, 0));  // width only
  RECT c2, wr;
  GetClientRect(w, &c2);
  GetWindowRect(w, &wr);
  EXPECT_EQ(c2.right, c.right + 40);
  EXPECT_EQ(c2.bottom, c.bottom);
  EXPECT_EQ(wr.left, 50);
  EXPECT_EQ(wr.top, 60);
  DestroyWindow(w);
}

}  // namespace
}  // namespace hxui
