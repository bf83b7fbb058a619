#include "frame/program.h"

#include <windows.h>

#include <thread>

#include "frame/ai.h"
#include "frame/log.h"
#include "frame/text.h"
#include "frame/win.h"

namespace hx {

const std::vector<ProgramId>& suitePrograms() {
  using R = EnvPortRule;
  // Programs that have not joined yet carry only what the hub needs to find
  // their window; the rest is filled in when they arrive.
  static const std::vector<ProgramId> all = {
      ids::hxbox,
      ids::hxTool,
      ids::hxsalary,
      {"hxclip", "HexiuClipMain", "", "HexiuClipSingleInstance", 9200, false, "", R::Digits, ""},
      ids::hxPass,
      ids::hxnotes,
      {"hxvpn-client", "HexiuVPNMain", "", "", 0, false, "", R::Digits, ""},
      {"hxtunnel-client", "HexiuTunnelMain", "", "", 0, false, "", R::Digits, ""},
      {"hxbeam", "HexiuDuduMain", "", "", 0, false, "", R::Digits, ""},
      ids::hxDiff,
      ids::hxexport,
      ids::hxPdf,
      ids::hxDl,
      {"hxsend", "HexiuSendMain", "", "", 0, false, "", R::Digits, ""},
      {"hx-dup", "HexiuDupMainWnd", "", "", 9740, false, "HX_DUP_PORT", R::Digits, ""},
      {"hx-img", "HexiuImgMainWnd", "", "", 9750, false, "HX_IMG_PORT", R::Digits, ""},
      {"hxrename", "HexiuRenameMain", "", "", 9400, false, "", R::Digits, ""},
      ids::hxShred,
      {"hx-todo", "HexiuTodoManage", "HexiuTodoPet", "", 9730, false, "HX_TODO_PORT", R::Digits, "HX_TODO_LOG"},
      ids::hxRemind,
      ids::hxVault,
      ids::hxZip,
      {"hx-ocr", "HexiuHxOcrMain", "", "", 28800, false, "", R::Digits, ""},
      {"hx-net", "HxNetMainWnd", "", "", 28820, false, "", R::Digits, ""},
      {"hx-disk", "HexiuDiskMainWnd", "", "", 28810, false, "HX_DISK_PORT", R::Digits, ""},
  };
  return all;
}

const ProgramId* programByExe(std::string_view exe) {
  std::string name = ToLowerASCII(exe);
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".exe") == 0) name.resize(name.size() - 4);
  for (const ProgramId& p : suitePrograms())
    if (name == p.exe) return &p;
  return nullptr;
}

int envPortValue(std::string_view text, EnvPortRule rule, int def) {
  if (rule == EnvPortRule::Digits) return aiPort(text, def);
  std::string_view s = TrimSpace(text);
  if (s.empty() || s.size() > 5) return def;
  size_t i = (s[0] == '+' || s[0] == '-') ? 1 : 0;
  if (i == s.size() || !AllDigits(s.substr(i))) return def;
  int v = std::stoi(std::string(s.substr(i)));
  if (s[0] == '-') v = -v;
  return (v >= 1 && v <= 65535) ? v : def;
}

StartFlags addStartFlags(FlagSet& fs, const std::string& portUsage) {
  StartFlags f;
  f.port = fs.Int("port", 0, portUsage);
  f.noHTTP = fs.Bool("no-http", false, "关闭 HTTP 控制通道");
  f.log = fs.String("log", "", "日志文件路径（窗口版没有控制台时用于排查问题）");
  return f;
}

int resolvePort(const ProgramId& p, int64_t flagPort, int savedPort) {
  if (p.fixedPort) return p.defaultPort;
  if (flagPort != 0) return int(flagPort);
  int fallback = savedPort > 0 ? savedPort : p.defaultPort;
  if (!*p.portVar) return fallback;
  return envPortValue(envOr(p.portVar, ""), p.portRule, fallback);
}

void openLog(const ProgramId& p, const std::string& flagValue) {
  std::string path(TrimSpace(flagValue));
  if (path.empty() && *p.logVar) path = envOr(p.logVar, "");
  if (!path.empty()) LogToFile(path);
}

std::string dataDirOr(std::string_view flagValue) {
  std::string d(TrimSpace(flagValue));
  if (d.empty()) d = exeDir();
  return d.empty() ? "." : d;
}

bool parseStartFlags(FlagSet& fs, const std::vector<std::string>& args, int* code) {
  auto parsed = fs.Parse(args);
  if (parsed.ok()) return true;
  PrintStderr(parsed.output);
  *code = parsed.ExitCode();
  return false;
}

std::shared_ptr<http::Server> startChannel(const ChannelStart& c) {
  std::string addr = "127.0.0.1:" + std::to_string(c.port);
  logInfo(c.announce, addr);
  auto fail = [&](const std::string& err) { LogLine(c.failPrefix + ": " + err); };
  if (c.port < 1 || c.port > 65535) {
    fail("listen tcp: address " + std::to_string(c.port) + ": invalid port");
    return nullptr;
  }
  http::ServerOptions o;
  o.port = uint16_t(c.port);
  o.maxBody = c.maxBody;
  o.log = [](const std::string& line) { LogLine(line); };
  auto srv = std::make_shared<http::Server>(o);
  if (c.routes) c.routes(*srv);
  std::string err;
  if (!srv->Listen(&err)) {
    fail(err);
    return nullptr;
  }
  for (const std::string& line : c.afterListen) LogLine(line);
  std::thread([srv] { srv->Serve(); }).detach();
  return srv;
}

void serveToolChannel(const ToolChannel& c) {
  const std::string addr = "127.0.0.1:" + std::to_string(c.port);
  auto fail = [&](const std::string& err) { c.say(Format("AI 控制服务启动失败（%s）: %v", addr, err)); };
  if (c.port < c.lowestPort || c.port > 65535) {
    fail("listen tcp: address " + std::to_string(c.port) + ": invalid port");
    return;
  }
  http::ServerOptions o = c.options;
  o.port = uint16_t(c.port);
  auto srv = std::make_shared<http::Server>(o);
  if (c.routes) c.routes(*srv);
  std::string err;
  if (!srv->Listen(&err)) {
    fail(err);
    return;
  }
  c.say(Format("AI 控制服务: http://%s（--no-http 可关闭）", addr));
  std::thread([srv] { srv->Serve(); }).detach();
}

}  // namespace hx
