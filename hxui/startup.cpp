#include "hxui/startup.h"

#include <windows.h>

#include "frame/cmdline.h"
#include "hxui/adopt.h"
#include "hxui/profile.h"
#include "hxui/scale_forced.h"

namespace hxui {

std::vector<std::wstring> CommandLineArgs() { return hx::ProcessArgs(); }

std::vector<std::wstring> Start(std::string_view program, const std::vector<std::wstring>& args) {
  UseProfile(program);
  std::vector<std::wstring> rest = forcedStartup(args);
  WatchTopLevelWindows();
  return rest;
}

}  // namespace hxui
