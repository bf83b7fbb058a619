#include "frame/entry.h"

#include <windows.h>
// after windows.h: it uses its types without including it
#include <delayimp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

// Exported by a DLL that exists nowhere; the call goes through the
// delay-load helper, which cannot load it.
extern "C" int HxAbsentProbe();

namespace {

int lineCount(const std::string& s) { return int(std::count(s.begin(), s.end(), '\n')); }

// Two calls deep on purpose, so a skipped frame has something to drop.
__attribute__((noinline)) std::string framesFrom(int skip) { return hx::stackFrames(skip); }

TEST(StackFrames, NumberedAddressLinesAndSkippedFramesLeftOut) {
  std::string all = framesFrom(0);
  ASSERT_GT(lineCount(all), 1) << all;
  EXPECT_TRUE(std::regex_match(all, std::regex(R"((  #\d+ (0x)?[0-9A-Fa-f]+\n)+)"))) << all;
  EXPECT_EQ(all.rfind("  #0 ", 0), 0u);
  std::string fewer = framesFrom(1);
  EXPECT_EQ(lineCount(fewer), lineCount(all) - 1) << all << "--\n" << fewer;
}

// A load that fails again after the retries ends the program with code 2
// and a line naming the DLL, instead of an exception nothing handles.
TEST(DelayLoadDeathTest, DllThatCannotLoadEndsWithItsNameAndCodeTwo) {
  EXPECT_EXIT(HxAbsentProbe(), ::testing::ExitedWithCode(2), "异常退出: 无法加载 hx-absent-for-tests.dll（错误 126）");
}

// A load that succeeds on a retry hands the helper the module, which goes on
// as if the first load had worked.
TEST(DelayLoad, RetriedLoadThatWorksHandsBackTheModule) {
  DelayLoadInfo info{};
  info.cb = sizeof info;
  info.szDll = "version.dll";
  info.dwLastError = ERROR_MOD_NOT_FOUND;
  HMODULE got = reinterpret_cast<HMODULE>(__pfnDliFailureHook2(dliFailLoadLib, &info));
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got, GetModuleHandleA("version.dll"));
  FreeLibrary(got);
}

// A name a loaded DLL lacks does not appear by asking again: the program
// ends at once with the DLL and the name.
TEST(DelayLoadDeathTest, MissingExportEndsWithDllAndName) {
  auto missing = [] {
    DelayLoadInfo info{};
    info.cb = sizeof info;
    info.szDll = "kernel32.dll";
    info.dlp.fImportByName = TRUE;
    info.dlp.szProcName = "HxNoSuchExport";
    info.hmodCur = GetModuleHandleA("kernel32.dll");
    info.dwLastError = ERROR_PROC_NOT_FOUND;
    __pfnDliFailureHook2(dliFailGetProc, &info);
  };
  EXPECT_EXIT(missing(), ::testing::ExitedWithCode(2), "kernel32.dll 中找不到 HxNoSuchExport（错误 127）");
}

}  // namespace
