#pragma once
// hx-pass's one table of actions: each row a route, an `ai` word or both,
// with its text for the capability document.
#include "channel.h"
#include "frame/actions.h"

namespace hx::pass {

// In the document's order. d: what the routes act on (nullptr when only the
// texts or the machine commands are read); port: the channel's.
Actions passActions(ChannelDeps* d, int port);

}  // namespace hx::pass
