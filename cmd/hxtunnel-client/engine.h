#pragma once
// The tunnel client's engine: the settings in force, the status record, the
// connection loop with its control link (registration, keep-alive, accept
// commands), the data connections that relay visitors to local targets, and
// the texts of failures. Every surface (window, control channel, start-up)
// calls these.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "config.h"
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
// Tests lower the cap.
void setMaxDataConns(int n);

using vpnui::addLine;
using vpnui::addLog;
using vpnui::getLogs;

struct TunnelStatus : vpnui::LastErrorText {
  std::atomic<bool> connected{false}, connecting{false}, gaveUp{false};
  std::atomic<int64_t> startedAt{0}, reconnects{0}, retryAt{0}, retryNo{0}, total{0}, bytesUp{0}, bytesDown{0};
};
TunnelStatus& status();

// ---- settings in force ----
std::shared_ptr<const Config> currentConfig();
void setCurrentConfig(Config c);
std::string configPath();
void setConfigPath(std::string p);
const SecretCodec& secrets();
std::string connectBlockedReason();

// ---- per-mapping counters ----
int64_t mapConns(int remote);

// ---- connection loop ----
// The waits before retries 1, 2 and 3 (3, 5 and 8 s unless a test changes them).
void setRetryDelays(std::vector<int> ms);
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
std::string sendCtrl(uint8_t type, std::string_view payload);

// ---- data connections ----
void handleAccept(uint64_t id, int remote, std::string target);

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
bool decodeRegisterResult(std::string_view payload, RegisterResult* out, std::string* err);

}  // namespace hx::tunnel
