// The window side of the single-instance start-up: the guard of the start
// every program takes, whose second start brings the first one's window
// forward, and the show event that asks the first one to show it.
#include <windows.h>

#include <thread>

#include "frame/ai.h"
#include "frame/errmsg.h"
#include "frame/log.h"
#include "frame/program.h"
#include "frame/text.h"
#include "frame/win/win.h"

namespace hx {

namespace {

// The single-instance guard; false when another copy holds it. Its show
// event is made once the mutex is ours.
bool holdGuard(const ProgramId& p, const ProgramHooks& h, Started& s) {
  if (!*p.mutex || (h.guarded && !h.guarded())) return true;
  std::string name = p.mutex, key;
  if (std::string suffix = envOr("HXUI_INSTANCE_SUFFIX", ""); p.mutexSuffix && !suffix.empty()) name += "-" + suffix;
  if (h.guardKey) key = "-" + h.guardKey();
  name += key;
  bool mutexFailed = false;
  SingleInstanceOptions o;
  o.onOther = h.onOther;
  o.onMutexFailed = [&](DWORD err) {
    mutexFailed = true;
    if (*p.mutexFailText) logInfo(p.mutexFailText, p.mutexFailLocal ? SysMessage(err) : SysErrText(err));
  };
  if (!acquireSingleInstance(name, p.windowClass, o)) {
    if (*p.busyText) {
      if (p.busyToStderr) PrintStderr(p.busyText);
      else LogLine(p.busyText);
    }
    return false;
  }
  if (*p.showEvent && !mutexFailed)
    s.showEvent = CreateEventW(nullptr, p.showEventAuto ? FALSE : TRUE, FALSE, Widen(p.showEvent + key).c_str());
  return true;
}

}  // namespace

int startProgram(const ProgramId& p, const ProgramHooks& h, const std::vector<std::string>& args) {
  return startProgramWith(p, h, args, holdGuard);
}

bool summonByShowEvent(const ProgramId& p) { return summonByShowEvent(p.showEvent, p.windowClass); }

bool summonByShowEvent(std::string_view showEvent, std::string_view windowClass) {
  HANDLE ev =
      OpenEventW(0x100003 /* SYNCHRONIZE | EVENT_MODIFY_STATE | EVENT_QUERY_STATE */, FALSE, Widen(showEvent).c_str());
  if (!ev) return false;
  bool ok = false;
  if (SetEvent(ev)) {
    for (int i = 0; i < 20 && !ok; i++) {
      HWND w = FindWindowW(Widen(windowClass).c_str(), nullptr);
      if (w && IsWindowVisible(w)) {
        SetForegroundWindow(w);
        ok = true;
      } else {
        Sleep(100);
      }
    }
  }
  CloseHandle(ev);
  return ok;
}

void watchShowEvent(void* event, void* window, unsigned msg) {
  std::thread([ev = HANDLE(event), w = HWND(window), msg] {
    while (WaitForSingleObject(ev, INFINITE) == WAIT_OBJECT_0) {
      ResetEvent(ev);
      PostMessageW(w, msg, 0, 0);
    }
  }).detach();
}

}  // namespace hx
