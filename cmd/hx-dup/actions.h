#pragma once
// hx-dup's one table of actions: each row a route, an `ai` word or both,
// with its text for the capability document.
#include "frame/actions.h"
#include "store.h"

namespace hx::dup {

// In the document's order; port: the channel's.
Actions dupActions(Store& st, int port);

}  // namespace hx::dup
