#pragma once
// The control channel's eight routes and the capability document.
#include "frame/http/http.h"
#include "frame/json.h"
#include "internal/vpnui/channel.h"

namespace hx::tunnel {

class Engine;

inline constexpr const char* kTitle = "禾岫穿透客户端";
inline constexpr const char* kExe = "hxtunnel-client";

// Read from the table of actions (actions.cpp).
json::Value aiSchema(int uiPort);
void registerRoutes(http::Server& s, int uiPort, Engine& e);

// The routes' handlers; the table names their paths. The root, status,
// settings and log routes are the ones both clients share.
// e: the engine they act on (null while only the texts are read).
vpnui::BaseRoutes baseRoutes(Engine* e, int uiPort);
void apiConnect(Engine& e, const http::Request& r, http::Response& w);
void apiDisconnect(Engine& e, const http::Request& r, http::Response& w);

}  // namespace hx::tunnel
