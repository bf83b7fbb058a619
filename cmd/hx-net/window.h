#pragma once
// hx-net's main window and its message loop.
namespace hx::net {

// Creates the main window, starts the control channel unless noHTTP, runs the
// message loop; 1 when the window cannot be created, else 0 once it closes.
int runGUI(int port, bool noHTTP);

}  // namespace hx::net
