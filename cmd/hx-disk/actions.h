#pragma once
// hx-disk's one table of actions: the channel's routes, its one `ai` word
// (schema) and the capability document with the headless command lines, and
// the one entry of those command lines.
#include <string>
#include <vector>

#include "frame/actions.h"
#include "frame/flags.h"
#include "frame/http/http.h"
#include "frame/json.h"

namespace hx::disk {

// The routes and the document's texts for the channel serving on port.
Actions diskActions(int port);
json::Value aiSchema(int port);
// The routes of the channel that serves on port (the one the config reply
// names).
void registerRoutes(http::Server& s, int port);
// The words after `ai`: schema prints the document, any other word (or none)
// names the flags; returns the exit code.
int aiMain(const std::vector<std::string>& args);

// The program's other faces are flags read with the start's, each a run that
// ends the process before any channel or window (the document's command
// lines name them): -export-clean-log, -clean-candidates and -headless with
// -path (or -scan), -depth, -include-system and -out.
struct OneShotFlags {
  bool *headless = nullptr, *candidates = nullptr, *includeSystem = nullptr;
  std::string *path = nullptr, *scan = nullptr, *out = nullptr, *exportLog = nullptr;
  int64_t* depth = nullptr;
};
OneShotFlags addOneShotFlags(FlagSet& fs);
// Whether the flags ask for a one-shot run (it takes no guard: it writes no
// settings).
bool isOneShot(const OneShotFlags& f);
// The run the flags ask for, in that order; returns the exit code.
int runOneShot(const OneShotFlags& f);

}  // namespace hx::disk
