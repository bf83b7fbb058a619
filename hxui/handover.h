#pragma once
// Hands work from any thread over to the thread that owns a window. Worker
// threads never touch a window: they queue a closure here, and the window's
// thread runs the queue when the wake-up message arrives. The queue belongs
// to the window's own state record; nothing about it is process-wide.
#include <windows.h>

#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

namespace hxui {

// The wake-up message a window answers by draining its queue; a window that
// already uses WM_APP + 2 for something else attaches with a message of its own.
inline constexpr UINT kUiDrain = WM_APP + 2;

class UiHandover {
 public:
  UiHandover() = default;
  UiHandover(const UiHandover&) = delete;
  UiHandover& operator=(const UiHandover&) = delete;

  // The window whose thread drains the queue and the message that wakes it.
  // Closures queued before are kept and the window is woken for them.
  void attach(HWND hwnd, UINT msg = kUiDrain);
  // The window is going: no message is posted to it after this returns.
  // Closures queued later are kept (none is lost) and run by the next drain,
  // on a window attached later or by whoever drains at the end.
  void detach();
  // From any thread: queues fn and wakes the window when the queue had
  // nothing waiting for it (one message per batch, however many closures).
  void postToUi(std::function<void()> fn);
  // On the window's thread: runs every closure queued so far in the order
  // queued. A closure queued while the batch runs waits for the next wake-up.
  // Returns how many ran.
  size_t drain();
  // The number of closures waiting.
  size_t pending() const;
  // The wake-up message given to attach.
  UINT message() const;

 private:
  mutable std::mutex mu_;
  std::vector<std::function<void()>> queue_;
  HWND hwnd_ = nullptr;
  UINT msg_ = kUiDrain;
  bool woken_ = false;  // a wake-up is on its way and not yet drained
};

}  // namespace hxui
