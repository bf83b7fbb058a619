/*
 * Keeps the current weather snapshot, renews it in the background and turns it into the daily
 * alerts and the pet's lines. refresh raises the loading flag and starts runFetch, which publishes
 * the result under one lock, writes the cache under another and then calls the fetched callback.
 * checkDue and petWeatherLine work on copies of what was published. The per-day memory has a lock
 * of its own and is written to disk when a mark, a pet line or a new day changes it. init comes
 * first, as it loads that memory and the cached snapshot.
 */
#include "cmd/hx-box/weather/weather_service.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <thread>

#include "frame/file.h"
#include "frame/fsutil.h"
#include "frame/text.h"
#include "remind/settings.h"

namespace hx::box {

using remind::Settings;

namespace {

bool contains(const std::vector<std::string>& v, const std::string& k) {
  return std::find(v.begin(), v.end(), k) != v.end();
}

}  // namespace

WeatherService::WeatherService(WeatherServiceDeps d) : d_(std::move(d)) {
  fetch_.get = d_.get;
  fetch_.bases = d_.bases;
  fetch_.settings = d_.settings;
  // This lambda and the next hold the service's address, so it must stay alive for as long as a
  // fetch can run.
  fetch_.nowUnix = [this] { return nowUnix(); };
  fetch_.localToday = [this] { return remind::FmtDate(d_.clock.localNow()); };
}

Settings WeatherService::settings() const { return d_.settings ? d_.settings->Get() : Settings{}; }

int64_t WeatherService::nowUnix() const {
  return std::chrono::duration_cast<std::chrono::seconds>(d_.clock.now().time_since_epoch()).count();
}

// Knows two layouts: "%m-%d %H:%M" gives month, day and time, and any other form gives the time
// alone, such as "07:05".
std::string WeatherService::localFmt(int64_t unix, const char* form) const {
  remind::Civil c = d_.clock.toLocal(remind::TimePoint(std::chrono::seconds(unix)));
  char b[32];
  if (std::string_view(form) == "%m-%d %H:%M")
    std::snprintf(b, sizeof b, "%02d-%02d %02d:%02d", c.month, c.day, c.hour, c.minute);
  else std::snprintf(b, sizeof b, "%02d:%02d", c.hour, c.minute);
  return b;
}

void WeatherService::log(const std::string& s) const {
  if (d_.log) d_.log(s);
}

// Gives 0 to n-1, and 0 for n of 1 or less without drawing. petPick calls this with wxStateMu_
// held, so nothing in here may take that lock.
int WeatherService::rnd(int n) {
  if (n <= 1) return 0;
  if (d_.rnd) return d_.rnd(n);
  std::lock_guard g(rndMu_);
  static std::mt19937 gen{std::random_device{}()};
  return std::uniform_int_distribution<int>(0, n - 1)(gen);
}

void WeatherService::init() {
  loadState();
  if (auto c = loadCache()) {
    std::lock_guard g(wxMu_);
    // Set before the refresh starts; the other way round, a quick fetch could be overwritten by
    // the older cached snapshot.
    cur_ = std::move(c);
  }
  refresh(true);
}

// force skips the age limit alone: the off switch and a fetch already running still stop it. A
// WeatherOn that is not set counts as on here.
void WeatherService::refresh(bool force) {
  Settings st = settings();
  if (st.WeatherOn && !*st.WeatherOn) return;
  {
    std::lock_guard g(wxMu_);
    if (loading_) return;
    if (!force && cur_) {
      // A good snapshot stands for 30 minutes, a failed one for 3. With a failure stamped 1000, a
      // refresh at 1179 returns and one at 1180 fetches.
      int64_t limit = cur_->failed() ? 3 * 60 : 30 * 60;
      if (nowUnix() - cur_->UpdatedAt < limit) return;
    }
    // Raised under the same lock as the test above, so two callers cannot both start a fetch.
    loading_ = true;
  }
  // The settings are copied into the task, so a change made during the fetch counts from the next
  // one on.
  auto task = [this, st] { runFetch(st); };
  try {
    if (d_.spawn) d_.spawn(task);
    else std::thread(task).detach();
  } catch (const std::exception& e) {
    // No task, no fetch: the flag must not stay up and block every later one.
    std::lock_guard g(wxMu_);
    loading_ = false;
    log(std::string("天气刷新失败: ") + e.what());
  }
}

void WeatherService::runFetch(const Settings& st) {
  // The flag goes down on every way out, so one failed task cannot stop
  // all later refreshes.
  struct Clear {
    WeatherService* s;
    // Set once the flag was lowered under the lock below. Without it the destructor would lower
    // the flag again at the end, when a newer fetch may already have raised it.
    bool done = false;
    ~Clear() {
      if (done) return;
      std::lock_guard g(s->wxMu_);
      s->loading_ = false;
    }
  } clear{this};
  WeatherSnap n;
  uint64_t gen = 0;
  try {
    n = weatherFetch(fetch_, st);
  } catch (const std::exception& e) {
    // An exception becomes a failed snapshot, so it is published, shown and retried like any other
    // failure.
    n = WeatherSnap{};
    n.UpdatedAt = nowUnix();
    n.LocName = hx::TrimSpace(st.WeatherLocName).empty() ? "未定位" : st.WeatherLocName;
    n.LocSrc = st.WeatherLocSrc;
    n.Err = wxErr(std::string("天气接口请求失败：") + e.what());
  }
  {
    std::lock_guard g(wxMu_);
    // A failure carries on the time of the last success. After a good snapshot at 1000, failures
    // at 1200 and 1400 both keep LastOK 1000. If the previous one has no LastOK, its UpdatedAt
    // serves, provided it has no error.
    if (n.failed() && cur_ && n.LastOK == 0)
      n.LastOK = cur_->LastOK > 0 ? cur_->LastOK : cur_->Err.empty() ? cur_->UpdatedAt : 0;
    if (!n.failed()) n.LastOK = n.UpdatedAt;
    cur_ = n;
    loading_ = false;
    clear.done = true;
    // Numbers the snapshots in the order they were published, which the save below compares.
    gen = ++published_;
  }
  {
    // The flag is down before the file is written, so the next fetch may
    // end first: an older snapshot never overwrites a newer one's file.
    std::lock_guard g(saveMu_);
    // If snapshot 5 is held up here while 6 is saved, saved_ is 6 by the time 5 gets the lock, and
    // 5 is skipped.
    if (gen > saved_) {
      saved_ = gen;
      if (Error e = saveCache(n)) log(e.text());
    }
  }
  if (n.failed()) log("天气刷新失败: " + n.Err);
  else log("天气已更新: " + n.LocName + " " + wxF0(n.NowTemp) + "℃ 今日 " + wxF0(n.TMin) + "~" + wxF0(n.TMax) + "℃");
  // Runs with no lock held and the flag down, so the callback may call snapshot or refresh.
  if (d_.fetched) d_.fetched();
}

std::pair<std::optional<WeatherSnap>, bool> WeatherService::snapshot() const {
  std::lock_guard g(wxMu_);
  return {cur_, loading_};
}

void WeatherService::invalidate() {
  {
    std::lock_guard g(wxMu_);
    cur_.reset();
  }
  if (d_.dataDir.empty()) return;
  // Passing ec keeps remove from throwing; a failed removal is ignored.
  std::error_code ec;
  std::filesystem::remove(std::filesystem::path(hx::Widen(cachePath())), ec);
}

std::string WeatherService::cachePath() const { return joinPath(d_.dataDir, "weather_cache.json"); }
std::string WeatherService::statePath() const { return joinPath(d_.dataDir, "weather_state.json"); }

std::optional<WeatherSnap> WeatherService::loadCache() const {
  if (d_.dataDir.empty()) return std::nullopt;
  std::string text;
  if (!hx::ReadFileBytes(cachePath(), &text) || text.empty()) return std::nullopt;
  auto s = decodeWeatherCache(text);
  // If even the copy aside fails, the flag makes saveCache try it again before it writes.
  if (!s && !hx::KeepBadCopy(cachePath())) cacheUnkept_ = true;
  return s;
}

namespace {

// A file that could not be read is copied aside before it is written over;
// while that copy fails the file is left as it is.
Error keptAside(const std::string& path, std::atomic<bool>& unkept) {
  if (!unkept) return {};
  std::string err;
  if (!hx::KeepBadCopy(path, &err)) return "无法解析的原文件未能另存，已保留原文件: " + err;
  unkept = false;
  return {};
}

}  // namespace

Error WeatherService::saveCache(const WeatherSnap& s) const {
  if (d_.dataDir.empty()) return {};
  std::string bytes;
  if (!hx::json::TryWrite(weatherSnapJSON(s), &bytes, {.indent = 2})) return {};
  if (Error e = keptAside(cachePath(), cacheUnkept_)) return "天气缓存写入失败: " + e.text();
  // The helper names the failed step first: the temp file's, or the rename over the cache.
  if (std::string err; !hx::WriteFileAtomic(cachePath(), bytes, &err))
    return (err.rfind("rename ", 0) == 0 ? "天气缓存替换失败: " : "天气缓存写入失败: ") + err;
  return {};
}

// The day's marks decide what is left to do: "judged" ends the day, "fail" silences further
// failure alerts, and a rule's key stands for an alert already queued. The state lock is released
// between a stateHas and the stateMark that follows, so checkMu_ covers the whole run; otherwise
// two checks could queue the same alert twice.
void WeatherService::checkDue(const Settings& st) {
  std::lock_guard whole(checkMu_);
  int h = 0, m = 0;
  if (!remind::ParseHM(st.WeatherAt, &h, &m)) return;
  remind::Civil now = d_.clock.localNow();
  // Comes before the time test, so yesterday's marks are dropped by the first check after
  // midnight, even when today's is not yet due.
  stateResetIfNewDay(remind::FmtDate(now));
  // With WeatherAt 07:30, a check at 07:29 stops here and one at 07:30 goes on.
  if (now.hour < h || (now.hour == h && now.minute < m)) return;
  if (stateHas("judged")) return;
  auto [snap, loading] = snapshot();
  // No mark is set, so a later check tries again once the snapshot is there.
  if (loading || !snap) return;
  auto enqueue = [&](std::string title, std::string detail) {
    if (d_.enqueue) d_.enqueue({"weather", 0, std::move(title), std::move(detail), st.WeatherAt, 0});
  };
  if (snap->failed()) {
    if (stateHas("fail")) return;
    // "judged" stays unset, so a good snapshot later in the day is still judged.
    stateMark("fail");
    enqueue(kWeatherFailTitle, weatherFailDetail(snap->Err));
    return;
  }
  WeatherJudgeResult j = weatherJudgeNow(&*snap, st);
  if (!j.Any()) {
    stateMark("judged");
    log("天气判定完成（无异常）");
    return;
  }
  std::vector<std::string> fresh;
  {
    WeatherState cur = stateCopy();
    // Each mark is saved on its own, so a process that ended between the marks below can leave
    // keys without "judged"; those are not alerted again.
    for (const auto& k : weatherFiredKeys(j))
      if (!contains(cur.Fired, k)) fresh.push_back(k);
  }
  if (fresh.empty()) {
    stateMark("judged");
    return;
  }
  enqueue(weatherAlertTitle(fresh), weatherAlertDetail(*snap, fresh, j));
  std::string labels;
  for (const auto& k : fresh) {
    stateMark(k);
    if (!labels.empty()) labels += ' ';
    labels += weatherKeyLabel(k);
  }
  stateMark("judged");
  log("天气提醒已触发: [" + labels + "]");
}

void WeatherService::loadState() {
  WeatherState s;
  bool unkept = false;
  std::string text;
  if (!d_.dataDir.empty() && hx::ReadFileBytes(statePath(), &text) && !text.empty()) {
    if (auto got = decodeWeatherState(text)) s = std::move(*got);
    else unkept = !hx::KeepBadCopy(statePath());  // the next change writes the file anew once it is kept
  }
  // The file is read before the lock is taken, so other threads wait just for the swap. A missing
  // or empty file gives a blank memory.
  std::lock_guard g(wxStateMu_);
  state_ = std::move(s);
  stateUnkept_ = unkept;
}

// The caller holds wxStateMu_; taking it here again would deadlock.
Error WeatherService::saveStateLocked() {
  if (d_.dataDir.empty()) return {};
  if (Error e = keptAside(statePath(), stateUnkept_)) return "天气状态写入失败: " + e.text();
  if (std::string err; !hx::WriteFileAtomic(statePath(), encodeWeatherState(state_), &err))
    return "天气状态写入失败: " + err;
  return {};
}

bool WeatherService::stateHas(const std::string& key) const {
  std::lock_guard g(wxStateMu_);
  return contains(state_.Fired, key);
}

// A key already there costs no write. log is called with the state lock held, here and in the
// methods below, so its callback must not call back into them.
void WeatherService::stateMark(const std::string& key) {
  std::lock_guard g(wxStateMu_);
  if (contains(state_.Fired, key)) return;
  state_.Fired.push_back(key);
  if (Error e = saveStateLocked()) log(e.text());
}

// Any other date counts as new, an earlier one too. Just the marks go: the pet's limits run in
// seconds and carry on past midnight.
void WeatherService::stateResetIfNewDay(const std::string& today) {
  std::lock_guard g(wxStateMu_);
  if (state_.Date == today) return;
  state_.Date = today;
  state_.Fired.clear();
  if (Error e = saveStateLocked()) log(e.text());
}

void WeatherService::stateClear() {
  std::lock_guard g(wxStateMu_);
  state_ = WeatherState{};
  // Dated today, so the next check does not reset and write the file once more.
  state_.Date = remind::FmtDate(d_.clock.localNow());
  if (Error e = saveStateLocked()) log(e.text());
}

// Tests and books in one locked stretch, so two clicks cannot both pass. Any two lines are at
// least 15 s apart: after one at 1000, a try at 1014 is refused and one at 1015 may pass. The
// cooldown then counts per key. A refusal changes nothing.
bool WeatherService::petGate(const std::string& key, int64_t now, int64_t cooldownSec) {
  std::lock_guard g(wxStateMu_);
  if (state_.PetAnyAt >= 1 && now - state_.PetAnyAt < 15) return false;
  auto it = state_.PetEvent.find(key);
  if (it != state_.PetEvent.end() && it->second > 0 && now - it->second < cooldownSec) return false;
  state_.PetAnyAt = now;
  state_.PetEvent[key] = now;
  if (Error e = saveStateLocked()) log(e.text());
  return true;
}

int WeatherService::petPick(const std::string& key, int n) {
  if (n < 1) return -1;
  std::lock_guard g(wxStateMu_);
  auto it = state_.PetLastIx.find(key);
  int64_t last = it == state_.PetLastIx.end() ? 0 : it->second;
  int ix = rnd(n);
  // Moves on by 1 to n-1 places, which cannot land on the last pick again. With n 3 and last 1, a
  // drawn 1 becomes 2 or 0.
  if (n > 1 && ix == last) ix = (ix + 1 + rnd(n - 1)) % n;
  state_.PetLastIx[key] = ix;
  if (Error e = saveStateLocked()) log(e.text());
  return ix;
}

WeatherState WeatherService::stateCopy() const {
  std::lock_guard g(wxStateMu_);
  return state_;
}

PetWeatherLines WeatherService::petLinesLoad() const {
  if (d_.dataDir.empty()) return petLineDefaults();
  std::string path = joinPath(d_.dataDir, "pet_weather_lines.json");
  std::string text;
  bool missing = false;
  if (!hx::ReadFileBytes(path, &text, nullptr, &missing)) {
    // Just a missing file is written. One that exists but cannot be read may hold the user's own
    // lines and is left alone.
    if (!missing) return petLineDefaults();
    (void)hx::WriteFileAtomic(path, encodePetLines(petLineDefaults()));  // a failed write shows in the read below
    if (!hx::ReadFileBytes(path, &text)) return petLineDefaults();
  }
  PetWeatherLines l;
  if (std::string err; !decodePetLines(text, &l, &err)) {
    log("桌宠文案文件解析失败，使用内置默认文案: " + err);
    return petLineDefaults();
  }
  return l;
}

std::string WeatherService::petWeatherLine() {
  if (!d_.settings) return "";
  Settings st = settings();
  if (!st.WeatherOnEnabled()) return "";
  auto [snap, loading] = snapshot();
  (void)loading;
  if (!snap || snap->failed()) return "";
  WeatherJudgeResult j = weatherJudgeNow(&*snap, st);
  std::vector<std::string> keys = petWeatherKeys(j);
  if (keys.empty()) return "";
  // Rolled before petGate, because a pass there books the cooldown; a lost roll must not use it
  // up.
  if (!petChanceHitWith([this](int n) { return rnd(n); }, st.WeatherPetChance)) return "";
  std::string key = keys[size_t(rnd(int(keys.size())))];
  // The cooldown is set in minutes and petGate counts seconds, so 30 becomes 1800. A key still
  // cooling down ends the try; no other key is drawn.
  if (!petGate(key, nowUnix(), st.WeatherPetCooldown * 60)) return "";
  PetWeatherLines lines = petLinesLoad();
  const auto& list = petLinesFor(lines, key);
  int ix = petPick(key, int(list.size()));
  if (ix < 0) return "";
  std::string text = petWxFill(list[size_t(ix)], &*snap, j, st.Nickname);
  if (hx::TrimSpace(text).empty()) return "";
  log("桌宠天气提醒: key=" + key + " chance=" + std::to_string(st.WeatherPetChance) +
      "% cooldown=" + std::to_string(st.WeatherPetCooldown) + "min text=" + hx::Quote(text));
  return text;
}

std::string WeatherService::petNormalLine() {
  PetWeatherLines lines = petLinesLoad();
  std::string nick = d_.settings ? settings().Nickname : "主人";
  const auto& n = lines.Normal;
  // The index needs a list that is not empty: the defaults have lines, and decodePetLines keeps
  // them where the file's list is empty.
  return petWxFill(n[size_t(rnd(int(n.size())))], nullptr, WeatherJudgeResult{}, nick);
}

}  // namespace hx::box
