// Process entry of hx-pass.exe: the start its record describes (the
// single-instance guard right after the flags, then the port), the vault and
// its log, the control channel and the window.
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "ai.h"
#include "channel.h"
#include "clip.h"
#include "frame/ai.h"
#include "frame/entry.h"
#include "frame/file.h"
#include "frame/flags.h"
#include "frame/log.h"
#include "frame/program.h"
#include "frame/text.h"
#include "frame/win/win.h"
#include "hxui/startup.h"
#include "paths.h"
#include "vault.h"
#include "window.h"

namespace hx::pass {
namespace {

// Process-wide: the one vault and its sessions live until the process ends,
// since the channel's threads may still answer while the window closes.
struct App {
  std::unique_ptr<Vault> vault;
  std::unique_ptr<Sessions> sessions;
  ChannelDeps channel;
} app;

// hx-pass.log beside the vault file, owner-only; on failure the log stays on
// standard error.
void initFileLog(const std::string& vaultPath) {
  size_t i = vaultPath.find_last_of("\\/");
  std::string path = (i == std::string::npos ? std::string() : vaultPath.substr(0, i + 1)) + "hx-pass.log";
  if (!EnsureOwnerOnlyFile(path) || !LogToFile(path)) return;
  logInfo("禾岫密码库 v%s 启动  密码库文件: %s", kVersion, vaultPath);
}

int passMain(const std::vector<std::string>& args) {
  std::string* vaultFlag = nullptr;
  bool* hidden = nullptr;
  ProgramHooks h;
  h.ai = aiMain;
  h.flags = [&](FlagSet& fs) {
    vaultFlag = fs.String("vault", "", "密码库文件路径（默认 exe 同级 vault.dat）");
    hidden = fs.Bool("hidden", false, "启动时隐藏到托盘（工具箱静默拉起用）");
  };
  h.before = [&](const Started& s) {
    std::string vaultPath = *vaultFlag;
    if (vaultPath.empty()) {
      std::string dir = exeDir();
      vaultPath = dir.empty() ? "vault.dat" : dir + (dir.back() == '\\' ? "" : "\\") + "vault.dat";
    }
    VaultOptions vo = vaultOptionsFor(vaultPath);
    vo.onChange = vaultChanged;
    app.vault = std::make_unique<Vault>(std::move(vo));
    app.sessions = std::make_unique<Sessions>(app.vault->clock().nowSec);
    initFileLog(vaultPath);
    if (s.http) {
      app.channel.vault = app.vault.get();
      app.channel.sessions = app.sessions.get();
      app.channel.clip = &systemClipboard();
      app.channel.refresh = refreshMainWindow;
    }
    return 0;
  };
  h.routes = [](http::Server& s, int port) { registerRoutes(s, app.channel, port); };
  h.run = [&](const Started& s) {
    runWindow(s.port, !s.http, *hidden, {app.vault.get(), app.sessions.get()});
    return 0;
  };
  return startProgram(ids::hxPass, h, args);
}

}  // namespace
}  // namespace hx::pass

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  hx::runProgram(
      {}, [] { return hxui::Start("hx-pass"); }, hx::pass::passMain);
}
