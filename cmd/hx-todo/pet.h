#pragma once
// The pet's record: fullness (called hunger: 100 is just fed) and mood, the
// day each to-do's reminder was last closed, and the window's shown and
// docked flags. Kept in "pet.json" (the flags are not stored). One mutex
// guards it; the UI thread, the control channel and the reminder scan share
// it, and none of them waits on the disk through it: a save takes the record
// under the lock and writes it after. No window here.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "frame/error.h"
#include "frame/json.h"
#include "remind/clock.h"

namespace hx::todo {

inline constexpr double kHungryBelow = 30, kHappyAbove = 60;

// The food number the eating animation draws (fish 1, cookie 2, milk 3);
// 0 for a name that is no food.
int foodNumber(const std::string& food);
// "小鱼干", "小饼干", "牛奶"; "" for others.
std::string foodName(const std::string& food);

// When a change reaches "pet.json": before the call returns, or from a thread
// of its own (for the UI thread, which never waits on the disk). Writes go
// one at a time and the newest record wins: an older one that comes late is
// dropped.
enum class Write { Now, Background };

class Pet {
 public:
  // Creates the folder and reads "pet.json" (nothing is written here).
  [[nodiscard]] static std::unique_ptr<Pet> Load(const std::string& dir, bool fast, remind::Clock clock,
                                                 std::string* err);

  void save(Write w = Write::Now);
  void decayTick(double seconds);
  // The window's clock stops while the pet is hidden, yet the gauges go on
  // falling: from pauseClock on, every read or change first charges the
  // awake time since (time the computer slept is not charged, as a gap
  // between ticks of over a second is not). resumeClock charges the rest and
  // hands the gauges back to decayTick.
  void pauseClock();
  void resumeClock();
  // Seconds of awake time, rising (tests set their own).
  void setAwakeSource(std::function<double()> secs);
  Error feed(const std::string& food, Write w = Write::Now);  // the refusal, empty when fed
  void petting();
  json::Value snapshot() const;
  void setVisible(bool on);
  void setDocked(const std::string& side);
  void markReminded(int64_t id, Write w = Write::Now);
  std::string remindedOn(int64_t id) const;
  std::string path() const;

  double hunger() const;
  double mood() const;

  // Tests: runs before each record's write (not before its retries), one
  // write at a time (a slow disk).
  void setBeforeWrite(std::function<void()> fn);

 private:
  struct File;
  struct Record {
    uint64_t n = 0;  // in the order taken
    std::string text;
  };
  Pet() = default;
  Record recordLocked();
  void write(Record r, Write w);
  void decayLocked(double seconds) const;
  void chargeLocked() const;

  mutable std::mutex mu_;
  // Charged lazily while the clock is paused, by const reads too.
  mutable double hunger_ = 100, mood_ = 70;
  bool paused_ = false;
  mutable double pausedAt_ = 0;
  std::function<double()> awake_;
  std::string lastSeen_;
  std::map<std::string, std::string> reminders_;
  std::string dir_;
  bool fast_ = false;
  bool visible_ = true;
  std::string docked_;
  uint64_t records_ = 0;
  std::shared_ptr<File> file_;  // shared with a background write, which may outlive the call
  remind::Clock clock_;
};

}  // namespace hx::todo
