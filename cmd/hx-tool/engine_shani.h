#pragma once
// SHA-256 on the processor's SHA extensions. The platform's provider is used
// for every digest where these instructions are missing; where they exist
// this one is several times faster than the provider under Wine, which keeps
// hashing a large file at disk speed.
#include <cstddef>
#include <cstdint>

namespace hx::tool {

// Whether the processor has the SHA, SSSE3 and SSE4.1 instructions.
bool ShaExtensionsAvailable();

class Sha256Ni {
 public:
  Sha256Ni();
  void Update(const uint8_t* data, std::size_t n);
  void Finish(uint8_t out[32]);

 private:
  uint32_t state_[8];
  uint8_t buf_[64];
  std::size_t bufLen_ = 0;
  uint64_t total_ = 0;
};

}  // namespace hx::tool
