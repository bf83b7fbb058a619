#pragma once
// A stand-in for the `ai` client's exchange, console and environment, for the
// tests of the client and of the programs' tables: every request is kept and
// answered with `reply`, every printed line kept.
#include <map>
#include <string>
#include <vector>

#include "remind/ai.h"

namespace hx::remind::testing {

struct Sent {
  int port = 0;
  std::string method, route;
  bool hasBody = false;
  std::string body;
  int timeoutMs = 0;
};

struct FakeAi {
  std::vector<Sent> sent;
  std::vector<std::string> lines;
  AiReply reply{true, 200, "{\"ok\":true}\n\n"};
  std::map<std::string, std::string> env;
  AiIO io() {
    AiIO io;
    io.http = [this](int port, const std::string& m, const std::string& r, const std::string* b, int t) {
      sent.push_back({port, m, r, b != nullptr, b ? *b : "", t});
      return reply;
    };
    io.writeLine = [this](const std::string& s) { lines.push_back(s); };
    io.getenv = [this](const std::string& k) { return env.count(k) ? env[k] : ""; };
    return io;
  }
};

}  // namespace hx::remind::testing
