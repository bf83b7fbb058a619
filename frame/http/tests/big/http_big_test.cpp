// Gibibytes through the streaming server and client with the process's
// peak working set checked: too slow for the quick unit run, so an
// executable of its own (CTest label "big").
#include <winsock2.h>

#include <windows.h>
#include <psapi.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frame/http/http.h"
#include "frame/http/tests/testutil.h"

namespace {

using namespace hx::http;
using namespace hx::testing;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Moves 2 GiB each way between a loopback server and FetchStream inside one process, so the
// buffers of both ends count towards the one peak that is measured. The upload goes first, into a
// handler that only adds up what it reads; the download follows, from a handler that writes the
// same piece over and over. The peak is read once the server is up and again after both transfers,
// and the difference must stay under 32 MiB.
RouteOptions Streaming() {
  RouteOptions o;
  o.stream = true;
  return o;
}

size_t PeakWorkingSet() {
  PROCESS_MEMORY_COUNTERS pmc{};
  pmc.cb = sizeof pmc;
  GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof pmc);
  return pmc.PeakWorkingSetSize;
}

// Two gibibytes up through a streaming route and two down as a streamed
// reply: the process's peak working set barely moves.
TEST(HttpBig, TwoGibibytesEachWayKeepMemoryFlat) {
  constexpr int64_t kSize = 2LL << 30;
  Running s({}, [](Server& srv) {
    srv.Handle(
        "/sink",
        [](const Request& r, Response& w) {
          std::vector<char> b(256 << 10);
          int64_t total = 0;
          std::string err;
          ptrdiff_t n;
          while ((n = r.ReadBody(b.data(), b.size(), &err)) > 0) total += n;
          if (n < 0) return WriteText(w, 400, err);
          w.Body(std::to_string(total));
        },
        Streaming());
    srv.Handle("/source", [](const Request&, Response& w) {
      std::string piece(256 << 10, 'y');
      if (!w.StartStream(kSize)) return;
      // Whole pieces fit the announced length exactly: 2 GiB is 8192 times 256 KiB. A size that is
      // no multiple of the piece would need a shorter last write.
      for (int64_t left = kSize; left > 0; left -= int64_t(piece.size()))
        if (!w.Write(piece)) return;
    });
  });
  // Read after the server has started, so its set-up does not count as growth. A process's peak
  // does not fall, so the subtraction further down cannot wrap below zero.
  const size_t before = PeakWorkingSet();

  std::vector<char> piece(256 << 10, 'x');
  int64_t left = kSize;
  StreamRequest up;
  up.host = "127.0.0.1";
  up.port = s.port();
  up.target = "/sink";
  up.source = [&](char* b, size_t n, std::string*) {
    // The smallest of the room offered, the piece and what is left. With nothing left this gives
    // 0, which ends the body.
    size_t k = size_t(std::min<int64_t>(left, int64_t(std::min(n, piece.size()))));
    std::memcpy(b, piece.data(), k);
    left -= int64_t(k);
    return ptrdiff_t(k);
  };
  auto t0 = Clock::now();
  ClientResult r = FetchStream(up);
  auto upMs = std::chrono::duration_cast<milliseconds>(Clock::now() - t0).count();
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.body, std::to_string(kSize));

  int64_t got = 0;
  StreamRequest down;
  down.host = "127.0.0.1";
  down.port = s.port();
  down.method = "GET";
  down.target = "/source";
  // Only the size is kept, since storing the data would itself raise the peak; the comma
  // expression then yields true so that the transfer goes on.
  down.sink = [&](std::string_view p) { return got += int64_t(p.size()), true; };
  t0 = Clock::now();
  r = FetchStream(down);
  auto downMs = std::chrono::duration_cast<milliseconds>(Clock::now() - t0).count();
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(got, kSize);

  const size_t grew = PeakWorkingSet() - before;
  std::printf("2 GiB up %lld ms, down %lld ms, peak working set grew %zu KiB\n", static_cast<long long>(upMs),
              static_cast<long long>(downMs), grew >> 10);
  EXPECT_LT(grew, size_t(32) << 20);
}

}  // namespace
