#include "frame/entry.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <exception>

#include "frame/log.h"
#include "frame/text.h"

namespace hx {
namespace {

EntryOptions entryOptions;

LONG WINAPI lastResort(EXCEPTION_POINTERS* ep) {
  char head[96];
  std::snprintf(head, sizeof head, "exception 0x%08lX at %p",
                static_cast<unsigned long>(ep->ExceptionRecord->ExceptionCode), ep->ExceptionRecord->ExceptionAddress);
  std::string text = std::string("异常退出: ") + head;
  if (entryOptions.faultFrames) text += "\n" + stackFrames();
  LogLine(text);
  ExitProcess(2);
}

}  // namespace

std::string stackFrames(int skip) {
  void* frames[32];
  USHORT n = CaptureStackBackTrace(DWORD(1 + std::max(skip, 0)), 32, frames, nullptr);
  std::string text;
  for (USHORT i = 0; i < n; ++i) {
    char line[32];
    std::snprintf(line, sizeof line, "  #%u %p\n", unsigned(i), frames[i]);
    text += line;
  }
  return text;
}

void runProgram(const EntryOptions& o, const std::function<std::vector<std::wstring>()>& start,
                const std::function<int(const std::vector<std::string>&)>& main) {
  entryOptions = o;
  SetUnhandledExceptionFilter(lastResort);
  std::vector<std::wstring> all = start();
  std::vector<std::string> args;
  for (size_t i = 1; i < all.size(); ++i) args.push_back(Narrow(all[i]));
  int code = 0;
  try {
    code = main(args);
  } catch (const std::exception& e) {
    LogLine(std::string("异常退出: ") + e.what() + o.thrownSuffix);
    code = 2;
  } catch (...) {
    LogLine("异常退出: " + o.unknownText + o.thrownSuffix);
    code = 2;
  }
  ExitProcess(UINT(code));
}

}  // namespace hx
