#pragma once
// The control channel's routes and the capability document.
#include "frame/http.h"
#include "frame/json.h"

namespace hx::vpn {

json::Value aiSchema(int uiPort);
void registerRoutes(http::Server& s, int uiPort);
// The base name of the running executable.
std::string exeName();

}  // namespace hx::vpn
