#pragma once
// hx-img's faces for scripts and agents: the loopback control channel, the
// `ai` machine commands and the capability document. They call RunCompress
// as the window does; nothing here touches a window.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "compress.h"
#include "frame/http/http.h"
#include "frame/json.h"

namespace hx::img {

inline constexpr char kVersion[] = "1.1.0";
inline constexpr char kAppName[] = "禾岫图片压缩";
inline constexpr int kDefaultPort = 9750;

json::Value aiSchema(int port);

// What a compress is given, whichever door it comes in by, and its one run.
struct CompressArgs {
  std::string src, out, format;
  int64_t quality = 0, maxWidth = 0;
  bool overwrite = false;
};
CompressOutcome runCompress(const CompressArgs& a);

// The table's handlers (actions.cpp): the compress route and its `ai`
// runner, given the words after the action word.
void apiCompress(const http::Request& r, http::Response& w);
int aiCompress(const std::vector<std::string>& rest);

void registerRoutes(http::Server& s, int port);

// One machine command (the words after `ai`); returns the exit code.
int aiMain(const std::vector<std::string>& args);

}  // namespace hx::img
