// The container engine on in-memory streams: round trips at the sizes that
// matter, the header checks, and what each kind of damage or cut gives.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "container.h"
#include "frame/crypto.h"

namespace hx::vault {
namespace {

// Seals patterned data into a string, cuts or alters that string and opens it again, comparing the
// error text, the gcm flag and the bytes pushed before the failure. The helpers turn strings into
// the engine's Pull and Push, and every test seals its own containers. Offsets follow the layout
// pinned here: 40 header bytes, a 4-byte length L, L bytes of sealed name, then chunks of 12-byte
// nonce, data and 16-byte tag. A change of layout must be followed in nameEnd, in step and in the
// case tables.
constexpr size_t MiB = 1 << 20;

// Hands out at most step bytes a call, so filling a 4 MiB chunk takes 64 pulls at the default and
// short reads are exercised too; 0 marks the end. The position is shared, so copies of the
// returned function continue one stream. The string is held by reference and must outlive it.
Pull from(const std::string& s, size_t step = 1 << 16) {
  auto pos = std::make_shared<size_t>(0);
  return [&s, pos, step](char* buf, size_t n, std::string*) -> ptrdiff_t {
    size_t k = std::min({n, step, s.size() - *pos});
    memcpy(buf, s.data() + *pos, k);
    *pos += k;
    return ptrdiff_t(k);
  };
}
Push into(std::string* out) {
  return [out](std::string_view p, std::string*) {
    out->append(p);
    return true;
  };
}

std::string pattern(size_t n) {
  std::string s(n, '\0');
  // The i / 7 term stretches the repeat from 256 to 1792 bytes. 4 MiB leaves 1024 over that, so
  // neighbouring chunks differ and a swapped or dropped one shows in the data.
  for (size_t i = 0; i < n; i++) s[i] = char((i * 131 + i / 7) & 0xFF);
  return s;
}

std::string seal(const std::string& data, const std::string& pw = "pass-1", const std::string& name = "a.txt") {
  std::string out;
  SealError e = Encrypt(from(data), into(&out), pw, name);
  EXPECT_FALSE(e) << e.msg;
  return out;
}

struct Opened {
  SealError err;
  std::string name, data;
};
// CopyTo runs only when DecryptOpen succeeded. After a failure in CopyTo, data still holds what
// was pushed before it, which the damage tests measure.
Opened open(const std::string& c, const std::string& pw = "pass-1") {
  Opened o;
  Decrypter d;
  o.err = DecryptOpen(from(c), pw, &o.name, &d);
  if (!o.err) o.err = d.CopyTo(into(&o.data));
  return o;
}

// L at offset 40 counts the name's nonce and tag as well: "a.txt" gives 12 + 5 + 16 = 33, so the
// chunks start at 77.
size_t nameEnd(const std::string& c) {
  uint32_t L;
  memcpy(&L, c.data() + 40, 4);
  return 44 + L;
}

TEST(VaultContainer, RoundTripsAtChunkEdges) {
  for (size_t n : {size_t(0), size_t(1), 4 * MiB - 1, 4 * MiB, 4 * MiB + 1, 8 * MiB}) {
    std::string data = pattern(n);
    std::string c = seal(data, "pass-1", n ? "报告.pdf" : "");
    // Rounded up: 0 bytes give no chunk, 4 MiB gives one and 4 MiB + 1 gives two. Each chunk adds
    // 28 bytes, its nonce and tag.
    size_t chunks = (n + 4 * MiB - 1) / (4 * MiB);
    EXPECT_EQ(c.size(), nameEnd(c) + n + chunks * 28) << n;
    EXPECT_EQ(nameEnd(c), 44 + 12 + (n ? strlen("报告.pdf") : 0) + 16u);
    Opened o = open(c);
    EXPECT_FALSE(o.err) << n << o.err.msg;
    EXPECT_EQ(o.name, n ? "报告.pdf" : "");
    EXPECT_TRUE(o.data == data) << n;
  }
}

TEST(VaultContainer, HeaderAsWritten) {
  std::string c = seal("x");
  EXPECT_EQ(c.substr(0, 8), "HXVAULT1");
  uint32_t iter, chunk;
  memcpy(&iter, c.data() + 24, 4);
  memcpy(&chunk, c.data() + 28, 4);
  EXPECT_EQ(iter, 200000u);
  EXPECT_EQ(chunk, 4u << 20);
  EXPECT_EQ(c.substr(32, 8), std::string(8, '\0'));
  EXPECT_NE(seal("x").substr(8, 16), c.substr(8, 16)) << "salt must be fresh";
}

TEST(VaultContainer, HeaderChecks) {
  std::string good = seal("hello");
  auto withU32 = [&](size_t at, uint32_t v) {
    std::string c = good;
    memcpy(c.data() + at, &v, 4);
    return c;
  };
  // The good container has L = 33 and 110 bytes in all. L 27 is too short for a nonce and a tag,
  // and L 2061 runs past the end yet must give kErrGCM and not an end-of-file error, so the length
  // is judged before the name is read.
  struct Case {
    const char* what;
    std::string c;
    std::string want;  // "" opens
  } cases[] = {
      {"39 bytes", good.substr(0, 39), "不是有效的禾岫保险箱文件: unexpected EOF"},
      {"empty file", "", "不是有效的禾岫保险箱文件: EOF"},
      {"magic", "HXVAULT2" + good.substr(8), "不是有效的禾岫保险箱文件"},
      {"chunk 0", withU32(28, 0), "文件头异常"},
      {"chunk 64 MiB + 1", withU32(28, 67108865), "文件头异常"},
      {"chunk 64 MiB", withU32(28, 67108864), ""},
      {"iterations ignored", withU32(24, 1), ""},
      {"L 27", withU32(40, 27), kErrGCM},
      {"L 2061", withU32(40, 2061), kErrGCM},
      {"cut in L", good.substr(0, 42), "unexpected EOF"},
      {"cut in name", good.substr(0, 50), "unexpected EOF"},
  };
  for (const Case& k : cases) {
    Opened o = open(k.c);
    EXPECT_EQ(o.err.msg, k.want) << k.what;
    EXPECT_EQ(o.err.gcm, k.want == kErrGCM) << k.what;
    if (k.want.empty()) EXPECT_EQ(o.data, "hello") << k.what;
  }
}

TEST(VaultContainer, WrongPasswordAndDamage) {
  std::string data = pattern(4 * MiB + 100);
  std::string c = seal(data);
  size_t body = nameEnd(c);
  // Start of the second chunk, which holds only 100 bytes of data, so everything from here to the
  // end is 128 bytes.
  size_t second = body + 12 + 4 * MiB + 16;
  auto flip = [&](size_t at) {
    std::string d = c;
    d[at] ^= 1;
    return d;
  };
  // Offset 44 is the first byte of the name's nonce, and 60 the last byte of the sealed "a.txt",
  // which begins at 56. The repeated chunk is read together with the real second one, as both fit
  // in one chunk's length, so their joined bytes fail the tag.
  struct Case {
    const char* what;
    std::string c, pw, want;
    size_t written;  // plain bytes pushed before the failure
  } cases[] = {
      {"wrong password", c, "pass-2", kErrGCM, 0},
      {"name byte", flip(60), "pass-1", kErrGCM, 0},
      {"name nonce", flip(44), "pass-1", kErrGCM, 0},
      {"first chunk", flip(body + 20), "pass-1", kErrGCM, 0},
      {"second chunk's tag", flip(c.size() - 1), "pass-1", kErrGCM, 4 * MiB},
      {"cut inside a chunk", c.substr(0, c.size() - 1), "pass-1", kErrGCM, 4 * MiB},
      {"cut inside a nonce", c.substr(0, second + 5), "pass-1", "数据流中断: unexpected EOF", 4 * MiB},
      {"cut after a nonce", c.substr(0, second + 12), "pass-1", "数据流中断: EOF", 4 * MiB},
      {"cut between chunks", c.substr(0, second), "pass-1", "数据流中断: 文件在块边界处被截断", 4 * MiB},
      {"all chunks cut", c.substr(0, body), "pass-1", "数据流中断: 文件在块边界处被截断", 0},
      {"chunks swapped", c.substr(0, body) + c.substr(second) + c.substr(body, second - body), "pass-1", kErrGCM, 0},
      {"chunk repeated", c + c.substr(second), "pass-1", kErrGCM, 4 * MiB},
  };
  for (const Case& k : cases) {
    Opened o = open(k.c, k.pw);
    EXPECT_EQ(o.err.msg, k.want) << k.what;
    EXPECT_EQ(o.err.gcm, k.want == kErrGCM) << k.what;
    EXPECT_EQ(o.data.size(), k.written) << k.what;
  }
}

// More chunks than are ever in flight at once: the order of writing, the
// bytes written before a failure and which failure is told must stay those
// of a chunk-by-chunk reader.
TEST(VaultContainer, LongContainersKeepChunkOrder) {
  const size_t chunks = 11;
  std::string data = pattern(chunks * 4 * MiB + 5);
  std::string c = seal(data);
  Opened whole = open(c);
  ASSERT_FALSE(whole.err) << whole.err.msg;
  EXPECT_TRUE(whole.data == data);

  // step is the stored size of a full chunk, so at(i) is where chunk i begins, counted from 0;
  // at(10) keeps chunks 0 to 9.
  size_t body = nameEnd(c), step = 12 + 4 * MiB + 16;
  auto at = [&](size_t i) { return body + i * step; };
  std::string flipped = c;
  flipped[at(7) + 100] ^= 1;
  struct Case {
    const char* what;
    std::string c, want;
    size_t written;
  } cases[] = {
      {"chunk 7 damaged", flipped, kErrGCM, 7 * 4 * MiB},
      {"cut after chunk 9", c.substr(0, at(10)), "数据流中断: 文件在块边界处被截断", 10 * 4 * MiB},
      {"chunk 8 dropped", c.substr(0, at(8)) + c.substr(at(9)), kErrGCM, 8 * 4 * MiB},
  };
  for (const Case& k : cases) {
    Opened o = open(k.c);
    EXPECT_EQ(o.err.msg, k.want) << k.what;
    EXPECT_EQ(o.data.size(), k.written) << k.what;
    EXPECT_TRUE(o.data == data.substr(0, k.written)) << k.what;
  }

  // A destination that fills up stops both directions at its own error.
  int pieces = 0;
  std::string got;
  Push fills = [&](std::string_view p, std::string* e) {
    // Four pushes pass and the fifth fails. Opening pushes one piece a chunk, so four chunks
    // arrive. Sealing pushes the header with the name, then nonce and chunk in turn, so the
    // refused fifth piece is chunk 1 itself.
    if (++pieces > 4) {
      *e = "no space";
      return false;
    }
    got.append(p);
    return true;
  };
  Decrypter d;
  std::string name;
  ASSERT_FALSE(DecryptOpen(from(c), "pass-1", &name, &d));
  EXPECT_EQ(d.CopyTo(fills).msg, "no space");
  EXPECT_TRUE(got == data.substr(0, 4 * 4 * MiB));
  pieces = 0;
  got.clear();
  EXPECT_EQ(Encrypt(from(data), fills, "pass-1", "a.txt").msg, "no space");
  EXPECT_EQ(got.size(), at(1) + 12);  // header, chunk 0, chunk 1's nonce
}

TEST(VaultContainer, EmptyContainerIsCheckedToo) {
  std::string c = seal("");
  // Only the header, L and the sealed "a.txt" remain, 77 bytes without any chunk.
  EXPECT_EQ(c.size(), 44u + 12 + 5 + 16);
  // A chunk sealed elsewhere cannot be appended to an empty container.
  std::string other = seal("abc");
  Opened o = open(c + other.substr(nameEnd(other)));
  EXPECT_TRUE(o.err.gcm) << o.err.msg;
}

TEST(VaultContainer, FailingStreamsReturnTheirError) {
  Pull bad = [](char*, size_t, std::string* e) -> ptrdiff_t {
    *e = "disk gone";
    return -1;
  };
  std::string out;
  EXPECT_EQ(Encrypt(bad, into(&out), "pass-1", "a").msg, "disk gone");
  Push full = [](std::string_view, std::string* e) {
    *e = "no space";
    return false;
  };
  EXPECT_EQ(Encrypt(from(std::string("abc")), full, "pass-1", "a").msg, "no space");
}

TEST(VaultContainer, Strength) {
  // The 7 and 8 letter rows pin the step from 0 to 1, and the two 14-character rows differ in one
  // symbol, which lifts 3 to 4. The Chinese row has 5 characters in 15 bytes.
  struct Case {
    const char* pw;
    int want;
  } cases[] = {
      {"", 0},           {"abcdefg", 0}, {"abcdefgh", 1}, {"abcDEF1234abcd", 3}, {"abcDEF12#4abcd", 4},
      {"中文密码好", 2}, {"aB3!", 2},    {"aB3!aB3!", 3},
  };
  for (const Case& k : cases) EXPECT_EQ(Strength(k.pw), k.want) << k.pw;
}

}  // namespace
}  // namespace hx::vault
