#pragma once
// Shared helpers of the toolkit's tests: a private LOCALAPPDATA folder and a
// guard that puts the process-wide scale state back after a test.
#include <windows.h>

#include <string>

#include "hxui/dpi.h"
#include "hxui/scale_forced.h"

namespace hxui::testing {

inline std::wstring makeTempDir() {
  wchar_t base[MAX_PATH];
  GetTempPathW(MAX_PATH, base);
  static int n = 0;
  std::wstring dir =
      std::wstring(base) + L"hxui-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++n);
  CreateDirectoryW(dir.c_str(), nullptr);
  return dir;
}

// Every test that changes the UI scale, the forced factor or LOCALAPPDATA
// holds one of these, so the next test starts at scale 1.0 without a file.
struct ScaleState {
  ScaleState() { SetEnvironmentVariableW(L"LOCALAPPDATA", nullptr); }
  ~ScaleState() {
    SetEnvironmentVariableW(L"LOCALAPPDATA", nullptr);
    SetForcedScale(0);
    SetUIScale(UIScaleStandard);
  }
};

}  // namespace hxui::testing
