#include "internal/proto/proto.h"

#include <gtest/gtest.h>

#include "frame/crypto.h"

namespace hx::proto {
namespace {

// A stream over two buffers: reads take from `in`, writes append to `out`
// and are counted.
struct BufStream : Stream {
  std::string in, out;
  size_t pos = 0;
  int writes = 0;
  bool ReadFull(char* buf, size_t n, std::string* err) override {
    if (in.size() - pos < n) {
      pos = in.size();
      *err = "EOF";
      return false;
    }
    in.copy(buf, n, pos);
    pos += n;
    return true;
  }
  bool WriteAll(std::string_view b, std::string* err) override {
    (void)err;
    ++writes;
    out.append(b);
    return true;
  }
};

std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s.push_back(char(c));
  return s;
}

TEST(Frame, RoundTripsAtTheLimitsAndRefusesBeyond) {
  for (size_t n : {size_t(0), size_t(1), kMaxPayload}) {
    BufStream s;
    std::string err;
    ASSERT_TRUE(WriteMsg(s, 9, std::string(n, 'x'), &err)) << n;
    EXPECT_EQ(s.writes, 1);
    EXPECT_EQ(s.out.size(), 3 + n);
    s.in = s.out + "next";
    uint8_t t = 0;
    std::string p;
    ASSERT_TRUE(ReadMsg(s, &t, &p, &err));
    EXPECT_EQ(t, 9);
    EXPECT_EQ(p, std::string(n, 'x'));
    EXPECT_EQ(s.pos, 3 + n) << "nothing beyond the frame is consumed";
  }
  BufStream s;
  std::string err;
  EXPECT_FALSE(WriteMsg(s, 1, std::string(4097, 'x'), &err));
  EXPECT_EQ(err, "payload 过大: 4097");
  EXPECT_EQ(s.writes, 0);

  s.in = bytes({1, 0x10, 0x01}) + std::string(4097, 'y');
  uint8_t t;
  std::string p;
  EXPECT_FALSE(ReadMsg(s, &t, &p, &err));
  EXPECT_EQ(err, "payload 超限: 4097");
  EXPECT_EQ(s.pos, 3u);
}

TEST(Frame, StreamEndingInsideGivesTheReadersError) {
  for (std::string in : {bytes({}), bytes({2, 0}), bytes({2, 0, 5, 'a', 'b'})}) {
    BufStream s;
    s.in = in;
    uint8_t t;
    std::string p, err;
    EXPECT_FALSE(ReadMsg(s, &t, &p, &err));
    EXPECT_EQ(err, "EOF");
  }
}

TEST(Auth, ProofIsTimeAndHmacOverTagAndDecimalSeconds) {
  std::string proof = AuthProof(kTagProxy, "pw", 1700000000);
  ASSERT_EQ(proof.size(), 40u);
  EXPECT_EQ(proof.substr(0, 8), bytes({0, 0, 0, 0, 0x65, 0x53, 0xf1, 0x00}));
  EXPECT_EQ(proof.substr(8), crypto::HmacSha256("pw", std::string(kTagProxy) + "1700000000"));
  EXPECT_EQ(kTagProxy.size(), 7u);
  EXPECT_EQ(kTagProxy.back(), '|');
  EXPECT_NE(kTagProxy, kTagTunnel);
}

TEST(Auth, RepliesMapToResults) {
  struct Case {
    std::string reply;
    AuthResult want;
    std::string err;
  } cases[] = {
      {bytes({2, 0, 0}), AuthResult::Ok, ""},
      {bytes({3, 0, 1, 'x'}), AuthResult::Refused, std::string(kErrAuthRefused)},
      {bytes({7, 0, 0}), AuthResult::Failed, "认证响应异常: 0x07"},
      {bytes({2}), AuthResult::Failed, "EOF"},
  };
  for (auto& c : cases) {
    BufStream s;
    s.in = c.reply;
    std::string err;
    EXPECT_EQ(ClientAuth(s, kTagProxy, "secret", 42, &err), c.want);
    EXPECT_EQ(err, c.err);
    EXPECT_EQ(s.out, bytes({1, 0, 40}) + AuthProof(kTagProxy, "secret", 42));
  }
}

TEST(Target, EncodesByKind) {
  struct Case {
    std::string host;
    uint16_t port;
    std::string want;
  } cases[] = {
      {"10.1.2.3", 443, bytes({1, 10, 1, 2, 3, 1, 0xbb})},
      {"::1", 80, bytes({4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 80})},
      {"::ffff:1.2.3.4", 1, bytes({4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 1, 2, 3, 4, 0, 1})},
      {"2001:db8::8:1", 2, bytes({4, 0x20, 1, 0xd, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 1, 0, 2})},
      {"1.2.3.256", 1, bytes({3, 9}) + "1.2.3.256" + bytes({0, 1})},
      {"1.2.3", 1, bytes({3, 5}) + "1.2.3" + bytes({0, 1})},
      {"Example.COM", 8080, bytes({3, 11}) + "Example.COM" + bytes({0x1f, 0x90})},
      {"1:2:3", 1, bytes({3, 5}) + "1:2:3" + bytes({0, 1})},
      {"", 80, bytes({3, 0, 0, 80})},
  };
  for (auto& c : cases) EXPECT_EQ(EncodeTarget(c.host, c.port), c.want) << c.host;
}

TEST(Accept, DecodesAndRefusesShortOrEmpty) {
  std::string head = bytes({0, 0, 0, 0, 0, 0, 1, 2, 0x1f, 0x90});
  Accept a;
  std::string err;
  ASSERT_TRUE(DecodeAccept(head + " 127.0.0.1:22\n", &a, &err));
  EXPECT_EQ(a.id, 258u);
  EXPECT_EQ(a.remotePort, 8080);
  EXPECT_EQ(a.target, "127.0.0.1:22");
  EXPECT_FALSE(DecodeAccept(head.substr(0, 9), &a, &err));
  EXPECT_EQ(err, "Accept 载荷过短");
  EXPECT_FALSE(DecodeAccept(head, &a, &err));
  EXPECT_EQ(err, "本地目标为空");
}

TEST(Pin, MatchesAnySeparatorAndCaseButNotAStraySpace) {
  std::string der = "not really a certificate";
  std::string fp = Fingerprint(der);
  ASSERT_EQ(fp.size(), 95u);
  std::string lowerDash;
  for (char c : fp) lowerDash.push_back(c == ':' ? '-' : char(std::tolower(c)));
  std::string bare = NormalizeFP(fp);
  EXPECT_EQ(bare.size(), 64u);
  for (const std::string& ok : {fp, lowerDash, bare}) EXPECT_EQ(CheckPin(ok, der), "") << ok;
  EXPECT_EQ(CheckPin(" " + fp, der),
            "证书指纹不匹配\n  期望:  " + fp + "\n  实际: " + bare + "\n请核对服务端输出的指纹，或清空客户端指纹字段");
}

}  // namespace
}  // namespace hx::proto
