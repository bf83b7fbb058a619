// hx-net's one table of actions and what is read from it: the channel's
// routes and the capability document the root serves.
#include "actions.h"

#include "api.h"

namespace hx::net {

namespace {

// The root: the capability document, and 404 for any path not served.
void handleRoot(const http::Request& r, http::Response& w) {
  if (r.path != "/") {
    fail(w, 404, "接口不存在：" + r.path);
    return;
  }
  writeJSON(w, 200, aiSchema());
}

}  // namespace

Actions netActions() {
  struct Row {
    const char* path;
    void (*handler)(const http::Request&, http::Response&);
    const char* line;  // "" : not listed
  };
  static const Row rows[] = {
      {"/", handleRoot, ""},
      {"/api/status", handleStatus, "GET /api/status"},
      {"/api/adapters", handleAdapters, "GET /api/adapters"},
      {"/api/diag", handleDiag, "GET|POST /api/diag?target=...&ports=443,80,22"},
      {"/api/ports", handlePorts, "GET /api/ports?port=9630 | all"},
      {"/api/kill", handleKill, "POST /api/kill  {\"pid\":1234,\"confirm\":true}"},
      {"/api/config", handleConfig, "GET|POST /api/config"},
      {"/api/selftest", handleSelfTest, "GET /api/selftest?bytes=8388608"},
  };
  Actions t;
  for (const Row& r : rows) {
    Action a;
    a.path = r.path, a.example = r.line, a.undocumented = !*r.line;
    a.route = withLog(r.handler);
    t.push_back(a);
  }
  return t;
}

json::Value aiSchema() {
  DocHead head;
  head.app = kAppName, head.exe = "hx-net", head.version = kVersion, head.order = DocOrder::Alphabetical;
  json::Value eps = EntriesOf(netActions(), [](const Action& a) { return json::Value(a.example); });
  return CapabilityDoc(head, std::move(eps), json::Value(), {{"api_port", currentConfig().APIPort}, {"ok", true}});
}

void registerRoutes(http::Server& s) { AddRoutes(s, netActions()); }

}  // namespace hx::net
