#pragma once
// The proxy client's core: the current configuration (replaced as a whole),
// the status counters, the log ring, routing and dialling, the local proxy,
// and connect and disconnect, which every surface calls.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "config.h"
#include "frame/error.h"
#include "frame/text.h"
#include "internal/proto/net.h"
#include "internal/vpnui/logring.h"
#include "internal/vpnui/settings.h"

namespace hx::vpn {

inline constexpr const char* kVersion = "2.4.3";
inline constexpr const char* kAppName = "禾岫VPN";

struct ProxyStats : vpnui::LastErrorText {
  std::atomic<int32_t> running{0}, connecting{0};
  std::atomic<int64_t> startedAt{0}, conns{0}, bytesUp{0}, bytesDown{0}, connsLive{0};
  std::atomic<int64_t> probeMs{0};
};
ProxyStats& stats();

// ---- log ring (shared with the tunnel client) ----
using vpnui::addLine;
using vpnui::addLog;
using vpnui::getLogs;
using vpnui::setLogListener;

// ---- configuration ----
std::shared_ptr<const Config> currentConfig();
void setCurrentConfig(Config c);
std::string configPath();
void setConfigPath(std::string p);
const SecretCodec& secrets();
void setSecrets(const SecretCodec* c);  // tests put a plain codec here

// ---- routing and dialling ----
void initRules();
std::string currentMode();
std::vector<std::string> currentRules();
using ConnPtr = std::unique_ptr<proto::Conn>;
ConnPtr dialTarget(const std::string& target, int timeoutMs, std::string* err);
ConnPtr directDial(const std::string& target, int timeoutMs, std::string* err);
ConnPtr connectViaTunnel(const std::string& target, int timeoutMs, std::string* err);
ConnPtr dialTLS(int timeoutMs, std::string* err);
std::string unwrapTLSErr(const proto::NetError& e);

// ---- local proxy ----
inline constexpr int kMaxLocalConns = 512;
void acceptLoop(std::shared_ptr<proto::Listener> l);
void handleLocal(ConnPtr c);
// The origin-form target of an absolute URL and its authority; empty
// authority when there is no host.
std::string stripSchemeHost(std::string_view target);

// ---- connect / disconnect ----
Error validateConfig(const Config& c);
Error probeServer();
// The failure (logged and kept as the last error), or that another connect
// is under way; empty once connected or when already connected.
Error doConnect();
void doDisconnect(bool quiet);

// The system proxy at start: undo what a run that died left switched on.
void restoreStaleSystemProxy();

}  // namespace hx::vpn
