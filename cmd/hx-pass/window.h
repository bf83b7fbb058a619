#pragma once
// Where hx-pass's main window joins. Until it exists the program runs its
// control channel alone: runWindow says so in the log and keeps the process
// alive on a message loop, as the window's loop would.
#include <functional>

namespace hx::pass {

class Vault;
class Sessions;

struct WindowDeps {
  Vault* vault = nullptr;
  Sessions* sessions = nullptr;
};

// Returns when the program should end.
void runWindow(int port, bool noHTTP, bool hidden, WindowDeps d);

// What the channel calls after each change it made; the window sets it to
// post WM_APP + 1 to itself. Empty while there is no window.
extern std::function<void()> g_refreshWindow;

}  // namespace hx::pass
