#pragma once
// The AI help window: how scripts and agents drive hx-net without its window.
#include <windows.h>

#include <string>

namespace hx::net {

// The help text with the control channel's port.
std::string aiHelpText(int port);
// Opens the help over the owner, which stays disabled while it shows.
void openAIHelp(HWND owner, HINSTANCE inst);

}  // namespace hx::net
