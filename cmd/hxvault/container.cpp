#include "container.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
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

SealError fail(std::string msg) { return SealError{std::move(msg), false}; }
SealError gcmFail() { return SealError{kErrGCM, true}; }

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

// Sealing and opening are what a container's time goes to, and chunks are
// independent of each other, so a few threads work on them while the caller
// reads the next chunks and writes the finished ones in their order. Pull and
// Push stay on the caller's thread: they may be a socket or file it owns.
class ChunkPipe {
 public:
  struct Slot {
    std::vector<char> in;
    size_t n = 0;
    std::string nonce, out, err;
    bool ok = false;
    bool done = false;
  };
  using Job = std::function<bool(Slot&)>;

  // Slots and threads for chunks of this size: a fixed memory budget, so a
  // container of 64 MiB chunks still streams through a bounded amount.
  ChunkPipe(size_t inSize, Job job) : job_(std::move(job)) {
    constexpr size_t kBudget = 64u << 20;
    size_t cores = std::max(1u, std::thread::hardware_concurrency());
    size_t threads = std::clamp<size_t>(cores - 1, 1, 4);
    size_t slots = std::clamp<size_t>(kBudget / (2 * inSize), 2, threads + 2);
    threads = std::min(threads, slots);
    slots_.resize(slots);
    for (Slot& s : slots_) s.in.resize(inSize);
    for (size_t i = 0; i < threads; i++) threads_.emplace_back([this] { run(); });
  }
  ~ChunkPipe() {
    {
      std::lock_guard<std::mutex> l(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_) t.join();
  }
  size_t size() const { return slots_.size(); }
  Slot& slot(uint64_t i) { return slots_[i % slots_.size()]; }
  void submit(uint64_t i) {
    {
      std::lock_guard<std::mutex> l(mu_);
      slot(i).done = false;
      queue_.push_back(&slot(i));
    }
    cv_.notify_all();
  }
  // A slot settled without a job (its result is already known).
  void settle(uint64_t i, bool ok) {
    std::lock_guard<std::mutex> l(mu_);
    slot(i).ok = ok;
    slot(i).done = true;
  }
  Slot& wait(uint64_t i) {
    std::unique_lock<std::mutex> l(mu_);
    done_.wait(l, [&] { return slot(i).done; });
    return slot(i);
  }

 private:
  void run() {
    for (;;) {
      Slot* s;
      {
        std::unique_lock<std::mutex> l(mu_);
        cv_.wait(l, [&] { return stop_ || !queue_.empty(); });
        if (stop_) return;
        s = queue_.front();
        queue_.pop_front();
      }
      bool ok = job_(*s);
      {
        std::lock_guard<std::mutex> l(mu_);
        s->ok = ok;
        s->done = true;
      }
      done_.notify_all();
    }
  }

  Job job_;
  std::vector<Slot> slots_;
  std::vector<std::thread> threads_;
  std::deque<Slot*> queue_;
  std::mutex mu_;
  std::condition_variable cv_, done_;
  bool stop_ = false;
};

}  // namespace

bool deriveKey(std::string_view password, std::string_view salt16, uint8_t purpose, std::string* key,
               std::string* err) {
  std::string info(kKeyLabel, sizeof kKeyLabel - 1);
  info.push_back(char(purpose));
  std::string salt(salt16);
  salt += crypto::Sha256(info).substr(0, 8);
  return crypto::Pbkdf2Sha256(password, salt, kIterations, 32, key, err);
}

SealError Encrypt(const Pull& src, const Push& dst, std::string_view password, std::string_view name) {
  std::string err, salt, nameKey, dataKey;
  if (!crypto::RandomBytes(16, &salt, &err)) return fail(err);
  if (!deriveKey(password, salt, 1, &nameKey, &err) || !deriveKey(password, salt, 2, &dataKey, &err)) return fail(err);

  // One piece and one byte more: the extra byte tells whether the piece is
  // the last one before the next read, so the last chunk can be flagged.
  ChunkPipe pipe(size_t(kChunkSize) + 1, [&dataKey](ChunkPipe::Slot& s) {
    return crypto::AesGcmSeal(dataKey, s.nonce, std::string_view(s.in.data(), s.n), {}, &s.out, &s.err);
  });
  size_t have = 0;
  auto fill = [&](ChunkPipe::Slot& s, std::string* e) {
    size_t got = 0;
    bool ok = readFull(src, s.in.data() + have, s.in.size() - have, &got, e);
    have += got;
    return ok;
  };
  std::string readErr;
  bool readOK = fill(pipe.slot(0), &readErr);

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

  uint64_t next = 0, written = 0;
  auto writeOne = [&]() -> bool {
    ChunkPipe::Slot& s = pipe.wait(written++);
    if (!s.ok) {
      err = s.err;
      return false;
    }
    return dst(s.nonce, &err) && dst(s.out, &err);
  };
  while (readOK && have > 0) {
    ChunkPipe::Slot& s = pipe.slot(next);
    bool last = have <= kChunkSize;
    s.n = last ? have : kChunkSize;
    s.nonce = chunkNonce(next, last);
    char carry = s.in[kChunkSize];
    pipe.submit(next++);
    if (last) break;
    if (next - written == pipe.size() && !writeOne()) return fail(err);
    ChunkPipe::Slot& t = pipe.slot(next);
    t.in[0] = carry;
    have = 1;
    readOK = fill(t, &readErr);
  }
  while (written < next)
    if (!writeOne()) return fail(err);
  if (!readOK) return fail(readErr);
  return {};
}

SealError DecryptOpen(const Pull& src, std::string_view password, std::string* name, Decrypter* d) {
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

SealError Decrypter::CopyTo(const Push& dst) {
  // A chunk the reader already knows to be out of place never reaches a
  // thread; it fails in its turn, after the chunks before it were written.
  ChunkPipe pipe(size_t(chunk_) + kTag, [this](ChunkPipe::Slot& s) {
    return crypto::AesGcmOpen(key_, s.nonce, std::string_view(s.in.data(), s.n), {}, &s.out, &s.err) ==
           crypto::OpenResult::Ok;
  });
  std::string err;
  uint64_t next = 0, written = 0;
  auto writeOne = [&]() -> SealError {
    ChunkPipe::Slot& s = pipe.wait(written++);
    if (!s.ok) return gcmFail();
    if (!s.out.empty() && !dst(s.out, &err)) return fail(err);
    return {};
  };
  SealError tail;
  bool sawLast = false;
  char nonce[kNonce];
  for (;;) {
    if (next - written == pipe.size())
      if (SealError e = writeOne()) return e;
    size_t got = 0;
    if (!readFull(src_, nonce, kNonce, &got, &err)) {
      tail = fail("数据流中断: " + err);
      break;
    }
    if (got == 0) {
      // The end where a nonce would start: the regular end, unless a
      // numbered container has not shown its last chunk yet.
      if (numbered_ && !empty_ && !sawLast) tail = fail("数据流中断: 文件在块边界处被截断");
      break;
    }
    if (got < kNonce) {
      tail = fail("数据流中断: unexpected EOF");
      break;
    }
    if (numbered_ && (empty_ || sawLast)) {  // chunks after the last one
      tail = gcmFail();
      break;
    }
    ChunkPipe::Slot& s = pipe.slot(next);
    if (!readFull(src_, s.in.data(), s.in.size(), &got, &err)) {
      tail = fail("数据流中断: " + err);
      break;
    }
    if (got == 0) {
      tail = fail("数据流中断: EOF");
      break;
    }
    bool early = got < s.in.size();
    s.n = got;
    s.nonce.assign(nonce, kNonce);
    if (numbered_) {
      // A chunk at another place than its number was moved, or chunks
      // before it were dropped.
      bool last = s.nonce == chunkNonce(next, true);
      if ((!last && s.nonce != chunkNonce(next, false)) || (early && !last)) {
        pipe.settle(next++, false);
        break;
      }
      sawLast = last;
    }
    pipe.submit(next++);
    if (early) break;
  }
  while (written < next)
    if (SealError e = writeOne()) return e;
  return tail;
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
