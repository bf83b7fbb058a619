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
  const char* exe;               // file name without ".exe"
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

// The programs that stand, for their own code to name at compile time.
namespace ids {
// The hub: a second start shows the running panel (its hooks say how); its
// channel is started by the window once the panel's place is settled.
inline constexpr ProgramId hxbox{
    .exe = "hxbox",
    .windowClass = "HexiuBoxMain",
    .mutex = "HexiuBoxSingleInstance",
    .defaultPort = 9800,
    .portVar = "HX_REMIND_PORT",
    .logVar = "HX_REMIND_LOG",
    .mutexFailText = "创建单实例互斥体失败（照常启动）: %v",
    .portForm = PortFlag::Resolved,
    .portUsage = "HTTP 控制通道端口（也可用环境变量 HX_REMIND_PORT，默认 9800）",
    .noHTTPUsage = "关闭 HTTP 控制通道",
    .logUsage = "日志文件路径（窗口版没有控制台时用于排查问题）",
    .offText = "HTTP 控制通道已关闭（--no-http）",
    .channel = ChannelKind::Own,
    .serverLog = true,
    .dataUsage = "数据目录（默认 exe 同目录，存放 reminders.json / pom.json / remind.log）"};
// The standalone reminder program shares the hub's port and variables: when
// both run, the one that bound the port first answers both. One copy per
// data folder: a second start on the same store shows the first one's
// window and leaves (its hooks key the guard on the folder).
inline constexpr ProgramId hxRemind{.exe = "hx-remind",
                                    .windowClass = "HexiuRemindMain",
                                    .altClass = "HexiuRemindPet",
                                    .mutex = "Local\\HexiuRemindData",
                                    .defaultPort = 9800,
                                    .portVar = "HX_REMIND_PORT",
                                    .logVar = "HX_REMIND_LOG",
                                    .showEvent = "Local\\HexiuRemindShow",
                                    .showEventAuto = true,
                                    .portForm = PortFlag::Resolved,
                                    .portUsage = "HTTP 控制通道端口（也可用环境变量 HX_REMIND_PORT，默认 9800）",
                                    .noHTTPUsage = "关闭 HTTP 控制通道",
                                    .offText = "HTTP 控制通道已关闭（--no-http）",
                                    .channel = ChannelKind::Own,
                                    .serverLog = true};
inline constexpr ProgramId hxTool{.exe = "hx-tool",
                                  .windowClass = "HexiuToolMain",
                                  .defaultPort = 9790,
                                  .portVar = "HX_TOOL_PORT",
                                  .portRule = EnvPortRule::SignedPort,
                                  .logVar = "HX_TOOL_LOG",
                                  .portForm = PortFlag::Resolved,
                                  .portUsage = "HTTP 控制通道端口（也可用环境变量 HX_TOOL_PORT，默认 9790）",
                                  .noHTTPUsage = "关闭 HTTP 控制通道",
                                  .logUsage = "日志文件路径（窗口版没有控制台时用于排查问题）",
                                  .channel = ChannelKind::Own,
                                  .serverLog = true,
                                  .maxBody = 4u << 20};
inline constexpr ProgramId hxsalary{.exe = "hxsalary",
                                    .windowClass = "HexiuBoxSalary",
                                    .mutex = "HexiuSalarySingle",
                                    .defaultPort = 9120,
                                    .fixedPort = true,
                                    .mutexFailText = "创建单实例互斥体失败（照常启动）: %v",
                                    .showEvent = "HexiuSalaryShow",
                                    .channel = ChannelKind::Own,
                                    .failPrefix = "HTTP 服务失败（不影响本地计时）",
                                    .serverLog = true};
inline constexpr ProgramId hxexport{.exe = "hxexport",
                                    .windowClass = "HexiuExportMain",
                                    .defaultPort = 9500,
                                    .logVar = "HX_EXPORT_LOG",
                                    .portForm = PortFlag::Lenient,
                                    .portUsage = "HTTP AI 通道端口",
                                    .noHTTPUsage = "关闭 HTTP AI 通道",
                                    .logUsage = "日志文件路径（windowsgui 无控制台时便于排查）",
                                    .channel = ChannelKind::Own,
                                    .announce = "HTTP AI 通道: http://%s",
                                    .failPrefix = "HTTP AI 通道退出",
                                    .serverLog = true,
                                    .maxBody = std::size_t(64) << 20};  // a whole document
inline constexpr ProgramId hxPass{.exe = "hx-pass",
                                  .windowClass = "HXPASS_MAIN",
                                  .mutex = "HexiuPassSingleInstance",
                                  .defaultPort = 9720,
                                  .portVar = "HX_PASS_PORT",
                                  .portRule = EnvPortRule::SignedPort,
                                  .mutexSuffix = true,
                                  .busyText = "已有密码库实例在运行，退出本次启动\n",
                                  .busyToStderr = true,
                                  .guardFirst = true,
                                  .portForm = PortFlag::Checked,
                                  .portUsage = "HTTP 监听端口（默认 9720，可被环境变量 HX_PASS_PORT 覆盖）",
                                  .noHTTPUsage = "关闭内置 HTTP AI 控制通道",
                                  .offText = "HTTP AI 控制通道已关闭（--no-http）",
                                  .channel = ChannelKind::Own,
                                  .announce = "HTTP AI 控制通道: http://%s",
                                  .serverLog = true};
inline constexpr ProgramId hxPdf{.exe = "hx-pdf",
                                 .windowClass = "HexiuPdfMainWnd",
                                 .defaultPort = 9810,
                                 .portVar = "HX_PDF_PORT",
                                 .portRule = EnvPortRule::Positive,
                                 .portForm = PortFlag::EnvDefault,
                                 .portUsage = "AI 控制服务监听端口",
                                 .noHTTPUsage = "不启动 AI 控制服务",
                                 .channel = ChannelKind::OneLine,
                                 .maxBody = std::size_t(64) << 20};
inline constexpr ProgramId hxnotes{.exe = "hxnotes",
                                   .windowClass = "HexiuNotesMain",
                                   .mutex = "HexiuNotesSingleInstance",
                                   .defaultPort = 9600,
                                   .logVar = "HX_NOTES_LOG",
                                   .aiStdout = true,
                                   .mutexSuffix = true,
                                   .busyText = "已有笔记实例在运行，退出本次启动",
                                   .portForm = PortFlag::Lenient,
                                   .portUsage = "HTTP AI 通道端口",
                                   .noHTTPUsage = "关闭 HTTP AI 通道",
                                   .logUsage = "日志文件路径（windowsgui 无控制台时便于排查）",
                                   .channel = ChannelKind::Own,
                                   .announce = "HTTP AI 通道: http://%s",
                                   .failPrefix = "HTTP AI 通道退出",
                                   .serverLog = true,
                                   .maxBody = std::size_t(64) << 20};
inline constexpr ProgramId hxDiff{.exe = "hx-diff",
                                  .windowClass = "HexiuDiffMainWnd",
                                  .defaultPort = 9770,
                                  .portVar = "HX_DIFF_PORT",
                                  .portRule = EnvPortRule::Positive,
                                  .portForm = PortFlag::EnvDefault,
                                  .portUsage = "AI 控制服务监听端口",
                                  .noHTTPUsage = "不启动 AI 控制服务",
                                  .channel = ChannelKind::OneLine,
                                  // Port 0 asks the system for any free port.
                                  .lowestPort = 0,
                                  .maxBody = std::size_t(64) << 20};
inline constexpr ProgramId hxVault{.exe = "hxvault",
                                   .windowClass = "HexiuVaultMain",
                                   .defaultPort = 9300,
                                   .aiAfterFlags = true,
                                   .portForm = PortFlag::EnvDefault,
                                   .portUsage = "AI 通道端口",
                                   .noHTTPUsage = "关闭 HTTP 通道（AI 接口）",
                                   .offText = "HTTP 通道已关闭（--no-http），AI 接口不可用",
                                   .channel = ChannelKind::Own,
                                   .announce = "AI 通道: http://%s",
                                   .serverLog = true};
// The port is taken as written: the channel's texts show it so.
inline constexpr ProgramId hxrename{.exe = "hxrename",
                                    .windowClass = "HexiuRenameMain",
                                    .defaultPort = 9400,
                                    .aiStdout = true,
                                    .portForm = PortFlag::Raw,
                                    .portUsage = "AI 通道监听端口",
                                    .noHTTPUsage = "关闭 HTTP AI 控制通道",
                                    .channel = ChannelKind::Own,
                                    .announce = "AI 控制通道: http://%s",
                                    .badPort = "listen tcp: address 127.0.0.1:%s: invalid port",
                                    .headerTimeoutMs = 10000,
                                    .readTimeoutMs = 60000};
// Its server is the phone transfer page itself, the engine's service: the
// window shows whether it serves and stops it on close, so the record names
// no channel for the start path to own.
inline constexpr ProgramId hxbeam{.exe = "hxbeam",
                                  .windowClass = "HexiuDuduMain",
                                  .mutex = "HexiuDuduSingle",
                                  .defaultPort = 9630,
                                  .mutexFailText = "创建单实例互斥体失败（照常启动）: %s",
                                  .mutexFailLocal = true,
                                  .showEvent = "HexiuDuduShow",
                                  .portForm = PortFlag::EnvDefault,
                                  .portUsage = "HTTP 服务端口"};
// One copy per data folder: the guard's names take the folder's key.
inline constexpr ProgramId hxDl{.exe = "hx-dl",
                                .windowClass = "HexiuDlMain",
                                .mutex = "Local\\HexiuDlData",
                                .defaultPort = 9760,
                                .portVar = "HX_DL_PORT",
                                .portRule = EnvPortRule::Exact,
                                .aiAfterFlags = true,
                                .showEvent = "Local\\HexiuDlShow",
                                .showEventAuto = true,
                                .portForm = PortFlag::Above0,
                                .portUsage = "HTTP 控制通道端口（优先级：-port > 环境变量 HX_DL_PORT > 默认 9760）",
                                .noHTTPUsage = "关闭本机 HTTP 控制通道",
                                .offText = "HTTP 控制通道已关闭（--no-http）",
                                .channel = ChannelKind::OneLine,
                                .readyText = "HTTP 控制通道: http://%s",
                                .failText = "HTTP 控制通道启动失败（%s 可能被占用）: %s",
                                .serverLog = true};
inline constexpr ProgramId hxShred{.exe = "hx-shred",
                                   .windowClass = "HXSHRED_MAIN",
                                   .defaultPort = 9780,
                                   .portVar = "HX_SHRED_PORT",
                                   .portForm = PortFlag::Checked,
                                   .portUsage = "HTTP 监听端口（默认 9780，可被环境变量 HX_SHRED_PORT 覆盖）",
                                   .noHTTPUsage = "关闭内置 HTTP AI 控制通道",
                                   .offText = "HTTP AI 控制通道已关闭（--no-http）",
                                   .channel = ChannelKind::Own,
                                   .announce = "HTTP AI 控制通道: http://%s",
                                   .serverLog = true};
inline constexpr ProgramId hxZip{.exe = "hx-zip",
                                 .windowClass = "HexiuZipMainWnd",
                                 .defaultPort = 9710,
                                 .portVar = "HX_ZIP_PORT",
                                 .portForm = PortFlag::EnvDefault,
                                 .portUsage = "AI 控制服务监听端口",
                                 .noHTTPUsage = "不启动 AI 控制服务",
                                 .channel = ChannelKind::OneLine,
                                 .maxBody = std::size_t(64) << 20};
inline constexpr ProgramId hxclip{.exe = "hxclip",
                                  .windowClass = "HexiuClipMain",
                                  .mutex = "HexiuClipSingleInstance",
                                  .defaultPort = 9200,
                                  .aiStdout = true,
                                  .aiAfterFlags = true,
                                  .mutexSuffix = true,
                                  .busyText = "已有剪贴板实例在运行，退出本次启动",
                                  .portForm = PortFlag::EnvDefault,
                                  .portUsage = "AI 通道端口",
                                  .channel = ChannelKind::Own,
                                  .announce = "AI 控制通道: http://%s",
                                  .serverLog = true};
inline constexpr ProgramId hxOcr{.exe = "hx-ocr",
                                 .windowClass = "HexiuHxOcrMain",
                                 .defaultPort = 28800,
                                 .portFlag = "api-port",
                                 .portForm = PortFlag::EnvDefault,
                                 .portUsage = "HTTP 接口端口（仅监听 127.0.0.1）",
                                 .channel = ChannelKind::OneLine,
                                 .readyText = "HTTP 接口已启动：http://%s",
                                 .failText = "HTTP 接口启动失败：%s %v",
                                 // A recognition body may carry a whole image as Base64.
                                 .maxBody = std::size_t(64) << 20};
inline constexpr ProgramId hxDup{.exe = "hx-dup",
                                 .windowClass = "HexiuDupMainWnd",
                                 .defaultPort = 9740,
                                 .portVar = "HX_DUP_PORT",
                                 .portRule = EnvPortRule::Positive,
                                 .aiStdout = true,
                                 .portForm = PortFlag::EnvDefault,
                                 .portUsage = "AI 控制服务监听端口",
                                 .noHTTPUsage = "不启动 AI 控制服务",
                                 .channel = ChannelKind::OneLine,
                                 .headerTimeoutMs = 10000,
                                 .readTimeoutMs = 60000};
// One copy per settings folder: a second start shows the first one's window.
inline constexpr ProgramId hxDisk{.exe = "hx-disk",
                                  .windowClass = "HexiuDiskMainWnd",
                                  .mutex = "Local\\HexiuDiskData",
                                  .defaultPort = 28810,
                                  .portVar = "HX_DISK_PORT",
                                  .portRule = EnvPortRule::Leading,
                                  .aiStdout = true,
                                  .portFlag = "api-port",
                                  .portForm = PortFlag::Saved,
                                  .portUsage = "AI 控制服务监听端口",
                                  .noHTTPUsage = "不启动 AI 控制服务",
                                  .channel = ChannelKind::OneLine,
                                  .readyText = "AI 控制服务已启动：http://%s",
                                  .failText = "AI 控制服务启动失败（%s）：%v"};
// The window starts its channel and shows a failure as its status, in the
// program's own words (its hooks say them).
inline constexpr ProgramId hxNet{.exe = "hx-net",
                                 .windowClass = "HxNetMainWnd",
                                 .defaultPort = 28820,
                                 .portFlag = "api-port",
                                 .portForm = PortFlag::Given,
                                 .portUsage = "AI 控制 HTTP API 监听端口（默认 28820）",
                                 .noHTTPUsage = "不启动 HTTP API",
                                 .channel = ChannelKind::OneLine,
                                 .readyText = "HTTP API 已监听 %s",
                                 .badPort = "端口超出范围",
                                 .serverLog = true,
                                 .maxBody = 65536,
                                 .headerTimeoutMs = 8000,
                                 .readTimeoutMs = 30000};
// The VPN clients keep their channel's port in their settings and start the
// channel once those are read; a failure goes to standard output.
// One copy per settings file: a second start shows the first one's window.
inline constexpr ProgramId hxvpnClient{.exe = "hxvpn-client",
                                       .windowClass = "HexiuVPNMain",
                                       .mutex = "Local\\HexiuVPNData",
                                       .defaultPort = 9090,
                                       .aiAfterFlags = true,
                                       .noHTTPUsage = "不启动 HTTP AI 通道（默认 127.0.0.1:9090）",
                                       .offText = "HTTP AI 通道已关闭（-no-http）",
                                       .channel = ChannelKind::OneLine,
                                       .readyText = "",
                                       .failText = "管理界面端口 %s 被占用（可能已有实例在运行）：%v",
                                       .headerTimeoutMs = 5000,
                                       .maxConnections = 64};
inline constexpr ProgramId hxtunnelClient{.exe = "hxtunnel-client",
                                          .windowClass = "HexiuTunnelMain",
                                          .mutex = "Local\\HexiuTunnelData",
                                          .defaultPort = 9100,
                                          .noHTTPUsage = "不启动 HTTP AI 通道（默认 127.0.0.1:9100）",
                                          .offText = "HTTP AI 通道已关闭（-no-http）",
                                          .channel = ChannelKind::OneLine,
                                          .readyText = "",
                                          .failText = "管理界面端口 %s 被占用（可能已有实例在运行）：%v",
                                          .headerTimeoutMs = 5000,
                                          .maxConnections = 64};
// The transfer service is the channel: it listens on every address, since
// other devices send to it, and starts once the log has its greeting. One
// copy per folder of its settings (beside the program): a second start shows
// the first one's window.
inline constexpr ProgramId hxsend{.exe = "hxsend",
                                  .windowClass = "HexiuSendMain",
                                  .mutex = "Local\\HexiuSendData",
                                  .defaultPort = 28891,
                                  .aiStdout = true,
                                  .aiAfterFlags = true,
                                  .portForm = PortFlag::Above0,
                                  .portUsage = "收发服务端口（默认 28891）",
                                  .noHTTPUsage = "关闭 HTTP 通道（收发服务与 AI 接口）",
                                  .offText = "HTTP 通道已关闭（--no-http），收发与 AI 接口不可用",
                                  .channel = ChannelKind::Own,
                                  .announce = "收发服务: http://%s",
                                  .badPort = "listen tcp :%s: invalid port",
                                  .maxBody = 8 << 20,
                                  .headerTimeoutMs = 10000,
                                  .readTimeoutMs = 60000,
                                  .maxConnections = 64,
                                  .lan = true};
inline constexpr ProgramId hxImg{.exe = "hx-img",
                                 .windowClass = "HexiuImgMainWnd",
                                 .defaultPort = 9750,
                                 .portVar = "HX_IMG_PORT",
                                 .aiStdout = true,
                                 .portForm = PortFlag::EnvDefault,
                                 .portUsage = "AI 控制服务监听端口",
                                 .noHTTPUsage = "不启动 AI 控制服务",
                                 .channel = ChannelKind::OneLine};
// The pet to-do list keeps its log in a folder of the user's own (its
// start hooks choose it) and starts its channel once its windows stand.
// One copy per data folder: a second start shows the first one's manager.
inline constexpr ProgramId hxTodo{.exe = "hx-todo",
                                  .windowClass = "HexiuTodoManage",
                                  .altClass = "HexiuTodoPet",
                                  .mutex = "Local\\HexiuTodoData",
                                  .defaultPort = 9730,
                                  .portVar = "HX_TODO_PORT",
                                  .logVar = "HX_TODO_LOG",
                                  .showEvent = "Local\\HexiuTodoShow",
                                  .showEventAuto = true,
                                  .portForm = PortFlag::Resolved,
                                  .portUsage = "HTTP 控制通道端口（也可用环境变量 HX_TODO_PORT，默认 9730）",
                                  .noHTTPUsage = "关闭 HTTP 控制通道",
                                  .logUsage = "日志文件路径（windowsgui 无控制台时便于排查）",
                                  .offText = "HTTP 控制通道已关闭（--no-http）",
                                  .channel = ChannelKind::Own,
                                  .serverLog = true};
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
// started (unless -no-http) and the program run.
int startProgram(const ProgramId& p, const ProgramHooks& h, const std::vector<std::string>& args);

// A second start's side of the show event: sets it and waits (up to two
// seconds) for the program's window to be seen, then brings it forward.
// False when there is no event or the window did not come.
// (The record's event and window class through frame/win's own.)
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
