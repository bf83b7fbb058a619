#pragma once
// The catalogue of programs the hub can start, the tools root, the per-user
// enable map "tools.json", and the availability and status rules of a row.
// No window code here: "is a window of this class there" and file facts come
// in through the small seams below so tests can drive every rule.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "frame/error.h"
#include "frame/fsutil.h"

namespace hx::remind {
class SettingsStore;
}  // namespace hx::remind

namespace hx::box {

struct ToolMeta {
  std::string id, label, desc, icon, iconFile;
  uint32_t color = 0;
  std::string run, workdir, cls, classAlt;
  bool hiddenOK = false, resident = false, builtin = false, external = false;
  std::string cat, caps;
  bool defOn = false;
};

struct ToolCard {
  std::string id, icon, iconFile, name, desc;
  uint32_t color = 0;
  bool sw = false;
};

uint32_t catColor(const std::string& cat);
const std::vector<ToolMeta>& toolList();          // 26 rows, catalogue order
const ToolMeta* toolByID(const std::string& id);  // the registry; null when unknown
const std::vector<std::string>& categoryOrder();
ToolCard remindCard();
ToolCard settingsCard();

// Where the tools live: the trimmed setting, else "<appDir>\tools" when that
// folder exists, else appDir.
std::string toolsRootDir(const std::string& toolsRootSetting, const std::string& appDir);

struct RunParts {
  std::string exePath;
  std::vector<std::string> args;
  std::string workDir;
};
RunParts toolRunParts(const ToolMeta& row, const std::string& root);
bool endsWithExe(const std::string& s);

struct ExeFacts {
  std::string path;
  bool exists = false;
  bool isSystemCmd = false;
};
ExeFacts toolExeExists(const ToolMeta& row, const std::string& root);
std::string toolExternalPath(const ToolMeta& row, const std::string& root);

struct Availability {
  std::string text;
  uint32_t color = 0;
  bool canRun = false;
};
// nowUnix: the current time; the file facts come from fileFacts().
Availability toolAvailability(const ToolMeta& row, const std::string& root, int64_t nowUnix);
std::string toolRunHint(const ToolMeta& row, const std::string& root);
// The executable's local modification time as "2024-05-01 09:30:00", or "".
std::string toolExeMtime(const ToolMeta& row, const std::string& root);

// A tool's icon file in the tools root: the name itself, then the name
// without its "hx-" prefix (or with one added); "" when neither is a file.
std::string toolIconPath(const std::string& name, const std::string& toolsRoot);

// The enable map and its file.
class ToolState {
 public:
  explicit ToolState(std::string path) : path_(std::move(path)) {}
  bool On(const std::string& id) const;
  Error Set(const std::string& id, bool on);  // "" or the error
  Error SetMany(const std::vector<std::string>& ids, bool on);
  Error save();
  const std::string& path() const { return path_; }
  std::map<std::string, bool> snapshot() const;

 private:
  friend struct ToolStoreLoad;
  friend Error initToolStoreAt(const std::string&, const remind::SettingsStore*, std::unique_ptr<ToolState>*,
                               const std::function<void(const std::string&)>&);
  Error saveLocked();
  mutable std::shared_mutex mu_;
  std::string path_;
  std::map<std::string, bool> enabled_;
  bool keepBad_ = false;  // the file on disk could not be parsed: copy it aside before the first write
};

std::string encodeToolMap(const std::map<std::string, bool>& m);
// Lenient read of "tools.json": not an object → empty; a non-boolean value → false.
// *unreadable tells whether non-blank content failed to parse as an object.
std::map<std::string, bool> decodeToolMap(std::string_view text, bool* unreadable);

// Loads the enable map from `path` into *out. A missing file is a fresh store:
// the six former switches of the settings are migrated and saved at once (a
// failed save is logged through `log` and the entries stay in memory).
// Returns "" or the error (then *out stays empty).
Error initToolStoreAt(const std::string& path, const remind::SettingsStore* settings, std::unique_ptr<ToolState>* out,
                      const std::function<void(const std::string&)>& log);

// Enabled: "remind"/"settings" always; without a store the row's defOn.
bool toolEnabled(const ToolState* store, const std::string& id);
std::vector<std::string> enabledToolIDs(const ToolState* store);
std::vector<ToolCard> allToolCards(const ToolState* store);

// A row counts as running when a window of its class (or alternative class) exists.
using ClassProbe = std::function<bool(const std::string& cls)>;
bool toolWindowRunning(const ToolMeta& row, const ClassProbe& probe);

// A window class's presence, looked up again only once the answer is older
// than ttl, by one caller while the others take the last answer. A status read probes every catalogue row, and each probe is a
// round trip to the window server: under load the reads would queue behind
// them. Forget() after a launch or an exit, so the next read is fresh. Any thread.
class ClassPresence {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  ClassPresence(ClassProbe probe, std::chrono::milliseconds ttl, Clock now = std::chrono::steady_clock::now);
  bool operator()(const std::string& cls);
  void Forget();

 private:
  ClassProbe probe_;
  std::chrono::milliseconds ttl_;
  Clock now_;
  std::mutex mu_;
  struct Seen {
    bool up = false;
    std::chrono::steady_clock::time_point at{};
    bool probing = false;  // a caller is asking again; the others take up meanwhile
  };
  std::map<std::string, Seen> seen_;
};

// What the hub knows of a row's process. windowUp: a window of its class is
// there; the salary clock counts as running when its channel answers
// (salaryUp is asked only for that row).
struct RunState {
  bool running = false;
  bool canExit = false;  // a program of ours whose window can be found and asked to end
};
RunState toolRunState(const ToolMeta& row, bool windowUp, const std::function<bool()>& salaryUp);

// Switching a tool on or off in the enable map: the one operation behind the
// panel's cards, the tools admin window and the control channel.
struct ToolSwitch {
  enum Outcome { Done, NotReady, UnknownTool, SaveFailed } outcome = Done;
  const ToolMeta* row = nullptr;
  std::string error;           // SaveFailed: the store's error
  bool startResident = false;  // Done: a resident tool was switched on; start it when absent
};
ToolSwitch switchTool(ToolState* store, const std::string& id, bool on);

struct StatusLine {
  std::string text;
  uint32_t color = 0;
};
StatusLine toolStatus(const std::string& id, const ToolState* store, bool pending, bool salaryRunning,
                      const ClassProbe& probe);

}  // namespace hx::box
