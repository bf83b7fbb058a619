/*
 * Builds each log line and delivers it to whichever target is current. One LogState keeps the
 * form, target, file handle and sink behind a single mutex. The setters change it under that lock,
 * and LogLine holds the lock from reading the form until the line is delivered, so lines of
 * different threads do not mix and the target cannot change halfway. FormatLogLine touches none of
 * that state: form, stamp and message come in as arguments.
 */
#include "frame/log.h"

#include "frame/ai.h"

#include <windows.h>

#include <cstdio>
#include <memory>
#include <mutex>

namespace hx {
namespace {

enum class Target { Stderr, None, File, Func };

struct LogState {
  std::mutex mu;
  LogForm form;
  Target target = Target::Stderr;
  HANDLE file = INVALID_HANDLE_VALUE;
  std::function<void(std::string_view)> sink;
};

LogState& State() {
  static LogState* s = new LogState;  // never destroyed: threads may log during exit
  return *s;
}

void Put2(std::string& out, int v) {
  out.push_back(char('0' + (v / 10) % 10));
  out.push_back(char('0' + v % 10));
}

LogStamp Now(bool utc) {
  FILETIME ft;
  GetSystemTimePreciseAsFileTime(&ft);
  ULARGE_INTEGER u;
  u.LowPart = ft.dwLowDateTime;
  u.HighPart = ft.dwHighDateTime;
  // A FILETIME counts steps of 100 ns, so ten make a microsecond: 12345678 steps are 1234567
  // microseconds, of which 234567 lie within the second.
  int micro = int((u.QuadPart / 10) % 1000000);
  SYSTEMTIME st, lt;
  FileTimeToSystemTime(&ft, &st);
  // When the conversion to local time fails, the stamp falls back to UTC.
  if (utc || !SystemTimeToTzSpecificLocalTime(nullptr, &st, &lt)) lt = st;
  return {lt.wYear, lt.wMonth, lt.wDay, lt.wHour, lt.wMinute, lt.wSecond, micro};
}

}  // namespace

std::string FormatLogLine(const LogForm& f, const LogStamp& at, std::string_view msg) {
  std::string out;
  out.reserve(f.prefix.size() + 27 + msg.size());
  if (!f.msgPrefix) out += f.prefix;
  if (f.date) {
    out += std::to_string(at.year);
    out.push_back('/');
    Put2(out, at.month);
    out.push_back('/');
    Put2(out, at.day);
    out.push_back(' ');
  }
  if (f.time || f.micro) {
    Put2(out, at.hour);
    out.push_back(':');
    Put2(out, at.minute);
    out.push_back(':');
    Put2(out, at.second);
    if (f.micro) {
      char buf[8];
      std::snprintf(buf, sizeof buf, ".%06d", at.micro % 1000000);
      out += buf;
    }
    out.push_back(' ');
  }
  if (f.msgPrefix) out += f.prefix;
  out += msg;
  if (msg.empty() || msg.back() != '\n') out.push_back('\n');
  return out;
}

void SetLogForm(const LogForm& form) {
  std::lock_guard<std::mutex> lk(State().mu);
  State().form = form;
}

// Takes ownership of the handle. The previous one is closed under the lock, so no LogLine can be
// writing to it at that moment.
static void SwitchTarget(Target t, HANDLE file, std::function<void(std::string_view)> sink) {
  auto& s = State();
  std::lock_guard<std::mutex> lk(s.mu);
  if (s.file != INVALID_HANDLE_VALUE) CloseHandle(s.file);
  s.file = file;
  s.target = t;
  s.sink = std::move(sink);
}

void LogToStderr() { SwitchTarget(Target::Stderr, INVALID_HANDLE_VALUE, nullptr); }
void LogToNone() { SwitchTarget(Target::None, INVALID_HANDLE_VALUE, nullptr); }
void LogToFunc(std::function<void(std::string_view)> sink) {
  SwitchTarget(Target::Func, INVALID_HANDLE_VALUE, std::move(sink));
}

void LogMessagesTo(std::function<void(std::string_view)> sink) {
  LogForm bare;
  bare.date = bare.time = false;
  SetLogForm(bare);
  // FormatLogLine ends every line with a break, which is cut off again here before the sink sees
  // the text.
  LogToFunc([sink = std::move(sink)](std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    sink(line);
  });
}

bool LogToFile(const std::string& path, std::string* err) {
  Utf16Ptr p(path);
  // Append access without general write access makes each write land at the current end of the
  // file, even when another process appends too.
  HANDLE h = p.get() ? CreateFileW(p, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)
                     : INVALID_HANDLE_VALUE;
  if (h == INVALID_HANDLE_VALUE) {
    if (err) *err = "cannot open log file " + path + " (error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  SwitchTarget(Target::File, h, nullptr);
  return true;
}

// The sink runs with the lock held and the mutex is not recursive, so a sink must neither log nor
// switch the target.
void LogLine(std::string_view msg) {
  auto& s = State();
  std::lock_guard<std::mutex> lk(s.mu);
  if (s.target == Target::None) return;
  std::string line = FormatLogLine(s.form, Now(s.form.utc), msg);
  switch (s.target) {
    case Target::Stderr: PrintStderr(line); break;
    case Target::File: {
      DWORD n;
      WriteFile(s.file, line.data(), DWORD(line.size()), &n, nullptr);
      break;
    }
    case Target::Func:
      if (s.sink) s.sink(line);
      break;
    case Target::None: break;
  }
}

void FatalLine(std::string_view msg) {
  LogLine(msg);
  ExitProcess(1);
}

}  // namespace hx
