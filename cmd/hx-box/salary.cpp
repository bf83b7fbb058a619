#include "cmd/hx-box/salary.h"

namespace hx::box {

SalaryClock::SalaryClock(Fetcher fetch, Clock now) : fetch_(std::move(fetch)), now_(std::move(now)) {
  if (!now_) now_ = [] { return std::chrono::steady_clock::now(); };
}

SalaryToday decodeSalaryReply(const hx::http::ClientResult& r) {
  SalaryToday s;
  if (!r.ok || r.status != 200 || r.body.size() > (1u << 20)) return s;
  auto doc = hx::json::ParseFirst(r.body);
  if (!doc || !doc->is_object()) return s;
  const hx::json::Value* today = hx::json::Member(*doc, "today");
  if (today && !today->is_object() && !today->is_null()) return s;
  s.Running = true;
  s.status.clear();
  if (today && today->is_object()) {
    s.today = *today;
    std::string st;
    if (hx::json::Get(*today, "status", st)) s.status = st;
  }
  return s;
}

SalaryToday SalaryClock::snapshot() {
  std::unique_lock<std::mutex> lk(mu_);
  auto now = now_();
  if (have_ && (fetching_ || now - at_ < std::chrono::milliseconds(400))) return last_;
  fetching_ = true;
  lk.unlock();
  SalaryToday got = fetch_ ? decodeSalaryReply(fetch_(400)) : SalaryToday{};
  lk.lock();
  fetching_ = false;
  last_ = std::move(got);
  at_ = now;
  have_ = true;
  return last_;
}

}  // namespace hx::box
