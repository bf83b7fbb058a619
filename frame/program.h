#pragma once
// Who each program of the suite is (executable, window class, single-instance
// mutex, control-channel port and the variables that move it or its log) and
// the start-up steps every program shares: the start flags, the port and log
// choice, the data folder and the control channel's start. The records are
// frame/programs.def, the one list of the suite that the hub's catalogue, the
// build's icon names and the tests read too, so a program, its class or its
// port is written once.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "frame/flags.h"
#include "frame/http/http.h"

namespace hx {

// How a port variable's text is read.
enum class EnvPortRule {
  Digits,      // trimmed ASCII digits, at least 1 (no upper bound checked here)
  SignedPort,  // trimmed, at most 5 characters, optional sign, 1..65535
  Positive,    // trimmed, an optional sign and digits, above 0 and within an int
  Exact,       // ASCII digits as they stand (no blanks, no sign), above 0 and within an int
  Leading,     // trimmed, an optional sign and the digits that lead (what follows is ignored), 1..65535
};

// How the port flag is read.
enum class PortFlag {
  None,        // no flag: the variable's port, else the default
  EnvDefault,  // whole number whose default is the variable's port, else the default port; taken as given
  Resolved,    // whole number, 0 when not given; then the variable, a saved port, the default (resolvePort)
  Above0,      // whole number taken when above 0, else the port saved in the program's settings
               // (ProgramHooks::savedPort, when it has one), else the variable's port, else the default
  Checked,     // text, else the variable's text, else the default; 1..65535 or the start fails
  Lenient,     // text whose default is the default port; trimmed, 1..65535, anything else the default
  Raw,         // text whose default is the default port, handed to the program as given (Started::portText)
  Given,       // whole number whose default is the default port: given, it is taken (within an int); else
               // the port saved in the program's settings when above 0 (ProgramHooks::savedPort), else the default
  Saved,       // whole number whose default is the variable's port, else the default; outside 1..65535
               // the port the program keeps in its settings (ProgramHooks::savedPort)
};

// Who serves the control channel and how it speaks of its start.
enum class ChannelKind {
  None,
  // The server announces its address and logs a failure after a prefix.
  Own,
  // One line once the outcome is known (readyText or failText), e.g. the
  // document and file tools' "AI 控制服务: http://127.0.0.1:port（--no-http
  // 可关闭）" or "AI 控制服务启动失败（127.0.0.1:port）: " and the error.
  OneLine,
};

struct ProgramId {
  const char* exe;  // file name without ".exe"
  // The hub's catalogue id ("" for the hub itself) and the file the icon is
  // installed under beside the program, when it is not the id's (or, for
  // the hub, the exe's) name with ".ico".
  const char* tool = "";
  const char* icon = "";
  const char* windowClass = "";  // "" for entries that open no window of ours
  const char* altClass = "";     // a second top-level class that also counts as running, or ""
  const char* mutex = "";        // single-instance mutex, "" when none
  int defaultPort = 0;           // control channel, 0 when none
  bool fixedPort = false;        // no flag or variable moves it
  const char* portVar = "";      // "" when none
  EnvPortRule portRule = EnvPortRule::Digits;
  const char* logVar = "";  // log file variable, "" when none

  // ---- start-up ----
  // `ai` first: one machine command; aiStdout: standard output is set up for
  // it first (the program's runner does so itself otherwise).
  bool aiStdout = false;
  // `ai` is looked for after the flags instead (the flags are read first).
  bool aiAfterFlags = false;
  // The single-instance guard: the mutex takes "-" and HXUI_INSTANCE_SUFFIX
  // when that is set (test runs and portable copies keep apart); a second
  // start logs busyText and leaves with 0, its window brought to the front.
  bool mutexSuffix = false;
  const char* busyText = "";
  // The busy text goes to standard error as it is (not to the log); the
  // guard is held as soon as the flags are read (before the port and the
  // program's before hook).
  bool busyToStderr = false;
  bool guardFirst = false;
  // Logged (with the system's reason: its English text, or with
  // mutexFailLocal its message in the words of the system it runs on) when
  // the mutex cannot be made; the program runs anyway.
  const char* mutexFailText = "";
  bool mutexFailLocal = false;
  // A manual-reset event (auto-reset with showEventAuto) a second start sets
  // to bring the running window back (the guard made it), "" when none.
  const char* showEvent = "";
  bool showEventAuto = false;
  // The port flag, its form and its usage line; the -no-http flag's usage
  // ("" when the program has none) and the -log flag's ("" when none).
  const char* portFlag = "port";
  PortFlag portForm = PortFlag::None;
  const char* portUsage = "";
  const char* noHTTPUsage = "";
  const char* logUsage = "";
  // Logged when -no-http turns the channel off, "" for nothing.
  const char* offText = "";
  // The control channel: its kind, its texts (Own: announce, "" for none,
  // and failPrefix; OneLine: readyText, "" for none, and failText, given the
  // address and then the error; badPort: the error of a port out of range,
  // given the port as written, a text without a verb standing as it is;
  // serverLog: the server's own lines are logged), the lowest port it tries
  // (a lower one is refused before listening), its body cap, time-outs and
  // connection cap (0: the server's own).
  ChannelKind channel = ChannelKind::None;
  const char* announce = "HTTP 控制通道: http://%s";
  const char* failPrefix = "HTTP 服务失败";
  const char* readyText = "AI 控制服务: http://%s（--no-http 可关闭）";
  const char* failText = "AI 控制服务启动失败（%s）: %v";
  const char* badPort = "listen tcp: address %s: invalid port";
  bool serverLog = false;
  int lowestPort = 1;
  std::size_t maxBody = 1 << 20;
  int headerTimeoutMs = 0;
  int readTimeoutMs = 0;
  int maxConnections = 0;
  // Listens on every address, IPv4 and IPv6, and serves other devices too
  // (a LAN service: its routes refuse strangers where they must); the texts'
  // address is then 0.0.0.0:port.
  bool lan = false;

  // ---- the data folder ----
  // The -data flag's usage, "" when the program takes none: the folder is
  // the flag's trimmed value, else the executable's folder (Started::dataDir).
  const char* dataUsage = "";
};

// The programs that stand (frame/programs.def), for their own code to name
// at compile time.
namespace ids {
#define HX_PROGRAM(name, ...) inline constexpr ProgramId name{__VA_ARGS__};
#include "frame/programs.def"
#undef HX_PROGRAM
}  // namespace ids

// Every program of the suite (the hub too), in the order of their records.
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
[[nodiscard]] bool parseStartFlags(FlagSet& fs, const std::vector<std::string>& args, int* code);

// The port the program's variable names under its rule, else its default
// (what `ai schema` reports, whatever a running window listens on).
int envPort(const ProgramId& p);

// A channel that could not start: the record's line for it, and the port
// and the error for a program that says it in words of its own.
struct ChannelFault {
  std::string line;
  int port = 0;
  std::string error;
};
// Where the channel's words go: say takes a OneLine channel's ready line and
// the off text (the log when empty); failed a failed start (say's place, or
// the log for an Own channel, when empty); server the server's own lines
// when the record logs them (the log when empty).
struct ChannelSinks {
  std::function<void(const std::string&)> say;
  std::function<void(const ChannelFault&)> failed;
  std::function<void(const std::string&)> server;
};

// The control channel as the program's record describes it, serving the
// routes: an Own channel announces its address to the log and logs a failure
// after its prefix; a OneLine channel says one line once the outcome is
// known. portText: the port as written when the record takes it so ("": the
// number). False when it does not serve.
bool serveChannel(const ProgramId& p, int port, const std::function<void(http::Server&)>& routes,
                  const ChannelSinks& sinks = {}, const std::string& portText = "");

// What the start path knows once the flags are read.
struct Started {
  int port = 0;
  bool http = false;               // -no-http was not given
  void* showEvent = nullptr;       // the record's show event (a HANDLE), when the guard made it
  std::string portText;            // a Raw port flag's text
  std::vector<std::string> words;  // the words after the flags
  // Starts the channel now, or logs the record's off text; for programs
  // whose window starts it (ProgramHooks::windowServes). Once only; true
  // when the channel serves.
  std::function<bool()> serve;
  // The same on a port the program read itself (one kept in settings that
  // are read only once the start has settled what else it does).
  std::function<bool(int port)> serveOn;

  // ---- the data folder ----
  // The record's data folder, when it takes a -data flag.
  std::string dataDir;
};

// What a program adds to the one start path; everything else is its record.
struct ProgramHooks {
  // The words after `ai`.
  std::function<int(const std::vector<std::string>& words)> ai;
  // Readies standard output and error before a bad flag's text or the usage
  // is printed (a window program started from a console shows it there).
  std::function<void()> console;
  // The program's own flags, added to the start flags before parsing.
  std::function<void(FlagSet&)> flags;
  // The channel's routes for the port it serves on.
  std::function<void(http::Server&, int port)> routes;
  // Where the channel's ready line and off text go (the log when empty),
  // a failed start (say's place when empty) and the server's own lines.
  std::function<void(const std::string&)> say;
  std::function<void(const ChannelFault&)> failed;
  std::function<void(const std::string&)> serverLines;
  // The port kept in the program's settings, for a Saved port flag outside
  // 1..65535, an Above0 one not above 0 or a Given one not given (read only
  // then).
  std::function<int()> savedPort;
  // Run once the flags are read and before the channel starts; a code other
  // than 0 ends the start with it.
  std::function<int(const Started&)> before;
  // A name of the program's own (e.g. of its data folder) that the mutex
  // and the show event take after "-", read once the before hook has run.
  std::function<std::string()> guardKey;
  // False for a start that opens no window and writes no store (a one-shot
  // command such as -version): it takes no guard, whoever holds it.
  std::function<bool()> guarded;
  // What a second start does while the first holds the mutex (default:
  // log the record's busy text and bring the first one's window forward).
  std::function<void()> onOther;
  // The window starts the channel itself, through Started::serve.
  bool windowServes = false;
  // The window or whatever the program runs; its code ends the process.
  std::function<int(const Started&)> run;

  // ---- a log of the program's own ----
  // Opens the log from the -log flag's value in the program's own way (its
  // own default file, its own words for a failure), in place of openLog.
  std::function<void(const std::string& flagValue)> openLog;
};

// The start every program takes: `ai` first runs one machine command; else
// the start flags of the record and the program's own are read (-h or a bad
// flag print the parser's text), the log opened, the port settled, the
// program's before hook run, the single-instance mutex held, the channel
// started (unless -no-http) and the program run. A second start brings the
// first one's window forward, so this one is frame/win's (frame/win/summon.cpp):
// startProgramWith and the guard that holds the record's mutex.
int startProgram(const ProgramId& p, const ProgramHooks& h, const std::vector<std::string>& args);

// The single-instance step of the start, taken once the flags are read
// (before the port with guardFirst, else after the before hook): holds the
// record's guard and makes its show event in s; false when another copy
// holds it (the start then leaves with 0).
using GuardStep = std::function<bool(const ProgramId& p, const ProgramHooks& h, Started& s)>;
// startProgram with the guard given.
int startProgramWith(const ProgramId& p, const ProgramHooks& h, const std::vector<std::string>& args,
                     const GuardStep& holdGuard);

// A second start's side of the show event: sets it and waits (up to two
// seconds) for the program's window to be seen, then brings it forward.
// False when there is no event or the window did not come.
// (The record's event and window class through frame/win's own, which
// defines this one.)
[[nodiscard]] bool summonByShowEvent(const ProgramId& p);
// Sets the named show event; false when there is none.
bool setShowEvent(const std::string& name);
// A guard key for one data folder (ProgramHooks::guardKey): the folder's
// identity (its volume and file id), so every way of naming it (separators,
// case, a \\?\ prefix, another drive letter mapped onto it, a link) gives
// the same key and two copies started on one store find each other. The
// folder is made when it is not there yet; one that cannot be opened is
// known by its full path, ignoring case.
std::string folderGuardKey(const std::string& dir);
// The guard key of a store that is one file: its folder's key (as above)
// and the file's name, ignoring case.
std::string fileGuardKey(const std::string& path);

}  // namespace hx
