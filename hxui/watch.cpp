// Layout watch: while the audit is on, every 400 ms each visible top-level
// window of the process is snapshotted, and a window whose layout changed and
// then held for two looks is audited again. The passes run on the thread that
// started the watch (the UI thread, which runs the host audits) through a
// thread timer, so the snapshot's window moves and the report's forced repaint
// happen on the thread that owns the windows.
#include <mutex>
#include <unordered_map>

#include "frame/text.h"
#include "hxui/layout_audit.h"
#include "hxui/textaudit.h"

namespace hxui {
namespace {

std::once_flag watchOnce;
std::mutex watchMu;
std::unordered_map<HWND, std::string> watchSig, watchPend;
DWORD watchPID = 0;
std::vector<HWND> watchWins;
bool inPass = false;  // the UI thread's own flag: a pass never nests in another

BOOL CALLBACK watchEnumCb(HWND h, LPARAM) {
  DWORD pid = 0;
  GetWindowThreadProcessId(h, &pid);
  if (pid == watchPID) watchWins.push_back(h);
  return TRUE;
}

void CALLBACK watchTimerProc(HWND, UINT, UINT_PTR, DWORD) { watchTick(); }

}  // namespace

void startLayoutWatch() {
  if (!AuditEnabled()) return;
  std::call_once(watchOnce, [] {
    writeLog(hx::Format("[%s] auto-watch start pid=%d\n", auditTimestamp(), GetCurrentProcessId()));
    SetTimer(nullptr, 0, 400, watchTimerProc);
  });
}

void watchTick() {
  if (inPass) return;
  inPass = true;
  watchPID = GetCurrentProcessId();
  watchWins.clear();
  EnumWindows(watchEnumCb, 0);
  std::vector<HWND> wins = watchWins;
  for (HWND h : wins) {
    if (!IsWindowVisible(h)) continue;
    Snapshot s = auditSnapshot(h);
    if (!s.ok || s.container.W <= 0 || s.container.H <= 0) continue;
    bool audit = false;
    {
      std::lock_guard lk(watchMu);
      auto it = watchSig.find(h);
      std::string& pend = watchPend[h];
      if (it == watchSig.end()) {
        watchSig[h] = s.signature;
        pend.clear();
        audit = true;
      } else if (s.signature == it->second) {
        pend.clear();
      } else if (s.signature != pend) {
        pend = s.signature;
      } else {
        it->second = s.signature;
        pend.clear();
        audit = true;
      }
    }
    if (audit)
      reportAudit(h, s.container, s.boxes, hx::Format("auto host=%s boxes=%d", auditClassName(h), int(s.boxes.size())));
  }
  inPass = false;
}

}  // namespace hxui
