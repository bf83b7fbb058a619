#pragma once
// The exporter's control channel: the information route, the five export
// routes and the capability document, over the export service.
#include "frame/actions.h"
#include "frame/http/http.h"
#include "frame/json.h"
#include "service.h"

namespace hx::xport {

// The one table of actions: routes, `ai` words and the document's texts
// (actions.cpp).
Actions exportActions(const ExportDeps& d, int port);
// The capability document for the port.
json::Value aiSchema(int port);
// Registers every route on the server.
void registerRoutes(http::Server& s, const ExportDeps& d, int port);

// The table's route handlers.
void writeOK(http::Response& w, const json::Value& v);
void apiOpen(const ExportDeps& d, const http::Request& r, http::Response& w);
void apiPreview(const http::Request& r, http::Response& w);
void apiRender(const ExportDeps& d, const http::Request& r, http::Response& w);
void apiRecent(const ExportDeps& d, http::Response& w);
void apiEdge(const ExportDeps& d, http::Response& w);

}  // namespace hx::xport
