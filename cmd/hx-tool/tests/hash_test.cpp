/*
 * Tests hashing of text, files and streams, and the making of random UUIDs. Digests are checked in
 * two ways: against known values, and, for the SHA classes, against the provider built into
 * Windows over many lengths and piece sizes. The file tests share a fixture that gives each test a
 * fresh temporary directory. Other cases stop or break a run midway and expect an error instead of
 * a partial result. windows.h has to come before bcrypt.h, which uses its types.
 */
#include <windows.h>
#include <bcrypt.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <set>

#include "engine.h"
#include "engine_shani.h"

namespace hx::tool {
namespace {

// Known digests (RFC 1321, FIPS 180 examples; the rest from md5sum/sha1sum/sha256sum).
struct Vector {
  std::string text;
  // Null means that this digest isn't compared for the entry.
  const char* md5;
  const char* sha1;
  const char* sha256;
};
// The lengths matter. Three bytes fit in one block with their padding. 56 bytes don't, because the
// marker byte and the 8-byte length make 65, so a second block is needed. A million bytes are
// exactly 15625 blocks of 64, so the padding gets a block of its own.
const Vector kVectors[] = {
    {"abc", "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d",
     "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "8215ef0796a20bcaaae116d3876c664a",
     "84983e441c3bd26ebaae4aa1f95129e5e54670f1", "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {std::string(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21", "34aa973cd4c4daa4f61eeb2bdbad27316534016f",
     "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    {"禾岫", nullptr, nullptr, "3178f7fabdea8e541915f119ac148aa8070ddf26b6a0a54bb4378d0a6e6bf68d"},
};

// Empty text is refused as missing input, whereas an empty file does have digests; see
// EmptyAndMissingFiles.
TEST(Hash, TextMatchesKnownDigests) {
  for (const auto& v : kVectors) {
    auto d = hashText(v.text);
    ASSERT_TRUE(d.ok()) << d.error().text();
    if (v.md5) EXPECT_EQ(d->at("md5"), v.md5);
    if (v.sha1) EXPECT_EQ(d->at("sha1"), v.sha1);
    EXPECT_EQ(d->at("sha256"), v.sha256);
  }
  EXPECT_EQ(hashText("").error(), "输入为空");
}

// Computes a reference digest with Windows CNG. The handles are released in reverse order, the
// hash before the provider it came from. len must be the digest size of the algorithm and at most
// 32, the size of the buffer, which is enough for SHA-256.
std::string BcryptDigest(const wchar_t* algo, std::size_t len, const std::string& data) {
  BCRYPT_ALG_HANDLE alg = nullptr;
  BCRYPT_HASH_HANDLE h = nullptr;
  uint8_t out[32];
  EXPECT_TRUE(BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&alg, algo, nullptr, 0)));
  EXPECT_TRUE(BCRYPT_SUCCESS(BCryptCreateHash(alg, &h, nullptr, 0, nullptr, 0, 0)));
  // The API takes a non-const pointer even for input it only reads, hence the const_cast.
  BCryptHashData(h, reinterpret_cast<PUCHAR>(const_cast<char*>(data.data())), static_cast<ULONG>(data.size()), 0);
  BCryptFinishHash(h, out, static_cast<ULONG>(len), 0);
  BCryptDestroyHash(h);
  BCryptCloseAlgorithmProvider(alg, 0);
  return std::string(reinterpret_cast<char*>(out), len);
}

// Every length around the padding edges, fed whole and in uneven pieces.
template <class Ni>
void ExpectAgreesWithProvider(const wchar_t* algo) {
  // A fixed seed gives the same bytes on every run, so a failing length can be reproduced.
  std::mt19937 rng(7);
  // Up to 299 bytes passes the points where padding spills into a further block (55 to 56, 119 to
  // 120) and where a block is exactly full (64, 128, 192, 256).
  for (std::size_t len = 0; len < 300; ++len) {
    std::string data(len, '\0');
    for (char& c : data) c = static_cast<char>(rng());
    const std::string want = BcryptDigest(algo, Ni::kDigestLen, data);
    // Single bytes make the hasher collect its blocks bit by bit, pieces of 63 cross each block
    // edge at a shifting offset, and 1000 exceeds every length, so the data goes in at once. At
    // length 0 Update is never called, and Finish alone must give the digest of nothing.
    for (std::size_t piece : {std::size_t{1}, std::size_t{63}, std::size_t{1000}}) {
      Ni h;
      for (std::size_t i = 0; i < len; i += piece) {
        // The last piece is cut to what is left: 100 bytes in pieces of 63 go in as 63 and 37.
        h.Update(reinterpret_cast<const uint8_t*>(data.data()) + i, std::min(piece, len - i));
      }
      uint8_t out[Ni::kDigestLen];
      (void)h.Finish(out);  // the digest compared below tells a failure
      EXPECT_EQ(std::string(reinterpret_cast<char*>(out), Ni::kDigestLen), want)
          << "length " << len << " piece " << piece;
    }
  }
}

// Skipped instead of failed where the processor lacks the extensions, since neither class can be
// exercised there.
TEST(Hash, ShaExtensionsAgreeWithPlatformProvider) {
  if (!ShaExtensionsAvailable()) GTEST_SKIP() << "no SHA extensions on this processor";
  ExpectAgreesWithProvider<Sha1Ni>(BCRYPT_SHA1_ALGORITHM);
  ExpectAgreesWithProvider<Sha256Stream>(BCRYPT_SHA256_ALGORITHM);
}

class TempDir : public ::testing::Test {
 protected:
  // The process id keeps test processes that run at the same time out of each other's directory.
  // Tests within one process reuse the name one after another, which works because TearDown
  // removes the directory with its contents.
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("hxtool-hash-" + std::to_string(GetCurrentProcessId()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // Gives the path as UTF-8, the form in which the tests hand paths to hashFile. Copying by
  // iterators works whether u8string returns char or char8_t elements.
  std::string Path(const char* name) const {
    auto u8 = (dir_ / std::filesystem::u8path(name)).u8string();
    return std::string(u8.begin(), u8.end());
  }
  std::filesystem::path dir_;
};

using HashFile = TempDir;

TEST_F(HashFile, StreamsAFileOfSeveralBlocks) {
  // 9 MiB + 123 bytes: more than two reading blocks and a partial last one.
  std::string data(9 * 1024 * 1024 + 123, '\0');
  // The pattern repeats only every 251 * 256 = 64256 bytes. As 251 is an odd prime, no
  // power-of-two block size is a multiple of that, so skipped or swapped blocks would change the
  // digest.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  const std::string path = Path("大文件.bin");
  // The stream is a temporary, destroyed at the end of the statement. That flushes and closes the
  // file before it is read back.
  std::ofstream(std::filesystem::u8path(path), std::ios::binary)
      .write(data.data(), static_cast<std::streamsize>(data.size()));

  auto d = hashFile(path);
  ASSERT_TRUE(d.ok()) << d.error().text();
  EXPECT_EQ(d->at("md5"), "32df856258864857da9075278d087c21");
  EXPECT_EQ(d->at("sha1"), "45376190c29fed18e0337cd79baa44e40cfae1ba");
  EXPECT_EQ(d->at("sha256"), "85a84a00c4285a8c9887a1278949ad9e48d2264c38e5ad5c3a1b16609a503914");

  // Asking for one digest gives the same value.
  auto one = hashRun("ignored", "  " + path + "  ", {"sha256"});
  ASSERT_TRUE(one.ok()) << one.error().text();
  // The path comes back trimmed, and the text argument has no effect once a file is given.
  EXPECT_EQ(one->source, path);
  EXPECT_EQ(one->hashes, (Digests{{"sha256", d->at("sha256")}}));
}

TEST_F(HashFile, EmptyAndMissingFiles) {
  const std::string empty = Path("empty.bin");
  // Opening for output creates the file; with nothing written it stays at zero length.
  std::ofstream(std::filesystem::u8path(empty)).close();
  auto d = hashFile(empty);
  ASSERT_TRUE(d.ok()) << d.error().text();
  EXPECT_EQ(d->at("md5"), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(d->at("sha256"), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

  auto missing = hashFile(Path("nope.bin"));
  ASSERT_FALSE(missing.ok());
  // Only the prefix is fixed here; what follows it is left open.
  EXPECT_EQ(missing.error().text().rfind("无法读取文件：", 0), 0u) << missing.error().text();
}

TEST_F(HashFile, OnlyRegularFilesAreHashed) {
  // Endless or special files would never give a digest.
  std::filesystem::create_directories(std::filesystem::u8path(Path("folder")));
  // Two spellings of the null device, a path into a device directory and a plain directory. Under
  // Wine, whose default Z: drive is the Unix root, the third is the endless zero device.
  for (std::string p : {std::string("NUL"), std::string("\\\\.\\NUL"), std::string("Z:\\dev\\zero"), Path("folder")}) {
    auto d = hashFile(p);
    ASSERT_FALSE(d.ok()) << p;
    EXPECT_EQ(d.error().text().rfind("无法读取文件：", 0), 0u) << d.error().text();
  }
  auto d = hashFile("Z:\\dev\\zero");
  EXPECT_EQ(d.error(), "无法读取文件：Z:\\dev\\zero 不是普通文件");
}

// The callback is asked before further data is hashed, and its first true ends the run with
// kHashStopped and no digests.
TEST_F(HashFile, StopEndsTheWorkBetweenBlocks) {
  const std::string path = Path("big.bin");
  std::string data(9 * 1024 * 1024, 'z');
  std::ofstream(std::filesystem::u8path(path), std::ios::binary)
      .write(data.data(), static_cast<std::streamsize>(data.size()));
  int asked = 0;
  // False on the first call and true on the second, so the work begins and is then cut off. The
  // empty list of algorithms asks for all three.
  auto d = hashRun("", path, {}, [&] { return ++asked > 1; });
  ASSERT_FALSE(d.ok());
  EXPECT_EQ(d.error(), kHashStopped);
  // Two calls exactly: once it has said stop, it isn't asked again.
  EXPECT_EQ(asked, 2);
  EXPECT_TRUE(hashRun("", path, {}, [] { return false; }).ok());
}

// A stream that fails after some data: no partial digest comes back.
class FailingSource final : public ByteSource {
 public:
  // Three calls hand out up to 1000 bytes each, then the fourth fails. Reads shorter than cap are
  // normal and don't mean the end of the data. The counter moves on after the failure, so a caller
  // that ignored the error would get data again without end.
  Result<std::size_t> Read(uint8_t* buf, std::size_t cap) override {
    if (calls_++ == 3) return Error{"device gone"};
    std::fill_n(buf, std::min<std::size_t>(cap, 1000), uint8_t{1});
    return std::min<std::size_t>(cap, 1000);
  }

 private:
  int calls_ = 0;
};

TEST(Hash, ReadErrorGivesNoResult) {
  FailingSource src;
  auto d = hashAll(src);
  ASSERT_FALSE(d.ok());
  EXPECT_EQ(d.error(), "读取数据失败：device gone");
}

// Names are trimmed and lower-cased, blank ones are skipped, and repeats are dropped while the
// order of first mention is kept. An empty list means all three algorithms, but a list of nothing
// but blanks is an error. The message quotes the name after this clean-up: " CRC\t" is reported as
// crc.
TEST(Hash, CheckAlgos) {
  struct Case {
    std::vector<std::string> in;
    std::vector<std::string> want;
    std::string error;
  };
  const Case cases[] = {
      {{}, {"md5", "sha1", "sha256"}, ""},
      {{" SHA256 ", "md5", "sha256", ""}, {"sha256", "md5"}, ""},
      {{"crc32"}, {}, "不支持的哈希算法 \"crc32\"（可选 md5 / sha1 / sha256）"},
      {{"Sha1", " CRC\t"}, {}, "不支持的哈希算法 \"crc\"（可选 md5 / sha1 / sha256）"},
      {{"", "  "}, {}, "未指定有效算法（可选 md5 / sha1 / sha256）"},
  };
  for (const auto& c : cases) {
    auto r = hashCheckAlgos(c.in);
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << r.error().text();
      EXPECT_EQ(*r, c.want);
    } else {
      EXPECT_EQ(r.error(), c.error);
    }
  }
}

TEST(Hash, RunPicksTextOrFileAndLimitsTheMap) {
  auto r = hashRun("abc", "   ", {"sha256", "md5"});  // a path of spaces falls back to the text
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->source, "text");
  // The list keeps the order of the request, sha256 first, and hashes holds an entry for just
  // these two.
  EXPECT_EQ(r->algos, (std::vector<std::string>{"sha256", "md5"}));
  EXPECT_EQ(r->hashes, (Digests{{"md5", kVectors[0].md5}, {"sha256", kVectors[0].sha256}}));

  EXPECT_EQ(hashRun("", "", {}).error(), "缺少输入：text 或 file");
  EXPECT_EQ(hashRun("abc", "", {"crc32"}).error(), "不支持的哈希算法 \"crc32\"（可选 md5 / sha1 / sha256）");
}

TEST(Uuid, VersionVariantAndCount) {
  auto r = uuidGen(100);
  ASSERT_TRUE(r.ok()) << r.error().text();
  ASSERT_EQ(r->size(), 100u);
  // A set drops repeats, so its size equals the count only if all the UUIDs differ.
  std::set<std::string> distinct(r->begin(), r->end());
  EXPECT_EQ(distinct.size(), 100u);
  for (const std::string& u : *r) {
    ASSERT_EQ(u.size(), 36u) << u;
    // Index 14 opens the third group and holds the version digit. Index 19 opens the fourth, where
    // the two fixed variant bits leave only 8, 9, a or b.
    EXPECT_EQ(u[14], '4') << u;
    EXPECT_NE(std::string("89ab").find(u[19]), std::string::npos) << u;
    for (std::size_t i : {8u, 13u, 18u, 23u}) EXPECT_EQ(u[i], '-') << u;
    EXPECT_EQ(u.find_first_not_of("0123456789abcdef-"), std::string::npos) << u;
  }
  // Zero and 101 lie just outside the accepted range of 1 to 100.
  for (int64_t bad : {0, -1, 101}) EXPECT_EQ(uuidGen(bad).error(), "数量需在 1-100 之间") << bad;
}

// Sources of all ones and all zeros show which bits are forced: the version nibble becomes 4
// either way, and the variant digit goes from f to b and from 0 to 8. The other 122 bits pass
// through unchanged.
TEST(Uuid, FixedBytesAndFailingSource) {
  RandomFn ones = [](uint8_t* b, std::size_t n) -> Error {
    std::fill_n(b, n, uint8_t{0xFF});
    return {};
  };
  EXPECT_EQ(*uuidV4(ones), "ffffffff-ffff-4fff-bfff-ffffffffffff");
  RandomFn zeros = [](uint8_t* b, std::size_t n) -> Error {
    std::fill_n(b, n, uint8_t{0});
    return {};
  };
  EXPECT_EQ(*uuidV4(zeros), "00000000-0000-4000-8000-000000000000");
  int calls = 0;
  // The first request succeeds, so the error must also discard what was already made.
  RandomFn failsSecond = [&](uint8_t* b, std::size_t n) -> Error {
    if (++calls == 2) return Error{"no entropy"};
    std::fill_n(b, n, uint8_t{0});
    return {};
  };
  auto r = uuidGen(5, failsSecond);
  EXPECT_EQ(r.error(), "随机数生成失败：no entropy");
  EXPECT_EQ(calls, 2);  // stops at the first failure
}

}  // namespace
}  // namespace hx::tool
