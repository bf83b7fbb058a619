/*
 * Answers the control channel's requests with JSON built from the tool table and the callbacks in
 * HubDeps. hubHandlers puts a copy of the deps into one Routes object, which the five handlers
 * share. Tool replies take their running state from stateOf, probed anew for each row. Only the
 * status reply is kept for reuse; a switch, launch or exit drops it through freshStatus before its
 * own answer is written.
 */
#include "cmd/hx-box/httpapi.h"

#include "frame/http/api.h"
#include "remind/settings.h"

#include <memory>
#include <mutex>

namespace hx::box {

namespace {

using hx::http::readReq;
using hx::http::Request;
using hx::http::writeJSON;
using hx::http::Response;
using hx::json::Value;

// running and canExit are toolRunState's verdict, which also weighs the salary clock's probe;
// windowRunning is the bare window probe, and runningText follows that one.
struct RowState {
  bool windowRunning = false;
  bool running = false;
  bool canExit = false;
  std::string runningText;
};

// The handlers are const because d_ stays as constructed; the kept status reply is the one thing
// that changes, hence the mutable fields, used under statusMu_.
class Routes {
 public:
  explicit Routes(HubDeps d) : d_(std::move(d)) {}

  ToolState* store() const { return d_.toolStore ? d_.toolStore() : nullptr; }

  RowState stateOf(const ToolMeta& row) const {
    RowState s;
    s.windowRunning = d_.windowRunning && d_.windowRunning(row);
    RunState rs = toolRunState(row, s.windowRunning, d_.salaryRunning);
    s.running = rs.running;
    s.canExit = rs.canExit;
    s.runningText = row.external ? "外部程序" : s.windowRunning ? "运行中" : "未运行";
    return s;
  }

  std::string root() const { return d_.toolsRoot ? d_.toolsRoot() : ""; }

  void toolsList(Response& w) const {
    bool petVisible = d_.settings ? d_.settings->Get().PetVisible : true;
    // The time and the root are read once, so one reply judges every row against the same values.
    int64_t now = d_.nowUnix ? d_.nowUnix() : 0;
    std::string r = root();
    Value tools = Value::object();
    for (const auto& row : toolList()) {
      RowState s = stateOf(row);
      Availability a = toolAvailability(row, r, now);
      tools[row.id] = hx::json::Map({{"label", row.label},
                                     {"enabled", toolEnabled(store(), row.id)},
                                     {"running", s.running},
                                     {"available", a.canRun},
                                     {"availability", a.text},
                                     {"can_exit", s.canExit},
                                     {"external", row.external},
                                     {"running_text", s.runningText},
                                     {"exe_mtime", toolExeMtime(row, r)}});
    }
    writeJSON(w, hx::json::Map({{"ok", true}, {"pet_visible", petVisible}, {"tools", hx::json::SortedKeys(tools)}}));
  }

  // The switch comes before the launch, and a failed switch returns without launching. enabled is
  // optional to tell "leave the switch alone" from false, which turns the tool off; a request with
  // only open set skips switchTool and the panel's sync.
  void toolSwitch(Response& w, const Request& req) const {
    std::string id;
    std::optional<bool> enabled;
    bool open = false;
    auto decode = [&](const Value& v, std::string*) {
      return hx::json::Get(v, "tool", id) && hx::json::Get(v, "enabled", enabled) && hx::json::Get(v, "open", open);
    };
    if (!readReq(w, req, decode)) return;
    const ToolMeta* row = toolByID(id);
    if (!row) {
      hx::http::WriteText(w, 400, "未知工具 id：" + id + "（可用 id 见 GET /api/tools）");
      return;
    }
    if (enabled) {
      ToolSwitch sw = switchTool(store(), id, *enabled);
      if (sw.outcome == ToolSwitch::NotReady) {
        hx::http::WriteText(w, 503, "工具配置尚未就绪，请稍后再试");
        return;
      }
      if (sw.outcome == ToolSwitch::SaveFailed) {
        hx::http::WriteText(w, 500, "保存工具开关失败：" + (d_.errMsg ? d_.errMsg(sw.error) : sw.error));
        return;
      }
      if (d_.panelSync) d_.panelSync(1);
    }
    std::string hint;
    if (open && d_.launch) hint = d_.launch(id);
    // Done before the reply goes out, so a caller who polls the status after reading it doesn't
    // get a state from before the change.
    if (enabled || open) freshStatus();
    RowState s = stateOf(*row);
    writeJSON(w, hx::json::Map({{"ok", true},
                                {"tool", id},
                                {"label", row->label},
                                {"enabled", toolEnabled(store(), id)},
                                {"running", s.running},
                                {"external", row->external},
                                {"running_text", s.runningText},
                                {"open_result", hint}}));
  }

  void apiTools(const Request& req, Response& w) const {
    if (req.method == "GET") return toolsList(w);
    if (req.method == "POST") return toolSwitch(w, req);
    hx::http::WriteText(w, 405, "仅支持 GET/POST");
  }

  void apiToolExit(const Request& req, Response& w) const {
    if (req.method != "POST") {
      hx::http::WriteText(w, 405, "仅支持 POST");
      return;
    }
    std::string id, tool;
    auto decode = [&](const Value& v, std::string*) {
      return hx::json::Get(v, "id", id) && hx::json::Get(v, "tool", tool);
    };
    if (!readReq(w, req, decode)) return;
    // id wins when both names are sent; tool is only the fallback for an empty id.
    if (id.empty()) id = tool;
    const ToolMeta* row = toolByID(id);
    if (!row) {
      hx::http::WriteText(w, 400, "未知工具 id：" + id + "（可用 id 见 GET /api/status）");
      return;
    }
    // Answered without probing or calling exitTool: the hub has no process of its own to end for
    // such a row.
    if (row->external) {
      writeJSON(w, hx::json::Map({{"ok", false},
                                  {"id", id},
                                  {"label", row->label},
                                  {"exit_result", row->label + " 由浏览器外部打开，无需退出"},
                                  {"running", false},
                                  {"external", true},
                                  {"can_exit", false},
                                  {"running_text", "外部程序"}}));
      return;
    }
    RowState s = stateOf(*row);
    if (s.canExit && d_.exitTool) {
      auto [ok, text] = d_.exitTool(*row);
      // Runs even when exitTool reports failure, since the attempt may still have changed
      // something. The state is then probed again, so the reply can say running is true if the
      // tool has not gone yet.
      freshStatus();
      if (d_.panelSync) d_.panelSync(0);
      RowState after = stateOf(*row);
      writeJSON(w, hx::json::Map({{"ok", ok},
                                  {"id", id},
                                  {"label", row->label},
                                  {"exit_result", text},
                                  {"running", after.running},
                                  {"can_exit", after.canExit}}));
      return;
    }
    writeJSON(w, hx::json::Map({{"ok", false},
                                {"id", id},
                                {"label", row->label},
                                {"exit_result", row->label + " 当前未运行，无需退出"},
                                {"running", s.running},
                                {"can_exit", false}}));
  }

  void apiStatus(const Request& req, Response& w) const {
    if (req.method != "GET") {
      hx::http::WriteText(w, 405, "仅支持 GET");
      return;
    }
    // Scripts poll this by the hundred a second and each reply is 26 rows of
    // probes and small objects: a reply younger than statusReuseMs is reused.
    const auto now = d_.steadyNow ? d_.steadyNow() : std::chrono::steady_clock::now();
    uint64_t gen = 0;
    if (d_.statusReuseMs > 0) {
      std::lock_guard lk(statusMu_);
      // With a reuse time of 200 ms, a reply stamped at 1000 serves requests up to 1199 and is
      // built again from 1200.
      if (statusValid_ && now - statusAt_ < std::chrono::milliseconds(d_.statusReuseMs)) {
        w = statusReply_;
        return;
      }
      // Read under the same lock as the check, so a change that comes after this point shows as a
      // different number once the build is done.
      gen = statusGen_;
    }
    // Built outside the lock, so slow probes hold up neither freshStatus nor other polls; requests
    // that miss together each build their own reply.
    buildStatus(w);
    if (d_.statusReuseMs > 0) {
      std::lock_guard lk(statusMu_);
      // A change asked meanwhile wins over what was built before it.
      if (gen == statusGen_) {
        statusReply_ = w;
        statusAt_ = now;
        statusValid_ = true;
      }
    }
  }

  // Both steps are needed: clearing the flag drops the kept reply, and the new number stops a
  // build already under way from storing an outdated one.
  void freshStatus() const {
    std::lock_guard lk(statusMu_);
    ++statusGen_;
    statusValid_ = false;
  }

  // Leaves out the availability and file time that toolsList adds, so a poll makes neither of
  // those checks.
  void buildStatus(Response& w) const {
    Value tools = Value::object();
    for (const auto& row : toolList()) {
      RowState s = stateOf(row);
      tools[row.id] = hx::json::Map({{"label", row.label},
                                     {"enabled", toolEnabled(store(), row.id)},
                                     {"running", s.running},
                                     {"can_exit", s.canExit},
                                     {"external", row.external},
                                     {"running_text", s.runningText}});
    }
    writeJSON(w, hx::json::Map({{"ok", true}, {"tools", hx::json::SortedKeys(tools)}}));
  }

  // Each known window gets an entry, with 0 issues if the audit did not report it; results under
  // other names are dropped. If a window is reported twice, the later issue count replaces the
  // earlier.
  void apiUIAudit(const Request& req, Response& w) const {
    if (req.method != "GET") {
      hx::http::WriteText(w, 405, "仅支持 GET");
      return;
    }
    std::vector<AuditResult> got;
    if (d_.audit) got = d_.audit();
    Value results = Value::array();
    for (const auto& name : auditWindowNames()) {
      Value r = Value::object();
      r["window"] = name;
      r["issues"] = 0;
      for (const auto& g : got) {
        if (g.window != name) continue;
        r["issues"] = g.issues;
        if (g.issues > 0 && g.items.is_array() && !g.items.empty()) r["items"] = g.items;
      }
      results.push_back(hx::json::SortedKeys(std::move(r)));
    }
    writeJSON(w, hx::json::Map({{"ok", true}, {"results", results}}));
  }

  void salaryProxy(const Request& req, Response& w) const {
    std::string ct = req.Header("Content-Type");
    hx::http::ClientResult r;
    // An empty body is passed as null, so the forwarded request can be told from one that carries
    // content.
    if (d_.salaryFetch) r = d_.salaryFetch(req.method, req.path, req.body.empty() ? nullptr : &req.body, ct);
    if (!r.ok) {
      writeJSON(w, hx::json::Map({{"error", "veru未运行"}}), {.status = 503});
      return;
    }
    // Of the clock's headers only the content type is passed on, next to its own status and body.
    auto it = r.headers.find("content-type");
    if (it != r.headers.end()) w.Header("Content-Type", it->second);
    w.Status(r.status);
    w.Body(r.body);
  }

 private:
  HubDeps d_;
  mutable std::mutex statusMu_;
  mutable Response statusReply_;
  mutable std::chrono::steady_clock::time_point statusAt_{};
  mutable bool statusValid_ = false;
  mutable uint64_t statusGen_ = 0;
};

}  // namespace

// The names are compared exactly with AuditResult::window, so renaming one here alone turns its
// findings into 0 issues.
const std::vector<std::string>& auditWindowNames() {
  static const std::vector<std::string> names = {"main",     "remind", "edit",   "toolsadmin", "drawer", "pet",
                                                 "settings", "aihelp", "bubble", "alert",      "confirm"};
  return names;
}

// Each handler holds the shared pointer, so the state lives until the last one is gone. A second
// call makes a separate status cache that changes made through the first do not refresh. The deps
// are copied, but settings is a bare pointer and must outlive the handlers.
HubHandlers hubHandlers(const HubDeps& deps) {
  auto r = std::make_shared<Routes>(deps);
  auto on = [r](void (Routes::*m)(const Request&, Response&) const) -> hx::http::Handler {
    return [r, m](const Request& q, Response& w) { ((*r).*m)(q, w); };
  };
  HubHandlers h;
  h.tools = on(&Routes::apiTools);
  h.toolExit = on(&Routes::apiToolExit);
  h.status = on(&Routes::apiStatus);
  h.audit = on(&Routes::apiUIAudit);
  h.salary = on(&Routes::salaryProxy);
  return h;
}

}  // namespace hx::box
