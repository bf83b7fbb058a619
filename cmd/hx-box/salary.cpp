/*
 * Decodes the clock's HTTP replies and keeps the last result for its readers. snapshot() asks on
 * the calling thread, while cached() wakes a worker that runs the same snapshot(); both work on
 * last_, at_, have_ and fetching_ under mu_. The request itself runs with mu_ released, so a slow
 * clock does not hold up readers. setClock() goes past the cache: it checks the status, posts it
 * and turns the reply into the user's text.
 */
#include "cmd/hx-box/salary.h"

#include "frame/json.h"
#include "frame/text.h"

namespace hx::box {

namespace {

// A null record counts as decoded and leaves *t as it came. The chain ends at the first Get that
// returns false, with *t possibly part filled, so the caller must drop it then.
bool decodeToday(const hx::json::Value& v, SalaryToday* t) {
  if (v.is_null()) return true;
  if (!v.is_object()) return false;
  using hx::json::Get;
  return Get(v, "date", t->Date) && Get(v, "mode", t->Mode) && Get(v, "status", t->Status) &&
         Get(v, "status_label", t->StatusLabel) && Get(v, "earned", t->Earned) && Get(v, "per_sec", t->PerSec) &&
         Get(v, "rate", t->Rate) && Get(v, "ot_rate", t->OTRate) && Get(v, "base_min", t->BaseMin) &&
         Get(v, "ot_min", t->OTMin) && Get(v, "free_min", t->FreeMin) && Get(v, "rest_min", t->RestMin) &&
         Get(v, "expected", t->Expected) && Get(v, "studied_min", t->StudiedMin) && Get(v, "slack", t->Slack) &&
         Get(v, "lunch", t->Lunch);
}

}  // namespace

SalaryToday decodeSalaryReply(const hx::http::ClientResult& r) {
  constexpr size_t kMaxBody = 1u << 20;
  if (!r.ok || r.status != 200) return {};
  // What lies past the limit is not read: a longer document does not decode.
  auto doc = hx::json::ParseFirst(std::string_view(r.body).substr(0, kMaxBody));
  if (!doc || !doc->is_object()) return {};
  bool ok = false;
  if (!hx::json::Get(*doc, "ok", ok)) return {};
  SalaryToday t;
  // The default "off" must go first, or a reply whose "today" is missing or null would look like a
  // clock that did not answer.
  t.Status.clear();
  if (const hx::json::Value* today = hx::json::Member(*doc, "today"); today && !decodeToday(*today, &t)) return {};
  t.Running = true;
  return t;
}

std::vector<std::string> salarySortedStatuses(const SalaryToday& s) {
  if (!s.Running) return {};
  if (s.Mode == "study") return {"study", "studyrest"};
  return {"work", "slack", "rest"};
}

Error salaryClockPrecheck(const std::string& status) {
  static const char* const known[] = {"rest", "work", "lunch", "slack", "study", "studyrest"};
  bool found = false;
  for (const char* k : known) found = found || status == k;
  if (!found) return "未知状态 " + hx::Quote(status);
  if (status == "lunch") return "午休为自动状态，无需手动切换";
  return "";
}

Error salaryClockOutcome(const hx::http::ClientResult& r) {
  if (!r.ok) return "veru未运行";
  if (r.status < 300) return "";
  // The cut comes before the trim, so leading blanks count towards the 4096 bytes.
  std::string text(hx::TrimSpace(std::string_view(r.body).substr(0, 4096)));
  if (text.empty()) return "切换失败（HTTP " + std::to_string(r.status) + "）";
  return text;
}

SalaryClock::SalaryClock(Fetcher fetch, Clock now) : fetch_(std::move(fetch)), now_(std::move(now)) {
  if (!now_) now_ = [] { return std::chrono::steady_clock::now(); };
}

SalaryClock::~SalaryClock() {
  {
    // Set under mu_, so the worker cannot miss it between testing its condition and going to
    // sleep.
    std::lock_guard lk(mu_);
    stop_ = true;
  }
  kick_.notify_all();
  // Waits for a request still under way, since the worker uses the members about to be destroyed.
  if (worker_.joinable()) worker_.join();
}

// The caller holds mu_. With at_ at 1000 ms, an answer is fresh at 1399 ms and stale at 1400 ms.
bool SalaryClock::staleLocked(std::chrono::steady_clock::time_point now) const {
  return !have_ || now - at_ >= std::chrono::milliseconds(kSalaryTimeoutMs);
}

SalaryToday SalaryClock::snapshot() {
  std::unique_lock lk(mu_);
  auto now = now_();
  if (fetching_ || !staleLocked(now)) return last_;
  // Claims the request before the lock is dropped; later callers see the flag and return last_.
  fetching_ = true;
  lk.unlock();
  SalaryToday got = fetch_ ? decodeSalaryReply(fetch_("GET", "/api/salary", nullptr, kSalaryTimeoutMs)) : SalaryToday{};
  lk.lock();
  fetching_ = false;
  last_ = std::move(got);
  // The age runs from before the request: if it took 300 ms, the answer stays fresh for 100 ms
  // more. A failed request is stored the same way, so it is not repeated at once.
  at_ = now;
  have_ = true;
  return last_;
}

SalaryToday SalaryClock::cached() {
  std::lock_guard lk(mu_);
  if (!fetching_ && staleLocked(now_())) {
    // mu_ is held, so two callers cannot both start the worker.
    if (!worker_.joinable()) worker_ = std::thread([this] { refreshLoop(); });
    kicked_ = true;
    kick_.notify_all();
  }
  return last_;
}

void SalaryClock::refreshLoop() {
  for (;;) {
    {
      std::unique_lock lk(mu_);
      kick_.wait(lk, [this] { return kicked_ || stop_; });
      if (stop_) return;
      kicked_ = false;
    }
    // mu_ must be free here, because snapshot() locks it itself. It also tests the age again, so a
    // kick that comes late costs no request.
    snapshot();
  }
}

Error SalaryClock::setClock(const std::string& status) {
  if (std::string e = salaryClockPrecheck(status); !e.empty()) return e;
  std::string body = hx::json::Write(hx::json::Map({{"status", status}}));
  if (!fetch_) return salaryClockOutcome({});
  return salaryClockOutcome(fetch_("POST", "/api/salary/clock", &body, kSalaryTimeoutMs));
}

}  // namespace hx::box
