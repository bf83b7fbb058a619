#pragma once
// Who each program of the suite is (executable, window class, single-instance
// mutex, control-channel port and the variables that move it or its log) and
// the start-up steps every program shares: the start flags, the port and log
// choice, the data folder and the control channel's start. The hub's
// catalogue reads the same records, so a class or a port is written once.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "frame/flags.h"
#include "frame/http.h"

namespace hx {

// How a port variable's text is read.
enum class EnvPortRule {
  Digits,      // trimmed ASCII digits, at least 1 (no upper bound checked here)
  SignedPort,  // trimmed, at most 5 characters, optional sign, 1..65535
};

struct ProgramId {
  const char* exe;           // file name without ".exe"
  const char* windowClass;   // "" for entries that open no window of ours
  const char* altClass;      // a second top-level class that also counts as running, or ""
  const char* mutex;         // single-instance mutex, "" when none
  int defaultPort;           // control channel, 0 when none
  bool fixedPort;            // no flag or variable moves it
  const char* portVar;       // "" when none
  EnvPortRule portRule;
  const char* logVar;        // log file variable, "" when none
};

// The programs that stand, for their own code to name at compile time.
namespace ids {
inline constexpr ProgramId hxbox{"hxbox", "HexiuBoxMain", "", "HexiuBoxSingleInstance", 9800, false,
                                 "HX_REMIND_PORT", EnvPortRule::Digits, "HX_REMIND_LOG"};
// The standalone reminder program shares the hub's port and variables: when
// both run, the one that bound the port first answers both.
inline constexpr ProgramId hxRemind{"hx-remind", "HexiuRemindMain", "HexiuRemindPet", "", 9800, false,
                                    "HX_REMIND_PORT", EnvPortRule::Digits, "HX_REMIND_LOG"};
inline constexpr ProgramId hxTool{"hx-tool", "HexiuToolMain", "", "", 9790, false,
                                  "HX_TOOL_PORT", EnvPortRule::SignedPort, "HX_TOOL_LOG"};
inline constexpr ProgramId hxsalary{"hxsalary", "HexiuBoxSalary", "", "HexiuSalarySingle", 9120, true,
                                    "", EnvPortRule::Digits, ""};
inline constexpr ProgramId hxexport{"hxexport", "HexiuExportMain", "", "", 9500, false,
                                    "", EnvPortRule::Digits, "HX_EXPORT_LOG"};
inline constexpr ProgramId hxPass{"hx-pass", "HXPASS_MAIN", "", "HexiuPassSingleInstance", 9720, false,
                                  "HX_PASS_PORT", EnvPortRule::SignedPort, ""};
inline constexpr ProgramId hxPdf{"hx-pdf", "HexiuPdfMainWnd", "", "", 9810, false,
                                 "HX_PDF_PORT", EnvPortRule::Digits, ""};
inline constexpr ProgramId hxnotes{"hxnotes", "HexiuNotesMain", "", "HexiuNotesSingleInstance", 9600, false,
                                   "", EnvPortRule::Digits, "HX_NOTES_LOG"};
inline constexpr ProgramId hxDiff{"hx-diff", "HexiuDiffMainWnd", "", "", 9770, false,
                                  "HX_DIFF_PORT", EnvPortRule::Digits, ""};
inline constexpr ProgramId hxVault{"hxvault", "HexiuVaultMain", "", "", 9300, false,
                                   "", EnvPortRule::Digits, ""};
inline constexpr ProgramId hxDl{"hx-dl", "HexiuDlMain", "", "", 9760, false,
                                "HX_DL_PORT", EnvPortRule::Digits, ""};
inline constexpr ProgramId hxShred{"hx-shred", "HXSHRED_MAIN", "", "", 9780, false,
                                   "HX_SHRED_PORT", EnvPortRule::Digits, ""};
inline constexpr ProgramId hxZip{"hx-zip", "HexiuZipMainWnd", "", "", 9710, false,
                                 "HX_ZIP_PORT", EnvPortRule::Digits, ""};
}  // namespace ids

// Every entry the hub can start (the hub too), in no particular order.
const std::vector<ProgramId>& suitePrograms();
// The entry whose exe is `exe` (with or without ".exe", any ASCII case);
// nullptr when unknown.
const ProgramId* programByExe(std::string_view exe);

// The port a variable's text names under the rule, else def.
int envPortValue(std::string_view text, EnvPortRule rule, int def);

// The -port, -no-http and -log flags most programs take, and what they
// settle. Programs add their own flags to the same set before parsing.
struct StartFlags {
  int64_t* port = nullptr;
  bool* noHTTP = nullptr;
  std::string* log = nullptr;
};
// portUsage: the -port line of the usage text (it names the variable and the
// default in the program's own words).
StartFlags addStartFlags(FlagSet& fs, const std::string& portUsage);

// -port when not 0, else the program's variable under its rule, else the
// port saved in its settings file (savedPort, 0 when it keeps none), else its
// default; a fixed port is always the default.
int resolvePort(const ProgramId& p, int64_t flagPort, int savedPort = 0);
// The log goes to the -log file, else to the file the program's variable
// names; a named file that cannot be opened leaves the log on standard error
// (the variable is not tried after a failed -log).
void openLog(const ProgramId& p, const std::string& flagValue);

// The data folder: the trimmed flag value, else the executable's folder,
// else ".".
std::string dataDirOr(std::string_view flagValue);

// Parses the words; on -h or a bad flag prints the parser's text and returns
// false with *code set to the exit code.
bool parseStartFlags(FlagSet& fs, const std::vector<std::string>& args, int* code);

// The control channel's start, in one order: the address is announced, an
// out-of-range port fails like a refused listen, the server listens, the
// program's extra lines follow and a thread of its own serves it for the life
// of the process. A failure is logged and the program runs on without it.
struct ChannelStart {
  int port = 0;
  std::string announce = "HTTP 控制通道: http://%s";  // %s: 127.0.0.1:port
  std::string failPrefix = "HTTP 服务失败";            // then ": " and the error
  std::size_t maxBody = 1 << 20;
  std::vector<std::string> afterListen;  // logged once listening
  std::function<void(http::Server&)> routes;
};
// The server while it serves, nullptr after a failure.
std::shared_ptr<http::Server> startChannel(const ChannelStart& c);

// The document and file tools' start: one line through `say` once the
// outcome is known, "AI 控制服务: http://127.0.0.1:port（--no-http 可关闭）" or
// "AI 控制服务启动失败（127.0.0.1:port）: " and the error.
struct ToolChannel {
  int port = 0;
  int lowestPort = 1;          // a port below it is refused before listening
  http::ServerOptions options;  // its port is set from `port`
  std::function<void(http::Server&)> routes;
  std::function<void(const std::string&)> say;
};
void serveToolChannel(const ToolChannel& c);

}  // namespace hx
