/*
 * Compresses 64-byte blocks into a five-word SHA-1 state with the x86 SHA instructions. Each
 * block's words are loaded in big-endian order, run through twenty compile-time groups of four
 * rounds, and added to the state from before the block. A processor without these extensions
 * faults on this code, so their presence must be checked first.
 */
#include "engine_shani.h"

#include <immintrin.h>

#include <utility>

namespace hx::tool {
namespace {

// Four SHA-1 rounds of group G (0..19) over the message words W[G % 4],
// with the schedule of the later groups advanced on the way. E alternates
// between two registers from one group to the next.
template <int G>
__attribute__((target("sha,sse4.1,ssse3"), always_inline)) inline void Sha1Group(__m128i& abcd, __m128i (&e)[2],
                                                                                 __m128i (&w)[4]) {
  __m128i& cur = w[G % 4];
  // Group 0 adds E as it is; later groups find the state saved four rounds earlier here, and
  // sha1nexte rotates its A to make E.
  e[G % 2] = G == 0 ? _mm_add_epi32(e[G % 2], cur) : _mm_sha1nexte_epu32(e[G % 2], cur);
  e[(G + 1) % 2] = abcd;
  // Words for a later group take three steps: w[0] gets msg1 in group 1, the xor in group 2 and
  // msg2 in group 3, ready for group 4. The bounds end the work with group 19's words.
  if constexpr (G >= 3 && G <= 18) w[(G + 1) % 4] = _mm_sha1msg2_epu32(w[(G + 1) % 4], cur);
  abcd = _mm_sha1rnds4_epu32(abcd, e[G % 2], G / 5);
  if constexpr (G >= 1 && G <= 16) w[(G + 3) % 4] = _mm_sha1msg1_epu32(w[(G + 3) % 4], cur);
  if constexpr (G >= 2 && G <= 17) w[(G + 2) % 4] = _mm_xor_si128(w[(G + 2) % 4], cur);
}

template <int... G>
__attribute__((target("sha,sse4.1,ssse3"), always_inline)) inline void Sha1Groups(__m128i& abcd, __m128i (&e)[2],
                                                                                  __m128i (&w)[4],
                                                                                  std::integer_sequence<int, G...>) {
  (Sha1Group<G>(abcd, e, w), ...);
}

}  // namespace

__attribute__((target("sha,sse4.1,ssse3"))) void Sha1Compress(uint32_t* state, const uint8_t* data,
                                                              std::size_t blocks) {
  const __m128i kShuffle = _mm_set_epi64x(0x0001020304050607ULL, 0x08090a0b0c0d0e0fULL);
  // Reversing the words puts state[0] in the top lane, where the instructions expect A.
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
    // Group 19 left the state from before its rounds in e[0], so the last E still needs its
    // rotation, done together with adding eSave.
    e0 = _mm_sha1nexte_epu32(e[0], eSave);
    abcd = _mm_add_epi32(abcd, abcdSave);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
  state[4] = static_cast<uint32_t>(_mm_extract_epi32(e0, 3));
}

namespace {
constexpr uint32_t kSha1Init[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
}  // namespace

Sha1Ni::Sha1Ni() : ShaBlocks(kSha1Init) {}

}  // namespace hx::tool
