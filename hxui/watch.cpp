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

// Process-wide: one watch, as it looks at every top-level window of the process.
struct Watch {
  std::once_flag started;
  std::mutex mu;                                    // guards the two maps
  std::unordered_map<HWND, std::string> sig, pend;  // each window's layout, and a change not yet held
  bool inPass = false;                              // the UI thread's own flag: a pass never nests in another
};
Watch watch;

struct OwnWindows {
  DWORD pid = 0;
  std::vector<HWND> wins;
};

BOOL CALLBACK watchEnumCb(HWND h, LPARAM lp) {
  auto* own = reinterpret_cast<OwnWindows*>(lp);
  DWORD pid = 0;
  GetWindowThreadProcessId(h, &pid);
  if (pid == own->pid) own->wins.push_back(h);
  return TRUE;
}

void CALLBACK watchTimerProc(HWND, UINT, UINT_PTR, DWORD) { watchTick(); }

}  // namespace

void startLayoutWatch() {
  if (!AuditEnabled()) return;
  std::call_once(watch.started, [] {
    writeLog(hx::Format("[%s] auto-watch start pid=%d\n", auditTimestamp(), GetCurrentProcessId()));
    SetTimer(nullptr, 0, 400, watchTimerProc);
  });
}

void watchTick() {
  if (watch.inPass) return;
  watch.inPass = true;
  OwnWindows own{GetCurrentProcessId(), {}};
  EnumWindows(watchEnumCb, LPARAM(&own));
  for (HWND h : own.wins) {
    if (!IsWindowVisible(h)) continue;
    Snapshot s = auditSnapshot(h);
    if (!s.ok || s.container.W <= 0 || s.container.H <= 0) continue;
    bool audit = false;
    {
      std::lock_guard lk(watch.mu);
      auto it = watch.sig.find(h);
      std::string& pend = watch.pend[h];
      if (it == watch.sig.end()) {
        watch.sig[h] = s.signature;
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
  watch.inPass = false;
}

}  // namespace hxui
