#include "frame/archive/zip_pack.h"

#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "frame/archive/gzip.h"
#include "frame/archive/zip_write.h"

namespace hx::archive {
namespace {

// Deflated bytes go to the writer in pieces of about this size; the member
// being written keeps at most kHeadQueue of them waiting, so its worker
// stays just ahead of the disk.
constexpr size_t kChunk = 256u << 10, kHeadQueue = 1u << 20;

using Stage = PackFailure::Stage;

// One file member between its worker and the writer.
struct Job {
  std::deque<std::string> chunks;
  size_t queued = 0;  // bytes in chunks
  bool done = false;
  Stage stage = Stage::none;  // how it failed, when it did
  std::string err;
  uint32_t crc = 0;
  uint64_t usize = 0;
};

class Pack {
 public:
  Pack(const std::vector<PackEntry>& entries, const MemberFill& fill, const PackLimits& lim)
      : entries_(entries), fill_(fill) {
    for (size_t i = 0; i < entries.size(); ++i)
      if (!entries[i].dir) files_.push_back(i);
    unsigned n = packWorkers(lim, files_.size());
    held_ = std::max<size_t>(lim.held, 1);
    ahead_ = lim.ahead ? lim.ahead : size_t(64) * n;
    for (unsigned i = 0; i < n; ++i) threads_.emplace_back([this] { work(); });
  }
  ~Pack() { stop(); }

  PackFailure write(Sink& out) {
    ZipWriter z(out);
    std::string err;
    size_t k = 0;  // the next file's ordinal
    for (size_t i = 0; i < entries_.size(); ++i) {
      const PackEntry& e = entries_[i];
      if (!z.begin(e.name, e.dir, e.mtime, &err)) return {Stage::header, i, err};
      if (e.dir) continue;
      if (PackFailure f = member(z, i, k++)) return f;
    }
    if (!z.finish(&err)) return {Stage::finish, 0, err};
    return {};
  }

 private:
  // The writer's side of file ordinal k (entry i): its pieces as they come,
  // then its descriptor.
  PackFailure member(ZipWriter& z, size_t i, size_t k) {
    std::deque<std::string> got;
    std::string err;
    for (;;) {
      bool done;
      {
        std::unique_lock<std::mutex> l(m_);
        writerCv_.wait(l, [&] { return !jobs_.empty() && (jobs_.front().done || !jobs_.front().chunks.empty()); });
        Job& j = jobs_.front();
        got.swap(j.chunks);
        for (const std::string& c : got) inMemory_ -= c.size();
        j.queued = 0;
        done = j.done;
        if (done) {
          if (j.stage != Stage::none) return {j.stage, i, j.err};
          crc_ = j.crc, usize_ = j.usize;
          jobs_.pop_front();
          head_ = k + 1;
        }
      }
      workCv_.notify_all();
      for (const std::string& c : got)
        if (!z.raw(c.data(), c.size(), &err)) return {Stage::member, i, err};
      got.clear();
      if (done) break;
    }
    if (!z.end(crc_, usize_, &err)) return {Stage::member, i, err};
    return {};
  }

  class Feed final : public MemberFeed {
   public:
    Feed(Pack& p, Job& j, size_t k, Deflater& d, std::vector<char>& buf) : p_(p), j_(j), k_(k), d_(d), buf_(buf) {}
    bool put(const char* p, size_t n) override {
      if (failed_) return false;
      crc_ = uint32_t(crc32(crc_, reinterpret_cast<const Bytef*>(p), uInt(n)));
      usize_ += n;
      return deflate(p, n, false);
    }
    char* buffer() override { return buf_.data(); }
    // The end of the stream and the last piece; false when stopped.
    bool finish() { return !failed_ && deflate(nullptr, 0, true) && hand(); }
    bool failed() const { return failed_; }
    bool stopped() const { return stopped_; }
    uint32_t crc() const { return crc_; }
    uint64_t usize() const { return usize_; }

   private:
    bool deflate(const char* p, size_t n, bool last) {
      StringSink s(&piece_);
      uint64_t w = 0;
      if (!d_.put(p, n, last, s, &w)) return failed_ = true, false;
      return piece_.size() < kChunk || hand();
    }
    bool hand() {
      if (!p_.hand(j_, k_, std::move(piece_))) return stopped_ = failed_ = true, false;
      piece_.clear();
      piece_.reserve(kChunk + kBuf);
      return true;
    }
    Pack& p_;
    Job& j_;
    size_t k_;
    Deflater& d_;
    std::vector<char>& buf_;
    std::string piece_;
    uint32_t crc_ = 0;
    uint64_t usize_ = 0;
    bool failed_ = false, stopped_ = false;
  };

  // A piece of ordinal k for the writer: the member being written waits
  // only for the writer to take what it has; any other waits while the
  // budget is spent, until the budget frees or its turn comes.
  bool hand(Job& j, size_t k, std::string piece) {
    if (piece.empty()) return true;
    std::unique_lock<std::mutex> l(m_);
    workCv_.wait(l, [&] {
      if (stop_) return true;
      if (k == head_) return j.queued < kHeadQueue;
      return inMemory_ + piece.size() <= held_;
    });
    if (stop_) return false;
    inMemory_ += piece.size();
    j.queued += piece.size();
    j.chunks.push_back(std::move(piece));
    if (k == head_) {
      l.unlock();
      writerCv_.notify_one();
    }
    return true;
  }

  void work() {
    Deflater d;
    bool made = false;
    std::vector<char> buf(kPackPiece);
    for (;;) {
      size_t k;
      Job* j;
      {
        std::unique_lock<std::mutex> l(m_);
        workCv_.wait(l, [&] {
          return stop_ || next_ >= files_.size() || (next_ - head_ < ahead_ && (next_ == head_ || inMemory_ < held_));
        });
        if (stop_ || next_ >= files_.size()) return;
        k = next_++;
        jobs_.emplace_back();
        j = &jobs_.back();
      }
      Feed feed(*this, *j, k, d, buf);
      std::string err;
      Stage stage = Stage::none;
      if (!(made ? d.reset() : (made = d.init(nullptr)))) {
        stage = Stage::member, err = "zip: deflate init failed";
      } else {
        err = fill_(files_[k], feed);
        if (!feed.failed() && err.empty()) feed.finish();
        // Stopped: the pack is ending and nobody waits for this member.
        if (feed.stopped()) return;
        if (feed.failed()) stage = Stage::member, err = "zip: deflate failed";
        else if (!err.empty()) stage = Stage::fill;
      }
      {
        std::lock_guard<std::mutex> l(m_);
        j->done = true;
        j->stage = stage;
        j->err = std::move(err);
        j->crc = feed.crc();
        j->usize = feed.usize();
      }
      writerCv_.notify_one();
    }
  }

  void stop() {
    {
      std::lock_guard<std::mutex> l(m_);
      stop_ = true;
    }
    workCv_.notify_all();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
  }

  const std::vector<PackEntry>& entries_;
  const MemberFill& fill_;
  std::vector<size_t> files_;  // the file entries' indices, in order
  size_t held_ = 0, ahead_ = 0;

  std::mutex m_;
  std::condition_variable workCv_, writerCv_;
  std::deque<Job> jobs_;  // ordinals head_ .. next_-1
  size_t head_ = 0, next_ = 0, inMemory_ = 0;
  bool stop_ = false;
  uint32_t crc_ = 0;  // of the member just finished (writer only)
  uint64_t usize_ = 0;

  std::vector<std::thread> threads_;
};

}  // namespace

unsigned packWorkers(const PackLimits& limits, size_t files) {
  unsigned n = limits.workers ? limits.workers : std::max(1u, std::thread::hardware_concurrency());
  return unsigned(std::min<size_t>(n, std::max<size_t>(files, 1)));
}

PackFailure packZip(Sink& out, const std::vector<PackEntry>& entries, const MemberFill& fill, const PackLimits& limits) {
  Pack p(entries, fill, limits);
  return p.write(out);
}

}  // namespace hx::archive
