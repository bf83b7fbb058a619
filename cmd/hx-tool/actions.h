#pragma once
// The toolbox's one table of operations for scripts and agents: each row is a
// control-channel route, an `ai` word or both, with what the capability
// document says of it. The routes, the `ai` dispatch, the status reply and
// the document are all read from it.
#include <string>
#include <vector>

#include "frame/capability.h"
#include "frame/flags.h"
#include "frame/http.h"

namespace hx::tool {

struct ToolAction {
  const char* word = nullptr;  // `ai` word; nullptr: channel only
  const char* method = "GET";
  const char* path = nullptr;  // route; nullptr: `ai` only
  const char* desc = "";
  DocParams params;
  const char* body = "";  // the example's request body (POST)
  const char* cli = "";   // the document's command line and its text
  const char* cliDesc = "";
  int cliAt = 0;  // place among the command lines (their order differs from the routes')
  int (*ai)(FlagSet& fs, const std::vector<std::string>& args) = nullptr;
  void (*route)(int port, const http::Request& r, http::Response& w) = nullptr;
  // A reply that depends on the port alone: written once when the channel
  // starts and copied out per request (in place of route).
  json::Value (*doc)(int port) = nullptr;
};

// In the capability document's order.
const std::vector<ToolAction>& toolActions();

// The runners (words after the action) and the route handlers.
int aiJSON(FlagSet& fs, const std::vector<std::string>& args);
int aiTime(FlagSet& fs, const std::vector<std::string>& args);
int aiCodec(FlagSet& fs, const std::vector<std::string>& args);
int aiRegex(FlagSet& fs, const std::vector<std::string>& args);
int aiUUID(FlagSet& fs, const std::vector<std::string>& args);
int aiHash(FlagSet& fs, const std::vector<std::string>& args);
int aiConvert(FlagSet& fs, const std::vector<std::string>& args);
void apiConvert(const http::Request& r, http::Response& w);
void apiJSON(const http::Request& r, http::Response& w);
void apiTime(const http::Request& r, http::Response& w);
void apiCodec(const http::Request& r, http::Response& w);
void apiRegex(const http::Request& r, http::Response& w);
void apiUUID(const http::Request& r, http::Response& w);
void apiHash(const http::Request& r, http::Response& w);

}  // namespace hx::tool
