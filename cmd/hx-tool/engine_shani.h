#pragma once
// SHA-1 and SHA-256 on the processor's SHA extensions. The platform's provider
// is used for every digest where these instructions are missing; where they
// exist these are several times faster than the provider under Wine, which
// keeps hashing a large file at disk speed.
#include <cstddef>
#include <cstdint>

namespace hx::tool {

// Whether the processor has the SHA, SSSE3 and SSE4.1 instructions.
bool ShaExtensionsAvailable();

// The Merkle-Damgård frame both digests share: 64-byte blocks, the length in
// bits big-endian at the end, the state words big-endian in the digest.
template <int StateWords, void (*Compress)(uint32_t*, const uint8_t*, std::size_t)>
class ShaNi {
 public:
  static constexpr std::size_t kDigestLen = StateWords * 4;
  void Update(const uint8_t* data, std::size_t n);
  void Finish(uint8_t out[kDigestLen]);

 protected:
  explicit ShaNi(const uint32_t (&init)[StateWords]) {
    for (int i = 0; i < StateWords; ++i) state_[i] = init[i];
  }

 private:
  uint32_t state_[StateWords];
  uint8_t buf_[64];
  std::size_t bufLen_ = 0;
  uint64_t total_ = 0;
};

void Sha1Compress(uint32_t* state, const uint8_t* data, std::size_t blocks);
void Sha256Compress(uint32_t* state, const uint8_t* data, std::size_t blocks);

class Sha1Ni : public ShaNi<5, Sha1Compress> {
 public:
  Sha1Ni();
};

class Sha256Ni : public ShaNi<8, Sha256Compress> {
 public:
  Sha256Ni();
};

extern template class ShaNi<5, Sha1Compress>;
extern template class ShaNi<8, Sha256Compress>;

}  // namespace hx::tool
