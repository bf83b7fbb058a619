#pragma once
// Running a closure on another thread and waiting for it: for a worker that
// needs an answer only the window's thread can give.
#include <functional>

namespace hx {

// Hands job over through post (which queues it for the other thread) and
// waits up to timeoutMs for it to have run. False when it has not run by
// then: it may still run later, and what it needs is kept alive for that.
[[nodiscard]] bool runAndWait(const std::function<void(std::function<void()>)>& post, std::function<void()> job,
                              int timeoutMs);

}  // namespace hx
