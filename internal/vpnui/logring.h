#pragma once
// The clients' ring of recent log lines ("HH:MM:SS" and two spaces before the
// message, at most 500), the printer that copies each line to standard
// output through a bounded queue, and the listener that lets the window
// follow.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "frame/text.h"

namespace hx::vpnui {

inline constexpr size_t kLogRing = 500;

void addLine(const std::string& msg);
template <typename... A>
void addLog(std::string_view format, const A&... args) {
  addLine(Sprintf(format, {FmtArg(args)...}));
}
std::vector<std::string> getLogs();
// Called with each new line after it is in the ring (printer queue, window).
void setLogListener(std::function<void(const std::string& line)> f);

// Log lines to standard output through a queue of `capacity` lines; a line
// that finds it full stays in the ring only.
class LogPrinter {
 public:
  explicit LogPrinter(size_t capacity) : cap_(capacity) {}
  void Offer(const std::string& line);
  [[noreturn]] void Run();

 private:
  size_t cap_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::string> q_;
};

}  // namespace hx::vpnui
