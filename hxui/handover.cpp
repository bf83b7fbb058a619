#include "hxui/handover.h"

namespace hxui {

void UiHandover::attach(HWND hwnd, UINT msg) {
  std::lock_guard<std::mutex> lk(mu_);
  hwnd_ = hwnd;
  msg_ = msg;
  woken_ = false;
  if (hwnd_ && !queue_.empty()) woken_ = PostMessageW(hwnd_, msg_, 0, 0) != 0;
}

void UiHandover::detach() {
  std::lock_guard<std::mutex> lk(mu_);
  hwnd_ = nullptr;
  woken_ = false;
}

void UiHandover::postToUi(std::function<void()> fn) {
  if (!fn) return;
  std::lock_guard<std::mutex> lk(mu_);
  queue_.push_back(std::move(fn));
  // Posting under the lock is what lets detach promise that no message
  // reaches a window that is going away. A failed post (a full message
  // queue) leaves woken_ clear, so the next closure tries again.
  if (hwnd_ && !woken_) woken_ = PostMessageW(hwnd_, msg_, 0, 0) != 0;
}

size_t UiHandover::drain() {
  std::vector<std::function<void()>> batch;
  {
    std::lock_guard<std::mutex> lk(mu_);
    batch.swap(queue_);
    woken_ = false;
  }
  for (auto& fn : batch) fn();
  return batch.size();
}

size_t UiHandover::pending() const {
  std::lock_guard<std::mutex> lk(mu_);
  return queue_.size();
}

UINT UiHandover::message() const {
  std::lock_guard<std::mutex> lk(mu_);
  return msg_;
}

}  // namespace hxui
