#pragma once
// The loopback control channel: its routes (read from the table of actions),
// the information page and the capability document. Handlers call the same
// store, export and import operations as the `ai` commands.
#include <string>

#include "frame/http/http.h"
#include "frame/json.h"

namespace hx::notes {

void registerRoutes(http::Server& s, const std::string& noteDir);
json::Value aiSchema();

// The routes' handlers over the notes folder dir.
using Route = void (*)(const std::string& dir, const http::Request& r, http::Response& w);
// "/": the information page; any other "/api/..." is an unknown route.
void apiInfo(const std::string& dir, const http::Request& r, http::Response& w);
void apiList(const std::string& dir, const http::Request& r, http::Response& w);
void apiRead(const std::string& dir, const http::Request& r, http::Response& w);
void apiSave(const std::string& dir, const http::Request& r, http::Response& w);
void apiRename(const std::string& dir, const http::Request& r, http::Response& w);
void apiDelete(const std::string& dir, const http::Request& r, http::Response& w);
void apiImportFolder(const std::string& dir, const http::Request& r, http::Response& w);
// Streams its multipart body (registered as a streaming route).
void apiImportFiles(const std::string& dir, const http::Request& r, http::Response& w);
void apiImportBatch(const std::string& dir, const http::Request& r, http::Response& w);
// zipForm: the Markdown ZIP; otherwise the JSON backup.
void apiExport(const std::string& dir, bool zipForm, http::Response& w);
// A 200 JSON reply in the channel's form.
void writeReply(http::Response& w, const json::Value& v);

}  // namespace hx::notes
