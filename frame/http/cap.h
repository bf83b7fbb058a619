#pragma once
// The server's choice at its connection cap, apart from the sockets: which
// open connection a newcomer replaces.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace hx::http::detail {

// What a connection waits for. Busy: a handler runs or a reply goes out;
// Body: the server reads a plain route's body; Closing: answered, the rest of
// the request read away.
enum class ConnWait { Idle, Header, Body, Busy, Closing };

// What the choice reads of one connection; times in steady-clock ticks.
struct ConnLoad {
  ConnWait wait = ConnWait::Header;
  int64_t waitSince = 0;      // since when it waits so
  int64_t reqBytes = 0;       // bytes of the request arrived so far
  int64_t bodyWaitStart = 0;  // a streaming handler waits for body since then (0: it does not)
  int64_t bodyWaited = 0;     // the time the handler has waited for body before
  int64_t bodyBytes = 0;      // the body bytes those waits brought
};

// The index of the connection a newcomer replaces, or -1. First a connection
// already answered and only waiting to close, then the one idle longest
// between requests; then, among requests still arriving for at least `young`
// ticks, the slowest (fewest bytes per second since the request began; a
// streaming route's body counts only while its handler waits for it, and only
// below minRate, so a healthy upload stays); then the oldest of the young
// ones still sending their header or body (as when a flood keeps
// reconnecting). A request being handled or answered is never chosen.
// `second` is one second in ticks.
ptrdiff_t PickVictim(const std::vector<ConnLoad>& open, int64_t now, int64_t young, int64_t second, int64_t minRate);

}  // namespace hx::http::detail
