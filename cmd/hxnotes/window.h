#pragma once
// Where the notes window joins. Until it exists runUI serves the control
// channel alone, says so in the log and keeps the process on a message loop,
// as the window's loop would.
#include <string>

namespace hx::notes {

struct UIStart {
  std::string noteDir;
  int port = 9600;
  bool httpOn = true;
  bool hidden = false;
  std::string openName;
};

// Returns "" when the message loop has ended, else the error that kept the
// window from being made.
std::string runUI(const UIStart& s);

}  // namespace hx::notes
