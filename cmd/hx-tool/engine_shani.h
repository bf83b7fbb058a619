#pragma once
// SHA-1 on the processor's SHA extensions (SHA-256's lives in frame/sha256.h
// with the frame both share). The platform's provider is used where these
// instructions are missing; where they exist they are several times faster
// than the provider under Wine, which keeps hashing a large file at disk
// speed.
#include <cstddef>
#include <cstdint>

#include "frame/sha256.h"

namespace hx::tool {

using hx::ShaExtensionsAvailable;

void Sha1Compress(uint32_t* state, const uint8_t* data, std::size_t blocks);

class Sha1Ni : public ShaBlocks<5, Sha1Compress> {
 public:
  Sha1Ni();
};

}  // namespace hx::tool
