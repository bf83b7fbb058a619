#pragma once
// The download manager: the task list, its store "tasks.json", the scheduler
// that starts a worker per waiting task up to the limit, the speed ticker and
// the operations the window and the control channel share. No Win32 here:
// files go through fsops.h, the network through the worker (download.h).
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "frame/json.h"

namespace hx::dl {

inline constexpr char kWaiting[] = "等待";
inline constexpr char kRunning[] = "下载中";
inline constexpr char kPaused[] = "暂停";
inline constexpr char kFailed[] = "失败";
inline constexpr char kDone[] = "完成";

struct Task {
  int64_t ID = 0;
  std::string URL, Dir, Name, SavePath;
  int64_t Total = -1, Done = 0;
  std::string Status, Err;
  bool RangeOK = true;
  std::string CreatedAt;
  // In memory only.
  int64_t Speed = 0, lastDone = 0;
  bool nameFromCD = false;
  // The remote file's identity from the last answer (ETag, else
  // Last-Modified), so a resume can tell a changed file from the one the part
  // file came from.
  std::string etag, lastModified;
};

struct TaskView {
  Task t;
  bool partExists = false;
  double progress = 0;
};

json::Value taskJSON(const Task& t);
json::Value viewJSON(const TaskView& v);
// The store's bytes: an indented array, [] when empty.
std::string encodeStore(const std::vector<Task>& tasks);
// nullopt (with *err) when the text is not an array of task records.
std::optional<std::vector<Task>> decodeStore(std::string_view text, std::string* err = nullptr);
double progressOf(int64_t done, int64_t total);

// An operation's failure; recycle marks a refused recycle-bin move (the task
// is gone, its files stayed).
struct OpError {
  std::string msg;
  bool recycle = false;
};
using OpResult = std::optional<OpError>;

// A worker's cancellation: set once; hooks run at that moment (they end a
// blocked read).
class Cancel {
 public:
  void cancel();
  bool cancelled() const { return flag_.load(); }
  // Runs fn now when already cancelled.
  void onCancel(std::function<void()> fn);

 private:
  std::atomic<bool> flag_{false};
  std::mutex mu_;
  std::vector<std::function<void()>> hooks_;
};

// Closed by the worker when it ends.
class DoneQ {
 public:
  void close();
  // True when closed within the time.
  bool waitFor(int ms);

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool closed_ = false;
};

class Manager;
// Runs one task's download to its end (download.cpp); tests may start none.
using WorkFn = std::function<void(Manager&, std::shared_ptr<Task>, std::shared_ptr<Cancel>)>;

struct ManagerOptions {
  std::string dir;  // data folder
  int maxJobs = 3;
  std::string defaultDir;                               // empty: defaultDownloadDir()
  std::function<std::string()> now;                     // "YYYY-MM-DD HH:MM:SS"; empty: local clock
  WorkFn work;                                          // empty: the WinHTTP worker
  std::function<OpResult(const std::string&)> recycle;  // empty: the recycle bin
  // Called, on whichever thread made it, after each change of a task's state
  // (every save of the store, and a task starting), so a window can follow
  // the tasks without asking over and over; it must not block.
  std::function<void()> onChange;
};

class Manager {
 public:
  explicit Manager(ManagerOptions o);
  ~Manager();

  struct Added {
    int64_t id = 0;
    std::string name;
  };
  [[nodiscard]] std::variant<Added, OpError> Add(std::string_view link, std::string_view saveDir);
  [[nodiscard]] OpResult Pause(int64_t id);
  [[nodiscard]] OpResult Resume(int64_t id);
  [[nodiscard]] OpResult Remove(int64_t id, bool withFile);
  std::optional<TaskView> Get(int64_t id);
  std::vector<TaskView> List();
  int Jobs() const { return maxJobs_; }
  const std::string& DefaultDir() const { return defaultDir_; }
  std::string StorePath() const;

  // The threads of the process's life: scheduler and speed ticker.
  void Start();
  void Shutdown();
  void notify();
  void schedule();
  // One speed tick (the ticker calls it every 500 ms while a task runs);
  // returns whether it saw progress, and in *running whether a task runs.
  bool speedTick(bool* running = nullptr);
  void persist();

  // ---- called by the worker ----
  // The task's link, save path and total as the worker starts, with Done set
  // to the part file's size; nullopt when the task is gone.
  std::optional<Task> workerBegin(int64_t id, int64_t offset);
  void addDone(int64_t id, int64_t n);
  void settle(int64_t id, const Cancel& c, const std::string& msg);
  void finish(int64_t id, const std::string& partPath);
  void workerEnd(int64_t id, const std::shared_ptr<Cancel>& c);
  // Runs fn on the task under the mutex; false when the task is gone.
  bool withTask(int64_t id, const std::function<void(Task&)>& fn);
  // The save path a finished download takes: the task's own, or the next
  // free "name(n).ext" beside it when a file is there already.
  static std::string freeTarget(const std::string& dir, const std::string& name, std::string* newName);

 private:
  void load();
  TaskView view(const Task& t) const;
  void startWorker(const std::shared_ptr<Task>& t);

  ManagerOptions o_;
  int maxJobs_;
  std::string defaultDir_;
  mutable std::mutex mu_;
  std::vector<std::shared_ptr<Task>> tasks_;
  std::map<int64_t, std::shared_ptr<Task>> byID_;
  std::map<int64_t, std::shared_ptr<Cancel>> cancels_;
  std::map<int64_t, std::shared_ptr<DoneQ>> dones_;
  std::map<int64_t, bool> paused_;
  int64_t nextID_ = 0;
  bool closing_ = false;
  // The store could not be parsed at load: kept as ".bad" before the first save.
  bool badStore_ = false;

  std::mutex wakeMu_;
  std::condition_variable wakeCv_;
  int wakePending_ = 0;
  bool stop_ = false;
  bool started_ = false;  // a task began running: the parked speed ticker goes on

  std::mutex wgMu_;
  std::condition_variable wgCv_;
  int running_ = 0;

  std::mutex persistMu_;
  int progressTicks_ = 0;
  std::vector<std::thread> threads_;
};

// The process-wide manager the window, the handlers and the workers reach.
Manager* theManager();
void setTheManager(Manager* m);

std::string localNowText();

}  // namespace hx::dl
