// hx-net's control channel: JSON over loopback HTTP for scripts and agents,
// over the same engine operations the window and the headless run call, and
// the speed test's own source of random bytes.
#include "api.h"

#include <windows.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "frame/crypto.h"
#include "frame/text.h"
#include "netsys.h"

namespace hx::net {

namespace {

// Process-wide: the settings the running channel and window use, one set per
// process, and when the process started.
struct Live {
  // Guards running alone and is held just long enough to copy the settings, so a reader never
  // waits for a save to disk. Where both locks are needed, updateMu is taken first.
  std::mutex cfgMu;
  // Stands until the first setConfig; netMain installs the loaded settings before it serves the
  // channel or runs a headless action.
  Config running = defaultConfig(kDefaultAPIPort);
  std::mutex updateMu;  // one whole update (read, change, save, install) at a time
  std::chrono::steady_clock::time_point startedAt = std::chrono::steady_clock::now();
} live;

}  // namespace

void writeJSON(http::Response& w, int status, const json::Value& v) {
  w.Header("Content-Type", "application/json; charset=utf-8");
  w.Header("Cache-Control", "no-store");
  w.Status(status);
  w.Body(json::Write(v) + "\n");
}

// Returns nothing, so a handler can refuse and leave in one statement, return fail(...).
void fail(http::Response& w, int status, std::string_view msg) {
  writeJSON(w, status, json::Map({{"error", std::string(msg)}, {"ok", false}}));
}

namespace {

// Compares the method text exactly, case included: "post" does not match "POST".
bool methodIs(const http::Request& r, std::initializer_list<const char*> allowed) {
  for (const char* m : allowed)
    if (r.method == m) return true;
  return false;
}

}  // namespace

void handleStatus(const http::Request& r, http::Response& w) {
  if (r.method != "GET") return fail(w, 405, "该接口只支持 GET");
  Config c = currentConfig();
  // The steady clock does not follow changes of the system time, so the uptime cannot jump or turn
  // negative.
  auto up = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - live.startedAt).count();
  writeJSON(w, 200,
            json::Map({{"admin", isAdmin()},
                       {"api_port", c.APIPort},
                       {"app", kAppName},
                       {"data_dir", dataDir()},
                       {"default_ports", c.DefaultPorts},
                       {"exe", "hx-net"},
                       {"hostname", hostName()},
                       {"log_dir", logDir()},
                       {"ok", true},
                       {"os", "Windows / amd64"},
                       {"speed_url", c.SpeedURL},
                       {"uptime_sec", int64_t(up)},
                       {"user", userName()},
                       {"version", kVersion}}));
}

void handleAdapters(const http::Request& r, http::Response& w) {
  if (r.method != "GET") return fail(w, 405, "该接口只支持 GET");
  NetSnapshot s = GetNetworkSnapshot();
  // Built once and used for all four fields, so the parts repeated at the top level agree with the
  // whole under snapshot.
  json::Value snap = snapshotJSON(s);
  writeJSON(w, 200,
            json::Map({{"adapters", snap["adapters"]},
                       {"default_route", snap["default_route"]},
                       {"dns", snap["dns"]},
                       {"generated_at", s.GeneratedAt},
                       {"ok", true},
                       {"snapshot", snap}}));
}

void handleDiag(const http::Request& r, http::Response& w) {
  if (!methodIs(r, {"GET", "POST"})) return fail(w, 405, "该接口只支持 GET 或 POST");
  std::string target, portsTextIn;
  if (r.method == "GET") {
    target = r.QueryParam("target");
    portsTextIn = r.QueryParam("ports");
  } else {
    // Just the first 65536 bytes are parsed, so a longer document is cut off and normally refused
    // as invalid JSON.
    auto doc = json::Parse(std::string_view(r.body).substr(0, 65536));
    if (!doc || !(doc->is_object() || doc->is_null()) || !json::Get(*doc, "target", target))
      return fail(w, 400, "请求体不是合法 JSON");
    // Ports are taken raw because the body may give them as one string or as an array; the result
    // goes through the same parser as the query's text.
    portsTextIn = rawPortsToString(json::Member(*doc, "ports"));
  }
  std::string t(TrimSpace(target));
  if (t.empty()) return fail(w, 400, "目标不能为空，请填写域名或 IP");
  std::string err;
  std::vector<int> ports = ParsePortList(portsTextIn, &err);
  if (!err.empty()) return fail(w, 400, err);
  // An empty ports text parses to an empty list without an error, and that is what selects the
  // saved defaults here.
  ports = portsOrDefaults(ports, currentConfig().DefaultPorts);
  auto rep = RunDiag(t, ports, 4, &err);
  if (!rep) return fail(w, 400, err);
  // Remembers the trimmed text as the caller gave it, and only once a report exists. A failed save
  // is just logged, so the report is still sent.
  rememberConfig([&](Config& c) { c.LastTarget = t; });
  writeJSON(w, 200, diagJSON(*rep));
}

void handlePorts(const http::Request& r, http::Response& w) {
  if (r.method != "GET") return fail(w, 405, "该接口只支持 GET");
  std::string port(TrimSpace(r.QueryParam("port")));
  if (port.empty()) return fail(w, 400, "请传入 port 参数（端口号或 all），例如 /api/ports?port=9630");
  std::string err;
  PortReport rep = ListPorts(port, &err);
  if (!err.empty()) return fail(w, 400, err);
  writeJSON(w, 200, portReportJSON(rep));
}

// The checks run from shape to range to consent, and KillProcess is reached only when all three
// hold.
void handleKill(const http::Request& r, http::Response& w) {
  if (r.method != "POST") return fail(w, 405, "结束进程必须使用 POST");
  auto doc = json::Parse(std::string_view(r.body).substr(0, 32768));
  int64_t pid = 0;
  bool confirm = false;
  if (!doc || !(doc->is_object() || doc->is_null()) || !json::Get(*doc, "pid", pid) ||
      !json::Get(*doc, "confirm", confirm))
    return fail(w, 400, "请求体不是合法 JSON，应为 {\"pid\":1234,\"confirm\":true}");
  // The upper bound is the largest 32-bit value, so the cast to uint32_t below loses nothing;
  // 4294967296 would otherwise become 0.
  if (pid <= 0 || pid > 4294967295LL) return fail(w, 400, "请提供要结束的进程 pid（正整数）");
  if (!confirm) return fail(w, 400, "危险操作：请显式传入 \"confirm\":true 后再结束进程");
  std::string name;
  std::string err = KillProcess(uint32_t(pid), &name);
  if (!err.empty()) {
    // KillProcess reports by message, so the status is chosen by comparing texts: the three
    // refusals give 403, a process already gone 404, anything else 500.
    int status = err == kKillDenied || err == kKillSelf || err == kKillSystem ? 403 : err == kKillGone ? 404 : 500;
    return fail(w, status, err);
  }
  logf("INFO", "结束进程成功 pid=%d name=%s", pid, name);
  writeJSON(w, 200, json::Map({{"killed", true}, {"ok", true}, {"pid", pid}, {"process", name}}));
}

void handleConfig(const http::Request& r, http::Response& w) {
  if (!methodIs(r, {"GET", "POST"})) return fail(w, 405, "该接口只支持 GET 或 POST");
  if (r.method == "GET") {
    Config c = currentConfig();
    writeJSON(w, 200,
              json::Map({{"api_port", c.APIPort},
                         {"data_dir", dataDir()},
                         {"default_ports", c.DefaultPorts},
                         {"last_port", c.LastPort},
                         {"last_target", c.LastTarget},
                         {"log_dir", logDir()},
                         {"ok", true},
                         {"speed_url", c.SpeedURL}}));
    return;
  }
  auto doc = json::Parse(std::string_view(r.body).substr(0, 32768));
  // Optionals tell a field that was not sent, which stays as it is, from one sent empty, which is
  // stored empty.
  std::optional<std::string> speed, ports, target, lastPort;
  if (!doc || !(doc->is_object() || doc->is_null()) || !json::Get(*doc, "speed_url", speed) ||
      !json::Get(*doc, "default_ports", ports) || !json::Get(*doc, "last_target", target) ||
      !json::Get(*doc, "last_port", lastPort))
    return fail(w, 400, "请求体不是合法 JSON");
  Config saved;
  Error saveErr;
  // The whole change works on a copy, so a refusal at default_ports also drops a speed_url
  // accepted just before it.
  Error err = updateConfig(
      [&](Config& c) -> Error {
        if (speed) {
          std::string v(TrimSpace(*speed));
          // An empty address passes; decodeConfig replaces a blank one with the self-test address
          // when the file is next loaded.
          if (!v.empty() && v.rfind("http://", 0) != 0 && v.rfind("https://", 0) != 0)
            return "speed_url 必须以 http:// 或 https:// 开头";
          c.SpeedURL = v;
        }
        if (ports) {
          std::string v(TrimSpace(*ports)), perr;
          // Parsed for its error alone. The text is stored as typed, and portsOrDefaults parses it
          // again when it is needed.
          if (!v.empty()) ParsePortList(v, &perr);
          if (!perr.empty()) return "default_ports 不合法：" + perr;
          c.DefaultPorts = v;
        }
        if (target) c.LastTarget = std::string(TrimSpace(*target));
        if (lastPort) c.LastPort = std::string(TrimSpace(*lastPort));
        // Copied inside the update, so the reply shows exactly what this request saved, even if
        // another update follows at once.
        saved = c;
        return {};
      },
      false, &saveErr);
  // The two errors arrive separately: saveErr is a failed write, answered 500, and err is the
  // change's own refusal, answered 400.
  if (saveErr) return fail(w, 500, "保存配置失败：" + cnErr(saveErr));
  if (err) return fail(w, 400, err.text());
  logf("INFO", "配置已更新（API）");
  writeJSON(w, 200, json::Map({{"config", configJSON(saved)}, {"ok", true}}));
}

namespace {

// One block of 1 MiB, filled on the first request and then shared read-only by concurrent ones;
// call_once makes the others wait until it is complete.
const std::string& selfTestBlock() {
  static std::once_flag once;
  static std::string block;
  std::call_once(once, [] {
    // The fallback keeps the block at full size. With an empty block the sending loop in
    // handleSelfTest would write nothing and never end.
    if (!crypto::RandomBytes(1 << 20, &block)) block.assign(1 << 20, '\0');
  });
  return block;
}

}  // namespace

void handleSelfTest(const http::Request& r, http::Response& w) {
  if (r.method != "GET") return fail(w, 405, "该接口只支持 GET");
  int64_t size = 0;
  // A missing, unreadable or non-positive count becomes 8388608 bytes (8 MiB); the next line caps
  // larger ones at 67108864 (64 MiB).
  if (!atoiGo(r.QueryParam("bytes"), &size) || size <= 0) size = 8388608;
  size = std::min<int64_t>(size, 67108864);
  const std::string& block = selfTestBlock();
  w.Header("Content-Type", "application/octet-stream");
  if (!w.StartStream(size)) return;
  for (int64_t left = size; left > 0;) {
    // The last piece may be shorter: 2621440 bytes go out as 1048576, 1048576 and 524288. A failed
    // write ends the handler early.
    size_t n = size_t(std::min<int64_t>(left, int64_t(block.size())));
    if (!w.Write(std::string_view(block).substr(0, n))) return;
    left -= int64_t(n);
  }
}

// The line is written after the handler returns, so for the self-test the time includes sending
// the stream.
http::Handler withLog(http::Handler h) {
  return [h](const http::Request& r, http::Response& w) {
    auto t0 = std::chrono::steady_clock::now();
    h(r, w);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    logf("API", "%s %s (%d ms)", r.method, r.path, int64_t(ms));
  };
}

Config currentConfig() {
  std::lock_guard<std::mutex> lock(live.cfgMu);
  return live.running;
}

void setConfig(const Config& c) {
  std::lock_guard<std::mutex> lock(live.cfgMu);
  live.running = c;
}

// Holds updateMu from the read to the install, so the change must not call updateConfig or
// rememberConfig itself: the mutex is not recursive.
Error updateConfig(const std::function<Error(Config&)>& change, bool installOnSaveError, Error* saveErr) {
  std::lock_guard<std::mutex> lock(live.updateMu);
  Config c = currentConfig();
  // A refusal returns before saveErr is written, so the caller's variable must start out empty.
  if (Error refused = change(c)) return refused;
  Error e = saveConfig(c);
  if (saveErr) *saveErr = e;
  if (!e || installOnSaveError) setConfig(c);
  return {};
}

void rememberConfig(const std::function<void(Config&)>& change) {
  Error saveErr;
  // The change never refuses: only the save can fail.
  (void)updateConfig(
      [&](Config& c) {
        change(c);
        return Error();
      },
      true, &saveErr);
  if (saveErr) logf("WARN", "保存配置失败：%s", cnErr(saveErr));
}

// Writes without a lock, so it has to run before the channel's threads can read startedAt; netMain
// calls it while the flags are being defined.
void markProcessStart() { live.startedAt = std::chrono::steady_clock::now(); }

// Accepts a string as it is, or an array that is all integers or all strings: [443,80] gives
// "443,80" and ["443","8000-8003"] gives "443,8000-8003". A mixed array or another type gives "",
// which handleDiag treats as no ports given.
std::string rawPortsToString(const json::Value* raw) {
  if (!raw || raw->is_null()) return "";
  if (raw->is_string()) return raw->get<std::string>();
  if (!raw->is_array()) return "";
  bool ints = true, texts = true;
  for (const json::Value& e : *raw) {
    ints = ints && (e.is_number_integer() || e.is_number_unsigned());
    texts = texts && e.is_string();
  }
  std::string out;
  for (const json::Value& e : *raw) {
    if (!out.empty()) out += ",";
    if (ints) out += e.dump();
    else if (texts) out += e.get<std::string>();
    else return "";
  }
  return out;
}

}  // namespace hx::net
