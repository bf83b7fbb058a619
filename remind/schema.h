#pragma once
// The hub's capability document: what it is, the routes of its control channel
// with a ready command line each, its `ai` command lines and the tools a
// machine caller can reach. The routes and command lines are read from the
// rows of the two programs' tables (hx::Action), which the channel serves and
// the `ai` client dispatches on as well.
#include <string>
#include <vector>

#include "frame/actions.h"
#include "frame/http.h"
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

// Whose document and machine commands: the hub's, or the standalone reminder
// program's (no tools and no salary clock).
enum class Edition { Hub, Remind };

std::vector<AiToolDoc> aiToolsDocs();

// The examples of the document at `port`: the curl.exe line of each route,
// with {id} shown as 1 and a JSON body quoted for cmd.exe.
hx::ExampleMaker aiExamples(int port);

// The rows the two programs' tables share whose handlers live with the pet
// (pet/routes.cpp), and the hub's own rows whose handlers live in the hub
// (cmd/hx-box/httpapi.cpp). Both are declared here because the reminder
// library prints either program's document without linking either. A row
// given no handler is documentation only.
struct PetHandlers {
  hx::http::Handler state;   // GET /api/pet
  hx::http::Handler action;  // POST /api/pet/{show,hide,say,avatar}
};
hx::Actions petRows(const PetHandlers& h = {});

struct HubHandlers {
  hx::http::Handler tools;     // GET and POST /api/tools
  hx::http::Handler toolExit;  // POST /api/tools/exit
  hx::http::Handler status;    // GET /api/status
  hx::http::Handler audit;     // GET /api/ui/audit
  hx::http::Handler salary;    // forwarded to the salary clock
};
// The tools switches, which the document lists between reading and writing
// the settings.
hx::Actions hubToolRows(const HubHandlers& h = {});
// The salary forwarding and the routes the document leaves out.
hx::Actions hubRows(const HubHandlers& h = {});

// The row of the document itself, whose reply is made once from the port.
hx::Action schemaRow(int port, Edition ed);
// A table's routed rows as (pattern, handler), a fixed reply made now and
// copied out per request: for a server that wraps each handler.
std::vector<std::pair<std::string, hx::http::Handler>> routesOf(const hx::Actions& rows);
// The whole table's routes for the edition (documentation only: no handlers).
hx::Actions routeRows(Edition ed);
// The document for `port`, as a record (keys in declared order).
hx::json::Value aiSchema(int port, Edition ed = Edition::Hub);

}  // namespace hx::remind
