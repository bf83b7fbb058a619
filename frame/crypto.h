#pragma once
// The one cryptography layer of the suite, on the platform's BCrypt: SHA-256,
// HMAC-SHA-256, PBKDF2-HMAC-SHA-256, AES-256-GCM and the system's random
// source. Byte strings in, byte strings out; no Windows types leak out, so
// stores and codecs that seal data stay free of <windows.h>.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace hx::crypto {

inline constexpr size_t kGcmNonceLen = 12;
inline constexpr size_t kGcmTagLen = 16;

// 32-byte digests. Empty only when the provider cannot be opened.
std::string Sha256(std::string_view data);
std::string HmacSha256(std::string_view key, std::string_view data);

// RFC 8018 with HMAC-SHA-256. False with *err when the provider fails or the
// iteration count is 0.
[[nodiscard]] bool Pbkdf2Sha256(std::string_view password, std::string_view salt, uint32_t iterations, size_t keyLen,
                                std::string* out, std::string* err = nullptr);

// n bytes from the system's preferred random generator.
[[nodiscard]] bool RandomBytes(size_t n, std::string* out, std::string* err = nullptr);

// AES-GCM with a 12-byte nonce and a 16-byte tag; the key is 16, 24 or 32
// bytes. Seal gives the cipher text with the tag after it. Both write into
// the given string, reusing its buffer (the input must not live in it); a
// text that does not authenticate leaves the output wiped and empty.
[[nodiscard]] bool AesGcmSeal(std::string_view key, std::string_view nonce, std::string_view plain,
                              std::string_view aad, std::string* sealed, std::string* err = nullptr);

enum class OpenResult {
  Ok,
  Setup,  // the key or nonce is unusable, or the provider failed
  Auth,   // the cipher text is shorter than a tag or does not authenticate
};
[[nodiscard]] OpenResult AesGcmOpen(std::string_view key, std::string_view nonce, std::string_view sealed,
                                    std::string_view aad, std::string* plain, std::string* err = nullptr);

// Overwrites the bytes with zeros in a way the compiler keeps, then empties
// the text. For keys, passwords and decrypted documents before they go.
void Wipe(std::string& s);

// Lowercase hexadecimal, high nibble first.
std::string Hex(std::string_view bytes);

}  // namespace hx::crypto
