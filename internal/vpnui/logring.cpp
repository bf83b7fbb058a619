/*
 * Stamps each message with the local time, keeps it in the shared ring and passes it to one
 * listener. A LogPrinter has its own queue and lock: Offer fills it from the logging thread and
 * Run empties it on another.
 */
#include "internal/vpnui/logring.h"

#include <ctime>

#include "internal/vpnui/console.h"

namespace hx::vpnui {

namespace {
// Process-wide: the one log the client's console, window and channel all
// show, written from the engine's threads under its lock.
struct LogRing {
  std::mutex mu;
  std::deque<std::string> lines;
  std::function<void(const std::string&)> listener;
} logRing;
}  // namespace

void addLine(const std::string& msg) {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_s(&tm, &t);
  char stamp[16];
  std::strftime(stamp, sizeof stamp, "%H:%M:%S", &tm);
  std::string line = std::string(stamp) + "  " + msg;
  // Copied under the lock but called after its release, so a listener may call getLogs without
  // deadlocking.
  std::function<void(const std::string&)> listener;
  {
    std::lock_guard<std::mutex> lk(logRing.mu);
    logRing.lines.push_back(line);
    while (logRing.lines.size() > kLogRing) logRing.lines.pop_front();
    listener = logRing.listener;
  }
  if (listener) listener(line);
}

std::vector<std::string> getLogs() {
  std::lock_guard<std::mutex> lk(logRing.mu);
  return {logRing.lines.begin(), logRing.lines.end()};
}

void setLogListener(std::function<void(const std::string&)> f) {
  std::lock_guard<std::mutex> lk(logRing.mu);
  logRing.listener = std::move(f);
}

void LogPrinter::Offer(const std::string& line) {
  {
    std::lock_guard<std::mutex> lk(mu_);
    // Drops the line instead of waiting, so a slow console does not hold up whoever logs.
    if (q_.size() >= cap_) return;
    q_.push_back(line);
  }
  cv_.notify_one();
}

void LogPrinter::Run() {
  for (;;) {
    std::string line;
    {
      std::unique_lock<std::mutex> lk(mu_);
      cv_.wait(lk, [&] { return !q_.empty(); });
      line = std::move(q_.front());
      q_.pop_front();
    }
    // Written with the lock released, so Offer can go on queueing meanwhile.
    writeOut(line + "\n");
  }
}

}  // namespace hx::vpnui
