#pragma once
// The process's one standard logger. Every line is written whole under a lock:
// an optional prefix, the local date and time, the message, and a line break
// when the message lacks one. Where the lines go (standard error, a file opened
// for appending, nowhere, or a function such as a window's log list) is set
// once at start-up and may be changed later.
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "frame/text.h"

namespace hx {

// The line form, after Go's log flags. The default is the system's form
// "2024/05/01 09:30:00 message".
struct LogForm {
  std::string prefix;      // written first, or right before the message with msgPrefix
  bool date = true;        // YYYY/MM/DD and a blank
  bool time = true;        // HH:MM:SS and a blank
  bool micro = false;      // .uuuuuu after the time
  bool utc = false;        // UTC instead of local time
  bool msgPrefix = false;  // the prefix goes right before the message
};

// The calendar time a line is stamped with.
struct LogStamp {
  int year, month, day, hour, minute, second, micro;
};

// Builds one line (pure, for tests and for tools that keep lines in memory).
std::string FormatLogLine(const LogForm& form, const LogStamp& at, std::string_view msg);

void SetLogForm(const LogForm& form);
void LogToStderr();  // the default
void LogToNone();
// Opens the file for appending (created when missing) and directs the log to
// it. On failure the log stays where it was and *err holds the reason.
[[nodiscard]] bool LogToFile(const std::string& path, std::string* err = nullptr);
// Every finished line (with its line break) goes to the function.
void LogToFunc(std::function<void(std::string_view line)> sink);

// The log's lines as the message alone (no date or time), without their
// line end, to the function: for a window's log pane or a program's own log.
void LogMessagesTo(std::function<void(std::string_view msg)> sink);

// Writes one line with the current time.
void LogLine(std::string_view msg);

template <typename... A>
void logInfo(std::string_view format, const A&... args) {
  LogLine(Sprintf(format, {FmtArg(args)...}));
}

// Logs the message and ends the process with exit code 1.
[[noreturn]] void FatalLine(std::string_view msg);
template <typename... A>
[[noreturn]] void fatal(std::string_view format, const A&... args) {
  FatalLine(Sprintf(format, {FmtArg(args)...}));
}

}  // namespace hx
