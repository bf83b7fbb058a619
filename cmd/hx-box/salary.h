#pragma once
// What the hub knows of the salary clock: one GET of "/api/salary" on
// 127.0.0.1:9120 with a short time-out, cached briefly so that painting and a
// burst of requests reach the clock at most once per interval.
#include <chrono>
#include <functional>
#include <mutex>
#include <string>

#include "frame/http.h"
#include "frame/json.h"
#include "frame/program.h"

namespace hx::box {

inline constexpr int kSalaryPort = hx::ids::hxsalary.defaultPort;

struct SalaryToday {
  bool Running = false;     // a reply was decoded
  std::string status = "off";
  hx::json::Value today;    // the clock's own record, null when off
};

class SalaryClock {
 public:
  using Fetcher = std::function<hx::http::ClientResult(int timeoutMs)>;
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  explicit SalaryClock(Fetcher fetch, Clock now = nullptr);
  // The clock's answer, at most 400 ms old; while one caller asks the clock
  // again, the others get the previous answer instead of queueing behind it.
  SalaryToday snapshot();

 private:
  std::mutex mu_;
  Fetcher fetch_;
  Clock now_;
  bool have_ = false;
  bool fetching_ = false;  // one caller refreshes; the others take the last answer meanwhile
  std::chrono::steady_clock::time_point at_{};
  SalaryToday last_;
};

// Decodes the clock's answer; Running stays false when it is not {"ok":…,"today":{…}}.
SalaryToday decodeSalaryReply(const hx::http::ClientResult& r);

}  // namespace hx::box
