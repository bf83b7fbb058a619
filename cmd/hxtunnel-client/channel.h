#pragma once
// The control channel's eight routes and the capability document.
#include "frame/http.h"
#include "frame/json.h"

namespace hx::tunnel {

json::Value aiSchema(int uiPort);
void registerRoutes(http::Server& s, int uiPort);

}  // namespace hx::tunnel
