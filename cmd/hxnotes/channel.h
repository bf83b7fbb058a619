#pragma once
// The loopback control channel's routes, the information page and the
// capability document. Handlers call the same store, export and import
// operations as the `ai` commands.
#include <string>

#include "frame/http.h"
#include "frame/json.h"

namespace hx::notes {

void registerRoutes(http::Server& s, const std::string& noteDir);
json::Value notesSchema();

}  // namespace hx::notes
