#pragma once
// The control channel: the routes over the store and the clipboard, the one
// copy-back operation every caller uses, the embedded page, and the
// capability document.
#include <string>
#include <string_view>
#include <vector>

#include "frame/actions.h"
#include "frame/error.h"
#include "frame/http/http.h"
#include "frame/json.h"
#include "store.h"

namespace hx::clip {

inline constexpr int kDefaultPort = 9200;
inline constexpr const char* kVersion = "2.2.5";

// Puts the entry back on the clipboard by its kind; nothing or the error text.
Error copyEntry(const Store& st, const Entry& e);

// The page served at "/".
std::string_view indexPage();

// The table's route handlers (actions.cpp), over the store.
void page(const http::Request& r, http::Response& w);
void apiEntries(Store& st, const http::Request& r, http::Response& w);
void apiCopy(Store& st, const http::Request& r, http::Response& w);
void apiPin(Store& st, const http::Request& r, http::Response& w);
void apiDelete(Store& st, const http::Request& r, http::Response& w);
void apiClear(Store& st, const http::Request& r, http::Response& w);
void apiImage(Store& st, const http::Request& r, http::Response& w);

// The one table of actions (st: the store the routes act on; nullptr when
// only the texts or the machine commands are read).
Actions clipActions(Store* st, int port);
json::Value aiSchema(int port);

void registerRoutes(http::Server& s, Store& st, int port);

}  // namespace hx::clip
