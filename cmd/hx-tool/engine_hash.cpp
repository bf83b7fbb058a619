// UUIDs and digests on the platform's cryptography (BCrypt), and the file
// reader that streams a file of any size through the digests.
//
// A file is read in large blocks on the calling thread while one thread per
// selected digest hashes the blocks already read, so reading and the three
// digests overlap and memory stays at a few blocks whatever the file's size.
#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

#include "engine.h"
#include "engine_shani.h"
#include "frame/text.h"
#include "frame/unicode.h"

namespace hx::tool {
namespace {

// 4 MiB each, so the kDepth buffers of one Pipeline take 16 MiB.
constexpr std::size_t kBlock = std::size_t{4} << 20;
constexpr int kDepth = 4;  // blocks in flight

std::string NtStatusText(const char* call, NTSTATUS st) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%s: NTSTATUS 0x%08lX", call, static_cast<unsigned long>(st));
  return buf;
}

std::string SystemMessage(DWORD code) {
  wchar_t* msg = nullptr;
  // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate the text, hence the LocalFree below.
  // IGNORE_INSERTS is needed because no arguments are passed for placeholders in a message.
  const DWORD n =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&msg), 0, nullptr);
  std::string text;
  if (n && msg) text = Narrow(std::wstring_view(msg, n));
  if (msg) LocalFree(msg);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  if (text.empty()) text = "Win32 error " + std::to_string(code);
  return text;
}

// The three providers, opened once for the life of the process.
struct Providers {
  // Indexed in the order of hashAlgosAll, as are kDigestLen and the algo number of a Hasher.
  BCRYPT_ALG_HANDLE alg[3] = {};
  NTSTATUS status[3] = {};
  Providers() {
    const wchar_t* ids[3] = {BCRYPT_MD5_ALGORITHM, BCRYPT_SHA1_ALGORITHM, BCRYPT_SHA256_ALGORITHM};
    // A failed open is only recorded here; the Hasher that needs this provider turns the status
    // into its error.
    for (int i = 0; i < 3; ++i) status[i] = BCryptOpenAlgorithmProvider(&alg[i], ids[i], nullptr, 0);
  }
};

const Providers& Algs() {
  static const Providers p;
  return p;
}

// Lengths in bytes; the hexadecimal text is twice as long, so 32, 40 and 64 characters.
constexpr std::size_t kDigestLen[3] = {16, 20, 32};

// One running digest on one of three back ends: Sha1Ni, Sha256Stream or a BCrypt hash handle.
// Failures are kept in err_ instead of being returned, because Update runs on a worker thread;
// hashAll reads them after construction and again after HexDigest. HexDigest finishes the hash, so
// it comes once, after the last Update.
class Hasher {
 public:
  explicit Hasher(int algo) : algo_(algo) {
    // Without the processor's SHA extensions, SHA-1 falls through to BCrypt like MD5.
    if (algo == 1 && ShaExtensionsAvailable()) {
      ni1_ = std::make_unique<Sha1Ni>();
      return;
    }
    if (algo == 2) {
      sha256_ = std::make_unique<Sha256Stream>();
      err_ = sha256_->error();
      return;
    }
    const Providers& p = Algs();
    if (!BCRYPT_SUCCESS(p.status[algo])) {
      err_ = NtStatusText("BCryptOpenAlgorithmProvider", p.status[algo]);
      return;
    }
    NTSTATUS st = BCryptCreateHash(p.alg[algo], &h_, nullptr, 0, nullptr, 0, 0);
    if (!BCRYPT_SUCCESS(st)) err_ = NtStatusText("BCryptCreateHash", st);
  }
  ~Hasher() {
    // The handle stays null with the other two back ends and when creation fails.
    if (h_) BCryptDestroyHash(h_);
  }
  Hasher(const Hasher&) = delete;
  Hasher& operator=(const Hasher&) = delete;

  void Update(const uint8_t* data, std::size_t n) {
    if (ni1_) {
      ni1_->Update(data, n);
      return;
    }
    if (sha256_) {
      sha256_->Update(data, n);
      if (!sha256_->error().empty()) err_ = sha256_->error();
      return;
    }
    // BCrypt takes a 32-bit length, so input goes in pieces of at most 1 GiB. After a failure the
    // rest is skipped.
    while (err_.empty() && n > 0) {
      const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(n, 1u << 30));
      NTSTATUS st = BCryptHashData(h_, const_cast<PUCHAR>(data), chunk, 0);
      if (!BCRYPT_SUCCESS(st)) err_ = NtStatusText("BCryptHashData", st);
      data += chunk;
      n -= chunk;
    }
  }

  std::string HexDigest() {
    // Sized for the longest digest; shorter ones leave the tail unset, so the hex loop stops at
    // kDigestLen.
    uint8_t out[32];
    if (ni1_) {
      ni1_->Finish(out);
    } else if (sha256_) {
      if (err_.empty() && !sha256_->Finish(out)) err_ = sha256_->error();
    } else if (err_.empty()) {
      NTSTATUS st = BCryptFinishHash(h_, out, static_cast<ULONG>(kDigestLen[algo_]), 0);
      if (!BCRYPT_SUCCESS(st)) err_ = NtStatusText("BCryptFinishHash", st);
    }
    if (!err_.empty()) return "";
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (std::size_t i = 0; i < kDigestLen[algo_]; ++i) {
      hex += kHex[out[i] >> 4];
      hex += kHex[out[i] & 0xF];
    }
    return hex;
  }

  const std::string& error() const { return err_; }

 private:
  int algo_;
  BCRYPT_HASH_HANDLE h_ = nullptr;
  std::unique_ptr<Sha1Ni> ni1_;
  std::unique_ptr<Sha256Stream> sha256_;
  std::string err_;
};

// Blocks read by the calling thread and hashed by one thread per digest; a
// block is refilled once every digest has taken it.
class Pipeline {
 public:
  // The count must equal the number of threads that call Consume, since a block is free again only
  // after that many have taken it.
  explicit Pipeline(int hashers) : hashers_(hashers) {
    for (auto& b : buf_) b.reset(new uint8_t[kBlock]);
  }

  // Reader side.
  uint8_t* NextFree() {
    std::unique_lock lk(mu_);
    // Slots are used in rotation: block 5 goes to slot 5 % 4 = 1 and must wait until every hasher
    // has finished block 1.
    const int slot = static_cast<int>(produced_ % kDepth);
    cv_.wait(lk, [&] { return pending_[slot] == 0 || abort_; });
    // The caller fills the slot without holding the lock; hashers do not touch it until Publish
    // raises produced_. Null tells the reader that a digest has failed.
    return abort_ ? nullptr : buf_[slot].get();
  }
  // Must follow a successful NextFree, since both derive the slot from produced_. Length and
  // pending count are set under the same lock as the increment, so a hasher that sees the block
  // also sees them.
  void Publish(std::size_t n) {
    std::lock_guard lk(mu_);
    const int slot = static_cast<int>(produced_ % kDepth);
    len_[slot] = n;
    pending_[slot] = hashers_;
    ++produced_;
    cv_.notify_all();
  }
  void Finish() {
    std::lock_guard lk(mu_);
    done_ = true;
    cv_.notify_all();
  }

  // Hasher side: feeds every block in order to h.
  void Consume(Hasher& h) {
    // Each hasher keeps its own position k, so a fast digest may run ahead of a slow one, but only
    // within the kDepth blocks in flight.
    for (int64_t k = 0;; ++k) {
      const int slot = static_cast<int>(k % kDepth);
      {
        std::unique_lock lk(mu_);
        cv_.wait(lk, [&] { return k < produced_ || done_; });
        // Blocks published before Finish are still hashed: the thread leaves only when none remain
        // for it.
        if (k >= produced_) return;
      }
      // Hashing happens outside the lock so the digests overlap. The slot cannot be refilled
      // meanwhile, because pending_ still counts this hasher.
      h.Update(buf_[slot].get(), len_[slot]);
      std::lock_guard lk(mu_);
      // A failed hasher goes on releasing blocks, so nobody waits for it in vain; abort_ only
      // stops the reader.
      if (!h.error().empty()) abort_ = true;
      --pending_[slot];
      cv_.notify_all();
    }
  }

 private:
  const int hashers_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::unique_ptr<uint8_t[]> buf_[kDepth];
  std::size_t len_[kDepth] = {};
  // Hashers that still have to take the slot's block; 0 means free, so the first four NextFree
  // calls return at once.
  int pending_[kDepth] = {};
  // Blocks published so far, which is also the number of the next block.
  int64_t produced_ = 0;
  bool done_ = false;
  bool abort_ = false;
};

class MemorySource final : public ByteSource {
 public:
  // Keeps only a view, so the text must outlive the source.
  explicit MemorySource(std::string_view s) : s_(s) {}
  Result<std::size_t> Read(uint8_t* buf, std::size_t cap) override {
    const std::size_t n = std::min(cap, s_.size());
    std::copy_n(s_.data(), n, buf);
    // Once the view is used up, n is 0, which is the end signal Read promises.
    s_.remove_prefix(n);
    return n;
  }

 private:
  std::string_view s_;
};

class FileSource final : public ByteSource {
 public:
  // Takes ownership of the handle; copying is disabled so that it is closed once.
  FileSource(HANDLE h, std::string path) : h_(h), path_(std::move(path)) {}
  ~FileSource() override { CloseHandle(h_); }
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  Result<std::size_t> Read(uint8_t* buf, std::size_t cap) override {
    DWORD got = 0;
    // ReadFile takes a 32-bit count, hence the cap. At the end of a file it succeeds with got = 0,
    // which becomes the end signal.
    if (!ReadFile(h_, buf, static_cast<DWORD>(std::min<std::size_t>(cap, 1u << 30)), &got, nullptr)) {
      return Error{"read " + path_ + ": " + SystemMessage(GetLastError())};
    }
    return static_cast<std::size_t>(got);
  }

 private:
  HANDLE h_;
  std::string path_;
};

}  // namespace

Error SystemRandom(uint8_t* buf, std::size_t n) {
  NTSTATUS st = BCryptGenRandom(nullptr, buf, static_cast<ULONG>(n), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (!BCRYPT_SUCCESS(st)) return Error{NtStatusText("BCryptGenRandom", st)};
  return {};
}

Result<std::string> uuidV4(const RandomFn& rnd) {
  uint8_t b[16];
  if (Error r = rnd(b, sizeof b)) return Error{"随机数生成失败：" + r.text()};
  // Puts version 4 in the high half of byte 6: 0xAB becomes 0x4B.
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);
  // Sets the top two bits to the variant 10: 0xFF becomes 0xBF, so this group begins with 8, 9, a
  // or b.
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);
  // 32 hex digits, 4 hyphens and the terminating zero.
  char out[37];
  std::snprintf(out, sizeof out, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return std::string(out);
}

Result<std::vector<std::string>> uuidGen(int64_t count, const RandomFn& rnd) {
  if (count < 1 || count > 100) return Error{"数量需在 1-100 之间"};
  std::vector<std::string> out;
  for (int64_t i = 0; i < count; ++i) {
    auto u = uuidV4(rnd);
    // One failure discards the identifiers already made; the caller gets the full count or an
    // error.
    if (!u.ok()) return Error{u.error()};
    out.push_back(std::move(u).value());
  }
  return out;
}

// "md5" and "sha256" give 1 | 4 = 5. Names are compared exactly, so they must already be in the
// form hashCheckAlgos returns; an unknown name adds no bit.
AlgoMask MaskOf(const std::vector<std::string>& cleanedAlgos) {
  AlgoMask m = 0;
  for (const std::string& a : cleanedAlgos) {
    for (int i = 0; i < 3; ++i) {
      if (a == hashAlgosAll[i]) m |= 1u << i;
    }
  }
  return m;
}

Result<std::vector<std::string>> hashCheckAlgos(const std::vector<std::string>& algos) {
  std::vector<std::string> out;
  // An empty list selects all algorithms, whereas a list holding only blank names fails at the
  // end.
  if (algos.empty()) {
    for (std::string_view a : hashAlgosAll) out.emplace_back(a);
    return out;
  }
  for (const std::string& raw : algos) {
    std::string a = ToLowerText(TrimSpace(raw));
    if (a.empty()) continue;
    if (std::find(std::begin(hashAlgosAll), std::end(hashAlgosAll), a) == std::end(hashAlgosAll)) {
      return Error{"不支持的哈希算法 " + Quote(a) + "（可选 md5 / sha1 / sha256）"};
    }
    // Duplicates keep their first place: " SHA1", "md5", "sha1" gives sha1, md5.
    if (std::find(out.begin(), out.end(), a) == out.end()) out.push_back(std::move(a));
  }
  if (out.empty()) return Error{"未指定有效算法（可选 md5 / sha1 / sha256）"};
  return out;
}

Result<Digests> hashAll(ByteSource& in, AlgoMask mask, const StopFn& stop) {
  if ((mask & kAllAlgos) == 0) mask = kAllAlgos;
  std::vector<std::unique_ptr<Hasher>> hashers;
  // Maps a position in hashers to its algorithm number: mask 5 gives ids 0 and 2.
  std::vector<int> ids;
  for (int i = 0; i < 3; ++i) {
    if (mask & (1u << i)) {
      hashers.push_back(std::make_unique<Hasher>(i));
      ids.push_back(i);
      // Setup errors return before any thread starts; leaving later without a join would end the
      // process.
      if (!hashers.back()->error().empty()) return Error{"读取数据失败：" + hashers.back()->error()};
    }
  }

  Pipeline pipe(static_cast<int>(hashers.size()));
  std::vector<std::thread> threads;
  // The threads borrow the hashers and the pipe, which both live until after the joins below.
  for (auto& h : hashers) threads.emplace_back([&pipe, hp = h.get()] { pipe.Consume(*hp); });
  std::string readErr;
  for (;;) {
    uint8_t* buf = pipe.NextFree();
    // A digest failed; its own message is picked up after the joins.
    if (!buf) break;
    // Asked once per block, after the wait for a free slot and before reading into it.
    if (stop && stop()) {
      readErr = kHashStopped;
      break;
    }
    // Fill the block fully unless the stream ends, so that small reads do
    // not turn into many small hash calls.
    std::size_t filled = 0;
    bool end = false;
    while (filled < kBlock) {
      auto got = in.Read(buf + filled, kBlock - filled);
      if (!got.ok()) {
        readErr = got.error();
        break;
      }
      if (*got == 0) {
        end = true;
        break;
      }
      filled += *got;
    }
    // A block cut short by a read error is dropped. An empty stream publishes nothing and yields
    // the digests of zero bytes.
    if (filled > 0 && readErr.empty()) pipe.Publish(filled);
    if (end || !readErr.empty()) break;
  }
  // Has to come before the joins on every way out of the loop, or the hashers would wait for
  // another block forever.
  pipe.Finish();
  for (auto& t : threads) t.join();
  // The stop text goes out without the read-failure prefix so that callers can compare it with
  // kHashStopped.
  if (readErr == kHashStopped) return Error{readErr};
  if (!readErr.empty()) return Error{"读取数据失败：" + readErr};

  Digests d;
  for (std::size_t k = 0; k < hashers.size(); ++k) {
    std::string hex = hashers[k]->HexDigest();
    // Checked after HexDigest, so it covers failures from Update as well as from finishing.
    if (!hashers[k]->error().empty()) return Error{"读取数据失败：" + hashers[k]->error()};
    d[std::string(hashAlgosAll[ids[k]])] = std::move(hex);
  }
  return d;
}

Result<Digests> hashText(std::string_view text, AlgoMask mask, const StopFn& stop) {
  // Empty text is refused here, while an empty file passes through hashFile and gets its digests.
  if (text.empty()) return Error{"输入为空"};
  MemorySource src(text);
  return hashAll(src, mask, stop);
}

Result<Digests> hashFile(std::string_view path, AlgoMask mask, const StopFn& stop) {
  const std::string p(path);
  // Full sharing lets the file open even while another program has it open for writing, provided
  // that program shares reading.
  HANDLE h = CreateFileW(Widen(p).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Error{"无法读取文件：open " + p + ": " + SystemMessage(GetLastError())};
  FileSource src(h, p);  // closes the handle on every path
  // Devices (NUL, a console, Z:\dev\zero), pipes and the like may never end:
  // only a file on a disk has an end to hash to.
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0)
    return Error{"无法读取文件：" + p + " 不是普通文件"};
  return hashAll(src, mask, stop);
}

Result<HashRunResult> hashRun(std::string_view text, std::string_view file, const std::vector<std::string>& algos,
                              const StopFn& stop) {
  // Checked before the input, so a bad algorithm name is reported even when text and file are both
  // missing.
  auto list = hashCheckAlgos(algos);
  if (!list.ok()) return Error{list.error()};
  HashRunResult r;
  r.algos = std::move(list).value();
  const AlgoMask mask = MaskOf(r.algos);
  Result<Digests> d = Error{""};
  // A file path wins over text when both are given; a path of only white space counts as absent.
  if (std::string_view f = TrimSpace(file); !f.empty()) {
    r.source = std::string(f);
    d = hashFile(f, mask, stop);
  } else if (text.empty()) {
    return Error{"缺少输入：text 或 file"};
  } else {
    r.source = "text";
    d = hashText(text, mask, stop);
  }
  if (!d.ok()) return Error{d.error()};
  // Every listed name has its bit in the mask, so at() finds its digest.
  for (const std::string& a : r.algos) r.hashes[a] = d->at(a);
  return r;
}

}  // namespace hx::tool
