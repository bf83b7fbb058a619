#pragma once
// What the proxy and tunnel clients say to their servers below their own
// logic: frames, the timestamped password proof, the target of a proxied
// connection, the tunnel server's accept command and certificate
// fingerprints. Everything here works on buffers and on the small Stream
// interface, so it is tested without sockets; sockets and the TLS stream are in net.h.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "frame/error.h"

namespace hx::proto {

enum : uint8_t {
  MsgAuth = 1,
  MsgAuthOK = 2,
  MsgAuthRefused = 3,
  MsgConnect = 4,    // proxy client
  MsgConnected = 5,  // proxy client
  MsgPing = 4,       // tunnel client
  MsgPong = 5,       // tunnel client
  MsgRegister = 16,
  MsgRegisterResult = 17,
  MsgAccept = 18,
  MsgBind = 19,
  MsgReject = 20,
};

inline constexpr size_t kMaxPayload = 4096;
inline constexpr size_t kHeaderLen = 3;
inline constexpr size_t kProofLen = 40;

// The 7-byte tags each client proves it speaks this protocol with; the
// servers accept only their own client's.
inline constexpr std::string_view kTagProxy = "HXVPN1|";
inline constexpr std::string_view kTagTunnel = "HXTUN1|";

// A byte stream both ways. ReadFull fills the whole buffer or fails (the end
// of the stream is a failure with the text "EOF"); WriteAll hands the bytes
// on in one call.
class Stream {
 public:
  virtual ~Stream() = default;
  virtual Error ReadFull(char* buf, size_t n) = 0;
  virtual Error WriteAll(std::string_view bytes) = 0;
};

// The whole frame in one buffer; fails with "payload 过大: %d" over 4096.
Result<std::string> EncodeFrame(uint8_t type, std::string_view payload);
// What a 3-byte header announces; fails with "payload 超限: %d" over 4096.
struct Header {
  uint8_t type = 0;
  size_t len = 0;
};
Result<Header> DecodeHeader(const char hdr[kHeaderLen]);

struct Msg {
  uint8_t type = 0;
  std::string payload;
};
Error WriteMsg(Stream& s, uint8_t type, std::string_view payload);
Result<Msg> ReadMsg(Stream& s);

// The proof's HMAC: keyed with the password over the tag and the seconds in
// decimal.
std::string Sign(std::string_view tag, std::string_view password, int64_t seconds);
// The 40-byte payload of MsgAuth.
std::string AuthProof(std::string_view tag, std::string_view password, int64_t seconds);

inline constexpr std::string_view kErrAuthRefused = "认证失败：密码错误或时间偏差过大";
enum class AuthResult { Ok, Refused, Failed };
// Sends the proof for the current time (nowSeconds) and reads the answer.
// Refused carries kErrAuthRefused in *err; Failed carries the write or read
// error or "认证响应异常: 0x%02x".
AuthResult ClientAuth(Stream& s, std::string_view tag, std::string_view password, int64_t nowSeconds, std::string* err);

// The target address of MsgConnect (kinds 1, 3 and 4 as in SOCKS5).
std::string EncodeTarget(std::string_view host, uint16_t port);
// Whether text is an address of that family (the bytes in out when it is).
[[nodiscard]] bool ParseIPv4(std::string_view text, unsigned char out[4]);
[[nodiscard]] bool ParseIPv6(std::string_view text, unsigned char out[16]);

struct Accept {
  uint64_t id = 0;
  uint16_t remotePort = 0;
  std::string target;
};
Result<Accept> DecodeAccept(std::string_view payload);

// SHA-256 of the DER bytes as 32 upper-case hex pairs joined by ":".
std::string Fingerprint(std::string_view der);
// Every ":" and "-" removed, the rest upper-cased.
std::string NormalizeFP(std::string_view fp);
// No failure when the leaf matches the configured pin, else the mismatch text.
Error CheckPin(std::string_view configured, std::string_view leafDer);

}  // namespace hx::proto
