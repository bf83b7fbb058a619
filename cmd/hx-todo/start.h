#pragma once
// hx-todo's start beside its windows: the data and log folders, the log with
// what ends the process, and the store and pet record a start opens.
#include <string>

namespace hx::todo {

// The data folder the flag names, or the user's own.
std::string dataFolder(const std::string& dataFlag);
// -log, else HX_TODO_LOG, else "hx-todo.log" in the log folder; from then on
// whatever ends the program (an exception leaving any thread, a fault) also
// says so on standard error when the log went to a file.
void openTodoLog(const std::string& flagValue);
// The data folder with its one-time copy, the store and the pet record;
// only the copy that holds the folder's guard opens them. A store that
// cannot be opened ends the process.
int openData(const std::string& dataFlag, bool fast);
// A line that ends the program: the log and, when the log is a file,
// standard error.
void sayEnd(const std::string& line);

}  // namespace hx::todo
