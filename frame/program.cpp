#include "frame/program.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <thread>

#include "frame/ai.h"
#include "frame/fsutil.h"
#include "frame/log.h"
#include "frame/text.h"

namespace hx {

const std::vector<ProgramId>& suitePrograms() {
  static const std::vector<ProgramId> all = {
#define HX_PROGRAM(name, ...) ids::name,
#include "frame/programs.def"
#undef HX_PROGRAM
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

namespace {

// An optional sign and ASCII digits (as many as there are), within an int.
bool signedWhole(std::string_view s, int64_t* out) {
  size_t i = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
  if (i == s.size() || !AllDigits(s.substr(i))) return false;
  while (i + 1 < s.size() && s[i] == '0') ++i;  // leading zeros change nothing
  if (s.size() - i > 10) return false;
  int64_t v = std::stoll(std::string(s.substr(i)));
  if (v > std::numeric_limits<int>::max()) return false;
  *out = s[0] == '-' ? -v : v;
  return true;
}

// The text of a Checked port: 1..65535, as given (no blanks).
int checkedPort(std::string_view s) {
  int64_t v = 0;
  return signedWhole(s, &v) && v >= 1 && v <= 65535 ? int(v) : 0;
}

}  // namespace

int envPortValue(std::string_view text, EnvPortRule rule, int def) {
  if (rule == EnvPortRule::Digits) return aiPort(text, def);
  if (rule == EnvPortRule::Exact) {
    int64_t v = 0;
    return AllDigits(text) && signedWhole(text, &v) && v > 0 ? int(v) : def;
  }
  if (rule == EnvPortRule::Leading) {
    std::string_view s = TrimSpace(text);
    size_t i = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
    size_t start = i;
    int64_t v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) v = std::min<int64_t>(v * 10 + (s[i] - '0'), 1 << 20);
    if (i == start) return def;
    if (s[0] == '-') v = -v;
    return v >= 1 && v <= 65535 ? int(v) : def;
  }
  if (rule == EnvPortRule::Positive) {
    int64_t v = 0;
    return signedWhole(TrimSpace(text), &v) && v > 0 ? int(v) : def;
  }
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
  // A file that cannot be opened leaves the log where it was, on standard error.
  if (!path.empty()) (void)LogToFile(path);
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

namespace {

std::string badPortError(const char* text, const std::string& port) {
  return std::strchr(text, '%') ? Format(text, port) : std::string(text);
}

}  // namespace

int envPort(const ProgramId& p) {
  if (!*p.portVar) return p.defaultPort;
  return envPortValue(envOr(p.portVar, ""), p.portRule, p.defaultPort);
}

bool serveChannel(const ProgramId& p, int port, const std::function<void(http::Server&)>& routes, const ChannelSinks& k,
                  const std::string& portText) {
  if (p.channel == ChannelKind::None) return false;
  const bool own = p.channel == ChannelKind::Own;
  const std::string written = portText.empty() ? std::to_string(port) : portText;
  const std::string addr = (p.lan ? "0.0.0.0:" : "127.0.0.1:") + written;
  auto say = [&](const std::string& line) {
    if (k.say) k.say(line);
    else LogLine(line);
  };
  if (own && *p.announce) logInfo(p.announce, addr);
  auto fail = [&](const std::string& err) {
    ChannelFault f{own ? std::string(p.failPrefix) + ": " + err : Format(p.failText, addr, err), port, err};
    if (k.failed) k.failed(f);
    else if (own) LogLine(f.line);
    else say(f.line);
    return false;
  };
  if (port < p.lowestPort || port > 65535) return fail(badPortError(p.badPort, written));
  http::ServerOptions o;
  if (p.lan) {
    o.host = "";  // every interface, IPv4 and IPv6
    o.loopbackOnly = false;
  }
  o.port = uint16_t(port);
  o.maxBody = p.maxBody;
  if (p.headerTimeoutMs) o.headerTimeoutMs = p.headerTimeoutMs;
  if (p.readTimeoutMs) o.readTimeoutMs = p.readTimeoutMs;
  if (p.maxConnections) o.maxConnections = p.maxConnections;
  if (p.serverLog) {
    if (k.server) o.log = k.server;
    else o.log = [](const std::string& text) { LogLine(text); };
  }
  auto srv = std::make_shared<http::Server>(o);
  if (routes) routes(*srv);
  if (std::string err; !srv->Listen(&err)) return fail(err);
  if (!own && *p.readyText) say(Format(p.readyText, addr));
  std::thread([srv] { srv->Serve(); }).detach();  // for the life of the process
  return true;
}

bool setShowEvent(const std::string& name) {
  HANDLE ev = OpenEventW(EVENT_MODIFY_STATE, FALSE, Widen(name).c_str());
  if (!ev) return false;
  SetEvent(ev);
  CloseHandle(ev);
  return true;
}

namespace {

uint64_t fnv1a(const void* data, size_t n, uint64_t h = 1469598103934665603ull) {
  const auto* b = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < n; ++i) {
    h ^= b[i];
    h *= 1099511628211ull;
  }
  return h;
}

// The folder's identity: the volume's serial and the folder's file id, the
// same however the folder is reached (another drive letter mapped onto it,
// a \\?\ prefix, a junction or link); false when it cannot be opened.
bool folderIdentity(const std::string& dir, uint64_t* out) {
  HANDLE h =
      CreateFileW(Widen(dir).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool ok = false;
  // The 128-bit id where the file system has one (ReFS reuses 64-bit ones).
  FILE_ID_INFO id{};
  BY_HANDLE_FILE_INFORMATION fi{};
  if (GetFileInformationByHandleEx(h, FileIdInfo, &id, sizeof id)) {
    *out = fnv1a(id.FileId.Identifier, sizeof id.FileId.Identifier, fnv1a(&id.VolumeSerialNumber, 8));
    ok = true;
  } else if (GetFileInformationByHandle(h, &fi)) {
    uint64_t index = (uint64_t(fi.nFileIndexHigh) << 32) | fi.nFileIndexLow;
    uint64_t serial = fi.dwVolumeSerialNumber;
    *out = fnv1a(&index, 8, fnv1a(&serial, 8));
    ok = true;
  }
  CloseHandle(h);
  return ok;
}

}  // namespace

std::string folderGuardKey(const std::string& dir) {
  std::string full = fullFolderPath(dir);
  // The program makes its folder anyway; made now, the first start's key is
  // the one every later start of the folder finds.
  (void)makeDirs(full);
  uint64_t h = 0;
  if (folderIdentity(full, &h)) return Format("%016x", h);
  // A folder that cannot be opened (the program's own start fails on it
  // too) is known by its spelling.
  std::wstring w = Widen(full);
  CharLowerBuffW(w.data(), DWORD(w.size()));
  return Format("%016x", fnv1a(w.data(), w.size() * sizeof(wchar_t)));
}

std::string fileGuardKey(const std::string& path) {
  std::string full = fullFolderPath(path);
  std::wstring name = Widen(baseName(full));
  CharLowerBuffW(name.data(), DWORD(name.size()));
  return folderGuardKey(dirOf(full)) + Format("%08x", uint32_t(fnv1a(name.data(), name.size() * sizeof(wchar_t))));
}

namespace {

// The port flag of the record's form; one of the two pointers is set when
// the program has a port flag.
struct PortFlagValues {
  int64_t* number = nullptr;
  std::string* text = nullptr;
};

PortFlagValues addPortFlag(FlagSet& fs, const ProgramId& p) {
  PortFlagValues v;
  switch (p.portForm) {
    case PortFlag::None: break;
    case PortFlag::EnvDefault:
    case PortFlag::Saved: v.number = fs.Int(p.portFlag, envPort(p), p.portUsage); break;
    case PortFlag::Resolved:
    case PortFlag::Above0: v.number = fs.Int(p.portFlag, 0, p.portUsage); break;
    case PortFlag::Checked: v.text = fs.String(p.portFlag, "", p.portUsage); break;
    case PortFlag::Given: v.number = fs.Int(p.portFlag, p.defaultPort, p.portUsage); break;
    case PortFlag::Lenient:
    case PortFlag::Raw: v.text = fs.String(p.portFlag, std::to_string(p.defaultPort), p.portUsage); break;
  }
  return v;
}

// The port the flag, the variable, the saved settings or the default give,
// by the record's form, into s; an exit code when the port text is refused.
int settlePort(const ProgramId& p, const ProgramHooks& h, const FlagSet& fs, const PortFlagValues& v, Started& s) {
  switch (p.portForm) {
    case PortFlag::None: s.port = envPort(p); break;
    case PortFlag::EnvDefault: s.port = int(*v.number); break;
    case PortFlag::Resolved: s.port = resolvePort(p, *v.number); break;
    case PortFlag::Given:
      if (fs.Visited(p.portFlag)) {
        s.port = int(std::clamp<int64_t>(*v.number, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
      } else {
        int saved = h.savedPort ? h.savedPort() : 0;
        s.port = saved > 0 ? saved : p.defaultPort;
      }
      break;
    case PortFlag::Saved:
      s.port = *v.number >= 1 && *v.number <= 65535 ? int(*v.number) : h.savedPort ? h.savedPort() : p.defaultPort;
      break;
    case PortFlag::Above0: s.port = *v.number > 0 ? int(*v.number) : h.savedPort ? h.savedPort() : envPort(p); break;
    case PortFlag::Checked: {
      std::string text = *v.text;
      if (text.empty()) text = envOr(p.portVar, "");
      if (text.empty()) text = std::to_string(p.defaultPort);
      s.port = checkedPort(text);
      if (s.port == 0) {
        PrintStderr("端口不正确: " + text + "\n");
        return 1;
      }
      break;
    }
    case PortFlag::Lenient: {
      int64_t n = 0;
      s.port = signedWhole(TrimSpace(*v.text), &n) && n >= 1 && n <= 65535 ? int(n) : p.defaultPort;
      break;
    }
    case PortFlag::Raw: s.portText = *v.text; break;
  }
  return 0;
}

// A Raw port's number: ASCII digits, five at the most, else 0 (out of range).
int rawPortNumber(const std::string& text) {
  return !text.empty() && text.size() <= 5 && AllDigits(text) ? std::atoi(text.c_str()) : 0;
}

// Starts the channel once, the first time either is called (on the settled
// port, or on one the program gives); with -no-http it says the record's off
// text instead.
void channelStarter(const ProgramId& p, const ProgramHooks& h, Started& s) {
  auto served = std::make_shared<bool>(false);
  const bool raw = p.portForm == PortFlag::Raw;
  s.serveOn = [&p, &h, on = s.http, text = raw ? s.portText : std::string(), served](int port) {
    if (*served) return false;
    *served = true;
    if (!on) {
      if (*p.offText) {
        if (h.say) h.say(p.offText);
        else LogLine(p.offText);
      }
      return false;
    }
    ChannelSinks k{h.say, h.failed, h.serverLines};
    return serveChannel(
        p, port,
        [&h, port](http::Server& srv) {
          if (h.routes) h.routes(srv, port);
        },
        k, text);
  };
  s.serve = [serveOn = s.serveOn, port = raw ? rawPortNumber(s.portText) : s.port] { return serveOn(port); };
}

}  // namespace

int startProgramWith(const ProgramId& p, const ProgramHooks& h, const std::vector<std::string>& args,
                     const GuardStep& holdGuard) {
  auto runAi = [&](const std::vector<std::string>& words) {
    if (p.aiStdout) aiStdoutSetup();
    return h.ai(std::vector<std::string>(words.begin() + 1, words.end()));
  };
  if (!p.aiAfterFlags && !args.empty() && args[0] == "ai" && h.ai) return runAi(args);
  FlagSet fs(p.exe);
  PortFlagValues port = addPortFlag(fs, p);
  bool* noHTTP = *p.noHTTPUsage ? fs.Bool("no-http", false, p.noHTTPUsage) : nullptr;
  std::string* logFlag = *p.logUsage ? fs.String("log", "", p.logUsage) : nullptr;
  std::string* dataFlag = *p.dataUsage ? fs.String("data", "", p.dataUsage) : nullptr;
  if (h.flags) h.flags(fs);
  if (auto parsed = fs.Parse(args); !parsed.ok()) {
    if (h.console) h.console();
    PrintStderr(parsed.output);
    return parsed.ExitCode();
  }
  if (p.aiAfterFlags && !fs.Args().empty() && fs.Args()[0] == "ai" && h.ai) return runAi(fs.Args());
  if (logFlag) {
    if (h.openLog) h.openLog(*logFlag);
    else openLog(p, *logFlag);
  }

  Started s;
  s.words = fs.Args();
  if (dataFlag) s.dataDir = dataDirOr(*dataFlag);
  if (p.guardFirst && !holdGuard(p, h, s)) return 0;
  if (int code = settlePort(p, h, fs, port, s); code != 0) return code;
  s.http = !(noHTTP && *noHTTP);
  channelStarter(p, h, s);
  if (h.before)
    if (int code = h.before(s); code != 0) return code;
  if (!p.guardFirst && !holdGuard(p, h, s)) return 0;
  if (!h.windowServes) s.serve();
  return h.run ? h.run(s) : 0;
}

}  // namespace hx
