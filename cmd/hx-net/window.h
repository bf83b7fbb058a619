#pragma once
// hx-net's main window and its message loop.
#include <cstdint>
#include <functional>
#include <string>

#include "frame/error.h"

namespace hx::net {

// Creates the main window, starts the control channel (its failure, in
// words, shows as the window's status), runs the message loop; 1 when the
// window cannot be created, else 0 once it closes.
int runGUI(const std::function<Error()>& startChannel);
// The bottom bar's line (colour 0x00BBGGRR); callable from any thread.
void setStatus(const std::string& text, uint32_t color);

}  // namespace hx::net
