#include "frame/archive/zip_pack.h"

#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "frame/archive/gzip.h"
#include "frame/archive/zip_write.h"

namespace hx::archive {
namespace {

// Deflated bytes go to the writer in pieces of about this size; the member
// being written keeps at most kHeadQueue of them waiting, so its worker
// stays just ahead of the disk.
constexpr size_t kChunk = 256u << 10, kHeadQueue = 1u << 20;
// Past eight workers a pack of many small files grows slower, not faster:
// under Wine every open and close of a file passes through one lock and
// one server, and more threads only queue there (measured on sixteen cores:
// eight packed the suite's bench tree about a tenth faster than sixteen).
constexpr unsigned kMostWorkers = 8;

using Stage = PackFailure::Stage;

// One file member between its worker and the writer.
struct Job {
  std::vector<std::string> chunks;
  size_t queued = 0;  // bytes in chunks
  bool done = false;
  Stage stage = Stage::none;  // how it failed, when it did
  std::string err;
  uint32_t crc = 0;
  uint64_t usize = 0;
  std::condition_variable* waiter = nullptr;  // its worker's, while it waits to hand a piece over
};

// Waits and wake-ups are aimed: each waiting worker is woken only when what
// it waits for may have come, not at every member written. Under Wine each
// wake-up is a round trip to the server, and a crowd of them woken for every
// small file costs more than the deflating.
class Pack {
 public:
  Pack(const std::vector<PackEntry>& entries, const MemberFill& fill, const PackLimits& lim)
      : entries_(entries), fill_(fill) {
    for (size_t i = 0; i < entries.size(); ++i)
      if (!entries[i].dir) files_.push_back(i);
    unsigned n = packWorkers(lim, files_.size());
    held_ = std::max<size_t>(lim.held, 1);
    ahead_ = lim.ahead ? lim.ahead : kAhead;
    try {
      for (unsigned i = 0; i < n; ++i) threads_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      // Fewer workers than asked for still pack; none cannot.
    }
  }
  ~Pack() { stop(); }

  PackFailure write(Sink& out) {
    if (threads_.empty() && !files_.empty()) return {Stage::finish, 0, "zip: no worker thread could start"};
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
  // Members taken ahead of the one being written: their bookkeeping is a
  // few dozen bytes each, their deflated bytes count against the budget.
  static constexpr size_t kAhead = 32768;

  // The writer's side of file ordinal k (entry i): its pieces as they come,
  // then its descriptor.
  PackFailure member(ZipWriter& z, size_t i, size_t k) {
    std::vector<std::string> got;
    std::string err;
    for (;;) {
      bool done;
      {
        std::unique_lock<std::mutex> l(m_);
        while (jobs_.empty() || (!jobs_.front().done && jobs_.front().chunks.empty())) {
          writerWaits_ = true;
          writerCv_.wait(l);
          writerWaits_ = false;
        }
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
        wake();
      }
      for (const std::string& c : got)
        if (!z.raw(c.data(), c.size(), &err)) return {Stage::member, i, err};
      got.clear();
      if (done) break;
    }
    if (!z.end(crc_, usize_, &err)) return {Stage::member, i, err};
    return {};
  }

  bool canTake() const { return next_ - head_ < ahead_ && (next_ == head_ || inMemory_ < held_); }

  // After the writer took pieces or moved on (m_ held): the worker of the
  // member now being written, the ones waiting for room that now fits, in
  // member order, and one worker waiting to take a member.
  void wake() {
    if (!jobs_.empty() && jobs_.front().waiter) jobs_.front().waiter->notify_one();
    size_t room = inMemory_ < held_ ? held_ - inMemory_ : 0;
    std::sort(roomWaits_.begin(), roomWaits_.end());
    for (const auto& [k, want] : roomWaits_) {
      if (k == head_) continue;  // woken above
      if (want > room) break;
      room -= want;
      if (std::condition_variable* w = jobs_[k - head_].waiter) w->notify_one();
    }
    if (takers_ > 0 && canTake()) takeCv_.notify_one();
  }

  // Hands a piece of ordinal k to the writer (m_ held): the member being
  // written waits only for the writer to take what it has; any other waits
  // while the budget is spent, until the budget frees or its turn comes.
  // False when the pack is ending.
  bool hand(std::unique_lock<std::mutex>& l, Job& j, size_t k, std::string& piece, std::condition_variable& cv) {
    if (piece.empty()) return !stop_;
    for (;;) {
      if (stop_) return false;
      if (k == head_ ? j.queued < kHeadQueue : inMemory_ + piece.size() <= held_) break;
      bool forRoom = k != head_;
      if (forRoom) roomWaits_.emplace_back(k, piece.size());
      j.waiter = &cv;
      cv.wait(l);
      j.waiter = nullptr;
      if (forRoom) roomWaits_.erase(std::find(roomWaits_.begin(), roomWaits_.end(), std::pair(k, piece.size())));
    }
    inMemory_ += piece.size();
    j.queued += piece.size();
    j.chunks.push_back(std::move(piece));
    piece = std::string();
    if (k == head_ && writerWaits_) writerCv_.notify_one();
    return true;
  }

  class Feed final : public MemberFeed {
   public:
    Feed(Pack& p, Job& j, size_t k, Deflater& d, std::vector<char>& buf, std::condition_variable& cv)
        : p_(p), j_(j), k_(k), d_(d), buf_(buf), cv_(cv) {}
    bool put(const char* p, size_t n) override {
      if (failed_) return false;
      crc_ = uint32_t(crc32(crc_, reinterpret_cast<const Bytef*>(p), uInt(n)));
      usize_ += n;
      if (!deflate(p, n, false)) return failed_ = true, false;
      if (piece_.size() < kChunk) return true;
      std::unique_lock<std::mutex> l(p_.m_);
      if (!p_.hand(l, j_, k_, piece_, cv_)) return stopped_ = failed_ = true, false;
      return true;
    }
    char* buffer() override { return buf_.data(); }
    // The end of the stream; the last piece stays for the worker to hand.
    bool finish() { return !failed_ && (deflate(nullptr, 0, true) || (failed_ = true, false)); }
    std::string& piece() { return piece_; }
    bool failed() const { return failed_; }
    bool stopped() const { return stopped_; }
    uint32_t crc() const { return crc_; }
    uint64_t usize() const { return usize_; }

   private:
    bool deflate(const char* p, size_t n, bool last) {
      StringSink s(&piece_);
      uint64_t w = 0;
      return d_.put(p, n, last, s, &w);
    }
    Pack& p_;
    Job& j_;
    size_t k_;
    Deflater& d_;
    std::vector<char>& buf_;
    std::condition_variable& cv_;
    std::string piece_;
    uint32_t crc_ = 0;
    uint64_t usize_ = 0;
    bool failed_ = false, stopped_ = false;
  };

  void work() {
    Deflater d;
    bool made = false;
    std::vector<char> buf(kPackPiece);
    std::condition_variable cv;  // this worker's, for its waits to hand a piece over
    std::unique_lock<std::mutex> l(m_);
    for (;;) {
      while (!stop_ && next_ < files_.size() && !canTake()) {
        ++takers_;
        takeCv_.wait(l);
        --takers_;
      }
      if (stop_ || next_ >= files_.size()) return;
      size_t k = next_++;
      Job& j = jobs_.emplace_back();
      if (takers_ > 0 && canTake()) takeCv_.notify_one();
      l.unlock();

      Feed feed(*this, j, k, d, buf, cv);
      std::string err;
      Stage stage = Stage::none;
      if (!(made ? d.reset() : (made = d.init(nullptr)))) {
        stage = Stage::member, err = "zip: deflate init failed";
      } else {
        err = fill_(files_[k], feed);
        if (!feed.failed() && err.empty()) feed.finish();
        if (feed.failed() && !feed.stopped()) stage = Stage::member, err = "zip: deflate failed";
        else if (!err.empty() && !feed.failed()) stage = Stage::fill;
      }
      l.lock();
      // Stopped: the pack is ending and nobody waits for this member.
      if (feed.stopped() || (stage == Stage::none && !hand(l, j, k, feed.piece(), cv))) return;
      j.done = true;
      j.stage = stage;
      j.err = std::move(err);
      j.crc = feed.crc();
      j.usize = feed.usize();
      if (k == head_ && writerWaits_) writerCv_.notify_one();
    }
  }

  void stop() {
    {
      std::lock_guard<std::mutex> l(m_);
      stop_ = true;
      for (Job& j : jobs_)
        if (j.waiter) j.waiter->notify_one();
    }
    takeCv_.notify_all();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
  }

  const std::vector<PackEntry>& entries_;
  const MemberFill& fill_;
  std::vector<size_t> files_;  // the file entries' indices, in order
  size_t held_ = 0, ahead_ = 0;

  std::mutex m_;
  std::condition_variable writerCv_, takeCv_;
  std::deque<Job> jobs_;  // ordinals head_ .. next_-1
  size_t head_ = 0, next_ = 0, inMemory_ = 0;
  size_t takers_ = 0;                                 // workers waiting to take a member
  std::vector<std::pair<size_t, size_t>> roomWaits_;  // (ordinal, piece) of workers waiting for room
  bool writerWaits_ = false, stop_ = false;
  uint32_t crc_ = 0;  // of the member just finished (writer only)
  uint64_t usize_ = 0;

  std::vector<std::thread> threads_;
};

}  // namespace

unsigned packWorkers(const PackLimits& limits, size_t files) {
  unsigned n = limits.workers ? limits.workers : std::clamp(std::thread::hardware_concurrency(), 1u, kMostWorkers);
  return unsigned(std::min<size_t>(n, std::max<size_t>(files, 1)));
}

PackFailure packZip(Sink& out, const std::vector<PackEntry>& entries, const MemberFill& fill,
                    const PackLimits& limits) {
  Pack p(entries, fill, limits);
  return p.write(out);
}

}  // namespace hx::archive
