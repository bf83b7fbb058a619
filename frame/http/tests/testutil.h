#pragma once
// Shared by the HTTP tests: a server serving on its own thread and a raw
// client connection whose bytes the test controls.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "frame/http/http.h"

namespace hx::testing {

using namespace hx::http;

inline struct WinsockInit {
  WinsockInit() {
    WSADATA d;
    WSAStartup(MAKEWORD(2, 2), &d);
  }
} winsockInit;

// A server on a free port, serving on its own thread for the test's life.
class Running {
 public:
  explicit Running(ServerOptions o = {}, std::function<void(Server&)> routes = nullptr) : srv_(std::move(o)) {
    if (routes) routes(srv_);
    std::string err;
    ok_ = srv_.Listen(&err);
    EXPECT_TRUE(ok_) << err;
    if (ok_) th_ = std::thread([this] { srv_.Serve(); });
  }
  ~Running() {
    srv_.Stop();
    if (th_.joinable()) th_.join();
  }
  uint16_t port() const { return srv_.Port(); }
  Server& server() { return srv_; }

 private:
  Server srv_;
  bool ok_ = false;
  std::thread th_;
};

// A raw client connection.
class Raw {
 public:
  explicit Raw(uint16_t port, bool v6 = false) {
    s_ = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (v6) {
      sockaddr_in6 a{};
      a.sin6_family = AF_INET6;
      a.sin6_port = htons(port);
      a.sin6_addr.s6_addr[15] = 1;  // ::1 (ws2_32 is delay-loaded: its data exports are out of reach)
      connected_ = connect(s_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    } else {
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(port);
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      connected_ = connect(s_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
  }
  ~Raw() { closesocket(s_); }
  bool connected() const { return connected_; }

  bool Send(std::string_view b) {
    while (!b.empty()) {
      int n = send(s_, b.data(), int(b.size()), 0);
      if (n <= 0) return false;
      b.remove_prefix(size_t(n));
    }
    return true;
  }

  // Reads one reply (header + Content-Length body). Empty when the
  // connection ended or nothing came within the wait.
  std::string Reply(int waitMs = 5000, bool toHead = false) {
    SetWait(waitMs);
    for (;;) {
      size_t end = in_.find("\r\n\r\n");
      if (end != std::string::npos) {
        size_t len = 0;
        std::string head = Lower(in_.substr(0, end));
        size_t cl = head.find("\r\ncontent-length:");
        if (cl != std::string::npos) len = size_t(std::stoull(head.substr(cl + 17)));
        if (toHead) len = 0;
        if (in_.size() >= end + 4 + len) {
          std::string r = in_.substr(0, end + 4 + len);
          in_.erase(0, end + 4 + len);
          return r;
        }
      }
      if (!Fill()) return {};
    }
  }

  // True when the server ends the connection within the wait (nothing more
  // arrives and the read reports the end or a reset).
  bool ClosedWithin(int waitMs) {
    SetWait(waitMs);
    char b[4096];
    for (;;) {
      int n = recv(s_, b, sizeof b, 0);
      if (n == 0) return true;
      if (n < 0) return WSAGetLastError() != WSAETIMEDOUT;
    }
  }

  // Everything until the server ends the connection (or the wait passes).
  std::string Rest(int waitMs = 5000) {
    SetWait(waitMs);
    while (Fill()) {}
    return std::move(in_);
  }

  static std::string Lower(std::string s) {
    for (char& c : s) c = char(tolower(static_cast<unsigned char>(c)));
    return s;
  }

 private:
  void SetWait(int ms) {
    DWORD t = DWORD(ms);
    setsockopt(s_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&t), sizeof t);
  }
  bool Fill() {
    char b[65536];
    int n = recv(s_, b, sizeof b, 0);
    if (n <= 0) return false;
    in_.append(b, size_t(n));
    return true;
  }
  SOCKET s_;
  bool connected_ = false;
  std::string in_;
};

inline std::string Host(uint16_t port) { return "127.0.0.1:" + std::to_string(port); }

inline std::string Get(uint16_t port, const std::string& target, const std::string& extra = "") {
  return "GET " + target + " HTTP/1.1\r\nHost: " + Host(port) + "\r\n" + extra + "\r\n";
}

inline int StatusOf(const std::string& reply) { return reply.size() > 12 ? std::atoi(reply.c_str() + 9) : 0; }

inline std::string BodyOf(const std::string& reply) {
  size_t e = reply.find("\r\n\r\n");
  return e == std::string::npos ? std::string() : reply.substr(e + 4);
}

}  // namespace hx::testing
