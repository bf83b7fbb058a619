#pragma once
// The file safe's container: a header, the plain file's name sealed under a
// name key, then the data sealed piece by piece under a data key. Both keys
// come from the password and the container's salt. Everything works on
// streams (a pull function in, a push function out) and holds one piece at a
// time, so a file of any size passes through a fixed amount of memory.
//
// Layout (little-endian): "HXVAULT1", salt[16], iterations u32 (written
// 200000, ignored when read), chunk size u32 (written 4 MiB, 1..64 MiB
// accepted), reserved[8] (zero), L u32, name nonce[12], sealed name[L-12],
// then chunks: nonce[12] + sealed piece (piece + 16-byte tag), until the end.
//
// Cuts: a cut inside a chunk fails that chunk's tag, a cut inside a nonce is
// an interrupted stream. A cut exactly between two chunks leaves a shorter
// container whose every part still opens, and nothing in the layout tells.
// Our writer therefore numbers its chunks through their nonces (the index,
// and a flag on the last one) and marks the container as numbered through
// the name's nonce, which is bound to the name's tag, so the mark cannot be
// stripped without the name failing. Containers we wrote are then checked for
// dropped, reordered and trailing chunks and for a missing last chunk.
// Containers of other writers keep the layout's weakness: a
// cut between chunks and reordered chunks cannot be seen. Nonces made this
// way are as unique as random ones (each container has keys of its own), so
// every reader of the layout opens our containers.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace hx::vault {

// The fixed label of the key derivation (twelve ASCII characters). Part of
// the container format: every program that reads or writes containers uses
// the same text. Tests read it from this line.
inline constexpr char kKeyLabel[] = "HexiuVaultKD";

inline constexpr char kMagic[] = "HXVAULT1";
inline constexpr uint32_t kIterations = 200000;
inline constexpr uint32_t kChunkSize = 4u << 20;
inline constexpr uint32_t kMaxChunk = 64u << 20;
inline constexpr size_t kHeaderLen = 40;
inline constexpr size_t kMaxName = 2032;  // L is at most 12 + 2032 + 16

// The one failure callers tell apart: wrong password or damaged container.
inline constexpr char kErrGCM[] = "密码错误或文件已损坏（GCM 校验失败）";

struct [[nodiscard]] SealError {
  std::string msg;
  bool gcm = false;  // wrong password or a damaged container (kErrGCM)
  explicit operator bool() const { return !msg.empty(); }
};

// >0 bytes read, 0 at the end, -1 on failure with the reason in *err.
using Pull = std::function<ptrdiff_t(char* buf, size_t n, std::string* err)>;
// False with the reason in *err when the piece could not be written.
using Push = std::function<bool(std::string_view piece, std::string* err)>;

// The key for one purpose (1 name, 2 data) of a container with this salt.
[[nodiscard]] bool deriveKey(std::string_view password, std::string_view salt16, uint8_t purpose, std::string* key,
                             std::string* err);

// Writes one whole container of the source's bytes. The name must not exceed
// kMaxName bytes. The destination is neither closed nor removed on failure.
SealError Encrypt(const Pull& src, const Push& dst, std::string_view password, std::string_view name);

class Decrypter {
 public:
  // Writes the whole plain text, chunk by chunk. Chunks before a damaged one
  // have already been pushed when it fails.
  SealError CopyTo(const Push& dst);
  bool numbered() const { return numbered_; }  // a container of our writer, checked for cuts

 private:
  friend SealError DecryptOpen(const Pull&, std::string_view, std::string*, Decrypter*);
  Pull src_;
  std::string key_;
  uint32_t chunk_ = 0;
  bool numbered_ = false;
  bool empty_ = false;  // numbered and written without chunks
};

// Reads and checks the header and opens the sealed name (exactly the bytes
// sealed). On success *d reads the chunks that follow.
SealError DecryptOpen(const Pull& src, std::string_view password, std::string* name, Decrypter* d);

// 0..4: length steps at 8 and 14 bytes, three classes, all four classes.
int Strength(std::string_view password);

}  // namespace hx::vault
