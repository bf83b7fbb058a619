#include "internal/vpnui/startup.h"

#include <memory>
#include <string>
#include <thread>

#include "frame/ai.h"
#include "internal/vpnui/console.h"
#include "internal/vpnui/logring.h"

namespace hx::vpnui {

std::optional<int> flagExit(const FlagSet::Result& r, bool version, std::string_view versionLine) {
  if (!r.ok()) {
    setupConsoleOut();
    PrintStderr(r.output);
    return r.ExitCode();
  }
  if (!version) return std::nullopt;
  setupConsoleOut();
  writeOut(std::string(versionLine) + "\n");
  return 0;
}

void startLogPrinter(size_t capacity, std::function<void()> notify) {
  // Lives as long as the process: its thread never returns.
  auto* printer = new LogPrinter(capacity);
  std::thread([printer] { printer->Run(); }).detach();
  setLogListener([printer, notify = std::move(notify)](const std::string& line) {
    printer->Offer(line);
    notify();
  });
}

void channelHooks(ProgramHooks& h) {
  h.windowServes = true;
  h.say = [](const std::string& line) { addLine(line); };
  h.failed = [](const ChannelFault& f) { writeOut(f.line + "\n"); };
}

namespace {

// Process-wide: the console's control handler, a system callback without a
// context, finds the window to close or the cleanup to run here.
struct ConsoleQuit {
  HWND (*mainWindow)() = nullptr;
  void (*cleanup)() = nullptr;
} consoleQuit;

BOOL WINAPI onSignal(DWORD) {
  addLog("收到退出信号，正在清理…");
  if (HWND w = consoleQuit.mainWindow ? consoleQuit.mainWindow() : nullptr) {
    PostMessageW(w, WM_CLOSE, 0, 0);
    return TRUE;
  }
  if (consoleQuit.cleanup) consoleQuit.cleanup();
  ExitProcess(0);
}

}  // namespace

void onConsoleQuit(HWND (*mainWindow)(), void (*cleanup)()) {
  consoleQuit.mainWindow = mainWindow;
  consoleQuit.cleanup = cleanup;
  SetConsoleCtrlHandler(onSignal, TRUE);
}

}  // namespace hx::vpnui
