#pragma once
// Sockets of the two clients: TCP connections with deadlines, the loopback
// listener of the local proxy and the TLS client on the platform's Schannel
// with certificate pinning. Failures keep their kind (refused, timed out, not
// TLS, pin mismatch) beside a text, so callers show friendly texts without
// reading another runtime's strings.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "internal/proto/proto.h"

namespace hx::proto {

// One-time Winsock start; every function below calls it.
void NetInit();

enum class NetErr { None, Refused, Timeout, NotTLS, NoCert, PinMismatch, Verify, Other };
struct NetError {
  NetErr kind = NetErr::None;
  std::string text;
};

// A connection both ways. Read gives up to n bytes, 0 at the end of the
// stream, -1 on failure (*err set). Close may come from another thread and
// makes blocked reads and writes of the others end; the socket itself goes
// with the object.
class Conn : public Stream {
 public:
  virtual long Read(char* buf, size_t n, std::string* err) = 0;
  // Bounds every later read and write; 0 lifts it.
  virtual void SetDeadline(int ms) = 0;
  virtual void Close() = 0;
  // Half-close of the sending side where the transport has one.
  virtual void CloseWrite() = 0;
  Error ReadFull(char* buf, size_t n) override;
};

// TCP to host:port (names resolved by the system), bounded by timeoutMs.
std::unique_ptr<Conn> DialTCP(const std::string& host, uint16_t port, int timeoutMs, NetError* err);

// Whether the leaf in certContext (a PCCERT_CONTEXT) is trusted for host
// without a pin: no failure when it is, else the failure text. The default asks the
// platform's SSL chain policy; tests may put another behind it.
using ChainCheck = std::function<Error(const void* certContext, const std::string& host)>;
Error PlatformChainCheck(const void* certContext, const std::string& host);

struct TlsOptions {
  std::string fingerprint;  // pinned leaf, any separators or case; empty: chain and name check
  std::string serverName;   // sent in the handshake; empty sends none
  std::string host;         // the name the chain check holds the leaf to
  ChainCheck chainCheck;    // empty: PlatformChainCheck
};
// The TLS handshake over a connection DialTCP made, bounded by timeoutMs on
// its own.
std::unique_ptr<Conn> ClientTLS(std::unique_ptr<Conn> tcp, const TlsOptions& o, int timeoutMs, NetError* err);
// TCP and the TLS handshake within timeoutMs as a whole.
std::unique_ptr<Conn> DialTLS(const std::string& host, uint16_t port, const TlsOptions& o, int timeoutMs,
                              NetError* err);

// Listens on 127.0.0.1:port without address sharing. Accept blocks; Close
// from another thread makes it fail.
class Listener {
 public:
  ~Listener();
  static Result<std::unique_ptr<Listener>> Listen(uint16_t port);
  Result<std::unique_ptr<Conn>> Accept();
  uint16_t Port() const { return port_; }
  void Close();

 private:
  uintptr_t sock_ = ~uintptr_t(0);
  uint16_t port_ = 0;
};

// Host and port from "host:port" or "[v6]:port"; a failure says why it does
// not split.
struct HostPort {
  std::string host;
  std::string port;
};
Result<HostPort> SplitHostPort(std::string_view hp);

}  // namespace hx::proto
