#pragma once
// hxrename's main window and undo history window.
#include <string>

namespace hx::ren {

// Makes both windows, starts the channel when it is on, runs the message
// loop; "" on a normal end, else why the window could not be made.
std::string runUI(const std::string& portText, bool httpOn);

}  // namespace hx::ren
