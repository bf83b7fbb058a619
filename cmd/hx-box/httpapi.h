#pragma once
// The handlers of the hub's own control-channel routes: the tools, its
// running state, the layout audit and the forwarding of the salary clock's
// routes. They reach windows, processes and the salary clock only through
// HubDeps, so tests run them without a window or a network. The table that
// routes to them is in actions.h.
#include <cstdint>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "cmd/hx-box/tools.h"
#include "frame/http/http.h"
#include "frame/json.h"

namespace hx::remind {
class SettingsStore;
}  // namespace hx::remind

namespace hx::box {

struct AuditResult {
  std::string window;
  int issues = 0;
  hx::json::Value items;  // array of findings; left out when there are none
};

struct HubDeps {
  int port = 9800;
  remind::SettingsStore* settings = nullptr;
  std::function<ToolState*()> toolStore;               // null while the enable map is not loaded
  std::function<bool(const ToolMeta&)> windowRunning;  // a window of the row's class(es) exists
  std::function<bool()> salaryRunning;                 // the salary clock answers on its port
  std::function<std::string()> toolsRoot;
  std::function<int64_t()> nowUnix;
  std::function<std::string(const std::string& id)> launch;               // hint text
  std::function<std::pair<bool, std::string>(const ToolMeta&)> exitTool;  // success, text
  std::function<void(int wparam)> panelSync;                              // tell the main panel (may be empty)
  std::function<std::vector<AuditResult>()> audit;  // layout audit of the hub's windows (may be empty)
  // One exchange with the salary clock at 127.0.0.1:9120.
  std::function<hx::http::ClientResult(const std::string& method, const std::string& target, const std::string* body,
                                       const std::string& contentType)>
      salaryFetch;
  std::function<std::string(const std::string&)> errMsg;  // user text of an error
  // GET /api/status is reused for this long (0: built for every request);
  // a switch, launch or exit asked through the channel makes it fresh.
  int statusReuseMs = 0;
  std::function<std::chrono::steady_clock::time_point()> steadyNow;  // null: the system's clock
};

// The handlers of the hub's own rows, over one shared state (the reused
// status reply).
struct HubHandlers {
  hx::http::Handler tools;     // GET and POST /api/tools
  hx::http::Handler toolExit;  // POST /api/tools/exit
  hx::http::Handler status;    // GET /api/status
  hx::http::Handler audit;     // GET /api/ui/audit
  hx::http::Handler salary;    // forwarded to the salary clock
};
HubHandlers hubHandlers(const HubDeps& deps);

// The windows the layout audit walks, in reply order.
const std::vector<std::string>& auditWindowNames();

}  // namespace hx::box
