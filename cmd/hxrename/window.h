#pragma once
// hxrename's main window and undo history window.
#include <functional>
#include <string>

#include "frame/error.h"

namespace hx::ren {

// Makes both windows, starts the channel (serve) once the main one stands,
// runs the message loop; "" on a normal end, else why the window could not
// be made.
Error runUI(const std::function<bool()>& serve);

}  // namespace hx::ren
