#include "hxui/startup.h"

#include <windows.h>
#include <shellapi.h>

#include "hxui/profile.h"
#include "hxui/scale_forced.h"

namespace hxui {

std::vector<std::wstring> CommandLineArgs() {
  int n = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &n);
  std::vector<std::wstring> out;
  if (!argv) return out;
  for (int i = 0; i < n; i++) out.emplace_back(argv[i]);
  LocalFree(argv);
  return out;
}

std::vector<std::wstring> Start(std::string_view program, const std::vector<std::wstring>& args) {
  UseProfile(program);
  return forcedStartup(args);
}

}  // namespace hxui
