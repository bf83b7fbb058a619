#pragma once
// What the hub's and hx-remind's capability documents share: their head,
// the example of each route and the tools the hub's document lists (the
// pet's rows sit with their handlers in pet/routes.cpp). Each program assembles its own table and document from these
// (cmd/hx-box/actions.cpp, cmd/hx-remind/actions.cpp).
#include <string>
#include <utility>
#include <vector>

#include "frame/actions.h"
#include "frame/http/http.h"
#include "frame/json.h"

namespace hx::remind {

struct AiToolDoc {
  std::string id, name, exe;
  int port = 0;
  std::string desc;
  bool hasCLI = false;
  std::string schema;
  std::vector<std::string> examples;
};

// The tools the hub's document lists and its AI help window shows.
std::vector<AiToolDoc> aiToolsDocs();

// The examples of the document at `port`: the curl.exe line of each route,
// with {id} shown as 1 and a JSON body quoted for cmd.exe.
hx::ExampleMaker aiExamples(int port);

// The document's head: the reminder program's name, exe and description,
// with the program's port and version.
hx::DocHead docHead(int port, std::string version);

// A table's routed rows as (pattern, handler), a fixed reply made now and
// copied out per request: for a server that wraps each handler.
std::vector<std::pair<std::string, hx::http::Handler>> routesOf(const hx::Actions& rows);

}  // namespace hx::remind
