// hxbeam's one table of actions: the routes of its upload server. The phone's
// routes ask for the address's token; the status and settings answer this
// machine only. There are no `ai` words and no capability document.
#include "beamhttp.h"

namespace hx::beam {

Actions Dudu::actions() {
  auto on = [this](void (Dudu::*f)(const http::Request&, http::Response&)) {
    return [this, f](const http::Request& r, http::Response& w) { (this->*f)(r, w); };
  };
  Actions t;
  Action a;

  a = {};
  a.path = "/", a.route = on(&Dudu::onPage);
  t.push_back(a);

  a = {};
  a.method = "POST", a.path = "/upload", a.route = on(&Dudu::onUpload);
  a.options.stream = true;
  a.options.maxBody = -1;
  a.options.idleTimeoutMs = o_.uploadIdleMs;
  t.push_back(a);

  a = {};
  a.path = "/api/files", a.route = on(&Dudu::onFiles);
  t.push_back(a);

  a = {};
  a.path = "/api/ping";
  a.route = [](const http::Request&, http::Response& w) {
    w.Header("Content-Type", "text/plain; charset=utf-8");
    w.Body("pong");
  };
  t.push_back(a);

  a = {};
  a.path = "/api/status", a.route = on(&Dudu::onStatus);
  t.push_back(a);

  a = {};
  a.method = "POST", a.path = "/api/config", a.route = on(&Dudu::onConfig);
  t.push_back(a);
  return t;
}

void Dudu::registerRoutes(http::Server& s) { AddRoutes(s, actions()); }

}  // namespace hx::beam
