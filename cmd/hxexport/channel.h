#pragma once
// The exporter's control channel: the information route, the five export
// routes and the capability document, over the export service.
#include "frame/actions.h"
#include "frame/http.h"
#include "frame/json.h"
#include "service.h"

namespace hx::xport {

// The one table of actions: routes, `ai` words and the document's texts.
Actions exportActions(const ExportDeps& d, int port);
// The capability document for the port.
json::Value exportSchema(int port);
// Registers every route on the server.
void exportRoutes(http::Server& s, const ExportDeps& d, int port);

}  // namespace hx::xport
