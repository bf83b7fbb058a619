/*
 * Selects the open to-dos that need a reminder now and carries them between threads in a
 * mutex-guarded queue.
 */
#include "remindq.h"

namespace hx::todo {

std::string dueLine(const std::string& due, const std::string& today) {
  if (due == today) return "今天到期";
  return "到期 " + due + "（已逾期）";
}

std::vector<RemindItem> dueReminders(const Store& store, const Pet& pet) {
  std::string today = store.Today();
  std::vector<RemindItem> out;
  for (const Todo& t : store.List("inbox", "")) {
    // Dates are YYYY-MM-DD text, so string order is date order.
    if (t.Due.empty() || t.Due > today) continue;
    if (pet.remindedOn(t.ID) == today) continue;
    out.push_back({t.ID, t.Title, dueLine(t.Due, today)});
  }
  return out;
}

void RemindQueue::push(RemindItem it) {
  std::lock_guard lk(mu_);
  while (q_.size() >= cap_ && !q_.empty()) q_.pop_front();
  // Even with a cap of 0 the newest item gets in: the loop above stops at an empty queue.
  q_.push_back(std::move(it));
}

std::optional<RemindItem> RemindQueue::tryPop() {
  std::lock_guard lk(mu_);
  if (q_.empty()) return std::nullopt;
  RemindItem it = std::move(q_.front());
  q_.pop_front();
  return it;
}

size_t RemindQueue::size() const {
  std::lock_guard lk(mu_);
  return q_.size();
}

}  // namespace hx::todo
