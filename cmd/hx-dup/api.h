#pragma once
// hx-dup's faces for scripts and agents: the control channel's routes, the
// capability document and the `ai` machine commands, all over the store and
// cleanup of store.h. No window here.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "frame/error.h"
#include "frame/http/http.h"
#include "frame/json.h"
#include "frame/program.h"
#include "store.h"

namespace hx::dup {

inline constexpr char kVersion[] = "1.1.0";
inline constexpr char kAppName[] = "禾岫查重";

json::Value aiSchema(int port);
json::Value cleanJSON(const cleanResult& r);
json::Value previewJSON(int64_t id, const plan& p);

// Number or decimal text of the body member, truncated toward zero.
bool bodyInt(const json::Value& body, std::string_view key, int64_t* out);
// The trimmed text as an id of 1 or more.
bool aiGroupID(std::string_view text, int64_t* id);

// A scan, whichever door asks.
struct ScanArgs {
  std::string dir;
  bool recursive = true;
  int64_t minSize = 1048576;
  std::vector<std::string> ext;
};
// Searches the folder and keeps what it found as the store's last scan
// (groups numbered from 1), given back in *out; beforeKeep runs just before
// it is kept. The failure's words otherwise.
Error runScan(Store& st, const ScanArgs& a, scanResult* out, const std::function<void()>& beforeKeep = {});
// The run's first check: the folder is there.
Error checkScanDir(const std::string& dir);

// The routes' handlers and the `ai` runners (given the words after the
// action word) that the table in actions.cpp names.
void apiScan(Store& st, const http::Request& r, http::Response& w);
void apiGroups(Store& st, const http::Request& r, http::Response& w);
void apiPreview(Store& st, const http::Request& r, http::Response& w);
void apiCleanup(Store& st, const http::Request& r, http::Response& w);
void replySchema(http::Response& w, const json::Value& doc);
int aiScan(Store& st, const std::vector<std::string>& rest);
int aiGroups(Store& st, const std::vector<std::string>& rest);
int aiPreview(Store& st, const std::vector<std::string>& rest);
int aiCleanup(Store& st, const std::vector<std::string>& rest);

void registerRoutes(http::Server& s, Store& st, int port);

// The words after `ai`; returns the exit code.
int aiMain(const std::vector<std::string>& args);

}  // namespace hx::dup
