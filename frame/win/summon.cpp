// The show event of a program whose second start brings the first one's
// window forward: the window side of the single-instance start-up.
#include <windows.h>

#include <thread>

#include "frame/text.h"
#include "frame/win/win.h"

namespace hx {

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
