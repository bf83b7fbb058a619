#pragma once
// hx-net's one table of actions: the channel's routes, each logged, and the
// lines the root's capability document lists. The program has no `ai` words:
// its headless mode is chosen by flags and entered below.
#include <cstdint>
#include <string>

#include "frame/actions.h"
#include "frame/flags.h"
#include "frame/http/http.h"
#include "frame/json.h"

namespace hx::net {

Actions netActions();
// The root's document, naming the running settings' port.
json::Value aiSchema();
// Registers the eight routes on the server.
void registerRoutes(http::Server& s);

// The headless mode's flags. One action runs, the first the command line asks
// for in this order: -kill (only with -yes), -diag (its ports from -ports),
// -ports, -adapters, -speed. Its outcome is JSON on standard output, or in
// the file -out names.
struct HeadlessFlags {
  bool* headless = nullptr;
  std::string *diag = nullptr, *ports = nullptr, *out = nullptr, *speed = nullptr;
  int64_t* kill = nullptr;
  bool *yes = nullptr, *adapters = nullptr;
  // Defines the flags on the set, in the order the usage lists them.
  void define(FlagSet& fs);
  // True when the command line asked for the headless mode.
  bool asked() const;
};
// Runs the action the flags ask for, with the running settings already
// installed. Exit code: 0 done; 2 refused or found wanting (a kill refused or
// unconfirmed, a failed verdict, a snapshot with an error, a failed speed
// test); 1 any other failure, a result that could not be written included.
int runHeadless(const HeadlessFlags& f);

}  // namespace hx::net
