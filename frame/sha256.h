#pragma once
// SHA-256 over a stream of pieces, for data of any size: on the processor's
// SHA extensions where it has them (several times faster than the platform's
// provider under Wine, which keeps hashing a large file at disk speed), on
// the provider otherwise. No Windows types here, so engines that hash stay
// free of <windows.h>.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace hx {

// Whether the processor has the SHA, SSSE3 and SSE4.1 instructions.
bool ShaExtensionsAvailable();

// The Merkle-Damgård frame SHA-1 and SHA-256 share: 64-byte blocks, the
// length in bits big-endian at the end, the state words big-endian in the
// digest. Compress takes whole blocks.
template <int StateWords, void (*Compress)(uint32_t*, const uint8_t*, std::size_t)>
class ShaBlocks {
 public:
  static constexpr std::size_t kDigestLen = StateWords * 4;

  explicit ShaBlocks(const uint32_t (&init)[StateWords]) { std::memcpy(state_, init, sizeof state_); }

  void Update(const uint8_t* data, std::size_t n) {
    total_ += n;
    if (bufLen_ > 0) {
      const std::size_t take = n < 64 - bufLen_ ? n : 64 - bufLen_;
      std::memcpy(buf_ + bufLen_, data, take);
      bufLen_ += take;
      data += take;
      n -= take;
      if (bufLen_ < 64) return;
      Compress(state_, buf_, 1);
      bufLen_ = 0;
    }
    if (n >= 64) {
      Compress(state_, data, n / 64);
      data += n / 64 * 64;
      n %= 64;
    }
    if (n > 0) std::memcpy(buf_, data, n);
    bufLen_ = n;
  }

  void Finish(uint8_t out[kDigestLen]) {
    const uint64_t bits = total_ * 8;
    uint8_t pad[72] = {0x80};
    const std::size_t padLen = bufLen_ < 56 ? 56 - bufLen_ : 120 - bufLen_;
    for (int i = 0; i < 8; ++i) pad[padLen + i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
    Update(pad, padLen + 8);
    for (int i = 0; i < StateWords; ++i) {
      out[4 * i] = static_cast<uint8_t>(state_[i] >> 24);
      out[4 * i + 1] = static_cast<uint8_t>(state_[i] >> 16);
      out[4 * i + 2] = static_cast<uint8_t>(state_[i] >> 8);
      out[4 * i + 3] = static_cast<uint8_t>(state_[i]);
    }
  }

 private:
  uint32_t state_[StateWords];
  uint8_t buf_[64];
  std::size_t bufLen_ = 0;
  uint64_t total_ = 0;
};

// SHA-256's block function on the SHA extensions; only where
// ShaExtensionsAvailable().
void Sha256CompressNi(uint32_t* state, const uint8_t* data, std::size_t blocks);

inline constexpr uint32_t kSha256Init[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                            0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

class Sha256Stream {
 public:
  static constexpr std::size_t kDigestLen = 32;
  // Best: the extensions when the processor has them. Provider: always the
  // platform's provider (the path of processors without them).
  enum class Engine { Best, Provider };

  explicit Sha256Stream(Engine engine = Engine::Best);
  ~Sha256Stream();
  Sha256Stream(const Sha256Stream&) = delete;
  Sha256Stream& operator=(const Sha256Stream&) = delete;

  void Update(const void* data, std::size_t n);
  // The digest; false (with error()) when the provider failed. Once only.
  [[nodiscard]] bool Finish(uint8_t out[kDigestLen]);
  // The digest in lower-case hex; "" when the provider failed.
  std::string FinishHex();
  // The provider's failure ("BCryptHashData: NTSTATUS 0x..."), or "".
  const std::string& error() const { return err_; }

 private:
  ShaBlocks<8, Sha256CompressNi> ni_{kSha256Init};
  void* provider_ = nullptr;  // the provider's hash object when it hashes
  bool useNi_ = false;
  std::string err_;
};

}  // namespace hx
