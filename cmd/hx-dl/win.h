#pragma once
#include <windows.h>

#include "task.h"

namespace hx::dl {

// The main window and tray on the calling (main) thread until the tray's
// quit; then the manager shuts down. showEvent, when signalled by a second
// start, brings the window forward. 0, or 1 when the window cannot be made.
int runUI(Manager& m, int port, bool channelOn, HANDLE showEvent);

}  // namespace hx::dl
