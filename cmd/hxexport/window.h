#pragma once
#include <functional>
#include <string>

#include "frame/error.h"

namespace hx::xport {

// Creates the main window, the export worker and (when http) the control
// channel, and runs the message loop. "" when the loop ended, else the
// window's set-up error.
Error runUI(int port, const std::function<bool()>& serve, const std::string& open);

}  // namespace hx::xport
