#pragma once
// Where hx-pass's main window joins. Until it exists the program runs its
// control channel alone: runWindow says so in the log and keeps the process
// alive on a message loop, as the window's loop would.
#include <atomic>

namespace hx::pass {

class Vault;
class Sessions;

struct WindowDeps {
  Vault* vault = nullptr;
  Sessions* sessions = nullptr;
};

// Returns when the program should end.
void runWindow(int port, bool noHTTP, bool hidden, WindowDeps d);

// The main window once it exists (null before and without one). The channel
// posts WM_APP + 1 to it after each change it made; read without a lock.
extern std::atomic<void*> g_mainHwnd;
inline constexpr unsigned kMsgRefresh = 0x8001;  // WM_APP + 1

}  // namespace hx::pass
