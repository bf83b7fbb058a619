#include "hxui/startup.h"

#include <windows.h>

#include "frame/cmdline.h"
#include "hxui/adopt.h"
#include "hxui/profile.h"
#include "hxui/scale_forced.h"

namespace hxui {

std::vector<std::wstring> CommandLineArgs() { return hx::ProcessArgs(); }

namespace {

// A machine command (`ai` first) or a headless run makes no window: it does
// not pay for the window DLLs that watching for windows would load.
bool windowless(const std::vector<std::wstring>& args) {
  if (args.size() > 1 && args[1] == L"ai") return true;
  for (size_t i = 1; i < args.size(); ++i)
    if (args[i] == L"-headless" || args[i] == L"--headless") return true;
  return false;
}

}  // namespace

std::vector<std::wstring> Start(std::string_view program, const std::vector<std::wstring>& args) {
  UseProfile(program);
  std::vector<std::wstring> rest = forcedStartup(args);
  if (!windowless(rest)) WatchTopLevelWindows();
  return rest;
}

}  // namespace hxui
