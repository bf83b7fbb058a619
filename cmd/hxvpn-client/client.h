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

// ---- log ring (shared with the tunnel client) ----
using vpnui::addLine;
using vpnui::addLog;
using vpnui::getLogs;
using vpnui::setLogListener;

using ConnPtr = std::unique_ptr<proto::Conn>;
inline constexpr int kMaxLocalConns = 512;

// The origin-form target of an absolute URL and its authority; empty
// authority when there is no host.
std::string stripSchemeHost(std::string_view target);
std::string unwrapTLSErr(const proto::NetError& e);
Error validateConfig(const Config& c);

// Everything the proxy client keeps between calls: the configuration in
// force (replaced as a whole), how its passwords are sealed, the routing
// rules, the status counters, the local proxy's listener and its count of
// connections. The program makes one and keeps it until the process ends
// (the accept loop and the relays run on threads of their own); the window,
// the channel and the machine commands act through it.
class Client {
 public:
  Client() = default;
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  ProxyStats& stats() { return stats_; }

  // ---- configuration ----
  std::shared_ptr<const Config> currentConfig() const { return settings_.current(); }
  void setCurrentConfig(Config c) { settings_.set(std::move(c)); }
  std::string configPath() const { return settings_.path(); }
  void setConfigPath(std::string p) { settings_.setPath(std::move(p)); }
  const SecretCodec& secrets() const { return secrets_ ? *secrets_ : dpapiCodec(); }
  void setSecrets(const SecretCodec* c) { secrets_ = c; }  // tests put a plain codec here

  // ---- routing and dialling ----
  void initRules();
  std::string currentMode();
  std::vector<std::string> currentRules();
  ConnPtr dialTarget(const std::string& target, int timeoutMs, std::string* err);
  ConnPtr directDial(const std::string& target, int timeoutMs, std::string* err);
  ConnPtr connectViaTunnel(const std::string& target, int timeoutMs, std::string* err);
  ConnPtr dialTLS(int timeoutMs, std::string* err);

  // ---- local proxy ----
  void acceptLoop(std::shared_ptr<proto::Listener> l);
  void handleLocal(ConnPtr c);

  // ---- connect / disconnect ----
  Error probeServer();
  // The failure (logged and kept as the last error), or that another connect
  // is under way; empty once connected or when already connected.
  Error doConnect();
  void doDisconnect(bool quiet);

  // The system proxy at start: undo what a run that died left switched on.
  void restoreStaleSystemProxy();

 private:
  struct Rules {
    std::string mode;
    std::vector<std::string> custom;
  };
  std::shared_ptr<const Rules> rules();
  // A target connection that the status counts while it is open.
  ConnPtr counted(ConnPtr c);

  vpnui::SettingsSlot<Config> settings_;
  const SecretCodec* secrets_ = nullptr;
  ProxyStats stats_;

  std::mutex rulesMu_;
  std::shared_ptr<const Rules> rules_ = std::make_shared<Rules>();

  std::mutex listenerMu_;
  std::shared_ptr<proto::Listener> listener_;
  // Local connections being served; beyond kMaxLocalConns one is turned away.
  std::atomic<int> localConns_{0};
};

}  // namespace hx::vpn
