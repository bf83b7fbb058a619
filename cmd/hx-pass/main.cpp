// Process entry of hx-pass.exe: with `ai` first one machine command;
// otherwise flags, the single-instance guard, port, vault, log, the control
// channel and the window.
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
#include "frame/win.h"
#include "hxui/startup.h"
#include "paths.h"
#include "vault.h"
#include "window.h"

namespace hx::pass {
namespace {

std::unique_ptr<Vault> appVault;
std::unique_ptr<Sessions> appSessions;
ChannelDeps channelDeps;

// The mutex name with HXUI_INSTANCE_SUFFIX, so test runs and portable copies
// can keep apart.
std::string instanceMutex(const std::string& base) {
  std::string suffix = envOr("HXUI_INSTANCE_SUFFIX", "");
  return suffix.empty() ? base : base + "-" + suffix;
}

// The port text must be a decimal integer in 1..65535.
bool portValue(const std::string& text, int* port) {
  std::string_view s = text;
  size_t i = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
  if (i == s.size() || !AllDigits(s.substr(i)) || s.size() > 6) return false;
  long v = std::stol(std::string(s));
  if (v < 1 || v > 65535) return false;
  *port = int(v);
  return true;
}

// hx-pass.log beside the vault file, owner-only; on failure the log stays on
// standard error.
void initFileLog(const std::string& vaultPath) {
  size_t i = vaultPath.find_last_of("\\/");
  std::string path = (i == std::string::npos ? std::string() : vaultPath.substr(0, i + 1)) + "hx-pass.log";
  if (!EnsureOwnerOnlyFile(path) || !LogToFile(path)) return;
  logInfo("禾岫密码库 v%s 启动  密码库文件: %s", kVersion, vaultPath);
}

int passMain(const std::vector<std::string>& args) {
  if (!args.empty() && args[0] == "ai") return aiMain(std::vector<std::string>(args.begin() + 1, args.end()));

  const ProgramId& me = ids::hxPass;
  FlagSet fs(me.exe);
  std::string* portFlag = fs.String("port", "", "HTTP 监听端口（默认 9720，可被环境变量 HX_PASS_PORT 覆盖）");
  std::string* vaultFlag = fs.String("vault", "", "密码库文件路径（默认 exe 同级 vault.dat）");
  bool* noHTTP = fs.Bool("no-http", false, "关闭内置 HTTP AI 控制通道");
  bool* hidden = fs.Bool("hidden", false, "启动时隐藏到托盘（工具箱静默拉起用）");
  if (int code = 0; !parseStartFlags(fs, args, &code)) return code;

  SingleInstanceOptions so;
  bool other = false;
  so.onOther = [&] {
    other = true;
    if (HWND w = FindWindowW(Widen(me.windowClass).c_str(), nullptr)) {
      ShowWindow(w, SW_RESTORE);
      SetForegroundWindow(w);
    }
  };
  if (!acquireSingleInstance(instanceMutex(me.mutex), me.windowClass, so)) {
    PrintStderr("已有密码库实例在运行，退出本次启动\n");
    return 0;
  }

  std::string portText = *portFlag;
  if (portText.empty()) portText = envOr(me.portVar, "");
  if (portText.empty()) portText = std::to_string(me.defaultPort);
  int port = 0;
  if (!portValue(portText, &port)) {
    PrintStderr("端口不正确: " + portText + "\n");
    return 1;
  }

  std::string vaultPath = *vaultFlag;
  if (vaultPath.empty()) {
    std::string dir = exeDir();
    vaultPath = dir.empty() ? "vault.dat" : dir + (dir.back() == '\\' ? "" : "\\") + "vault.dat";
  }
  appVault = std::make_unique<Vault>(vaultOptionsFor(vaultPath));
  appSessions = std::make_unique<Sessions>(appVault->clock().nowSec);
  initFileLog(vaultPath);

  if (*noHTTP) {
    logInfo("HTTP AI 控制通道已关闭（--no-http）");
  } else {
    channelDeps.vault = appVault.get();
    channelDeps.sessions = appSessions.get();
    channelDeps.clip = &systemClipboard();
    channelDeps.refresh = [] {
      if (HWND w = static_cast<HWND>(g_mainHwnd.load())) PostMessageW(w, kMsgRefresh, 0, 0);
    };
    ChannelStart c;
    c.port = port;
    c.announce = "HTTP AI 控制通道: http://%s";
    c.failPrefix = "HTTP 服务失败";
    c.routes = [port](http::Server& s) { registerRoutes(s, channelDeps, port); };
    startChannel(c);
  }
  runWindow(port, *noHTTP, *hidden, {appVault.get(), appSessions.get()});
  return 0;
}

}  // namespace
}  // namespace hx::pass

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  hx::runProgram({}, [] { return hxui::Start("hx-pass"); }, hx::pass::passMain);
}
