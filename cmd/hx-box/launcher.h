#pragma once
// Starting, summoning and ending the tools of the catalogue. Every process the
// hub starts goes into one job object that kills its members when the hub's
// handle closes, and its process handle is kept until the hub exits, so the
// exit ends exactly the processes the hub started, never a reused process id.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cmd/hx-box/tools.h"
#include "frame/error.h"

namespace hx::box {

// A top-level window of the class exists (any title, any visibility).
bool isToolRunning(const std::string& cls);
// Which of a fixed set of window classes have a top-level window, kept
// current at little cost to the Wine server, where every look at a window
// of another process is a round trip. A class found is then followed by a
// wait on its process (free until the process ends), so a round only looks
// for the classes that are not running: with every tool up it asks the
// server once, not once per window or per class. A class whose window is
// the caller's own is followed by that window, which the process can see
// without asking.
class RunWatch {
 public:
  explicit RunWatch(std::vector<std::string> classes);
  ~RunWatch();
  RunWatch(const RunWatch&) = delete;
  RunWatch& operator=(const RunWatch&) = delete;
  // One round: what isToolRunning tells of each class now.
  std::unordered_map<std::string, bool> Round();

 private:
  struct Entry {
    std::string cls;
    std::wstring wcls;
    HANDLE proc = nullptr;  // the process of the window found, when another's
    HWND own = nullptr;     // the window found, when it is this process's
    bool up = false;
  };
  void drop(Entry& e);
  std::vector<Entry> e_;
};
// Finds a window of the class and restores it to the front; false when none.
bool summonWindow(const std::string& cls, int delayMs);
bool summonAnyDelay(const ToolMeta& row, int delayMs);

// Quotes one argument by the usual command-line rules.
std::string quoteArg(const std::string& a);

struct LaunchOutcome {
  std::string text;
  bool failed = false;
};

class Launcher {
 public:
  struct Config {
    std::function<std::string()> toolsRoot;
    std::function<void(const std::string&)> log;
    // Hides the hub's windows for a starting tool; keepMiniPanel for a launch
    // from the mini panel, which stays open.
    std::function<void(bool keepMiniPanel)> yieldMain;
    std::function<std::string(const std::string&)> errMsg;  // user text of an error
    std::function<int64_t()> nowUnix;
  };
  explicit Launcher(Config c);
  ~Launcher();

  // The hint line's text and whether the tool could not be started or
  // opened; waits up to about 3 s for the tool's window. keepMiniPanel: asked
  // from the mini panel, which the yield leaves open.
  LaunchOutcome launchTool(const std::string& id, bool keepMiniPanel = false);
  // "" or the error text.
  Error startToolProc(const ToolMeta& row);
  LaunchOutcome openExternal(const ToolMeta& row);
  std::pair<bool, std::string> exitToolProcess(const ToolMeta& row);
  void startToolIfAbsent(const std::string& id);
  // Starts every resident, enabled tool that is not running; returns when all tried.
  void autostartTools(const std::function<bool(const std::string&)>& enabled);
  // At exit: closes the job and ends every started process through its kept
  // handle, checking up to 30 times 100 ms apart (a second kill at the 16th).
  void killToolChildren();

  size_t startedCount() const;

 private:
  void* ensureJob();
  void* takeJobHandle();
  void log(const std::string& s) const {
    if (cfg_.log) cfg_.log(s);
  }

  struct Started {
    uint32_t pid;
    void* process;  // kept open until the exit
  };
  Config cfg_;
  mutable std::mutex toolPidsMu_;
  std::vector<Started> started_;
  std::mutex jobMu_;
  std::once_flag jobOnce_;
  void* job_ = nullptr;
};

std::vector<std::string> browserCandidates();

}  // namespace hx::box
