// The zip writer's archives, read back here with zlib by the format's own
// rules (the end-to-end suite also opens them with Python's zipfile), and the
// reader on archives that lie about themselves.
#include "frame/zip.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace {

// Reads n bytes at `at` as a little-endian number, starting from the highest byte, so the bytes 50
// 4B 05 06 give 0x06054b50. n is at most 4, and the bytes must lie inside s.
uint32_t Le(const std::string& s, size_t at, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; i--) v = v << 8 | uint8_t(s[at + size_t(i)]);
  return v;
}

// `size` must be the member's full unpacked size: with Z_FINISH a single call has to reach the end
// of the stream, and output that does not fit gives the failure text instead. Window bits of -15
// mean raw deflate, since zip members carry no zlib header.
std::string Inflate(std::string_view in, size_t size) {
  std::string out(size, '\0');
  z_stream z{};
  inflateInit2(&z, -15);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = uInt(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  int rc = inflate(&z, Z_FINISH);
  inflateEnd(&z);
  return rc == Z_STREAM_END ? out : "<inflate failed>";
}

struct Member {
  std::string name, data;
  uint16_t method, flags, time, date;
};

// Walks the central directory and each member's local header.
std::vector<Member> ReadZip(const std::string& z) {
  // The end record is 22 bytes when the archive has no comment, so it must be the last thing in
  // the file.
  size_t eocd = z.size() - 22;
  EXPECT_EQ(Le(z, eocd, 4), 0x06054b50u);
  size_t count = Le(z, eocd + 10, 2), at = Le(z, eocd + 16, 4);
  // The directory has to end exactly where the end record starts, with nothing between them.
  EXPECT_EQ(Le(z, eocd + 12, 4), eocd - at);
  std::vector<Member> out;
  for (size_t i = 0; i < count; i++) {
    EXPECT_EQ(Le(z, at, 4), 0x02014b50u);
    Member m;
    m.flags = uint16_t(Le(z, at + 8, 2));
    m.method = uint16_t(Le(z, at + 10, 2));
    m.time = uint16_t(Le(z, at + 12, 2));
    m.date = uint16_t(Le(z, at + 14, 2));
    uint32_t crc = Le(z, at + 16, 4), csize = Le(z, at + 20, 4), usize = Le(z, at + 24, 4);
    size_t nlen = Le(z, at + 28, 2), local = Le(z, at + 42, 4);
    m.name = z.substr(at + 46, nlen);
    EXPECT_EQ(Le(z, local, 4), 0x04034b50u);
    EXPECT_EQ(z.substr(local + 30, nlen), m.name);
    // Data follows the 30-byte local header and the name directly, which holds only while the
    // writer adds no extra field.
    std::string body = z.substr(local + 30 + nlen, csize);
    m.data = m.method == 8 ? Inflate(body, usize) : body;
    // The checksum covers the unpacked bytes, so it also catches output shorter than the declared
    // size, which Inflate leaves padded with zeros.
    EXPECT_EQ(crc32(0, reinterpret_cast<const Bytef*>(m.data.data()), uInt(m.data.size())), crc) << m.name;
    out.push_back(m);
    // A directory entry is 46 fixed bytes and the name; an extra field or a comment would put the
    // next read out of step.
    at += 46 + nlen;
  }
  return out;
}

TEST(Zip, MembersReadBackStoredAndDeflated) {
  std::string big(100000, 'x');
  // Flag 0x0800 marks a name as UTF-8. It is expected only for the non-ASCII name, whose member
  // also covers deflating empty data.
  struct Case { std::string name, data; hx::zip::Method m; uint16_t flags; } cases[] = {
      {"a.txt", "hello", hx::zip::Method::Store, 0},
      {"dir/big.xml", big, hx::zip::Method::Deflate, 0},
      {"空.txt", "", hx::zip::Method::Deflate, 0x0800},
  };
  hx::zip::Writer w;
  for (const Case& c : cases) ASSERT_TRUE(w.Add(c.name, c.data, c.m));
  ASSERT_TRUE(w.Finish());
  std::string z = w.TakeBuffer();
  EXPECT_LT(z.size(), 2000u);  // the repeated text was compressed
  auto got = ReadZip(z);
  ASSERT_EQ(got.size(), 3u);
  for (size_t i = 0; i < 3; i++) {
    EXPECT_EQ(got[i].name, cases[i].name);
    EXPECT_EQ(got[i].data, cases[i].data);
    // The enum's values have to be the format's own method numbers, as the cast compares them with
    // the field read from the archive.
    EXPECT_EQ(got[i].method, uint16_t(cases[i].m));
    EXPECT_EQ(got[i].flags, cases[i].flags);
    EXPECT_EQ(got[i].time, 0);
    EXPECT_EQ(got[i].date, 0);
  }
}

// Refused are a repeated name, an empty name and an Add after Finish. The first two must leave the
// writer usable, because Finish still has to succeed.
TEST(Zip, RefusalsAndSink) {
  hx::zip::Writer w;
  std::string err;
  EXPECT_TRUE(w.Add("a", "1", hx::zip::Method::Store));
  EXPECT_FALSE(w.Add("a", "2", hx::zip::Method::Store, &err));
  EXPECT_FALSE(w.Add("", "2", hx::zip::Method::Store, &err));
  ASSERT_TRUE(w.Finish());
  EXPECT_FALSE(w.Add("b", "2", hx::zip::Method::Store, &err));

  std::string streamed;
  hx::zip::Writer s([&](std::string_view b) { streamed.append(b); return true; });
  ASSERT_TRUE(s.Add("a", "1", hx::zip::Method::Store));
  ASSERT_TRUE(s.Finish());
  hx::zip::Writer m;
  ASSERT_TRUE(m.Add("a", "1", hx::zip::Method::Store));
  ASSERT_TRUE(m.Finish());
  EXPECT_EQ(streamed, m.TakeBuffer());

  int calls = 0;
  // Accepts the first write and refuses from the second on. Add must therefore write more than
  // once for a single member and report the refusal, and Finish must fail after it.
  hx::zip::Writer refusing([&](std::string_view) { return ++calls < 2; });
  EXPECT_FALSE(refusing.Add("a", "1", hx::zip::Method::Store, &err));
  EXPECT_FALSE(refusing.Finish(&err));
}

// Results of Add are not checked here, so callers pass distinct, non-empty names.
std::string ZipOf(std::vector<std::pair<std::string, std::string>> members) {
  hx::zip::Writer w;
  for (auto& [n, b] : members) w.Add(n, b, hx::zip::Method::Deflate);
  w.Finish();
  return w.TakeBuffer();
}

TEST(ZipReader, RefusesLiesAndCapsMembers) {
  std::string big(100000, 'z');
  std::string a = ZipOf({{"a.txt", "hello"}, {"big.txt", big}});
  hx::zip::Reader r;
  ASSERT_TRUE(r.Open(a));
  ASSERT_EQ(r.Entries().size(), 2u);
  std::string out, err;
  bool cut = false;
  ASSERT_TRUE(r.Read(r.Entries()[0], 100, &out, &err, &cut));
  EXPECT_EQ(out, "hello");
  // Reaching the cap is no failure: Read returns true with the first 1000 of 100000 bytes and sets
  // cut.
  ASSERT_TRUE(r.Read(r.Entries()[1], 1000, &out, &err, &cut));
  EXPECT_TRUE(cut);
  EXPECT_EQ(out.size(), 1000u);
  std::string broken = a;
  // The data starts at 30 + 5 = 35, after the local header and "a.txt", so byte 40 is its sixth.
  // The directory stays intact, which is why Open still succeeds.
  broken[40] ^= 0x55;  // inside the first member's data: inflate or the checksum fails
  hx::zip::Reader rb;
  ASSERT_TRUE(rb.Open(broken));
  EXPECT_FALSE(rb.Read(rb.Entries()[0], 100, &out, &err));
  // A central directory whose offset points past the data.
  std::string lie = a;
  size_t eocd = lie.rfind(std::string("PK\x05\x06", 4));
  // Setting the low two bytes of the directory offset makes it at least 65535, far beyond this
  // small archive.
  lie[eocd + 16] = char(0xFF);
  lie[eocd + 17] = char(0xFF);
  EXPECT_FALSE(hx::zip::Reader().Open(lie, &err));
  EXPECT_FALSE(hx::zip::Reader().Open("PK", &err));
}

}  // namespace
