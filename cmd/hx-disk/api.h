#pragma once
// hx-disk's faces for scripts and agents: the loopback control channel's
// handlers, the headless scan and the JSON printer of the command-line modes
// (the table of actions reading them is actions.h). No window here.
#include <cstdint>
#include <string>
#include <string_view>

#include "frame/http/http.h"
#include "frame/json.h"
#include "clean.h"
#include "scan.h"

namespace hx::disk {

inline constexpr char kVersion[] = "1.0.0";
inline constexpr char kAppName[] = "禾岫空间管家";

// An optional sign and decimal digits at the start of the trimmed text;
// what follows is ignored. False when there are no digits.
bool parseInt(std::string_view text, int64_t* out);

json::Value briefTree(const DirNode& node, int depth, int maxDepth, int* budget);
json::Value scanResult(const ScanTask& t, int treeDepth);

// The value as JSON indented by two blanks with <, > and & escaped: into the
// file with a final line feed when one is named, else on standard output.
// Empty on success, else the error text.
Error aiOutTo(const json::Value& v, const std::string& outFile);
int runHeadless(const std::string& path, int64_t depth, bool includeSystem, const std::string& outFile);

// The last clean and restore of this run (window and channel alike).
void setLastClean(const CleanReport& r);
std::shared_ptr<const CleanReport> getLastClean();
void setLastRestore(const RestoreReport& r);
std::shared_ptr<const RestoreReport> getLastRestore();
// The document of -clean-candidates.
json::Value candidateListing(bool includeSystem);

// The channel's handlers, one per route of the table.
void statusRoute(int port, const http::Request& r, http::Response& w);
void scanRoute(const http::Request& r, http::Response& w);
void scanTaskRoute(const http::Request& r, http::Response& w);
void candidatesRoute(const http::Request& r, http::Response& w);
void cleanRoute(const http::Request& r, http::Response& w);
void cleanLogRoute(const http::Request& r, http::Response& w);
void restoreRoute(const http::Request& r, http::Response& w);
void configRoute(const http::Request& r, http::Response& w);
// The port the channel serves on (the one the config reply names).
void setServedPort(int port);

}  // namespace hx::disk
