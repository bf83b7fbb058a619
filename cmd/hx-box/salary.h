#pragma once
// What the hub knows of the salary clock on 127.0.0.1:9120: its snapshot,
// cached for 400 ms so that painting and a burst of status reads reach the
// clock at most once per interval, the status switch, and the status buttons
// of the current mode. The window side reads only the cache; a worker of its
// own asks the clock, so no window ever waits on it.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "frame/error.h"
#include "frame/http/http.h"
#include "frame/program.h"

namespace hx::box {

inline constexpr int kSalaryPort = hx::ids::hxsalary.defaultPort;
inline constexpr int kSalaryTimeoutMs = 400;

// The clock's "today" record. Running is set on every decoded reply; the off
// snapshot (every figure zero, Status "off") stands for a clock that did not
// answer.
struct SalaryToday {
  std::string Date, Mode, Status = "off", StatusLabel;
  double Earned = 0, PerSec = 0, Rate = 0, OTRate = 0;
  double BaseMin = 0, OTMin = 0, FreeMin = 0, RestMin = 0;
  double Expected = 0, StudiedMin = 0;
  bool Slack = false, Lunch = false;
  bool Running = false;
};

// Decodes a reply of GET "/api/salary": a 200 whose body (at most 1 MiB) is
// one object with "ok" (bool) and "today" (the record); anything else gives
// the off snapshot. "ok" itself is not looked at.
SalaryToday decodeSalaryReply(const hx::http::ClientResult& r);

// The status buttons for a snapshot: none when it is not running; study mode
// "study", "studyrest"; otherwise "work", "slack", "rest".
std::vector<std::string> salarySortedStatuses(const SalaryToday& s);

// The refusal of a switch before any request ("" when the status may be asked
// for): unknown texts and "lunch", which only the clock's lunch window sets.
Error salaryClockPrecheck(const std::string& status);
// The outcome of a switch request: "" for a status below 300, "veru未运行"
// when no reply came, else the clock's own trimmed text (at most 4096 bytes)
// or "切换失败（HTTP n）" when it sent none.
Error salaryClockOutcome(const hx::http::ClientResult& r);

class SalaryClock {
 public:
  // One request to the clock (method, target, JSON body or null, time-out).
  using Fetcher = std::function<hx::http::ClientResult(const std::string& method, const std::string& target,
                                                       const std::string* body, int timeoutMs)>;
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  explicit SalaryClock(Fetcher fetch, Clock now = nullptr);
  ~SalaryClock();
  SalaryClock(const SalaryClock&) = delete;
  SalaryClock& operator=(const SalaryClock&) = delete;

  // The clock's answer, at most 400 ms old, asked for on the calling thread
  // when older. While one caller asks, the others get the previous answer
  // (the off snapshot before the first) instead of queueing behind it. For
  // worker threads only.
  SalaryToday snapshot();
  // The last answer without ever waiting: when it is older than 400 ms the
  // cache's own worker asks the clock again. For the UI thread.
  SalaryToday cached();
  // Asks the clock to switch status; "" on success, else the user's text.
  // Blocks for up to 400 ms: call it off the UI thread. The cache is left as
  // it is.
  Error setClock(const std::string& status);

 private:
  bool staleLocked(std::chrono::steady_clock::time_point now) const;
  void refreshLoop();

  std::mutex mu_;
  Fetcher fetch_;
  Clock now_;
  bool have_ = false;
  bool fetching_ = false;  // one caller asks; the others take the last answer meanwhile
  std::chrono::steady_clock::time_point at_{};
  SalaryToday last_;

  // The refresh worker, started by the first cached() call.
  std::condition_variable kick_;
  bool kicked_ = false, stop_ = false;
  std::thread worker_;
};

}  // namespace hx::box
