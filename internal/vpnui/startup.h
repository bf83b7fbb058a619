#pragma once
// Start-up steps the two clients take alike: the early exits of the flags
// (an error, the usage, -version), the log printer, the control channel's
// server and the console's quit signal.
#include <windows.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "frame/flags.h"
#include "frame/http/http.h"
#include "frame/log.h"
#include "frame/program.h"
#include "internal/vpnui/console.h"

namespace hx::vpnui {

// The exit code when the program ends here: a flag error or the usage on
// standard error, or with `version` set the version line on standard output.
// Nothing when the program goes on.
std::optional<int> flagExit(const FlagSet::Result& r, bool version, std::string_view versionLine);

// The settings file at path read through load, or the program ends on the
// console with "加载配置失败: " and the reason.
template <class Config, class Codec>
Config loadSettingsOrExit(bool (*load)(const std::string&, Config*, const Codec&, std::string*),
                          const std::string& path, const Codec& codec) {
  Config cfg;
  std::string err;
  if (!load(path, &cfg, codec, &err)) {
    setupConsoleOut();
    fatal("加载配置失败: %v", err);
  }
  return cfg;
}

// Log lines go to standard output through a queue of `capacity` lines; after
// each new line `notify` runs (the window follows the ring).
void startLogPrinter(size_t capacity, std::function<void()> notify);

// Where the control channel's words go, for both clients: the start path
// serves it on the port their settings keep (once they are read, through
// Started::serveOn), says -no-http in the log ring and a failed start (a port
// already taken) on standard output; the program goes on without it.
void channelHooks(ProgramHooks& h);

// Ctrl+C and console close: logged, then the main window (when there is one)
// is asked to close; without one `cleanup` runs and the process ends.
void onConsoleQuit(HWND (*mainWindow)(), void (*cleanup)());

}  // namespace hx::vpnui
