#pragma once
// The process entry the window programs share: a last-resort handler for a
// fault nothing caught, the command line taken apart, the program's main run
// with escaped exceptions logged, and the process ended with its code (worker
// threads such as control channels end with it).
#include <functional>
#include <string>
#include <vector>

namespace hx {

// What a program's log says when its main thread dies; each line starts
// "异常退出: " and the exit code is 2.
struct EntryOptions {
  // Logged for a thrown value that is not a std::exception.
  std::string unknownText = "unknown exception";
  // Appended to the line of anything thrown out of main.
  std::string thrownSuffix;
  // A fault's line is followed by the addresses of the calling frames, one
  // line each.
  bool faultFrames = false;
};

// The return addresses of the calling frames, one "  #N 0x..." line each,
// leaving out the innermost skip frames (this function is never listed).
// For failure logs: a caught C++ exception has already left the frames that
// raised it, so the lines tell where it was caught.
std::string stackFrames(int skip = 0);

// Installs the last-resort handler, lets start() read the command line (the
// toolkit takes its own arguments there) and calls main with the words after
// the program path. Never returns: the process ends with main's code, 2 when
// main threw.
[[noreturn]] void runProgram(const EntryOptions& o, const std::function<std::vector<std::wstring>()>& start,
                             const std::function<int(const std::vector<std::string>&)>& main);

}  // namespace hx
