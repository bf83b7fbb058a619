#pragma once
// The toolbox's faces for scripts and agents: the loopback HTTP control
// channel, the `ai` machine commands, the capability document and the help
// text. All of them call the same engine operations as the window; nothing
// here touches a window.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine.h"
#include "frame/http/http.h"
#include "frame/http/api.h"
#include "frame/json.h"
#include "frame/program.h"

namespace hx::tool {

inline constexpr char kVersion[] = "1.1.0";
inline constexpr char kAppName[] = "禾岫工具箱";
inline constexpr const char* kExeName = ids::hxTool.exe;
inline constexpr int kDefaultPort = ids::hxTool.defaultPort;
// Request bodies are looked at up to this size (large JSON documents and
// batches are the point of the tool).
inline constexpr std::size_t kMaxBody = 4u << 20;

// The seven tools in tab order, as the window lists them.
const std::vector<std::string>& toolNames();

json::Value aiSchema(int port);
// Reply objects shared by the routes and the machine commands (keys sorted).
json::Value timeReply(std::string_view action, const TimeResult& t);
json::Value regexReply(const RegexResult& r);
json::Value uuidReply(const std::vector<std::string>& ids);
json::Value hashReply(const HashRunResult& h);
json::Value stringList(const std::vector<std::string>& v);
// All conversion codes in table order joined by sep.
std::string convCodesJoined(std::string_view sep);
// The capability document's command line for one route: a plain GET, or a
// POST with the body quoted for cmd.exe.
std::string curlExample(int port, std::string_view method, std::string_view path, std::string_view body);

json::Value apiStatus(int port);

// The replies: successes leave <, > and & as they are, errors escape them.
void writeJSON(http::Response& w, const json::Value& v);
void writeErr(http::Response& w, int status, std::string_view msg);
// POST only; decodes the first JSON value of at most kMaxBody bytes into the
// record. On false the 405 or 400 error reply has been written.
[[nodiscard]] bool readReq(http::Response& w, const http::Request& r, const http::Decoder& decode);

// The routes of the table of operations on a server (tests give their own).
void registerRoutes(http::Server& s, int port);

// Runs one machine command (the words after `ai`); returns the exit code.
int aiMain(const std::vector<std::string>& args);

// The help window's text for the port; lines end in CR LF.
std::string aiHelpText(int port);
// The same text for the window's proportional font: in every line the first
// run of two or more blanks after the indentation (the padding between two
// columns) becomes one tab, which the window sets to a measured stop.
std::string helpColumns(std::string_view text);

}  // namespace hx::tool
