#include "frame/handoff.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace hx {

bool runAndWait(const std::function<void(std::function<void()>)>& post, std::function<void()> job, int timeoutMs) {
  // Shared with the queued closure, which can outlive this call after a time-out.
  struct Done {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
  };
  auto d = std::make_shared<Done>();
  post([d, job = std::move(job)] {
    job();
    {
      std::lock_guard lk(d->mu);
      d->done = true;
    }
    d->cv.notify_all();
  });
  std::unique_lock lk(d->mu);
  return d->cv.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] { return d->done; });
}

}  // namespace hx
