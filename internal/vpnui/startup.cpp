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

void startChannel(bool off, int port, const std::function<void(http::Server&)>& addRoutes) {
  if (off) {
    addLog("HTTP AI 通道已关闭（-no-http）");
    return;
  }
  http::ServerOptions so;
  so.port = uint16_t(port);
  so.headerTimeoutMs = 5000;
  so.maxConnections = 64;
  auto server = std::make_shared<http::Server>(so);
  addRoutes(*server);
  std::string lerr;
  if (!server->Listen(&lerr)) {
    writeOut(Format("管理界面端口 %s 被占用（可能已有实例在运行）：%v\n", Format("127.0.0.1:%d", int64_t(port)), lerr));
    return;
  }
  std::thread([server] { server->Serve(); }).detach();
}

namespace {

HWND (*g_mainWindow)() = nullptr;
void (*g_cleanup)() = nullptr;

BOOL WINAPI onSignal(DWORD) {
  addLog("收到退出信号，正在清理…");
  if (HWND w = g_mainWindow ? g_mainWindow() : nullptr) {
    PostMessageW(w, WM_CLOSE, 0, 0);
    return TRUE;
  }
  if (g_cleanup) g_cleanup();
  ExitProcess(0);
}

}  // namespace

void onConsoleQuit(HWND (*mainWindow)(), void (*cleanup)()) {
  g_mainWindow = mainWindow;
  g_cleanup = cleanup;
  SetConsoleCtrlHandler(onSignal, TRUE);
}

}  // namespace hx::vpnui
