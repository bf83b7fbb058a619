/*
 * Feeds the same bytes to the streaming hash through two engines and in different piece sizes,
 * then compares the hex digests. Fixed digests pin both engines first; after that, pseudo-random
 * data compares one engine with the other. Both tests go through one helper, which also expects
 * the stream to report no error.
 */
#include "frame/sha256.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using hx::Sha256Stream;

// The piece size must be above zero, or the loop would never advance. Empty data makes no Update
// call, so FinishHex has to work on a fresh stream.
std::string Digest(Sha256Stream::Engine engine, const std::string& data, std::size_t piece) {
  Sha256Stream h(engine);
  for (std::size_t i = 0; i < data.size(); i += piece) h.Update(data.data() + i, std::min(piece, data.size() - i));
  std::string hex = h.FinishHex();
  EXPECT_EQ(h.error(), "");
  return hex;
}

// Both engines, fed whole and in pieces that straddle the 64-byte blocks.
TEST(Sha256Stream, KnownDigestsOnBothEngines) {
  struct Case {
    std::string in;
    const char* hex;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  // The size plus one feeds the input in a single call and stays above zero for the empty string.
  for (auto engine : {Sha256Stream::Engine::Best, Sha256Stream::Engine::Provider})
    for (const Case& c : cases)
      for (std::size_t piece : {std::size_t{1}, std::size_t{63}, std::size_t{4096}, c.in.size() + 1})
        EXPECT_EQ(Digest(engine, c.in, piece), c.hex) << c.in.size() << " piece " << piece;
}

// Every length around the padding edges gives the provider's digest.
TEST(Sha256Stream, ExtensionsAgreeWithProviderAtEveryLength) {
  if (!hx::ShaExtensionsAvailable()) GTEST_SKIP() << "no SHA extensions on this processor";
  // The fixed seed gives the same bytes on every run, so a failing length can be repeated.
  std::mt19937 rng(11);
  std::string data(300, '\0');
  for (char& c : data) c = static_cast<char>(rng());
  // At 55 bytes the end mark and 8-byte length still fit the 64-byte block; 56 bytes need a second
  // one.
  for (std::size_t len = 0; len <= data.size(); ++len) {
    const std::string in = data.substr(0, len);
    EXPECT_EQ(Digest(Sha256Stream::Engine::Best, in, 57), Digest(Sha256Stream::Engine::Provider, in, len + 1)) << len;
  }
}

}  // namespace
