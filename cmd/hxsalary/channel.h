#pragma once
// The salary clock's loopback control channel on 127.0.0.1:9120: the hub and
// scripts read the snapshot and switch, configure and reset the clock here.
#include <cstdint>

#include "engine.h"
#include "frame/http/http.h"
#include "frame/program.h"

namespace hx::salary {

inline constexpr uint16_t kPort = uint16_t(ids::hxsalary.defaultPort);

// Puts the channel's routes on the server.
void registerRoutes(http::Server& s, Engine& e);

// The routes' handlers over the engine.
void apiPing(Engine& e, const http::Request& r, http::Response& w);
// GET: the configuration and today's snapshot; POST: a partial configuration.
void apiSalary(Engine& e, const http::Request& r, http::Response& w);
void apiSalClock(Engine& e, const http::Request& r, http::Response& w);
void apiSalReset(Engine& e, const http::Request& r, http::Response& w);

}  // namespace hx::salary
