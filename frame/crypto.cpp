/*
 * Hashing, key derivation, random bytes and AES-GCM on top of the Windows CNG library, with
 * helpers for hex text and wiping. Get() opens the algorithm providers on first use, and the
 * functions that use one check its stored status before going on. Sha256() and HmacSha256() report
 * failure as an empty string, the other CNG-based functions through their return value and an
 * optional error text. AesGcmSeal() and AesGcmOpen() share one layout: the ciphertext followed by
 * its tag.
 */
#include "frame/crypto.h"

#include <cstring>

#include <windows.h>
#include <bcrypt.h>

#include <mutex>
#include <vector>

namespace hx::crypto {
namespace {

std::string StatusText(const char* op, NTSTATUS st) {
  char buf[64];
  snprintf(buf, sizeof buf, "%s: NTSTATUS 0x%08lX", op, static_cast<unsigned long>(st));
  return buf;
}

// Always returns false, so a caller can fill in the error and leave in one statement; err may be
// null.
bool Fail(std::string* err, const char* op, NTSTATUS st) {
  if (err) *err = StatusText(op, st);
  return false;
}

// Providers are opened once per process and kept: opening one costs more than
// hashing a small buffer, and handles are safe to share between threads.
struct Providers {
  BCRYPT_ALG_HANDLE sha = nullptr, hmac = nullptr, aes = nullptr;
  // The result of each open is kept because the opening runs only once: a failure is reported
  // again on later calls, not retried.
  NTSTATUS shaSt = 0, hmacSt = 0, aesSt = 0;
};

const Providers& Get() {
  static Providers p;
  static std::once_flag once;
  // Threads that arrive during the first call wait here until all three providers are set up.
  std::call_once(once, [] {
    p.shaSt = BCryptOpenAlgorithmProvider(&p.sha, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
    p.hmacSt = BCryptOpenAlgorithmProvider(&p.hmac, BCRYPT_SHA256_ALGORITHM, nullptr, BCRYPT_ALG_HANDLE_HMAC_FLAG);
    p.aesSt = BCryptOpenAlgorithmProvider(&p.aes, BCRYPT_AES_ALGORITHM, nullptr, 0);
    if (BCRYPT_SUCCESS(p.aesSt)) {
      // Set on the provider before any key exists, so the keys AesKey() makes from it use GCM. A
      // failure here replaces aesSt and counts as a failed open.
      p.aesSt = BCryptSetProperty(p.aes, BCRYPT_CHAINING_MODE, (PUCHAR)BCRYPT_CHAIN_MODE_GCM,
                                  sizeof(BCRYPT_CHAIN_MODE_GCM), 0);
    }
  });
  return p;
}

// CNG declares even its input buffers as non-const, hence the cast. It also serves for output, but
// then only on strings that are themselves not const.
PUCHAR U(std::string_view s) { return reinterpret_cast<PUCHAR>(const_cast<char*>(s.data())); }

// Serves both the plain and the keyed hash: alg decides which, and Sha256() passes an empty key. A
// digest has 32 bytes, so an empty result can only mean failure.
std::string Digest(BCRYPT_ALG_HANDLE alg, std::string_view key, std::string_view data) {
  BCRYPT_HASH_HANDLE h = nullptr;
  if (!BCRYPT_SUCCESS(BCryptCreateHash(alg, &h, nullptr, 0, key.empty() ? nullptr : U(key), ULONG(key.size()), 0)))
    return {};
  std::string out(32, '\0');
  bool ok = true;
  // BCryptHashData takes a ULONG length: feed large inputs in pieces.
  while (ok && !data.empty()) {
    ULONG n = ULONG(std::min<size_t>(data.size(), 1u << 30));
    ok = BCRYPT_SUCCESS(BCryptHashData(h, U(data), n, 0));
    data.remove_prefix(n);
  }
  // Skipped after a failed piece, while the destroy below runs either way, so the hash object does
  // not leak.
  ok = ok && BCRYPT_SUCCESS(BCryptFinishHash(h, U(out), ULONG(out.size()), 0));
  BCryptDestroyHash(h);
  return ok ? out : std::string();
}

// A symmetric key object over the key bytes; nullptr with *st on failure.
BCRYPT_KEY_HANDLE AesKey(std::string_view key, NTSTATUS* st) {
  const Providers& p = Get();
  if (!BCRYPT_SUCCESS(p.aesSt)) {
    *st = p.aesSt;
    return nullptr;
  }
  BCRYPT_KEY_HANDLE k = nullptr;
  *st = BCryptGenerateSymmetricKey(p.aes, &k, nullptr, 0, U(key), ULONG(key.size()), 0);
  // The caller owns the key and must release it with BCryptDestroyKey.
  return BCRYPT_SUCCESS(*st) ? k : nullptr;
}

// The three AES key sizes: 128, 192 and 256 bits.
bool KeyLenOK(std::string_view key) { return key.size() == 16 || key.size() == 24 || key.size() == 32; }

}  // namespace

std::string Sha256(std::string_view data) {
  const Providers& p = Get();
  return BCRYPT_SUCCESS(p.shaSt) ? Digest(p.sha, {}, data) : std::string();
}

std::string HmacSha256(std::string_view key, std::string_view data) {
  const Providers& p = Get();
  if (!BCRYPT_SUCCESS(p.hmacSt)) return {};
  // An empty key is legal for HMAC; BCrypt wants a pointer all the same.
  static const char zero = 0;
  return key.empty() ? Digest(p.hmac, std::string_view(&zero, 0), data) : Digest(p.hmac, key, data);
}

bool Pbkdf2Sha256(std::string_view password, std::string_view salt, uint32_t iterations, size_t keyLen,
                  std::string* out, std::string* err) {
  const Providers& p = Get();
  if (!BCRYPT_SUCCESS(p.hmacSt)) return Fail(err, "open hmac", p.hmacSt);
  if (iterations == 0) {
    if (err) *err = "pbkdf2: iteration count 0";
    return false;
  }
  // Derived into a local string, so *out is left untouched on failure.
  std::string key(keyLen, '\0');
  static char zero = 0;
  PUCHAR pw = password.empty() ? reinterpret_cast<PUCHAR>(&zero) : U(password);
  PUCHAR sl = salt.empty() ? reinterpret_cast<PUCHAR>(&zero) : U(salt);
  NTSTATUS st = BCryptDeriveKeyPBKDF2(p.hmac, pw, ULONG(password.size()), sl, ULONG(salt.size()), iterations, U(key),
                                      ULONG(key.size()), 0);
  if (!BCRYPT_SUCCESS(st)) return Fail(err, "pbkdf2", st);
  *out = std::move(key);
  return true;
}

bool RandomBytes(size_t n, std::string* out, std::string* err) {
  std::string b(n, '\0');
  // A request for zero bytes succeeds with an empty string and no system call.
  if (n > 0) {
    NTSTATUS st = BCryptGenRandom(nullptr, U(b), ULONG(n), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (!BCRYPT_SUCCESS(st)) return Fail(err, "random", st);
  }
  *out = std::move(b);
  return true;
}

// The nonce must differ for each message sealed under the same key; that is up to the caller, as
// nothing here can check it. plain must not point into *sealed, because the resize may move that
// buffer.
bool AesGcmSeal(std::string_view key, std::string_view nonce, std::string_view plain, std::string_view aad,
                std::string* sealed, std::string* err) {
  if (!KeyLenOK(key) || nonce.size() != kGcmNonceLen) {
    if (err) *err = "aes-gcm: bad key or nonce length";
    return false;
  }
  NTSTATUS st = 0;
  BCRYPT_KEY_HANDLE k = AesKey(key, &st);
  if (!k) return Fail(err, "aes key", st);
  // Written into the caller's buffer: a stream of megabyte chunks then
  // reuses one allocation instead of faulting in fresh pages per chunk.
  std::string& out = *sealed;
  out.resize(plain.size() + kGcmTagLen);
  BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info;
  BCRYPT_INIT_AUTH_MODE_INFO(info);
  info.pbNonce = U(nonce);
  info.cbNonce = ULONG(nonce.size());
  info.pbAuthData = aad.empty() ? nullptr : U(aad);
  info.cbAuthData = ULONG(aad.size());
  // The tag goes straight behind the ciphertext, which in GCM is as long as the plaintext.
  info.pbTag = reinterpret_cast<PUCHAR>(out.data() + plain.size());
  info.cbTag = ULONG(kGcmTagLen);
  ULONG n = 0;
  // The nonce travels in info, so the separate IV arguments stay empty. An empty plaintext still
  // yields a tag, which then covers aad alone.
  st = BCryptEncrypt(k, plain.empty() ? nullptr : U(plain), ULONG(plain.size()), &info, nullptr, 0,
                     plain.empty() ? nullptr : reinterpret_cast<PUCHAR>(out.data()), ULONG(plain.size()), &n, 0);
  BCryptDestroyKey(k);
  if (!BCRYPT_SUCCESS(st)) {
    // A failed seal leaves the caller an empty buffer instead of partial output.
    out.clear();
    return Fail(err, "aes-gcm seal", st);
  }
  return true;
}

// Setup means that the key or nonce could not be used, Auth that the message was too short or did
// not decrypt. The nonce and aad must be the ones given to AesGcmSeal(), or the tag will not
// match.
OpenResult AesGcmOpen(std::string_view key, std::string_view nonce, std::string_view sealed, std::string_view aad,
                      std::string* plain, std::string* err) {
  if (!KeyLenOK(key) || nonce.size() != kGcmNonceLen) {
    if (err) *err = "aes-gcm: bad key or nonce length";
    return OpenResult::Setup;
  }
  if (sealed.size() < kGcmTagLen) {
    if (err) *err = "aes-gcm: message too short";
    return OpenResult::Auth;
  }
  NTSTATUS st = 0;
  BCRYPT_KEY_HANDLE k = AesKey(key, &st);
  if (!k) {
    Fail(err, "aes key", st);
    return OpenResult::Setup;
  }
  // Cannot wrap below zero, since shorter messages were turned away above.
  size_t n = sealed.size() - kGcmTagLen;
  unsigned char tag[kGcmTagLen];
  std::memcpy(tag, sealed.data() + n, kGcmTagLen);
  // Opened into the caller's buffer (reused across a stream's chunks); wiped
  // again when the tag does not match, so no unauthenticated text remains.
  std::string& out = *plain;
  out.resize(n);
  BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info;
  BCRYPT_INIT_AUTH_MODE_INFO(info);
  info.pbNonce = U(nonce);
  info.cbNonce = ULONG(nonce.size());
  info.pbAuthData = aad.empty() ? nullptr : U(aad);
  info.cbAuthData = ULONG(aad.size());
  info.pbTag = tag;
  info.cbTag = ULONG(kGcmTagLen);
  ULONG got = 0;
  // CNG checks the tag within this call, so success means that both the ciphertext and aad are
  // authentic.
  st = BCryptDecrypt(k, n ? U(sealed) : nullptr, ULONG(n), &info, nullptr, 0,
                     n ? reinterpret_cast<PUCHAR>(out.data()) : nullptr, ULONG(n), &got, 0);
  BCryptDestroyKey(k);
  if (!BCRYPT_SUCCESS(st)) {
    Wipe(out);
    Fail(err, "aes-gcm open", st);
    return OpenResult::Auth;
  }
  return OpenResult::Ok;
}

void Wipe(std::string& s) {
  // Must come before clear(), which sets the size to zero. Unlike a plain memset, this call is not
  // optimised away. Only size() bytes are overwritten, so wipe a string before shrinking it.
  if (!s.empty()) SecureZeroMemory(s.data(), s.size());
  s.clear();
}

std::string Hex(std::string_view bytes) {
  static const char d[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  // Read as unsigned, since a negative char would give a negative index. The byte 0xAF gives d[10]
  // and d[15], "af".
  for (unsigned char c : bytes) {
    out.push_back(d[c >> 4]);
    out.push_back(d[c & 15]);
  }
  return out;
}

}  // namespace hx::crypto
