#pragma once
// The toolbox's one table of operations for scripts and agents: each row is a
// control-channel route, an `ai` word or both, with what the capability
// document says of it. The routes, the `ai` dispatch, the status reply and
// the document are all read from it.
#include <string>
#include <vector>

#include "frame/actions.h"
#include "frame/flags.h"
#include "frame/http/http.h"

namespace hx::tool {

// In the capability document's order; port: the channel's (the document and
// the status reply name it).
Actions toolActions(int port);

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
