#pragma once
// hx-pdf's faces for scripts and agents: the loopback control channel, the
// `ai` machine commands and the capability document. Both call the same
// engine operations as the window; nothing here touches a window.
#include <functional>
#include <string>
#include <vector>

#include "frame/http/http.h"
#include "frame/json.h"
#include "frame/program.h"

namespace hx::pdf {

inline constexpr char kVersion[] = "1.1.0";
inline constexpr char kAppName[] = "禾岫PDF";
inline constexpr int kDefaultPort = ids::hxPdf.defaultPort;

json::Value aiSchema(int port);

// The six routes on a server (tests give their own).
// The table's handlers (actions.cpp): routes, and `ai` runners given the
// words after the action word.
void apiImg2PDF(const http::Request& r, http::Response& w);
void apiInfo(const http::Request& r, http::Response& w);
void apiMerge(const http::Request& r, http::Response& w);
void apiSplit(const http::Request& r, http::Response& w);
int aiImg2PDF(const std::vector<std::string>& rest);
int aiInfo(const std::vector<std::string>& rest);
int aiMerge(const std::vector<std::string>& rest);
int aiSplit(const std::vector<std::string>& rest);

void registerRoutes(http::Server& s, int port);

// The log lines the window shows, queued from any thread. The window sets
// the notifier (it posts itself a message); lines wait until it drains them.
void uiLog(std::string line);
std::vector<std::string> takeUiLog();
void putBackUiLog(std::vector<std::string> lines);
void setUiLogNotify(std::function<void()> notify);

// One machine command (the words after `ai`); returns the exit code.
int aiMain(const std::vector<std::string>& args);

// The margin text of the window and of `ai img2pdf`: empty is 36, else a
// non-negative decimal number. False for anything else.
bool parseMargin(std::string_view text, double* out);

}  // namespace hx::pdf
