#pragma once
// hxsalary's window.
#include <functional>

#include "engine.h"

namespace hx::salary {

// Builds the window over the running engine (shown unless hidden), watches
// the show event a second start sets (when there is one), adds the tray
// icon, calls ready and runs the message loop until the program ends.
void runWindow(Engine& e, bool hidden, void* showEvent, const std::function<void()>& ready);

}  // namespace hx::salary
