#pragma once
// hxvault's one table of actions: each row a route, an `ai` word or both,
// with its text for the capability document.
#include "frame/actions.h"

namespace hx::vault {

// In the document's order; port: the channel's.
Actions vaultActions(int port);

}  // namespace hx::vault
