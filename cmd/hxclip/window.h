#pragma once
// hxclip's popup window.
#include <atomic>
#include <string>

#include "store.h"

#include "frame/error.h"

namespace hx::clip {

// Builds the popup over the store (hidden when asked), publishes its handle
// in hwndWord for the clipboard watcher and runs the message loop until the
// program ends; "" or why the window could not be made.
Error runUI(Store& st, std::atomic<void*>& hwndWord, bool hidden);

}  // namespace hx::clip
