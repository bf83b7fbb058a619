// SHA-256 on the SHA extensions, and on the platform's provider where they
// are missing.
#include "frame/sha256.h"

#include <windows.h>
#include <bcrypt.h>
#include <cpuid.h>
#include <immintrin.h>

#include <cstdio>
#include <mutex>

namespace hx {
namespace {

// Group g of the round loop loads kK[4g] to kK[4g+3] with _mm_load_si128, which faults on an
// address that is not a multiple of 16; hence the alignas.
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

}  // namespace

// The target attribute lets this one function use the instructions without building the whole file
// for them; a processor that lacks them stops here with an illegal instruction. data may have any
// alignment, and zero blocks leave the state as it was.
__attribute__((target("sha,sse4.1,ssse3"))) void Sha256CompressNi(uint32_t* state, const uint8_t* data,
                                                                  std::size_t blocks) {
  // Turns big-endian message words into little-endian lanes: the bytes 61 62 63 80 become the word
  // 0x61626380.
  const __m128i kShuffle = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);

  // The instructions want the state as ABEF and CDGH.
  __m128i tmp = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[0]));
  __m128i state1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[4]));
  // Written from high lane to low, tmp goes from DCBA to CDAB and state1 from HGFE to EFGH; the
  // alignr and the blend then pick ABEF and CDGH out of the two.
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
      // Two rounds use the low two words of msg, so the upper pair is moved down before the second
      // call. The first result goes into state1 and the second into state0, which swaps the roles
      // twice and leaves ABEF in state0 again.
      state1 = _mm_sha256rnds2_epu32(state1, state0, msg);
      // Groups 3 to 14 finish the words of the next group. At g = 3, w[0] already holds msg1 of
      // W0..W4; adding W9..W12 and applying msg2 makes it W16..W19, used at g = 4.
      if (g >= 3 && g <= 14) {
        __m128i& next = w[(g + 1) % 4];
        next = _mm_add_epi32(next, _mm_alignr_epi8(cur, w[(g + 3) % 4], 4));
        next = _mm_sha256msg2_epu32(next, cur);
      }
      msg = _mm_shuffle_epi32(msg, 0x0E);
      state0 = _mm_sha256rnds2_epu32(state0, state1, msg);
      // Must follow the alignr above, which still needs the plain words overwritten here: at g = 3
      // it reads W8..W11 from w[2], and only then does w[2] become a partial sum for W24..W27.
      if (g >= 1 && g <= 12) w[(g + 3) % 4] = _mm_sha256msg1_epu32(w[(g + 3) % 4], cur);
    }
    state0 = _mm_add_epi32(state0, abefSave);
    state1 = _mm_add_epi32(state1, cdghSave);
  }

  // Undoes the reordering at the top, so that the caller's array holds a to h in order between
  // calls.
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

namespace {

std::string StatusText(const char* call, NTSTATUS st) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%s: NTSTATUS 0x%08lX", call, static_cast<unsigned long>(st));
  return buf;
}

// Opened once for the life of the process; the handle is safe to share
// between threads.
BCRYPT_ALG_HANDLE Provider(NTSTATUS* st) {
  static BCRYPT_ALG_HANDLE alg = nullptr;
  static NTSTATUS status = 0;
  static std::once_flag once;
  // A failed opening is kept as well: later calls report the same status and do not try again.
  std::call_once(once, [] { status = BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA256_ALGORITHM, nullptr, 0); });
  *st = status;
  return BCRYPT_SUCCESS(status) ? alg : nullptr;
}

}  // namespace

Sha256Stream::Sha256Stream(Engine engine) {
  useNi_ = engine == Engine::Best && ShaExtensionsAvailable();
  if (useNi_) return;
  NTSTATUS st = 0;
  BCRYPT_ALG_HANDLE alg = Provider(&st);
  // After a failure provider_ stays null and err_ is set; Update and Finish test err_ before they
  // use the handle.
  if (!alg) {
    err_ = StatusText("BCryptOpenAlgorithmProvider", st);
    return;
  }
  BCRYPT_HASH_HANDLE h = nullptr;
  st = BCryptCreateHash(alg, &h, nullptr, 0, nullptr, 0, 0);
  if (!BCRYPT_SUCCESS(st)) {
    err_ = StatusText("BCryptCreateHash", st);
    return;
  }
  provider_ = h;
}

Sha256Stream::~Sha256Stream() {
  if (provider_) BCryptDestroyHash(static_cast<BCRYPT_HASH_HANDLE>(provider_));
}

void Sha256Stream::Update(const void* data, std::size_t n) {
  const auto* p = static_cast<const uint8_t*>(data);
  if (useNi_) {
    ni_.Update(p, n);
    return;
  }
  // BCryptHashData takes a ULONG length: large inputs go in pieces.
  while (err_.empty() && n > 0) {
    // At most 1 GiB at a time: 2.5 GiB goes as 1, 1 and 0.5. A failed piece sets err_, which ends
    // the loop.
    const ULONG chunk = static_cast<ULONG>(n < (std::size_t{1} << 30) ? n : std::size_t{1} << 30);
    NTSTATUS st = BCryptHashData(static_cast<BCRYPT_HASH_HANDLE>(provider_), const_cast<PUCHAR>(p), chunk, 0);
    if (!BCRYPT_SUCCESS(st)) err_ = StatusText("BCryptHashData", st);
    p += chunk;
    n -= chunk;
  }
}

bool Sha256Stream::Finish(uint8_t out[kDigestLen]) {
  if (useNi_) {
    ni_.Finish(out);
    return true;
  }
  // out is left unwritten here, so the caller must not read it after false.
  if (!err_.empty()) return false;
  NTSTATUS st = BCryptFinishHash(static_cast<BCRYPT_HASH_HANDLE>(provider_), out, ULONG(kDigestLen), 0);
  if (!BCRYPT_SUCCESS(st)) err_ = StatusText("BCryptFinishHash", st);
  return err_.empty();
}

std::string Sha256Stream::FinishHex() {
  uint8_t d[kDigestLen];
  if (!Finish(d)) return "";
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex(2 * kDigestLen, '\0');
  for (std::size_t i = 0; i < kDigestLen; ++i) {
    hex[2 * i] = kHex[d[i] >> 4];
    hex[2 * i + 1] = kHex[d[i] & 0xF];
  }
  return hex;
}

}  // namespace hx
