// The manager: tasks, store, scheduler and speed ticker.
#include "task.h"

#include <chrono>
#include <ctime>

#include "download.h"
#include "fsops.h"
#include "frame/file.h"
#include "frame/localtime.h"
#include "frame/log.h"
#include "frame/text.h"
#include "names.h"

namespace hx::dl {

namespace {
// Process-wide: the program's one download manager, set by start-up and reached
// by the window and the channel.
Manager* gManager = nullptr;
}
Manager* theManager() { return gManager; }
// Stores the pointer without taking ownership, so the manager must outlive its use through
// theManager(), which returns null until this is called.
void setTheManager(Manager* m) { gManager = m; }

std::string localNowText() { return localTimeText(std::time(nullptr), "%Y-%m-%d %H:%M:%S"); }

// ---- records ----

json::Value taskJSON(const Task& t) {
  // This is the stored form, and its keys must match those decodeStore reads. Speed, etag and
  // lastModified are left out, so they start afresh after a restart.
  json::Value v = json::Value::object();
  v["id"] = t.ID;
  v["url"] = t.URL;
  v["dir"] = t.Dir;
  v["name"] = t.Name;
  v["save_path"] = t.SavePath;
  v["total"] = t.Total;
  v["done"] = t.Done;
  v["status"] = t.Status;
  if (!t.Err.empty()) v["error"] = t.Err;
  v["range_ok"] = t.RangeOK;
  v["created_at"] = t.CreatedAt;
  return v;
}

double progressOf(int64_t done, int64_t total) {
  // An unknown size (-1) or zero counts as 0 percent, which also avoids dividing by zero. 50 of
  // 200 gives 25, and a Done beyond Total is held at 100.
  if (total <= 0) return 0;
  double p = double(done) * 100 / double(total);
  return p > 100 ? 100 : p;
}

json::Value viewJSON(const TaskView& w) {
  const Task& t = w.t;
  json::Value v = json::Value::object();
  v["id"] = t.ID;
  v["url"] = t.URL;
  v["name"] = t.Name;
  v["save_path"] = t.SavePath;
  v["dir"] = t.Dir;
  v["total"] = t.Total;
  v["done"] = t.Done;
  v["speed"] = t.Speed;
  v["status"] = t.Status;
  if (!t.Err.empty()) v["error"] = t.Err;
  v["range_ok"] = t.RangeOK;
  v["created_at"] = t.CreatedAt;
  v["part_exists"] = w.partExists;
  v["progress"] = w.progress;
  return v;
}

std::string encodeStore(const std::vector<Task>& tasks) {
  if (tasks.empty()) return "[]";
  json::Value a = json::Value::array();
  for (const auto& t : tasks) a.push_back(taskJSON(t));
  return json::Write(a, {2, true});
}

// All or nothing: one record of the wrong kind or with a wrongly typed field rejects the whole
// list, so load() never works with half of it.
std::optional<std::vector<Task>> decodeStore(std::string_view text, std::string* err) {
  auto v = json::Parse(text, err);
  if (!v) return std::nullopt;
  if (!v->is_array()) {
    if (err) *err = "不是任务数组";
    return std::nullopt;
  }
  std::vector<Task> out;
  for (const auto& e : *v) {
    Task t;
    if (!e.is_object() && !e.is_null()) {
      if (err) *err = "任务记录不是对象";
      return std::nullopt;
    }
    if (!json::Get(e, "id", t.ID) || !json::Get(e, "url", t.URL) || !json::Get(e, "dir", t.Dir) ||
        !json::Get(e, "name", t.Name) || !json::Get(e, "save_path", t.SavePath) || !json::Get(e, "total", t.Total) ||
        !json::Get(e, "done", t.Done) || !json::Get(e, "status", t.Status) || !json::Get(e, "error", t.Err) ||
        !json::Get(e, "range_ok", t.RangeOK) || !json::Get(e, "created_at", t.CreatedAt)) {
      if (err) *err = "任务记录字段类型不符";
      return std::nullopt;
    }
    // Task starts with RangeOK true, so a record without the key has to be set to false
    // explicitly.
    if (!json::Member(e, "range_ok")) t.RangeOK = false;
    out.push_back(std::move(t));
  }
  return out;
}

// ---- cancellation and done queue ----

void Cancel::cancel() {
  std::vector<std::function<void()>> run;
  {
    std::lock_guard<std::mutex> l(mu_);
    // exchange lets only the first call through, so queued hooks run once however many threads
    // cancel.
    if (flag_.exchange(true)) return;
    run.swap(hooks_);
  }
  // Hooks run after the lock is released; one that calls back into this object would otherwise
  // deadlock.
  for (auto& f : run) f();
}

void Cancel::onCancel(std::function<void()> fn) {
  {
    std::lock_guard<std::mutex> l(mu_);
    // The flag is tested under the same lock cancel() takes, so a hook is either queued in time
    // for cancel() to pick up or run here by the caller. None falls in between.
    if (!flag_.load()) {
      hooks_.push_back(std::move(fn));
      return;
    }
  }
  fn();
}

void DoneQ::close() {
  std::lock_guard<std::mutex> l(mu_);
  closed_ = true;
  cv_.notify_all();
}

bool DoneQ::waitFor(int ms) {
  std::unique_lock<std::mutex> l(mu_);
  // The predicate covers a close() that came before the wait, in which case this returns true at
  // once.
  return cv_.wait_for(l, std::chrono::milliseconds(ms), [&] { return closed_; });
}

// ---- manager ----

Manager::Manager(ManagerOptions o) : o_(std::move(o)) {
  // The limit is held within 1 to 16: 0 becomes 1 and 40 becomes 16.
  maxJobs_ = o_.maxJobs < 1 ? 1 : o_.maxJobs > 16 ? 16 : o_.maxJobs;
  defaultDir_ = o_.defaultDir.empty() ? defaultDownloadDir() : o_.defaultDir;
  if (!o_.now) o_.now = localNowText;
  if (!o_.work) o_.work = runDownload;
  if (!o_.recycle)
    o_.recycle = [](const std::string& p) -> OpResult {
      // The true marks the failure as a refused recycle-bin move, which tells Remove's caller that
      // the files are still there.
      if (auto e = moveToRecycleBin(p)) return OpError{e->msg, true};
      return std::nullopt;
    };
  load();
}

Manager::~Manager() {
  {
    std::lock_guard<std::mutex> l(wakeMu_);
    // Set under wakeMu_ so that a thread which has just tested its predicate and is about to sleep
    // cannot miss the wake-up.
    stop_ = true;
  }
  wakeCv_.notify_all();
  for (auto& t : threads_)
    if (t.joinable()) t.join();
}

std::string Manager::StorePath() const { return joinPath(o_.dir, "tasks.json"); }

void Manager::load() {
  std::string bytes, err;
  bool notFound = false;
  if (!ReadFileBytes(StorePath(), &bytes, &err, &notFound)) {
    if (!notFound) logInfo("任务列表读取失败: %s", err);
    return;
  }
  auto list = decodeStore(bytes, &err);
  if (!list) {
    // The manager carries on with an empty list, and the flag makes persist() keep a copy of the
    // unreadable file before it writes a new one.
    badStore_ = true;
    logInfo("任务列表无法解析（%s），下次保存前留存为 tasks.json.bad", err);
    return;
  }
  std::lock_guard<std::mutex> l(mu_);
  for (auto& t : *list) {
    if (t.Total == 0) t.Total = -1;
    // No worker survives a restart, so a task stored as running goes back to waiting. The part
    // file's size replaces the saved Done, which may lag behind the disk.
    if (t.Status == kRunning || t.Status == kWaiting) {
      t.Status = kWaiting;
      if (int64_t n = sizeOf(t.SavePath + ".part"); n >= 0) t.Done = n;
    }
    // Continues from the highest stored ID, so a new task cannot take an ID already in the list.
    nextID_ = std::max(nextID_, t.ID);
    auto p = std::make_shared<Task>(std::move(t));
    tasks_.push_back(p);
    byID_[p->ID] = p;
  }
}

void Manager::persist() {
  // Held through the whole save, so a later snapshot cannot be overwritten by an earlier one. mu_
  // is taken inside it, so never call this with mu_ held; onChange also runs under this lock and
  // must not save.
  std::lock_guard<std::mutex> pl(persistMu_);
  std::vector<Task> copy;
  {
    std::lock_guard<std::mutex> l(mu_);
    for (const auto& t : tasks_) copy.push_back(*t);
  }
  // The tasks in memory are what the window shows, saved or not.
  if (o_.onChange) o_.onChange();
  std::string path = StorePath();
  std::string err;
  // If the copy cannot be made, the flag stays set and the save is given up; the next one tries
  // again.
  if (badStore_) {
    // Never write over a store nobody has kept.
    if (!KeepBadCopy(path, &err)) return logInfo("任务列表保存失败: %s", err);
    badStore_ = false;
  }
  AtomicWriteOptions ao;
  ao.tempPath = path + ".tmp";
  // A failed save is logged and nothing more. The tasks stay in memory, and the next persist()
  // writes the full list.
  if (!WriteFileAtomic(path, encodeStore(copy), &err, ao)) logInfo("任务列表保存失败: %s", err);
}

void Manager::notify() {
  {
    std::lock_guard<std::mutex> l(wakeMu_);
    // The count can be capped because each schedule() looks at the whole list; a few pending
    // passes serve any number of signals.
    if (wakePending_ < 8) wakePending_++;
  }
  // The speed ticker sleeps on the same variable: wake both, or it may
  // swallow the scheduler's signal.
  wakeCv_.notify_all();
}

void Manager::Start() {
  // The scheduler thread: it sleeps until notify() leaves a pending wake, then runs one pass with
  // wakeMu_ released, since schedule() takes mu_ before wakeMu_.
  threads_.emplace_back([this] {
    for (;;) {
      {
        std::unique_lock<std::mutex> l(wakeMu_);
        wakeCv_.wait(l, [&] { return wakePending_ > 0 || stop_; });
        if (stop_) return;
        wakePending_--;
      }
      schedule();
    }
  });
  threads_.emplace_back([this] {
    for (;;) {
      {
        std::unique_lock<std::mutex> l(wakeMu_);
        // This wait doubles as the half-second clock: it returns true only on stop_, and a timeout
        // leads on to the next tick.
        if (wakeCv_.wait_for(l, std::chrono::milliseconds(500), [&] { return stop_; })) return;
      }
      {
        std::lock_guard<std::mutex> l(mu_);
        if (closing_) return;
      }
      bool running = false;
      // The counter moves only on ticks that saw progress, so a steady download is saved at every
      // fourth tick, about every two seconds.
      if (speedTick(&running) && ++progressTicks_ % 4 == 0) persist();
      if (running) continue;
      // Nothing downloads: every speed is 0 and stays so until a task starts,
      // so the ticker sleeps until then.
      {
        std::unique_lock<std::mutex> l(wakeMu_);
        // started_ stays set until it is read here, so a task that starts between the tick and
        // this wait is not missed.
        wakeCv_.wait(l, [&] { return stop_ || started_; });
        if (stop_) return;
        started_ = false;
      }
      std::lock_guard<std::mutex> l(mu_);
      // Brings lastDone up to date after the sleep, so the first speed covers only bytes that
      // arrived since waking.
      for (auto& t : tasks_) t->lastDone = t->Done;
    }
  });
}

bool Manager::speedTick(bool* running) {
  std::lock_guard<std::mutex> l(mu_);
  bool progress = false;
  if (running) *running = false;
  for (auto& t : tasks_) {
    if (t->Status == kRunning) {
      if (running) *running = true;
      // A tick is half a second, so the difference is doubled to give bytes per second: 300000 new
      // bytes show as 600000.
      t->Speed = (t->Done - t->lastDone) * 2;
      if (t->Done != t->lastDone) progress = true;
    } else {
      t->Speed = 0;
    }
    t->lastDone = t->Done;
  }
  return progress;
}

std::variant<Manager::Added, OpError> Manager::Add(std::string_view link, std::string_view saveDir) {
  auto u = parseUrl(TrimSpace(link));
  if (!u || (u->scheme != "http" && u->scheme != "https") || u->host.empty()) return OpError{"仅支持 http/https 直链"};
  std::string dir = fullFolderPath(saveDir.empty() ? defaultDir_ : std::string(saveDir));
  // The folder is made before mu_ is taken, so slow disk work does not hold up the other
  // operations.
  if (std::string e = makeFolder(dir); !e.empty()) return OpError{"无法创建保存目录: " + e};
  std::string name = inferName(*u);
  std::string save = joinPath(dir, name);
  Added a;
  {
    std::lock_guard<std::mutex> l(mu_);
    if (closing_) return OpError{"程序正在退出"};
    for (const auto& t : tasks_) {
      // Waiting, running and paused tasks still claim their path. A failed or finished one does
      // not, so its link can be added again.
      if (t->SavePath == save && (t->Status == kWaiting || t->Status == kRunning || t->Status == kPaused))
        return OpError{Format("已存在同路径任务（%s，任务 %d）", t->Status, t->ID)};
    }
    auto t = std::make_shared<Task>();
    t->ID = ++nextID_;
    t->URL = u->String();
    t->Dir = dir;
    t->Name = name;
    t->SavePath = save;
    t->Status = kWaiting;
    // now() is called under mu_, so a clock passed in the options must not call back into the
    // manager.
    t->CreatedAt = o_.now();
    tasks_.push_back(t);
    byID_[t->ID] = t;
    a = {t->ID, name};
  }
  persist();
  notify();
  return a;
}

OpResult Manager::Pause(int64_t id) {
  std::shared_ptr<Cancel> c;
  {
    std::lock_guard<std::mutex> l(mu_);
    auto it = byID_.find(id);
    if (it == byID_.end()) return OpError{Format("任务 %d 不存在", id)};
    if (it->second->Status != kRunning) return OpError{Format("任务当前状态为「%s」，无法暂停", it->second->Status)};
    // Set before the cancel so that settle() finds it and picks paused over waiting. The status
    // changes there, once the worker reacts, so the task may still show as running when this
    // returns.
    paused_[id] = true;
    if (auto ci = cancels_.find(id); ci != cancels_.end()) c = ci->second;
  }
  if (c) c->cancel();
  return std::nullopt;
}

OpResult Manager::Resume(int64_t id) {
  {
    std::lock_guard<std::mutex> l(mu_);
    auto it = byID_.find(id);
    if (it == byID_.end()) return OpError{Format("任务 %d 不存在", id)};
    Task& t = *it->second;
    // Already on its way counts as success, so a repeated call does no harm.
    if (t.Status == kWaiting || t.Status == kRunning) return std::nullopt;
    if (t.Status != kFailed && t.Status != kPaused) return OpError{"任务已完成，无需继续"};
    t.Status = kWaiting;
    t.Err.clear();
    // Clears a leftover pause request, which would otherwise turn the next run's ending into a
    // pause.
    paused_.erase(id);
  }
  persist();
  notify();
  return std::nullopt;
}

OpResult Manager::Remove(int64_t id, bool withFile) {
  std::shared_ptr<Cancel> c;
  std::shared_ptr<DoneQ> d;
  std::string save;
  {
    std::lock_guard<std::mutex> l(mu_);
    auto it = byID_.find(id);
    if (it == byID_.end()) return OpError{Format("任务 %d 不存在", id)};
    save = it->second->SavePath;
    // The task leaves the maps before its worker is cancelled, so the worker's settle() or
    // finish() finds nothing and cannot bring it back.
    byID_.erase(it);
    std::erase_if(tasks_, [&](const auto& t) { return t->ID == id; });
    if (auto ci = cancels_.find(id); ci != cancels_.end()) c = ci->second, cancels_.erase(ci);
    if (auto di = dones_.find(id); di != dones_.end()) d = di->second, dones_.erase(di);
    paused_.erase(id);
  }
  if (c) c->cancel();
  // Gives the worker up to three seconds to end, so that it can let go of the part file before the
  // files are moved. The removal goes on even if the time runs out.
  if (d) d->waitFor(3000);
  if (withFile) {
    for (const std::string& p : {save + ".part", save}) {
      // A refusal ends the loop, so when the part file fails the finished file is not tried. The
      // task itself is gone either way, and the list is saved without it.
      if (auto e = o_.recycle(p)) {
        persist();
        notify();
        return e;
      }
    }
  }
  persist();
  notify();
  return std::nullopt;
}

TaskView Manager::view(const Task& t) const {
  TaskView v;
  v.t = t;
  // Looks at the disk while Get or List holds mu_, so a slow folder delays the other operations
  // too.
  v.partExists = pathExists(t.SavePath + ".part");
  v.progress = progressOf(t.Done, t.Total);
  return v;
}

std::optional<TaskView> Manager::Get(int64_t id) {
  std::lock_guard<std::mutex> l(mu_);
  auto it = byID_.find(id);
  if (it == byID_.end()) return std::nullopt;
  return view(*it->second);
}

std::vector<TaskView> Manager::List() {
  std::lock_guard<std::mutex> l(mu_);
  std::vector<TaskView> out;
  for (const auto& t : tasks_) out.push_back(view(*t));
  return out;
}

// Starts waiting tasks in the order they were added until maxJobs_ run. onChange is called with
// mu_ held here, so it must not call List(), Get() or anything else that locks mu_.
void Manager::schedule() {
  std::lock_guard<std::mutex> l(mu_);
  if (closing_) return;
  int count = 0;
  for (const auto& t : tasks_)
    if (t->Status == kRunning) count++;
  for (const auto& t : tasks_) {
    if (count >= maxJobs_) break;
    // An entry in cancels_ means an earlier worker of this task has not finished. Skipping it
    // keeps two workers off one part file; that worker calls notify() when done, and the task gets
    // its turn then.
    if (t->Status != kWaiting || cancels_.count(t->ID)) continue;
    t->Status = kRunning;
    t->Err.clear();
    startWorker(t);
    count++;
    {
      std::lock_guard<std::mutex> w(wakeMu_);
      started_ = true;
    }
    wakeCv_.notify_all();
    if (o_.onChange) o_.onChange();
  }
}

// Under mu_.
void Manager::startWorker(const std::shared_ptr<Task>& t) {
  auto c = std::make_shared<Cancel>();
  auto d = std::make_shared<DoneQ>();
  cancels_[t->ID] = c;
  dones_[t->ID] = d;
  {
    std::lock_guard<std::mutex> wl(wgMu_);
    // Counted before the thread exists, so Shutdown cannot see 0 while a worker is about to start.
    running_++;
  }
  // Detached, so Shutdown follows it by running_ and Remove by its DoneQ. The captured shared
  // pointers keep the task alive even after Remove drops it from the list.
  std::thread([this, t, c, d] {
    try {
      o_.work(*this, t, c);
    } catch (const std::exception& e) {
      // An exception from the worker still leaves the task in a settled state; without this it
      // would stay marked as running and hold a slot.
      settle(t->ID, *c, std::string("下载中断: ") + e.what());
    }
    {
      std::lock_guard<std::mutex> l(mu_);
      // Compares the pointer so that a worker clears only its own entry. This has to come before
      // notify(), or the scheduler would still skip the task.
      if (auto ci = cancels_.find(t->ID); ci != cancels_.end() && ci->second == c) cancels_.erase(ci);
      if (auto di = dones_.find(t->ID); di != dones_.end() && di->second == d) dones_.erase(di);
    }
    c->cancel();
    d->close();
    notify();
    std::lock_guard<std::mutex> wl(wgMu_);
    // Lowered last, after the maps are cleared and the waiters released, so 0 tells Shutdown that
    // the workers have finished their clean-up.
    running_--;
    wgCv_.notify_all();
  }).detach();
}

std::optional<Task> Manager::workerBegin(int64_t id, int64_t offset) {
  std::lock_guard<std::mutex> l(mu_);
  auto it = byID_.find(id);
  if (it == byID_.end()) return std::nullopt;
  it->second->Done = offset;
  // Setting both to the offset keeps bytes from an earlier run out of the speed: resuming at 5000
  // starts with a difference of 0.
  it->second->lastDone = offset;
  return *it->second;
}

bool Manager::withTask(int64_t id, const std::function<void(Task&)>& fn) {
  std::lock_guard<std::mutex> l(mu_);
  auto it = byID_.find(id);
  if (it == byID_.end()) return false;
  // fn runs with mu_ held, so it must be short and must not call manager methods that lock it.
  fn(*it->second);
  return true;
}

void Manager::addDone(int64_t id, int64_t n) {
  std::lock_guard<std::mutex> l(mu_);
  if (auto it = byID_.find(id); it != byID_.end()) it->second->Done += n;
}

void Manager::settle(int64_t id, const Cancel& c, const std::string& msg) {
  {
    std::lock_guard<std::mutex> l(mu_);
    auto it = byID_.find(id);
    if (it == byID_.end()) return;
    Task& t = *it->second;
    // A pause request wins over the cancel it caused. A cancel without one, as in Shutdown, puts
    // the task back to waiting so a later start can take it up, and only a real failure keeps msg.
    if (auto p = paused_.find(id); p != paused_.end() && p->second) {
      paused_.erase(p);
      t.Status = kPaused;
      t.Err.clear();
    } else if (c.cancelled()) {
      t.Status = kWaiting;
      t.Err.clear();
    } else {
      t.Status = kFailed;
      t.Err = msg;
    }
    t.Speed = 0;
  }
  persist();
}

std::string Manager::freeTarget(const std::string& dir, const std::string& name, std::string* newName) {
  *newName = name;
  std::string p = joinPath(dir, name);
  // With "a.zip" taken it tries "a(1).zip", then "a(2).zip", up to 9999. If even that is taken,
  // the last path is returned as it is.
  for (int n = 1; pathExists(p) && n < 10000; n++) {
    *newName = numberedName(name, n);
    p = joinPath(dir, *newName);
  }
  return p;
}

void Manager::finish(int64_t id, const std::string& partPath) {
  std::string dir, name;
  {
    // Only copies are taken under the lock, because the disk work that follows may be slow. The
    // task can be removed in the meantime, so it is looked up again afterwards.
    std::lock_guard<std::mutex> l(mu_);
    auto it = byID_.find(id);
    if (it == byID_.end()) return;
    dir = it->second->Dir;
    name = it->second->Name;
  }
  // An existing file of that name is never replaced: the download takes the
  // next free numbered name. A race with another writer fails the move
  // rather than overwriting.
  std::string newName;
  std::string target = freeTarget(dir, name, &newName);
  std::string err = moveNoReplace(partPath, target);
  {
    std::lock_guard<std::mutex> l(mu_);
    if (auto it = byID_.find(id); it != byID_.end()) {
      Task& t = *it->second;
      if (!err.empty()) {
        t.Status = kFailed;
        t.Err = "收尾失败: " + err;
      } else {
        // When the server gave no size, the received bytes become the total, so a finished task
        // shows 100 percent.
        if (t.Total <= 0) t.Total = t.Done;
        t.Done = t.Total;
        t.Status = kDone;
        t.Err.clear();
        t.Name = newName;
        t.SavePath = target;
      }
      t.Speed = 0;
    }
  }
  persist();
}

void Manager::Shutdown() {
  std::vector<std::shared_ptr<Cancel>> cs;
  {
    std::lock_guard<std::mutex> l(mu_);
    // Set first, so that neither Add nor schedule() can bring in new work while the present
    // workers are being stopped.
    closing_ = true;
    for (auto& [id, c] : cancels_) cs.push_back(c);
  }
  // The cancels run on a copy, outside mu_, since hooks and the workers' settle() may need that
  // lock.
  for (auto& c : cs) c->cancel();
  {
    std::unique_lock<std::mutex> wl(wgMu_);
    // Waits at most three seconds, so a stuck worker cannot hold up the exit; the save that
    // follows records whatever state the tasks have reached.
    wgCv_.wait_for(wl, std::chrono::seconds(3), [&] { return running_ == 0; });
  }
  persist();
}

}  // namespace hx::dl
