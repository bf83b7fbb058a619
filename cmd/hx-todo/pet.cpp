#include "pet.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <system_error>
#include <thread>

#include "frame/file.h"
#include "frame/fsutil.h"
#include "frame/log.h"
#include "frame/text.h"
#include "frame/timefmt.h"
#include "store.h"

namespace hx::todo {

namespace {

constexpr double kPerSecond = 100.0 / 10800.0;  // 100 points in 3 hours
constexpr double kFastPerSecond = 10.0;         // 100 points in 10 seconds

double clamp100(double v) { return std::clamp(v, 0.0, 100.0); }
double oneDecimal(double v) { return std::trunc(v * 10 + 0.5) / 10; }

// The interrupt time without the time the computer slept, in seconds.
double awakeSeconds() {
  ULONGLONG t = 0;
  QueryUnbiasedInterruptTime(&t);
  return double(t) / 1e7;
}

}  // namespace

// A refused write is tried again this many times, each wait twice the last:
// another program holding pet.json open (an editor, a scanner, a backup, a
// reader of the channel's state) refuses the rename over it only while it
// holds the file, and a record given up is lost until the next change.
constexpr int kWriteTries = 7;
constexpr auto kFirstRetryWait = std::chrono::milliseconds(20);  // about 1.3 s in all

// The file's side: one write at a time, and the slot of the background
// writer (a thread that runs while records wait in it).
struct Pet::File {
  std::string path;
  std::function<void()> beforeWrite;
  std::mutex mu;
  bool bad = false;      // pet.json did not parse: keep a copy before the first write
  uint64_t written = 0;  // the newest record on disk
  std::mutex slotMu;
  Record waiting;  // the newest record handed to the background
  uint64_t taken = 0;
  bool running = false;

  // One try: true when the record is on disk or a newer one is; otherwise
  // the reason it is not.
  bool put(const Record& r, bool retry, std::string* err) {
    std::lock_guard lk(mu);
    if (r.n <= written) return true;
    if (beforeWrite && !retry) beforeWrite();
    // A file that did not parse is what the user had: set it aside once.
    if (bad) {
      if (!KeepBadCopy(path, err)) return false;
      bad = false;
    }
    if (!WriteFileAtomic(path, r.text, err, {.tempPath = path + ".tmp"})) return false;
    written = r.n;
    return true;
  }

  // Tries until the record is on disk, `superseded` says a newer one will
  // follow, or the tries run out. The lock is not held between tries, so a
  // write of the moment never waits out another record's retries.
  void putTrying(const Record& r, const std::function<bool()>& superseded) {
    auto wait = kFirstRetryWait;
    std::string err;
    for (int i = 1;; i++, wait *= 2) {
      if (put(r, i > 1, &err)) return;
      if (i == kWriteTries) break;
      std::this_thread::sleep_for(wait);
      if (superseded && superseded()) return;
    }
    logInfo("宠物状态保存失败，%d 次尝试后放弃（下次变化时再写）: %s", kWriteTries, err);
  }

  bool newerWaiting(uint64_t n) {
    std::lock_guard lk(slotMu);
    return waiting.n > n;
  }

  static void putLater(const std::shared_ptr<File>& f, Record r) {
    {
      std::lock_guard lk(f->slotMu);
      if (r.n > f->waiting.n) f->waiting = std::move(r);
      if (f->running) return;
      f->running = true;
    }
    try {
      std::thread([f] {
        for (;;) {
          Record next;
          {
            std::lock_guard lk(f->slotMu);
            if (f->waiting.n == f->taken) {
              f->running = false;
              return;
            }
            f->taken = f->waiting.n;
            next = f->waiting;
          }
          f->putTrying(next, [&] { return f->newerWaiting(next.n); });
        }
      }).detach();
    } catch (const std::system_error&) {
      std::lock_guard lk(f->slotMu);
      f->running = false;  // the next save tries again
    }
  }
};

int foodNumber(const std::string& food) {
  if (food == "fish") return 1;
  if (food == "cookie") return 2;
  if (food == "milk") return 3;
  return 0;
}

std::string foodName(const std::string& food) {
  switch (foodNumber(food)) {
    case 1: return "小鱼干";
    case 2: return "小饼干";
    case 3: return "牛奶";
  }
  return "";
}

std::unique_ptr<Pet> Pet::Load(const std::string& dir, bool fast, remind::Clock clock, std::string* err) {
  if (std::string e = makeDirs(dir); !e.empty()) {
    *err = "创建数据目录失败: " + e;
    return nullptr;
  }
  std::unique_ptr<Pet> p(new Pet());
  p->dir_ = dir;
  p->file_ = std::make_shared<File>();
  p->file_->path = p->path();
  p->fast_ = fast;
  p->clock_ = std::move(clock);
  p->awake_ = awakeSeconds;
  std::string text;
  if (ReadFileBytes(p->path(), &text) && !text.empty()) {
    auto doc = json::Parse(text);
    if (!doc || !(doc->is_object() || doc->is_null())) {
      p->file_->bad = true;
    } else if (doc->is_object()) {
      // Each key on its own: one of the wrong kind leaves the others in force.
      double d = 0;
      if (json::Get(*doc, "hunger", d)) p->hunger_ = d;
      d = 0;
      if (json::Get(*doc, "mood", d)) p->mood_ = d;
      (void)json::Get(*doc, "last_seen", p->lastSeen_);  // one of the wrong kind leaves it as it was
      if (const json::Value* r = json::Member(*doc, "reminders"); r && r->is_object())
        for (auto it = r->begin(); it != r->end(); ++it)
          if (it.value().is_string()) p->reminders_[it.key()] = it.value().get<std::string>();
    }
  }
  int64_t ns = 0;
  int off = 0;
  if (ParseRFC3339(p->lastSeen_, &ns, &off)) {
    int64_t nowNs = std::chrono::duration_cast<std::chrono::nanoseconds>(p->clock_.now().time_since_epoch()).count();
    double away = double(nowNs - ns) / 1e9;
    if (away > 0) p->hunger_ -= away * kPerSecond;
  }
  p->hunger_ = clamp100(p->hunger_);
  p->mood_ = clamp100(p->mood_);
  return p;
}

std::string Pet::path() const { return joinPath(dir_, "pet.json"); }

void Pet::save(Write w) {
  Record r;
  {
    std::lock_guard lk(mu_);
    r = recordLocked();
  }
  write(std::move(r), w);
}

void Pet::write(Record r, Write w) {
  if (w == Write::Background) File::putLater(file_, std::move(r));
  else file_->putTrying(r, {});
}

void Pet::setBeforeWrite(std::function<void()> fn) {
  std::lock_guard lk(file_->mu);
  file_->beforeWrite = std::move(fn);
}

void Pet::setAwakeSource(std::function<double()> secs) {
  std::lock_guard lk(mu_);
  awake_ = std::move(secs);
  if (paused_) pausedAt_ = awake_();
}

void Pet::pauseClock() {
  std::lock_guard lk(mu_);
  if (paused_) return;
  paused_ = true;
  pausedAt_ = awake_();
}

void Pet::resumeClock() {
  std::lock_guard lk(mu_);
  chargeLocked();
  paused_ = false;
}

void Pet::chargeLocked() const {
  if (!paused_) return;
  double now = awake_();
  if (now > pausedAt_) decayLocked(now - pausedAt_);
  pausedAt_ = now;
}

Pet::Record Pet::recordLocked() {
  chargeLocked();
  lastSeen_ = stampOf(clock_, clock_.now());
  json::Value v = json::Value::object();
  v["hunger"] = hunger_;
  v["mood"] = mood_;
  v["last_seen"] = lastSeen_;
  json::Value rem = json::Value::object();
  for (const auto& [k, d] : reminders_) rem[k] = d;  // std::map: ascending keys
  v["reminders"] = rem;
  return {++records_, json::Write(v, {.indent = 2, .escapeHTML = true})};
}

void Pet::decayTick(double seconds) {
  std::lock_guard lk(mu_);
  chargeLocked();
  decayLocked(seconds);
}

void Pet::decayLocked(double seconds) const {
  hunger_ = std::max(0.0, hunger_ - (fast_ ? kFastPerSecond : kPerSecond) * seconds);
  if (hunger_ < kHungryBelow && mood_ > 0) mood_ = std::max(0.0, mood_ - 0.5 * seconds);
}

Error Pet::feed(const std::string& food, Write w) {
  if (foodNumber(food) == 0) return "食物仅支持 fish(小鱼干) / cookie(小饼干) / milk(牛奶)，收到: " + Quote(food);
  Record r;
  {
    std::lock_guard lk(mu_);
    chargeLocked();
    hunger_ = std::min(100.0, hunger_ + 30);
    mood_ = std::min(100.0, mood_ + 10);
    r = recordLocked();
  }
  write(std::move(r), w);
  return "";
}

void Pet::petting() {
  std::lock_guard lk(mu_);
  chargeLocked();
  mood_ = std::min(100.0, mood_ + 2);
}

json::Value Pet::snapshot() const {
  std::lock_guard lk(mu_);
  chargeLocked();
  std::string state = hunger_ > kHappyAbove ? "happy" : hunger_ < kHungryBelow ? "hungry" : "calm";
  std::string text = state == "happy" ? "开心" : state == "hungry" ? "饿啦" : "平静";
  return json::Map({{"hunger", oneDecimal(hunger_)},
                    {"mood", oneDecimal(mood_)},
                    {"state", state},
                    {"state_text", text},
                    {"visible", visible_},
                    {"docked", docked_}});
}

void Pet::setVisible(bool on) {
  std::lock_guard lk(mu_);
  visible_ = on;
}

void Pet::setDocked(const std::string& side) {
  std::lock_guard lk(mu_);
  docked_ = side;
}

void Pet::markReminded(int64_t id, Write w) {
  if (id < 0) return;
  Record r;
  {
    std::lock_guard lk(mu_);
    reminders_[std::to_string(id)] = dateOf(clock_, clock_.now());
    r = recordLocked();
  }
  write(std::move(r), w);
}

std::string Pet::remindedOn(int64_t id) const {
  std::lock_guard lk(mu_);
  auto it = reminders_.find(std::to_string(id));
  return it == reminders_.end() ? "" : it->second;
}

double Pet::hunger() const {
  std::lock_guard lk(mu_);
  chargeLocked();
  return hunger_;
}

double Pet::mood() const {
  std::lock_guard lk(mu_);
  chargeLocked();
  return mood_;
}

}  // namespace hx::todo
