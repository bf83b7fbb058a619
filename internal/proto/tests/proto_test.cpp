/*
 * Checks the framing, login proof, target and accept encodings, host:port splitting and
 * certificate pinning against exact bytes and exact error texts. Frame and login tests run over
 * BufStream, an in-memory stream: a test writes or presets bytes, lets the protocol code read
 * them, then looks at the stream's position and write count as well as the result. The other tests
 * call pure functions. Tables of cases print the input on a mismatch where the result alone would
 * not tell which case failed.
 */
#include "internal/proto/proto.h"

#include <gtest/gtest.h>

#include "frame/crypto.h"
#include "internal/proto/net.h"

namespace hx::proto {
namespace {

// A stream over two buffers: reads take from `in`, writes append to `out`
// and are counted.
struct BufStream : Stream {
  std::string in, out;
  size_t pos = 0;
  int writes = 0;
  Error ReadFull(char* buf, size_t n) override {
    // pos stays at or below in.size(), so the unsigned subtraction cannot wrap. A short read uses
    // up what is left and hands over none of it.
    if (in.size() - pos < n) {
      pos = in.size();
      return "EOF";
    }
    in.copy(buf, n, pos);
    pos += n;
    return {};
  }
  Error WriteAll(std::string_view b) override {
    ++writes;
    out.append(b);
    return {};
  }
};

// Takes ints so that values such as 0xbb need no cast at the call, and keeps zero bytes, at which
// a string literal would be cut.
std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s.push_back(char(c));
  return s;
}

TEST(Frame, RoundTripsAtTheLimitsAndRefusesBeyond) {
  for (size_t n : {size_t(0), size_t(1), kMaxPayload}) {
    BufStream s;
    ASSERT_TRUE(WriteMsg(s, 9, std::string(n, 'x')).ok()) << n;
    // Header and payload go out in one WriteAll, not two.
    EXPECT_EQ(s.writes, 1);
    EXPECT_EQ(s.out.size(), 3 + n);
    // The extra bytes stand for a following frame, which the reader must leave in the stream.
    s.in = s.out + "next";
    Result<Msg> m = ReadMsg(s);
    ASSERT_TRUE(m.ok()) << m.error().text();
    EXPECT_EQ(m->type, 9);
    EXPECT_EQ(m->payload, std::string(n, 'x'));
    EXPECT_EQ(s.pos, 3 + n) << "nothing beyond the frame is consumed";
  }
  BufStream s;
  EXPECT_EQ(WriteMsg(s, 1, std::string(4097, 'x')).text(), "payload 过大: 4097");
  // The size is checked before anything is written, so a refused message leaves no half frame
  // behind.
  EXPECT_EQ(s.writes, 0);

  // The length is big-endian: 0x10 0x01 is 16 * 256 + 1 = 4097. The position of 3 afterwards shows
  // that the refusal comes from the header alone, before the payload is read.
  s.in = bytes({1, 0x10, 0x01}) + std::string(4097, 'y');
  EXPECT_EQ(ReadMsg(s).error().text(), "payload 超限: 4097");
  EXPECT_EQ(s.pos, 3u);
}

TEST(Frame, StreamEndingInsideGivesTheReadersError) {
  // Cut at three places: before the header, after two of its three bytes, and two bytes into a
  // payload announced as five.
  for (std::string in : {bytes({}), bytes({2, 0}), bytes({2, 0, 5, 'a', 'b'})}) {
    BufStream s;
    s.in = in;
    Result<Msg> m = ReadMsg(s);
    EXPECT_FALSE(m.ok());
    EXPECT_EQ(m.error().text(), "EOF");
  }
}

TEST(Auth, ProofIsTimeAndHmacOverTagAndDecimalSeconds) {
  std::string proof = AuthProof(kTagProxy, "pw", 1700000000);
  ASSERT_EQ(proof.size(), 40u);
  // The time as eight big-endian bytes: 1700000000 is 0x6553f100. With the 32-byte HMAC that makes
  // 40.
  EXPECT_EQ(proof.substr(0, 8), bytes({0, 0, 0, 0, 0x65, 0x53, 0xf1, 0x00}));
  // The HMAC covers the seconds as decimal text, not the eight bytes sent in front of it.
  EXPECT_EQ(proof.substr(8), crypto::HmacSha256("pw", std::string(kTagProxy) + "1700000000"));
  EXPECT_EQ(kTagProxy.size(), 7u);
  EXPECT_EQ(kTagProxy.back(), '|');
  EXPECT_NE(kTagProxy, kTagTunnel);
}

TEST(Auth, RepliesMapToResults) {
  // Type 2 accepts and type 3 refuses with a fixed text, whatever its payload says. Another type
  // is named in the error, and a cut reply passes on the stream's own error.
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
  // Eight bytes of id, 1 * 256 + 2 = 258, then the port, 0x1f90 = 8080.
  std::string head = bytes({0, 0, 0, 0, 0, 0, 1, 2, 0x1f, 0x90});
  Result<Accept> a = DecodeAccept(head + " 127.0.0.1:22\n");
  ASSERT_TRUE(a.ok()) << a.error().text();
  EXPECT_EQ(a->id, 258u);
  EXPECT_EQ(a->remotePort, 8080);
  EXPECT_EQ(a->target, "127.0.0.1:22");
  // Nine bytes are one short of the head; the full ten pass that check but leave no target.
  EXPECT_EQ(DecodeAccept(head.substr(0, 9)).error().text(), "Accept 载荷过短");
  EXPECT_EQ(DecodeAccept(head).error().text(), "本地目标为空");
}

TEST(HostPort, SplitsOrSaysWhyNot) {
  // A case that succeeds expects an empty error text. An IPv6 address needs brackets, as its last
  // colon could otherwise belong to the address or the port.
  struct Case {
    std::string in, host, port, err;
  } cases[] = {
      {"example.com:443", "example.com", "443", ""},
      {"[::1]:8080", "::1", "8080", ""},
      {":80", "", "80", ""},
      {"example.com", "", "", "address example.com: missing port in address"},
      {"[::1]", "", "", "address [::1]: missing port in address"},
      {"[::1:80", "", "", "address [::1:80: missing ']' in address"},
      {"::1:80", "", "", "address ::1:80: too many colons in address"},
      {"[::1]:80:1", "", "", "address [::1]:80:1: too many colons in address"},
  };
  for (const Case& c : cases) {
    Result<HostPort> r = SplitHostPort(c.in);
    EXPECT_EQ(r.error().text(), c.err) << c.in;
    if (r.ok()) {
      EXPECT_EQ(r->host, c.host) << c.in;
      EXPECT_EQ(r->port, c.port) << c.in;
    }
  }
}

TEST(Pin, MatchesAnySeparatorAndCaseButNotAStraySpace) {
  std::string der = "not really a certificate";
  std::string fp = Fingerprint(der);
  // 32 bytes as hex pairs are 64 digits, and the 31 separators between them make 95.
  ASSERT_EQ(fp.size(), 95u);
  std::string lowerDash;
  for (char c : fp) lowerDash.push_back(c == ':' ? '-' : char(std::tolower(c)));
  std::string bare = NormalizeFP(fp);
  EXPECT_EQ(bare.size(), 64u);
  for (const std::string& ok : {fp, lowerDash, bare}) EXPECT_EQ(CheckPin(ok, der), "") << ok;
  // The message repeats the pin as it was given, so the stray space shows as a second one after
  // the first label.
  EXPECT_EQ(CheckPin(" " + fp, der),
            "证书指纹不匹配\n  期望:  " + fp + "\n  实际: " + bare + "\n请核对服务端输出的指纹，或清空客户端指纹字段");
}

}  // namespace
}  // namespace hx::proto
