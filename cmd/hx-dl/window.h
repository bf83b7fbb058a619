#pragma once
#include <windows.h>

#include "task.h"

namespace hx::dl {

// The main window and tray on the calling (main) thread until the tray's
// quit; then the manager shuts down. showEvent, when signalled by a second
// start, brings the window forward. 0, or 1 when the window cannot be made.
int runUI(Manager& m, int port, bool channelOn, HANDLE showEvent);

// The manager's change hook, from any thread: asks the window, once it
// exists, to show the tasks again; repeated calls before it has done so
// cost one message.
void tasksChanged();

}  // namespace hx::dl
