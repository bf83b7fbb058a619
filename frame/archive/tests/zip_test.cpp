// The zip writer's whole members (as the spreadsheet export and the notes'
// Markdown backup write them), read back here with zlib by the format's own
// rules (the end-to-end suites also open them with Python's zipfile), and the
// reader on archives that lie about themselves.
#include "frame/archive/zip_read.h"
#include "frame/archive/zip_write.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace {

using namespace hx::archive;

// Folds n bytes (at most 4, as v holds 32 bits) from the highest address down, so 50 4b 05 06
// gives 0x06054b50. The uint8_t cast keeps bytes above 0x7F from being sign-extended into the
// upper bits.
uint32_t Le(const std::string& s, size_t at, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; i--) v = v << 8 | uint8_t(s[at + size_t(i)]);
  return v;
}

// The size must be the member's declared one: the whole stream is inflated in a single Z_FINISH
// call into exactly that much room. A stream that is damaged or longer yields the marker text,
// which then fails ReadZip's CRC check.
std::string Inflate(std::string_view in, size_t size) {
  std::string out(size, '\0');
  z_stream z{};
  // Negative window bits select raw Deflate, since zip members carry no zlib header or trailer.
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
  // The end record is 22 bytes when no archive comment follows it, so it is looked for at that
  // fixed distance from the end.
  size_t eocd = z.size() - 22;
  EXPECT_EQ(Le(z, eocd, 4), 0x06054b50u);
  size_t count = Le(z, eocd + 10, 2), at = Le(z, eocd + 16, 4);
  // The directory must run right up to the end record, with nothing between them.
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
    // The name is stored in both headers and has to agree. Taking the body straight after it, at
    // local + 30 + nlen, relies on the local header having no extra field.
    EXPECT_EQ(z.substr(local + 30, nlen), m.name);
    std::string body = z.substr(local + 30 + nlen, csize);
    m.data = m.method == 8 ? Inflate(body, usize) : body;
    EXPECT_EQ(crc32(0, reinterpret_cast<const Bytef*>(m.data.data()), uInt(m.data.size())), crc) << m.name;
    out.push_back(m);
    // Steps over the 46 fixed bytes and the name only, so a writer that began to emit extra fields
    // or comments would break this walk.
    at += 46 + nlen;
  }
  return out;
}

TEST(Zip, MembersReadBackStoredAndDeflated) {
  std::string big(100000, 'x');
  struct Case {
    std::string name, data;
    Method m;
    // Expected general-purpose bits: 0x0800 marks a UTF-8 name and is wanted only for the
    // non-ASCII one.
    uint16_t flags;
  } cases[] = {
      {"a.txt", "hello", Method::Store, 0},
      {"dir/big.xml", big, Method::Deflate, 0},
      {"空.txt", "", Method::Deflate, 0x0800},
  };
  std::string z;
  StringSink out(&z);
  ZipWriter w(out);
  for (const Case& c : cases) ASSERT_TRUE(w.add(c.name, c.data, c.m));
  ASSERT_TRUE(w.finish());
  EXPECT_LT(z.size(), 2000u);  // the repeated text was compressed
  auto got = ReadZip(z);
  ASSERT_EQ(got.size(), 3u);
  for (size_t i = 0; i < 3; i++) {
    EXPECT_EQ(got[i].name, cases[i].name);
    EXPECT_EQ(got[i].data, cases[i].data);
    // The enumerators' values are the method numbers stored in the archive, 0 and 8.
    EXPECT_EQ(got[i].method, uint16_t(cases[i].m));
    EXPECT_EQ(got[i].flags, cases[i].flags);
    EXPECT_EQ(got[i].time, 0);
    EXPECT_EQ(got[i].date, 0);
  }
}

// Refuses every write after the first n.
class RefusingSink final : public Sink {
 public:
  explicit RefusingSink(int n) : left_(n) {}
  // With n = 1 the first call passes (1 > 0) and the second is refused (0 > 0).
  bool write(const char*, size_t) override { return left_-- > 0; }
  std::string failure() const override { return "write: refused"; }

 private:
  int left_;
};

TEST(Zip, RefusalsAndSink) {
  std::string buf, err;
  StringSink out(&buf);
  ZipWriter w(out);
  EXPECT_TRUE(w.add("a", "1", Method::Store));
  EXPECT_FALSE(w.add("a", "2", Method::Store, &err));
  EXPECT_EQ(err, "zip: duplicate member a");
  EXPECT_FALSE(w.add("", "2", Method::Store, &err));
  // Refused members must not spoil the archive: it still finishes after a duplicate and an empty
  // name.
  ASSERT_TRUE(w.finish());
  EXPECT_FALSE(w.add("b", "2", Method::Store, &err));
  EXPECT_EQ(err, "zip: writer closed");

  RefusingSink refusing(1);
  ZipWriter r(refusing);
  // One member needs more than the single write allowed, and the sink's own failure text has to
  // come through as the error.
  EXPECT_FALSE(r.add("a", "1", Method::Store, &err));
  EXPECT_EQ(err, "write: refused");
}

std::string ZipOf(std::vector<std::pair<std::string, std::string>> members) {
  std::string z;
  StringSink out(&z);
  ZipWriter w(out);
  // EXPECT rather than ASSERT, because ASSERT returns void and cannot be used in a function that
  // returns a string.
  for (auto& [n, b] : members) EXPECT_TRUE(w.add(n, b, Method::Deflate));
  EXPECT_TRUE(w.finish());
  return z;
}

bool Open(std::string_view z, std::vector<ZipEntry>* es, std::string* err) {
  MemorySource src(z);
  return readCentral(src, es, err);
}

TEST(ZipReader, RefusesLiesAndCapsMembers) {
  std::string big(100000, 'z');
  std::string a = ZipOf({{"a.txt", "hello"}, {"big.txt", big}});
  std::vector<ZipEntry> es;
  std::string out, err;
  ASSERT_TRUE(Open(a, &es, &err));
  ASSERT_EQ(es.size(), 2u);
  MemorySource src(a);
  MemberReader r;
  bool cut = false;
  ASSERT_TRUE(readMember(r, src, es[0], 100, &out, &cut, &err));
  EXPECT_EQ(out, "hello");
  EXPECT_FALSE(cut);
  // 100000 bytes against a cap of 1000: the call succeeds, with cut set and just the first 1000
  // bytes kept.
  ASSERT_TRUE(readMember(r, src, es[1], 1000, &out, &cut, &err));
  EXPECT_TRUE(cut);
  EXPECT_EQ(out.size(), 1000u);
  ASSERT_TRUE(readMember(r, src, es[1], big.size(), &out, &cut, &err));  // exactly the cap is whole
  EXPECT_FALSE(cut);
  EXPECT_EQ(out, big);

  std::string broken = a;
  // The local header's 30 bytes and the 5 of "a.txt" put the data at 35. The central directory is
  // untouched, so opening still succeeds and only reading the member fails.
  broken[40] ^= 0x55;  // inside the first member's data: inflate or the checksum fails
  MemorySource bs(broken);
  ASSERT_TRUE(Open(broken, &es, &err));
  // The reader remembers its position from the previous source. Here es[0] lies at offset 0,
  // behind that position, which forces a seek in the new source.
  EXPECT_FALSE(readMember(r, bs, es[0], 100, &out, &cut, &err));
  EXPECT_FALSE(err.empty());
  // A member flagged as encrypted.
  std::string locked = a;
  locked[6] |= 1;
  MemorySource ls(locked);
  ASSERT_TRUE(Open(locked, &es, &err));
  // The byte changed above is in the local header, while readMember looks at the flags taken from
  // the central directory, so the bit is set in the entry too.
  es[0].flags |= 1;
  EXPECT_FALSE(readMember(r, ls, es[0], 100, &out, &cut, &err));
  EXPECT_EQ(err, "zip: unsupported encryption");
  // A central directory whose offset points past the data.
  std::string lie = a;
  size_t eocd = lie.rfind(std::string("PK\x05\x06", 4));
  // The low two bytes of the directory's start become 0xFFFF, making it at least 65535, far beyond
  // this small archive's length.
  lie[eocd + 16] = char(0xFF);
  lie[eocd + 17] = char(0xFF);
  EXPECT_FALSE(Open(lie, &es, &err));
  EXPECT_EQ(err, kBadZip);
  // Two bytes cannot hold the 22-byte end record.
  EXPECT_FALSE(Open("PK", &es, &err));
}

}  // namespace
