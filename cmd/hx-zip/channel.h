#pragma once
// hx-zip's faces for scripts and agents: the control channel's routes, the
// capability document and the `ai` machine commands, thin layers over the
// archive engine.
#include <functional>
#include <string>
#include <vector>

#include "frame/error.h"
#include "frame/http/http.h"
#include "frame/json.h"

namespace hx::arch {

inline constexpr char kVersion[] = "1.1.0";
inline constexpr char kAppName[] = "禾岫压缩";
inline constexpr int kDefaultPort = 9710;

json::Value aiSchema(int port);

// What each action is given, whichever door it comes in by; each run puts
// its reply document in *doc, or returns the failure's words. The channel
// and the command check their own required words first.
struct PackArgs {
  std::vector<std::string> paths;
  std::string out, format, base;
};
struct UnpackArgs {
  std::string src, dest;
};
struct ListArgs {
  std::string src;
};
Error runPack(const PackArgs& a, json::Value* doc);
Error runUnpack(const UnpackArgs& a, json::Value* doc);
Error runList(const ListArgs& a, json::Value* doc);

// The table's handlers (actions.cpp): routes, and `ai` runners given the
// words after the action word.
void apiPack(const http::Request& r, http::Response& w);
void apiUnpack(const http::Request& r, http::Response& w);
void apiList(const http::Request& r, http::Response& w);
int aiPack(const std::vector<std::string>& rest);
int aiUnpack(const std::vector<std::string>& rest);
int aiList(const std::vector<std::string>& rest);
void replyDoc(http::Response& w, const json::Value& v);
void registerRoutes(http::Server& s, int port);

// The words after `ai`; returns the exit code.
int aiMain(const std::vector<std::string>& args);

}  // namespace hx::arch
