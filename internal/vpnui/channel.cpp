/*
 * Builds the handlers as closures over one shared, read-only copy of the record it is given. Fixed
 * texts are answered from that copy, while status and settings are asked of the program on each
 * request, so nothing live is cached here.
 */
#include "internal/vpnui/channel.h"

#include <memory>

#include "frame/http/api.h"
#include "frame/text.h"
#include "internal/vpnui/logring.h"

namespace hx::vpnui {

void onlyPost(const http::Request& r, http::Response& w, const std::function<void()>& f) {
  if (r.method != "POST") {
    w.Status(405);
    return;
  }
  f();
}

BaseRoutes baseRoutes(ChannelBase base) {
  // The closures outlive this call; shared ownership keeps the record until the last of them is
  // gone.
  auto b = std::make_shared<const ChannelBase>(std::move(base));
  BaseRoutes out;
  out.root = [b](const http::Request& r, http::Response& w) {
    // Any path but exactly "/" gets a 404 instead of the root document.
    if (r.path != "/") {
      http::WriteText(w, 404, "404 page not found");
      return;
    }
    http::writeJSON(w, json::Map({{"app", b->app},
                                  {"desc", b->desc},
                                  {"exe", b->exe},
                                  {"schema", Format("http://127.0.0.1:%d/api/ai/schema", int64_t(b->uiPort))},
                                  {"ui", "native-window"},
                                  {"version", b->version}}));
  };
  out.status = [b](const http::Request&, http::Response& w) { http::writeJSON(w, b->status()); };
  out.config = [b](const http::Request& r, http::Response& w) {
    if (r.method == "GET") {
      http::writeJSON(w, b->maskedConfig());
    } else if (r.method == "POST") {
      b->postConfig(r, w);
    } else {
      w.Status(405);
    }
  };
  out.logs = [](const http::Request&, http::Response& w) { http::writeJSON(w, json::Value(getLogs())); };
  return out;
}

}  // namespace hx::vpnui
