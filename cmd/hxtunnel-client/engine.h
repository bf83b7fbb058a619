#pragma once
// The tunnel client's engine: the settings in force, the status record, the
// connection loop with its control link (registration, keep-alive, accept
// commands), the data connections that relay visitors to local targets, and
// the texts of failures. Every surface (window, control channel, start-up)
// calls these.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "config.h"
#include "frame/error.h"
#include "internal/proto/net.h"
#include "internal/vpnui/logring.h"
#include "internal/vpnui/settings.h"

namespace hx::tunnel {

inline constexpr const char* kVersion = "2.0.3";
inline constexpr int kRetryMax = 3;
// The TLS handshake of the control link and of each data connection gets this
// bound of its own.
inline constexpr int kHandshakeMs = 10000;
// Visitors relayed (or being set up) at once; an accept beyond it is refused.
inline constexpr int kMaxDataConns = 256;

using vpnui::addLine;
using vpnui::addLog;
using vpnui::getLogs;

struct TunnelStatus : vpnui::LastErrorText {
  std::atomic<bool> connected{false}, connecting{false}, gaveUp{false};
  std::atomic<int64_t> startedAt{0}, reconnects{0}, retryAt{0}, retryNo{0}, total{0}, bytesUp{0}, bytesDown{0};
};

// How the settings' passwords are sealed in the file.
const SecretCodec& secrets();

// Everything the engine keeps between calls: the settings in force, the
// status record, the per-mapping counters, the control link, the queue of
// connect requests and the count of data connections. The program makes one
// and keeps it until the process ends (the connection loop and the relays
// run on threads of their own); the window and the channel act through it.
class Engine {
 public:
  Engine() = default;
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  TunnelStatus& status() { return status_; }

  // ---- settings in force ----
  std::shared_ptr<const Config> currentConfig() const { return settings_.current(); }
  void setCurrentConfig(Config c) { settings_.set(std::move(c)); }
  std::string configPath() const { return settings_.path(); }
  void setConfigPath(std::string p) { settings_.setPath(std::move(p)); }
  std::string connectBlockedReason() const;

  // ---- per-mapping counters ----
  int64_t mapConns(int remote);

  // ---- connection loop ----
  // The waits before retries 1, 2 and 3 (3, 5 and 8 s unless a test changes them).
  void setRetryDelays(std::vector<int> ms);
  // Tests lower the cap of data connections.
  void setMaxDataConns(int n);
  void startConnectLoop();
  // startConnectLoop, then one request (dropped when one already waits).
  void requestConnect();
  void setConnected(bool on);
  void closeCtrl(const std::string& reason);
  // Closes the control connection without ending the session: the loop counts
  // a failure and, with a request waiting, reconnects at once.
  void breakCtrl();
  // When connected: breakCtrl, then a request.
  void reconnectIfConnected();
  Error sendCtrl(uint8_t type, std::string_view payload);

  // ---- data connections ----
  void handleAccept(uint64_t id, int remote, std::string target);

 private:
  void putRequest();
  // Waits up to ms (forever when negative) for a request and consumes it.
  bool takeRequest(int ms);
  void setCtrl(std::shared_ptr<proto::Conn> c);
  std::shared_ptr<proto::Conn> getCtrl();
  Error readLoop(const std::shared_ptr<proto::Conn>& conn);
  struct StopSignal;
  void pingLoop(std::shared_ptr<StopSignal> stop);
  // One link: empty when a disconnect ended it, else the reason.
  Error connectOnce();
  void connectLoop();
  // A data connection: TCP, TLS and the proof, or none.
  std::unique_ptr<proto::Conn> newDataConn();
  void sendReject(uint64_t id);
  void relayPair(std::shared_ptr<proto::Conn> data, std::shared_ptr<proto::Conn> local);

  vpnui::SettingsSlot<Config> settings_;
  TunnelStatus status_;

  std::mutex statsMu_;
  std::map<int, std::shared_ptr<std::atomic<int64_t>>> mapStats_;

  std::mutex ctrlMu_, writeMu_;
  std::shared_ptr<proto::Conn> ctrl_;

  // The connect-request queue of capacity 1.
  std::mutex reqMu_;
  std::condition_variable reqCv_;
  bool reqPending_ = false;
  std::once_flag loopOnce_;
  std::vector<int> delays_ = {3000, 5000, 8000};

  std::atomic<int> dataLive_{0};
  std::atomic<int> dataCap_{kMaxDataConns};
};

// ---- failure texts ----
std::string friendlyDialError(const std::string& addr, const std::string& server, const proto::NetError& e);
std::string friendlyTLSError(const proto::NetError& e);
std::string oneLine(std::string_view s);
std::string trimErr(std::string_view s);
// "host:port", the host in brackets when it holds a ":".
std::string serverAddr(const Config& c);

// The registration payload and the decoded result.
std::string registerPayload(const Config& c);
struct RegisterResult {
  std::vector<Mapping> bound;
  std::vector<std::pair<int, std::string>> failed;
};
[[nodiscard]] bool decodeRegisterResult(std::string_view payload, RegisterResult* out, std::string* err);

}  // namespace hx::tunnel
