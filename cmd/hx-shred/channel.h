#pragma once
// hx-shred's faces for scripts and agents: the control channel's routes, the
// capability document and the `ai` machine commands, all over the engine.
#include <string>
#include <vector>

#include "engine.h"
#include "frame/http/http.h"
#include "frame/json.h"

namespace hx::shred {

inline constexpr int kDefaultPort = 9780;

json::Value aiSchema(int port);
// The shred result document; errors is left out when withErrors is false.
json::Value resultDoc(const std::vector<ShredResult>& results, int passes, const std::vector<std::string>* errors);
json::Value logDoc(int lines);

// One shred, whichever door asks: the targets planned from the paths, and
// nothing destroyed unless every path was accepted and the caller confirmed.
struct ShredRequest {
  std::vector<std::string> paths;
  int64_t passes = kDefaultPasses;
  bool confirm = false;
};
struct ShredRun {
  enum class Stage {
    NoTargets,    // nothing to shred (plan.errors says why)
    Refused,      // some path was refused: nothing done
    Unconfirmed,  // all accepted, but not confirmed: nothing done
    Done,         // results holds one per target
  };
  Stage stage = Stage::NoTargets;
  Expansion plan;
  std::vector<ShredResult> results;
};
[[nodiscard]] ShredRun runShred(const ShredRequest& req);

// The table's handlers (actions.cpp): routes, and `ai` runners given the
// words after the action word.
void apiPreview(const http::Request& r, http::Response& w);
void apiShred(const http::Request& r, http::Response& w);
void apiLog(const http::Request& r, http::Response& w);
int aiPreview(const std::vector<std::string>& args);
int aiShred(const std::vector<std::string>& args);
int aiLog(const std::vector<std::string>& args);

void registerRoutes(http::Server& s, int port);

// The words after `ai`; returns the exit code.
int aiMain(const std::vector<std::string>& args);

}  // namespace hx::shred
