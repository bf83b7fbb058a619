#include "engine_shani.h"

#include <cpuid.h>
#include <immintrin.h>

#include <cstring>
#include <utility>

namespace hx::tool {
namespace {

alignas(16) constexpr uint32_t kK[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// Four SHA-1 rounds of group G (0..19) over the message words W[G % 4],
// with the schedule of the later groups advanced on the way. E alternates
// between two registers from one group to the next.
template <int G>
__attribute__((target("sha,sse4.1,ssse3"), always_inline)) inline void Sha1Group(__m128i& abcd, __m128i (&e)[2],
                                                                                __m128i (&w)[4]) {
  __m128i& cur = w[G % 4];
  e[G % 2] = G == 0 ? _mm_add_epi32(e[G % 2], cur) : _mm_sha1nexte_epu32(e[G % 2], cur);
  e[(G + 1) % 2] = abcd;
  if constexpr (G >= 3 && G <= 18) w[(G + 1) % 4] = _mm_sha1msg2_epu32(w[(G + 1) % 4], cur);
  abcd = _mm_sha1rnds4_epu32(abcd, e[G % 2], G / 5);
  if constexpr (G >= 1 && G <= 16) w[(G + 3) % 4] = _mm_sha1msg1_epu32(w[(G + 3) % 4], cur);
  if constexpr (G >= 2 && G <= 17) w[(G + 2) % 4] = _mm_xor_si128(w[(G + 2) % 4], cur);
}

template <int... G>
__attribute__((target("sha,sse4.1,ssse3"), always_inline)) inline void Sha1Groups(
    __m128i& abcd, __m128i (&e)[2], __m128i (&w)[4], std::integer_sequence<int, G...>) {
  (Sha1Group<G>(abcd, e, w), ...);
}

}  // namespace

__attribute__((target("sha,sse4.1,ssse3"))) void Sha1Compress(uint32_t* state, const uint8_t* data,
                                                            std::size_t blocks) {
  const __m128i kShuffle = _mm_set_epi64x(0x0001020304050607ULL, 0x08090a0b0c0d0e0fULL);
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
  __m128i e0 = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
  for (; blocks > 0; --blocks, data += 64) {
    const __m128i abcdSave = abcd;
    const __m128i eSave = e0;
    __m128i w[4];
    for (int i = 0; i < 4; ++i) {
      w[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i)), kShuffle);
    }
    __m128i e[2] = {e0, e0};
    Sha1Groups(abcd, e, w, std::make_integer_sequence<int, 20>());
    e0 = _mm_sha1nexte_epu32(e[0], eSave);
    abcd = _mm_add_epi32(abcd, abcdSave);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
  state[4] = static_cast<uint32_t>(_mm_extract_epi32(e0, 3));
}

__attribute__((target("sha,sse4.1,ssse3"))) void Sha256Compress(uint32_t* state, const uint8_t* data,
                                                              std::size_t blocks) {
  const __m128i kShuffle = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);

  // The instructions want the state as ABEF and CDGH.
  __m128i tmp = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[0]));
  __m128i state1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[4]));
  tmp = _mm_shuffle_epi32(tmp, 0xB1);
  state1 = _mm_shuffle_epi32(state1, 0x1B);
  __m128i state0 = _mm_alignr_epi8(tmp, state1, 8);
  state1 = _mm_blend_epi16(state1, tmp, 0xF0);

  for (; blocks > 0; --blocks, data += 64) {
    const __m128i abefSave = state0;
    const __m128i cdghSave = state1;
    __m128i w[4];
    for (int i = 0; i < 4; ++i) {
      w[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i)), kShuffle);
    }
    // Sixteen groups of four rounds; the message schedule is kept four
    // words per register in a ring of four registers.
#pragma GCC unroll 16
    for (int g = 0; g < 16; ++g) {
      const __m128i cur = w[g % 4];
      __m128i msg = _mm_add_epi32(cur, _mm_load_si128(reinterpret_cast<const __m128i*>(&kK[4 * g])));
      state1 = _mm_sha256rnds2_epu32(state1, state0, msg);
      if (g >= 3 && g <= 14) {
        __m128i& next = w[(g + 1) % 4];
        next = _mm_add_epi32(next, _mm_alignr_epi8(cur, w[(g + 3) % 4], 4));
        next = _mm_sha256msg2_epu32(next, cur);
      }
      msg = _mm_shuffle_epi32(msg, 0x0E);
      state0 = _mm_sha256rnds2_epu32(state0, state1, msg);
      if (g >= 1 && g <= 12) w[(g + 3) % 4] = _mm_sha256msg1_epu32(w[(g + 3) % 4], cur);
    }
    state0 = _mm_add_epi32(state0, abefSave);
    state1 = _mm_add_epi32(state1, cdghSave);
  }

  tmp = _mm_shuffle_epi32(state0, 0x1B);
  state1 = _mm_shuffle_epi32(state1, 0xB1);
  state0 = _mm_blend_epi16(tmp, state1, 0xF0);
  state1 = _mm_alignr_epi8(state1, tmp, 8);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[0]), state0);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[4]), state1);
}

bool ShaExtensionsAvailable() {
  static const bool available = [] {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    const bool ssse3 = c & (1u << 9), sse41 = c & (1u << 19);
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
    const bool sha = b & (1u << 29);
    return ssse3 && sse41 && sha;
  }();
  return available;
}

template <int StateWords, void (*Compress)(uint32_t*, const uint8_t*, std::size_t)>
void ShaNi<StateWords, Compress>::Update(const uint8_t* data, std::size_t n) {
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
  std::memcpy(buf_, data, n);
  bufLen_ = n;
}

template <int StateWords, void (*Compress)(uint32_t*, const uint8_t*, std::size_t)>
void ShaNi<StateWords, Compress>::Finish(uint8_t out[kDigestLen]) {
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

template class ShaNi<5, Sha1Compress>;
template class ShaNi<8, Sha256Compress>;

namespace {
constexpr uint32_t kSha1Init[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
constexpr uint32_t kSha256Init[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                     0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
}  // namespace

Sha1Ni::Sha1Ni() : ShaNi(kSha1Init) {}
Sha256Ni::Sha256Ni() : ShaNi(kSha256Init) {}

}  // namespace hx::tool
