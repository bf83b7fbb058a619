#pragma once
// The control channel's routes and the capability document.
#include "frame/http/http.h"
#include "frame/json.h"
#include "internal/vpnui/channel.h"

namespace hx::vpn {
class Client;
}

namespace hx::vpn {

// Read from the table of actions (actions.cpp).
json::Value aiSchema(Client& c, int uiPort);
void registerRoutes(http::Server& s, int uiPort, Client& c);
// The base name of the running executable.
std::string exeName();

// The routes' handlers; the table names their paths. The root, status,
// settings and log routes are the ones both clients share.
vpnui::BaseRoutes baseRoutes(Client& c, int uiPort);
void apiConnect(Client& c, const http::Request& r, http::Response& w);
void apiDisconnect(Client& c, const http::Request& r, http::Response& w);

}  // namespace hx::vpn
