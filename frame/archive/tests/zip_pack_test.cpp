// The zip packed on several workers against the same members written one
// after another through ZipWriter's own compressor, the way hx-zip packed
// before it had workers: the bytes must be the same whatever the number of
// workers and however tight the limits. Then the limits themselves (a large
// member behind a slow one is not held whole, members taken ahead stay
// bounded) and the failures, reported for the first member in order.
#include "frame/archive/zip_pack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "frame/archive/zip_read.h"
#include "frame/archive/zip_write.h"

namespace {

using namespace hx::archive;
using Stage = PackFailure::Stage;

// Bytes that deflate poorly (random) or well (text), from a fixed seed.
std::string Bytes(size_t n, uint32_t seed, bool text) {
  std::string s(n, '\0');
  uint32_t x = seed * 2654435761u + 1;
  static const char* words[] = {"int ", "return ", "struct ", "value", ";\n", "(void)", "  ", "0x1F", "#include "};
  for (size_t i = 0; i < n;) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    if (!text) {
      s[i++] = char(x);
      continue;
    }
    for (const char* w = words[x % 9]; *w && i < n; ++w) s[i++] = *w;
  }
  return s;
}

struct Member {
  PackEntry e;
  std::string data;
};

std::vector<Member> Mixed() {
  std::vector<Member> m;
  auto file = [&](std::string name, std::string data) {
    m.push_back({{std::move(name), false, 1700000000 + int64_t(m.size())}, std::move(data)});
  };
  m.push_back({{"src", true, 1700000000}, ""});
  file("src/empty", "");
  file("src/名字.txt", "你好，世界\n");
  for (uint32_t i = 0; i < 60; ++i) file("src/f" + std::to_string(i), Bytes(100 + i * 997, i, i % 3 != 0));
  for (size_t n : {kPackPiece - 1, kPackPiece, kPackPiece + 1})
    file("src/edge" + std::to_string(n), Bytes(n, uint32_t(n), true));
  m.push_back({{"src/sub", true, 1700000500}, ""});
  file("src/sub/large.txt", Bytes(3 * kPackPiece + 12345, 7, true));
  file("src/sub/large.bin", Bytes(2 * kPackPiece + 99, 8, false));
  file("src/sub/tail", "z");
  return m;
}

// ZipWriter's streamed members, fed as hx-zip fed them when it packed on
// one thread: a small file in one piece, a larger one in kBuf pieces.
std::string Serial(const std::vector<Member>& ms) {
  std::string z, err;
  StringSink out(&z);
  ZipWriter w(out);
  for (const Member& m : ms) {
    EXPECT_TRUE(w.begin(m.e.name, m.e.dir, m.e.mtime, &err)) << err;
    if (m.e.dir) continue;
    size_t step = m.data.size() <= (256u << 10) ? std::max<size_t>(m.data.size(), 1) : kBuf;
    for (size_t at = 0; at < m.data.size(); at += step)
      EXPECT_TRUE(w.data(m.data.data() + at, std::min(step, m.data.size() - at), &err));
    EXPECT_TRUE(w.end(&err)) << err;
  }
  EXPECT_TRUE(w.finish(&err)) << err;
  return z;
}

std::vector<PackEntry> Entries(const std::vector<Member>& ms) {
  std::vector<PackEntry> es;
  for (const Member& m : ms) es.push_back(m.e);
  return es;
}

// Copies a member through the worker's buffer in pieces of `piece` bytes.
std::string Feed(const std::string& data, MemberFeed& feed, size_t piece) {
  for (size_t at = 0; at < data.size(); at += piece) {
    size_t n = std::min(piece, data.size() - at);
    std::copy_n(data.data() + at, n, feed.buffer());
    if (!feed.put(feed.buffer(), n)) return "";
  }
  return "";
}

TEST(ZipPack, SameBytesAsOneMemberAfterAnother) {
  const std::vector<Member> ms = Mixed();
  const std::string want = Serial(ms);
  struct Case {
    PackLimits lim;
    size_t piece;
  } cases[] = {
      {{.workers = 1}, kPackPiece},
      {{}, kPackPiece},                         // one worker per core
      {{.workers = 4, .held = 1}, kPackPiece},  // every member but the one being written waits
      {{.workers = 8, .held = 300u << 10, .ahead = 3}, 1000},
      {{.workers = 3, .ahead = 1}, 77777},
  };
  for (const Case& c : cases) {
    std::string z;
    StringSink out(&z);
    PackFailure f = packZip(
        out, Entries(ms), [&](size_t i, MemberFeed& feed) { return Feed(ms[i].data, feed, c.piece); }, c.lim);
    ASSERT_FALSE(f) << f.message;
    EXPECT_TRUE(z == want) << "workers " << c.lim.workers << " held " << c.lim.held << " piece " << c.piece;
  }
  // And it reads back.
  MemorySource src(want);
  std::vector<ZipEntry> es;
  std::string err;
  ASSERT_TRUE(readCentral(src, &es, &err)) << err;
  ASSERT_EQ(es.size(), ms.size());
  MemberReader r;
  for (size_t i = 0; i < es.size(); ++i) {
    std::string got;
    ASSERT_TRUE(r.read(
        src, es[i], [&](const char* p, size_t n) { return got.append(p, n), true; }, &err))
        << err;
    EXPECT_TRUE(got == ms[i].data) << ms[i].e.name;
  }
}

// While the first member's fill is held up, a large one after it deflates
// only up to the budget (it is not held whole), and no more members are
// taken than the limit allows.
TEST(ZipPack, MembersBehindASlowOneStayWithinTheLimits) {
  const size_t held = 256u << 10, ahead = 3;
  std::vector<Member> ms;
  ms.push_back({{"slow", false, 0}, "s"});
  ms.push_back({{"large.bin", false, 0}, Bytes(24u << 20, 1, false)});
  for (int i = 0; i < 20; ++i) ms.push_back({{"small" + std::to_string(i), false, 0}, "x"});
  std::atomic<size_t> fed{0}, started{0};
  size_t fedSeen = 0, startedSeen = 0;
  std::string z;
  StringSink out(&z);
  PackFailure f = packZip(out, Entries(ms),
                          [&](size_t i, MemberFeed& feed) -> std::string {
                            started++;
                            if (i == 0) {
                              for (int t = 0; t < 400 && fed == 0; ++t)
                                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                              std::this_thread::sleep_for(std::chrono::milliseconds(300));
                              fedSeen = fed, startedSeen = started;
                              return Feed(ms[i].data, feed, kPackPiece);
                            }
                            const std::string& d = ms[i].data;
                            for (size_t at = 0; at < d.size(); at += kPackPiece) {
                              size_t n = std::min(kPackPiece, d.size() - at);
                              std::copy_n(d.data() + at, n, feed.buffer());
                              if (!feed.put(feed.buffer(), n)) return "";
                              if (i == 1) fed += n;
                            }
                            return "";
                          },
                          {.workers = 6, .held = held, .ahead = ahead});
  ASSERT_FALSE(f) << f.message;
  EXPECT_GT(fedSeen, 0u);  // it did run beside the slow one
  // The budget, a piece on its way and what zlib keeps inside.
  EXPECT_LE(fedSeen, held + 2 * kPackPiece + (512u << 10)) << fedSeen;
  EXPECT_LE(startedSeen, ahead);
  EXPECT_TRUE(z == Serial(ms));
}

class RefusingSink final : public Sink {
 public:
  explicit RefusingSink(int n) : left_(n) {}
  bool write(const char*, size_t) override { return left_-- > 0; }
  std::string failure() const override { return "write: refused"; }

 private:
  int left_;
};

TEST(ZipPack, FailuresNameTheFirstMemberInOrder) {
  std::vector<Member> ms;
  for (int i = 0; i < 40; ++i) ms.push_back({{"f" + std::to_string(i), false, 0}, Bytes(50000, uint32_t(i), false)});
  ms.push_back({{std::string(70000, 'n'), false, 0}, ""});
  auto fill = [&](size_t i, MemberFeed& feed) -> std::string {
    // The later failure comes first in time; the earlier one is reported.
    if (i == 9) return "open f9: denied";
    if (i == 5) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      return "open f5: denied";
    }
    return Feed(ms[i].data, feed, kPackPiece);
  };
  struct Case {
    int writes;  // before the sink refuses
    Stage stage;
    size_t index;
    std::string message;
  } cases[] = {
      {1000, Stage::fill, 5, "open f5: denied"},
      {0, Stage::header, 0, "write: refused"},
      {1, Stage::member, 0, "write: refused"},
  };
  for (const Case& c : cases) {
    RefusingSink out(c.writes);
    PackFailure f = packZip(out, Entries(ms), fill, {.workers = 8, .held = 1});
    EXPECT_EQ(f.stage, c.stage);
    EXPECT_EQ(f.index, c.index);
    EXPECT_EQ(f.message, c.message);
  }
  // A name too long for the header, after all the files were written.
  ms.erase(ms.begin() + 5, ms.begin() + 10);
  std::string z;
  StringSink out(&z);
  PackFailure f = packZip(out, Entries(ms), [&](size_t i, MemberFeed& feed) { return Feed(ms[i].data, feed, 4096); });
  EXPECT_EQ(f.stage, Stage::header);
  EXPECT_EQ(f.index, ms.size() - 1);
  EXPECT_EQ(f.message, "zip: FileHeader.Name too long");
}

TEST(ZipPack, WorkersFromTheLimitsAndTheFiles) {
  EXPECT_EQ(packWorkers({.workers = 4}, 100), 4u);
  EXPECT_EQ(packWorkers({.workers = 4}, 2), 2u);
  EXPECT_EQ(packWorkers({.workers = 4}, 0), 1u);
  EXPECT_EQ(packWorkers({}, 1000), std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
}

}  // namespace
