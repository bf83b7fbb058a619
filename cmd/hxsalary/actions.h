#pragma once
// hxsalary's one table of actions: the channel's routes, which the hub and
// scripts call (the program has no `ai` words and no capability document).
#include "engine.h"
#include "frame/actions.h"

namespace hx::salary {

// e: the engine the routes act on.
Actions salaryActions(Engine& e);

}  // namespace hx::salary
