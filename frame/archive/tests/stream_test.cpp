// Streamed members and tar.gz entries written into memory and read back
// through the same codec: the names, bytes, folders and times survive, and
// a pack read as another format is refused with the format's own message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/archive/gzip.h"
#include "frame/archive/tar.h"
#include "frame/archive/zip_read.h"
#include "frame/archive/zip_write.h"

namespace {

using namespace hx::archive;

struct Item {
  std::string name;
  bool dir;
  std::string data;
  int64_t mtime;
};

const std::vector<Item> kItems = {
    {"docs", true, "", 1700000000},
    {"docs/说明.txt", false, "你好", 1700000100},
    {"big.bin", false, std::string(200000, 'x') + "end", 1700000200},
    {"empty", false, "", 1700000300},
};

TEST(Streams, ZipMembersRoundTrip) {
  std::string z, err;
  StringSink out(&z);
  ZipWriter w(out);
  for (const Item& it : kItems) {
    ASSERT_TRUE(w.begin(it.name, it.dir, it.mtime, &err)) << err;
    if (it.dir) continue;
    // In two pieces, as a file read in buffers comes.
    size_t half = it.data.size() / 2;
    ASSERT_TRUE(w.data(it.data.data(), half, &err));
    ASSERT_TRUE(w.data(it.data.data() + half, it.data.size() - half, &err));
    ASSERT_TRUE(w.end(&err)) << err;
  }
  ASSERT_TRUE(w.finish(&err)) << err;

  MemorySource src(z);
  std::vector<ZipEntry> es;
  ASSERT_TRUE(readCentral(src, &es, &err)) << err;
  ASSERT_EQ(es.size(), kItems.size());
  MemberReader r;
  for (size_t i = 0; i < es.size(); ++i) {
    const Item& it = kItems[i];
    EXPECT_EQ(es[i].raw, it.name + (it.dir ? "/" : ""));
    EXPECT_EQ(es[i].isDir(), it.dir);
    EXPECT_EQ(es[i].flags & 0x800, i == 1 ? 0x800 : 0) << it.name;
    int64_t t = 0;
    ASSERT_TRUE(es[i].unixTime(&t));
    EXPECT_EQ(t, it.mtime);
    std::string got;
    ASSERT_TRUE(r.read(
        src, es[i], [&](const char* p, size_t n) { return got.append(p, n), true; }, &err))
        << err;
    EXPECT_EQ(got, it.data) << it.name;
  }
}

TEST(Streams, TarGzRoundTripAndWrongFormat) {
  std::string g, err;
  StringSink out(&g);
  TarOut t(out, "a.tar.gz");
  ASSERT_TRUE(t.ok());
  std::string longName = std::string(120, 'n') + "/名.txt";  // needs a PAX record
  std::vector<Item> items = kItems;
  items.push_back({longName, false, "long", 1700000400});
  for (const Item& it : items) {
    ASSERT_TRUE(t.header(it.name, it.dir, it.data.size(), it.mtime, &err)) << err;
    if (it.dir) continue;
    ASSERT_TRUE(t.data(it.data.data(), it.data.size(), &err));
    ASSERT_TRUE(t.endEntry(&err)) << err;
  }
  ASSERT_TRUE(t.closeTar(&err));
  ASSERT_TRUE(t.closeGzip(&err));

  MemorySource src(g);
  GzIn in(src);
  ASSERT_TRUE(in.init(&err)) << err;
  TarIn tar(in);
  TarHeader h;
  size_t i = 0;
  while (tar.next(&h, &err)) {
    ASSERT_LT(i, items.size());
    const Item& it = items[i++];
    EXPECT_EQ(h.name, it.name + (it.dir ? "/" : ""));
    EXPECT_EQ(h.type, it.dir ? '5' : '0');
    EXPECT_TRUE(h.hasTime);
    EXPECT_EQ(h.mtime, it.mtime);
    std::string got;
    ASSERT_TRUE(tar.copy([&](const char* p, size_t n) { return got.append(p, n), true; }, &err)) << err;
    EXPECT_EQ(got, it.data) << it.name;
  }
  EXPECT_EQ(err, "");
  EXPECT_EQ(i, items.size());

  // The gzip stream is not a zip, and a zip is not gzip.
  std::vector<ZipEntry> es;
  MemorySource again(g);
  EXPECT_FALSE(readCentral(again, &es, &err));
  EXPECT_EQ(err, kBadZip);
  MemorySource notGz("PK\x03\x04 not gzip");
  GzIn bad(notGz);
  EXPECT_FALSE(bad.init(&err));
  EXPECT_EQ(err, "gzip: invalid header");
}

}  // namespace
