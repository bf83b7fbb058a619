#include "container.h"

#include <cstring>
#include <vector>

#include "frame/crypto.h"

namespace hx::vault {
namespace {

constexpr size_t kNonce = crypto::kGcmNonceLen;
constexpr size_t kTag = crypto::kGcmTagLen;
constexpr size_t kMinL = kNonce + kTag;
constexpr size_t kMaxL = kNonce + kMaxName + kTag;

void putU32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; i++) s.push_back(char((v >> (8 * i)) & 0xFF));
}
uint32_t getU32(const char* p) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; i--) v = (v << 8) | uint8_t(p[i]);
  return v;
}

// Reads until n bytes or the end. *got is what arrived; false only on a
// failed pull (the end is not a failure).
bool readFull(const Pull& src, char* buf, size_t n, size_t* got, std::string* err) {
  *got = 0;
  while (*got < n) {
    ptrdiff_t k = src(buf + *got, n - *got, err);
    if (k < 0) return false;
    if (k == 0) break;
    *got += size_t(k);
  }
  return true;
}

// The texts a short read gives: nothing at all, or something but not enough.
std::string shortRead(size_t got) { return got == 0 ? "EOF" : "unexpected EOF"; }

Error fail(std::string msg) { return Error{std::move(msg), false}; }
Error gcmFail() { return Error{kErrGCM, true}; }

// The name's nonce of a numbered container: bound to the name key, so only a
// holder of the password can tell it, and telling an empty container apart
// from one whose chunks were all cut off.
std::string markNonce(const std::string& nameKey, bool hasChunks) {
  return crypto::HmacSha256(nameKey, hasChunks ? "hxvault numbered chunks" : "hxvault numbered empty")
      .substr(0, kNonce);
}

// Chunk i's nonce in a numbered container: the index, then 1 on the last.
std::string chunkNonce(uint64_t i, bool last) {
  std::string n;
  for (int b = 0; b < 8; b++) n.push_back(char((i >> (8 * b)) & 0xFF));
  putU32(n, last ? 1 : 0);
  return n;
}

}  // namespace

bool deriveKey(std::string_view password, std::string_view salt16, uint8_t purpose, std::string* key,
               std::string* err) {
  std::string info(kKeyLabel, sizeof kKeyLabel - 1);
  info.push_back(char(purpose));
  std::string salt(salt16);
  salt += crypto::Sha256(info).substr(0, 8);
  return crypto::Pbkdf2Sha256(password, salt, kIterations, 32, key, err);
}

Error Encrypt(const Pull& src, const Push& dst, std::string_view password, std::string_view name) {
  std::string err, salt, nameKey, dataKey;
  if (!crypto::RandomBytes(16, &salt, &err)) return fail(err);
  if (!deriveKey(password, salt, 1, &nameKey, &err) || !deriveKey(password, salt, 2, &dataKey, &err))
    return fail(err);

  // One piece and one byte more: the extra byte tells whether the piece is
  // the last one before the next read, so the last chunk can be flagged.
  std::vector<char> piece(size_t(kChunkSize) + 1);
  size_t have = 0;
  auto fill = [&](std::string* e) {
    size_t got = 0;
    bool ok = readFull(src, piece.data() + have, piece.size() - have, &got, e);
    have += got;
    return ok;
  };
  std::string readErr;
  bool readOK = fill(&readErr);

  std::string head(kMagic, 8);
  head += salt;
  putU32(head, kIterations);
  putU32(head, kChunkSize);
  head.append(8, '\0');
  std::string nonce = markNonce(nameKey, have > 0 || !readOK), sealed;
  if (nonce.size() != kNonce) return fail("hmac failed");
  if (!crypto::AesGcmSeal(nameKey, nonce, name, {}, &sealed, &err)) return fail(err);
  putU32(head, uint32_t(kNonce + sealed.size()));
  head += nonce;
  head += sealed;
  if (!dst(head, &err)) return fail(err);

  for (uint64_t i = 0; readOK && have > 0; i++) {
    bool last = have <= kChunkSize;
    size_t n = last ? have : kChunkSize;
    nonce = chunkNonce(i, last);
    if (!crypto::AesGcmSeal(dataKey, nonce, std::string_view(piece.data(), n), {}, &sealed, &err)) return fail(err);
    if (!dst(nonce, &err) || !dst(sealed, &err)) return fail(err);
    if (last) return {};
    piece[0] = piece[kChunkSize];
    have = 1;
    readOK = fill(&readErr);
  }
  if (!readOK) return fail(readErr);
  return {};
}

Error DecryptOpen(const Pull& src, std::string_view password, std::string* name, Decrypter* d) {
  char head[kHeaderLen];
  size_t got = 0;
  std::string err;
  if (!readFull(src, head, kHeaderLen, &got, &err)) return fail("不是有效的禾岫保险箱文件: " + err);
  if (got < kHeaderLen) return fail("不是有效的禾岫保险箱文件: " + shortRead(got));
  if (memcmp(head, kMagic, 8) != 0) return fail("不是有效的禾岫保险箱文件");
  uint32_t chunk = getU32(head + 28);
  if (chunk == 0 || chunk > kMaxChunk) return fail("文件头异常");
  std::string_view salt(head + 8, 16);
  std::string nameKey, dataKey;
  if (!deriveKey(password, salt, 1, &nameKey, &err)) return fail(err);

  char lb[4];
  if (!readFull(src, lb, 4, &got, &err)) return fail(err);
  if (got < 4) return fail(shortRead(got));
  uint32_t L = getU32(lb);
  if (L < kMinL || L > kMaxL) return gcmFail();
  std::string block(L, '\0');
  if (!readFull(src, block.data(), L, &got, &err)) return fail(err);
  if (got < L) return fail(shortRead(got));
  std::string_view nonce = std::string_view(block).substr(0, kNonce);
  if (crypto::AesGcmOpen(nameKey, nonce, std::string_view(block).substr(kNonce), {}, name, &err) !=
      crypto::OpenResult::Ok)
    return gcmFail();
  if (!deriveKey(password, salt, 2, &dataKey, &err)) return fail(err);

  d->src_ = src;
  d->key_ = std::move(dataKey);
  d->chunk_ = chunk;
  d->numbered_ = nonce == markNonce(nameKey, true);
  d->empty_ = !d->numbered_ && nonce == markNonce(nameKey, false);
  d->numbered_ = d->numbered_ || d->empty_;
  crypto::Wipe(nameKey);
  return {};
}

Error Decrypter::CopyTo(const Push& dst) {
  std::vector<char> buf(size_t(chunk_) + kTag);
  std::string err, plain;
  char nonce[kNonce];
  bool sawLast = false;
  for (uint64_t i = 0;; i++) {
    size_t got = 0;
    if (!readFull(src_, nonce, kNonce, &got, &err)) return fail("数据流中断: " + err);
    if (got == 0) {
      // The end where a nonce would start: the regular end, unless a
      // numbered container has not shown its last chunk yet.
      if (numbered_ && !empty_ && !sawLast) return fail("数据流中断: 文件在块边界处被截断");
      return {};
    }
    if (got < kNonce) return fail("数据流中断: unexpected EOF");
    if (numbered_ && (empty_ || sawLast)) return gcmFail();  // chunks after the last one
    if (!readFull(src_, buf.data(), buf.size(), &got, &err)) return fail("数据流中断: " + err);
    if (got == 0) return fail("数据流中断: EOF");
    bool early = got < buf.size();
    if (crypto::AesGcmOpen(key_, std::string_view(nonce, kNonce), std::string_view(buf.data(), got), {}, &plain,
                           &err) != crypto::OpenResult::Ok)
      return gcmFail();
    if (numbered_) {
      // A chunk that opens but sits at another place was moved, or
      // chunks before it were dropped.
      bool last = std::string_view(nonce, kNonce) == chunkNonce(i, true);
      if (!last && std::string_view(nonce, kNonce) != chunkNonce(i, false)) return gcmFail();
      if (early && !last) return gcmFail();
      sawLast = last;
    }
    if (!plain.empty() && !dst(plain, &err)) return fail(err);
    if (early) return {};
  }
}

int Strength(std::string_view pw) {
  if (pw.empty()) return 0;
  bool lower = false, upper = false, digit = false, other = false;
  for (unsigned char c : pw) {
    if (c >= 'a' && c <= 'z') lower = true;
    else if (c >= 'A' && c <= 'Z') upper = true;
    else if (c >= '0' && c <= '9') digit = true;
    else other = true;  // every byte of a non-ASCII character lands here alike
  }
  int classes = lower + upper + digit + other;
  int s = (pw.size() >= 8) + (pw.size() >= 14) + (classes >= 3) + (classes == 4);
  return s > 4 ? 4 : s;
}

}  // namespace hx::vault
