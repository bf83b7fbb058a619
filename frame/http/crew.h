#pragma once
// The threads of frame/http's server, kept apart from the protocol: how many
// run the io_context, and how a handler that blocks is replaced.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>

namespace hx::http::detail {

namespace asio = boost::asio;

// Threads that serve sockets and handlers when none blocks.
constexpr int kIoThreads = 4;

// The threads that run the io_context. Handlers run right on them: under
// Wine a hop to another thread costs more than most handlers take. A handler
// may block for seconds, though (a forwarded request, a tool launch, file
// work), and then holds its thread; so whenever fewer than kIoThreads threads
// are free or only briefly busy (under kStall), a watcher adds a thread each
// tick, up to a ceiling well above the connection cap. Added threads leave
// again after a quiet while. kStall is well above what a slow handler takes
// on a busy machine: threads added for handlers that are merely slow would
// only contend with each other.
class IoCrew {
 public:
  IoCrew(asio::io_context& ioc, int ceiling, std::function<void(const std::string&)> log)
      : ioc_(ioc),
        ceiling_(ceiling),
        log_(std::move(log)),
        busy_(new std::atomic<int64_t>[size_t(ceiling)]),
        used_(new std::atomic<bool>[size_t(ceiling)]) {
    for (int i = 0; i < ceiling; ++i) {
      busy_[i] = 0;
      used_[i] = false;
    }
  }

  // Runs the io_context on this thread and the others until it stops, then
  // joins them all.
  void Run() {
    int first = Claim();
    for (int i = 1; i < kIoThreads; ++i) Add(false);
    std::thread watcher;
    try {
      watcher = std::thread([this] { Watch(); });
    } catch (const std::exception&) {
      // Without the watcher a blocked handler holds its thread; the others serve on.
    }
    Loop(first, false);
    {
      std::lock_guard lk(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    if (watcher.joinable()) watcher.join();
    for (auto& t : threads_) t.join();  // the watcher is gone: no one adds more
    threads_.clear();
  }

  // Around a handler on one of the crew's threads. The first handler to
  // start wakes the watcher, which looks only while some handler runs.
  void Enter() {
    if (tCrew_ != this) return;
    busy_[tSlot_] = Clock::now().time_since_epoch().count();
    if (running_.fetch_add(1) == 0) {
      std::lock_guard lk(mu_);  // the watcher is either before its check or waiting
      cv_.notify_all();
    }
  }
  void Leave() {
    if (tCrew_ != this) return;
    busy_[tSlot_] = 0;
    running_.fetch_sub(1);
  }

 private:
  using Clock = std::chrono::steady_clock;
  static constexpr auto kStall = std::chrono::milliseconds(100);
  static constexpr auto kLinger = std::chrono::seconds(30);
  static inline thread_local IoCrew* tCrew_ = nullptr;
  static inline thread_local int tSlot_ = -1;

  int Claim() {
    for (int i = 0; i < ceiling_; ++i) {
      bool expected = false;
      if (used_[i].compare_exchange_strong(expected, true)) {
        busy_[i] = 0;
        return i;
      }
    }
    return -1;
  }

  // Threads that can take the next completion: not in a handler, or in one
  // that started within kStall.
  int Free() const {
    const int64_t stalled = (Clock::now() - kStall).time_since_epoch().count();
    int n = 0;
    for (int i = 0; i < ceiling_; ++i) {
      if (!used_[i]) continue;
      int64_t b = busy_[i];
      if (b == 0 || b > stalled) ++n;
    }
    return n;
  }

  // Under mu_ or before the watcher runs.
  bool Add(bool extra) {
    int slot = Claim();
    if (slot < 0) return false;
    try {
      threads_.emplace_back([this, slot, extra] { Loop(slot, extra); });
      return true;
    } catch (const std::exception&) {
      used_[slot] = false;
      return false;
    }
  }

  // An exception out of a completion (e.g. no memory for a request) costs
  // that connection, never the thread or the process.
  void Loop(int slot, bool extra) {
    tCrew_ = slot >= 0 ? this : nullptr;
    tSlot_ = slot;
    for (;;) {
      try {
        if (!extra) {
          ioc_.run();
          break;
        }
        ioc_.run_for(kLinger);
        if (ioc_.stopped() || Free() > kIoThreads) break;
      } catch (const std::exception& e) {
        if (log_) log_(std::string("HTTP 连接异常: ") + e.what());
      } catch (...) {
        if (log_) log_("HTTP 连接异常: 未知异常");
      }
    }
    if (slot >= 0) {
      busy_[slot] = 0;
      used_[slot] = false;
    }
  }

  // Asleep while no handler runs (an idle channel costs nothing); while one
  // does, a look every 10 ms for threads held past kStall.
  void Watch() {
    std::unique_lock lk(mu_);
    while (!stop_) {
      cv_.wait(lk, [this] { return stop_ || running_.load() > 0; });
      if (stop_) break;
      cv_.wait_for(lk, std::chrono::milliseconds(10));
      if (stop_) break;
      if (Free() < kIoThreads) Add(true);
    }
  }

  asio::io_context& ioc_;
  const int ceiling_;
  std::function<void(const std::string&)> log_;
  std::unique_ptr<std::atomic<int64_t>[]> busy_;  // steady_clock ticks since the handler began; 0 when free
  std::unique_ptr<std::atomic<bool>[]> used_;     // the slot has a thread
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::thread> threads_;
  std::atomic<int> running_{0};  // handlers running on the crew's threads
  bool stop_ = false;
};

}  // namespace hx::http::detail
