#pragma once
// hx-ocr's one table of actions: the channel's routes and the capability
// document's texts (the program has no `ai` words; its headless mode is a
// flag).
#include "api.h"
#include "frame/actions.h"
#include "frame/http/http.h"
#include "frame/json.h"

namespace hx::ocr {

Actions ocrActions(int port, const ChannelHooks& hooks);
json::Value aiSchema();
void registerRoutes(http::Server& s, int port, const ChannelHooks& hooks);

}  // namespace hx::ocr
