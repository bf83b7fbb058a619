// Known answers of the BCrypt layer; every expected value was computed with
// Python's hashlib, hmac and cryptography (AESGCM).
#include "frame/crypto.h"

#include <gtest/gtest.h>

#include <string>

namespace cr = hx::crypto;

namespace {

// Test material whose bytes differ in a known way: Bytes(100, 12) is the bytes 100 to 111.
std::string Bytes(int from, int n) {
  std::string s;
  for (int i = 0; i < n; i++) s.push_back(char(from + i));
  return s;
}

// Takes two digits at a time; a single digit left at the end is ignored.
std::string Unhex(std::string_view h) {
  std::string out;
  for (size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(char(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
  return out;
}

TEST(Crypto, Sha256KnownAnswers) {
  std::string big;
  // Five times 256 bytes makes 1280, or 20 whole blocks of 64, so the padding fills a block of its
  // own.
  for (int i = 0; i < 5; i++) big += Bytes(0, 256);
  struct Case {
    std::string in;
    const char* hex;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {big, "d414b085826eb06778483ba35564dc849e643359f69ed9747878ba6e54985bed"},
  };
  for (const Case& c : cases) EXPECT_EQ(cr::Hex(cr::Sha256(c.in)), c.hex) << c.in.size();
}

TEST(Crypto, HmacSha256KnownAnswers) {
  struct Case {
    std::string key, data;
    const char* hex;
  } cases[] = {
      {"Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {"", "", "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad"},
      // A key longer than the block is hashed first.
      {std::string(100, 'k'), "data", "09380ee4b802da2363bc96e8e0d133ba275458ea8ddbc564f986fc12b31f8cb1"},
  };
  for (const Case& c : cases) EXPECT_EQ(cr::Hex(cr::HmacSha256(c.key, c.data)), c.hex) << c.key.size();
}

TEST(Crypto, Pbkdf2KnownAnswers) {
  struct Case {
    std::string pw, salt;
    uint32_t iter;
    size_t len;
    const char* hex;
  } cases[] = {
      {"password", "salt", 1, 32, "1205e6fc161dddfb14f8287977a37bcd63783cab6d92f937beb974ae29ac28af"},
      {"password", "salt", 4096, 32, "c5e99f135ad1f1ab1a7a8b1647f2e6c444cbc2788dc83cdd2b05aa5405d79f43"},
      {"主密码", Bytes(0, 16), 150000, 32, "533887c62667b8a7fc49ffa1ff8167b0b9376ce64527c65e47019ade5aaf53d2"},
      {"", "salt", 2, 20, "62384466264daadc4144018c6bd864648272b34d"},
  };
  for (const Case& c : cases) {
    std::string key, err;
    ASSERT_TRUE(cr::Pbkdf2Sha256(c.pw, c.salt, c.iter, c.len, &key, &err)) << err;
    EXPECT_EQ(cr::Hex(key), c.hex) << c.iter;
  }
  std::string key;
  // Zero iterations are refused, and the error argument may be left out.
  EXPECT_FALSE(cr::Pbkdf2Sha256("pw", "salt", 0, 32, &key));
}

TEST(Crypto, AesGcmSealsAndOpensKnownAnswers) {
  // A 32-byte key and a 12-byte nonce. The sealed text is the ciphertext followed by a 16-byte
  // tag: hello gives 5 + 16 = 21 bytes, and the empty text only the tag.
  std::string key = Bytes(0, 32), nonce = Bytes(100, 12);
  // The associated data changes only the tag: both hello cases begin with 207eb20a16.
  struct Case {
    std::string plain, aad;
    const char* hex;
  } cases[] = {
      {"hello", "", "207eb20a16c972e0b32a51faa93e00c2defb3af145"},
      {"", "", "609bd50f6ad76df665f048ba8c5fd706"},
      {"hello", "ad", "207eb20a16d6c442ee179ec4e3b510c10112bef447"},
  };
  for (const Case& c : cases) {
    std::string sealed, plain, err;
    ASSERT_TRUE(cr::AesGcmSeal(key, nonce, c.plain, c.aad, &sealed, &err)) << err;
    EXPECT_EQ(cr::Hex(sealed), c.hex);
    // Opens the known bytes, not those just sealed, so that a mistake shared by both directions
    // cannot pass.
    ASSERT_EQ(cr::AesGcmOpen(key, nonce, Unhex(c.hex), c.aad, &plain, &err), cr::OpenResult::Ok) << err;
    EXPECT_EQ(plain, c.plain);
  }
}

TEST(Crypto, AesGcmRefusesEveryChangedByteAndBadSetup) {
  std::string key = Bytes(0, 32), nonce = Bytes(100, 12);
  std::string sealed = Unhex("207eb20a16c972e0b32a51faa93e00c2defb3af145"), plain;
  // Flips the lowest bit of each of the 21 bytes in turn, ciphertext and tag alike.
  for (size_t i = 0; i < sealed.size(); i++) {
    std::string bad = sealed;
    bad[i] ^= 0x01;
    plain = "left over";
    EXPECT_EQ(cr::AesGcmOpen(key, nonce, bad, "", &plain), cr::OpenResult::Auth) << i;
    EXPECT_EQ(plain, "") << i;  // no unauthenticated text stays behind
  }
  EXPECT_EQ(cr::AesGcmOpen(key, nonce, sealed, "other", &plain), cr::OpenResult::Auth);
  // 15 bytes cannot hold even the tag, which is reported as Auth; a key of 31 bytes or a nonce of
  // 8 is reported as Setup.
  EXPECT_EQ(cr::AesGcmOpen(key, nonce, sealed.substr(0, 15), "", &plain), cr::OpenResult::Auth);
  EXPECT_EQ(cr::AesGcmOpen(key.substr(0, 31), nonce, sealed, "", &plain), cr::OpenResult::Setup);
  EXPECT_EQ(cr::AesGcmOpen(key, nonce.substr(0, 8), sealed, "", &plain), cr::OpenResult::Setup);
}

TEST(Crypto, RandomBytesDifferAndWipeEmpties) {
  std::string a, b;
  ASSERT_TRUE(cr::RandomBytes(32, &a));
  ASSERT_TRUE(cr::RandomBytes(32, &b));
  EXPECT_EQ(a.size(), 32u);
  // Two draws of 256 random bits coincide with a chance of 1 in 2^256.
  EXPECT_NE(a, b);
  std::string s = "secret";
  // Taken before Wipe, because after it the string's size is 0 and only the storage itself can
  // show that the bytes were zeroed.
  const char* p = s.data();
  cr::Wipe(s);
  EXPECT_TRUE(s.empty());
  EXPECT_EQ(std::string(p, 6), std::string(6, '\0'));
}

}  // namespace
