#pragma once
// The pet's record: fullness (called hunger: 100 is just fed) and mood, the
// day each to-do's reminder was last closed, and the window's shown and
// docked flags. Kept in "pet.json" (the flags are not stored). One mutex
// guards it; the UI thread, the control channel and the reminder scan share
// it. No window here.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "frame/json.h"
#include "remind/clock.h"

namespace hx::todo {

inline constexpr double kHungryBelow = 30, kHappyAbove = 60;

// The food number the eating animation draws (fish 1, cookie 2, milk 3);
// 0 for a name that is no food.
int foodNumber(const std::string& food);
// "小鱼干", "小饼干", "牛奶"; "" for others.
std::string foodName(const std::string& food);

class Pet {
 public:
  // Creates the folder and reads "pet.json" (nothing is written here).
  static std::unique_ptr<Pet> Load(const std::string& dir, bool fast, remind::Clock clock, std::string* err);

  void save();
  void decayTick(double seconds);
  std::string feed(const std::string& food);  // "" or the refusal
  void petting();
  json::Value snapshot() const;
  void setVisible(bool on);
  void setDocked(const std::string& side);
  void markReminded(int64_t id);
  std::string remindedOn(int64_t id) const;
  std::string path() const;

  double hunger() const;
  double mood() const;

 private:
  Pet() = default;
  void saveLocked();

  mutable std::mutex mu_;
  double hunger_ = 100, mood_ = 70;
  std::string lastSeen_;
  std::map<std::string, std::string> reminders_;
  std::string dir_;
  bool fast_ = false;
  bool visible_ = true;
  std::string docked_;
  bool fileBad_ = false;  // pet.json did not parse: keep a copy before the first save
  remind::Clock clock_;
};

}  // namespace hx::todo
