#pragma once
// Due reminders without the window: which open to-dos are due today or
// overdue and not yet reminded today, and the bounded queue that carries
// them to the UI thread.
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "pet.h"
#include "store.h"

namespace hx::todo {

struct RemindItem {
  int64_t id = 0;  // -1 for the demo reminder
  std::string title;
  std::string due;     // the line the popup shows
  bool again = false;  // brought back by "remind again": shown even when the day is marked
};

// "今天到期" or "到期 <date>（已逾期）".
std::string dueLine(const std::string& due, const std::string& today);

// The open to-dos in their list order that are due by today and whose
// reminder was not closed today.
std::vector<RemindItem> dueReminders(const Store& store, const Pet& pet);

// At most `cap` items; a push into a full queue drops the oldest.
class RemindQueue {
 public:
  explicit RemindQueue(size_t cap = 64) : cap_(cap) {}
  void push(RemindItem it);
  std::optional<RemindItem> tryPop();
  size_t size() const;

 private:
  mutable std::mutex mu_;
  std::deque<RemindItem> q_;
  size_t cap_;
};

}  // namespace hx::todo
