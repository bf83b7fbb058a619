#include "frame/entry.h"

#include <winsock2.h>
#include <windows.h>
// after windows.h: it uses its types without including it
#include <delayimp.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>

#include <boost/asio/detail/winsock_init.hpp>

#include "frame/log.h"
#include "frame/text.h"

namespace hx {
namespace {

// Process-wide: the last-resort exception filter, a system callback with no
// context of its own, reads how the program asked its faults to be written.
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

// The system DLLs cmake/delayload.cmake names are loaded at the first call
// into them, wherever that call is. On a loaded machine the loader has been
// seen to fail such a load once; the helper would then raise an exception that
// ends the program in the debugger. A failed load is tried again a few times,
// and when it still fails the program ends with a line that names the DLL and
// exit code 2, like any other fault.
constexpr DWORD kLoadRetryWaitsMs[] = {25, 50, 100, 200};

// Winsock is started when ws2_32 is loaded, that is at the first socket call,
// rather than by Boost.Asio's objects at static initialisation: those would
// load ws2_32 and start Winsock in every program at every start, also for the
// commands that never open a socket. The object below tells Asio that the
// program manages Winsock itself; it is constructed before Asio's own
// (init_priority), which then leave it alone.
__attribute__((init_priority(101))) boost::asio::detail::winsock_init<>::manual winsockStartedOnLoad;

// The module the helper is to use for a DLL just loaded; Winsock is started
// before the first call into ws2_32 goes on.
FARPROC handOver(const char* dll, HMODULE h) {
  if (lstrcmpiA(dll, "ws2_32.dll") == 0) {
    using Startup = int(WSAAPI*)(WORD, LPWSADATA);
    if (auto startup = reinterpret_cast<Startup>(reinterpret_cast<void*>(GetProcAddress(h, "WSAStartup")))) {
      WSADATA d;
      startup(MAKEWORD(2, 2), &d);
    }
  }
  return reinterpret_cast<FARPROC>(h);
}

FARPROC WINAPI delayLoadNotice(unsigned notify, PDelayLoadInfo info) {
  if (notify != dliNotePreLoadLibrary || lstrcmpiA(info->szDll, "ws2_32.dll") != 0) return nullptr;
  HMODULE h = LoadLibraryA(info->szDll);
  // When it fails, the helper's own load and then the failure hook take over.
  return h ? handOver(info->szDll, h) : nullptr;
}

[[noreturn]] void endForDelayLoad(const DelayLoadInfo* info, unsigned notify) {
  // The line may go to a sink that itself needs the DLL that failed; a
  // second failure while it is written ends the process at once.
  static std::atomic<bool> ending{false};
  if (ending.exchange(true)) ExitProcess(2);
  char what[160];
  if (notify == dliFailLoadLib)
    std::snprintf(what, sizeof what, "无法加载 %s（错误 %lu）", info->szDll,
                  static_cast<unsigned long>(info->dwLastError));
  else if (info->dlp.fImportByName)
    std::snprintf(what, sizeof what, "%s 中找不到 %s（错误 %lu）", info->szDll, info->dlp.szProcName,
                  static_cast<unsigned long>(info->dwLastError));
  else
    std::snprintf(what, sizeof what, "%s 中找不到序号 %lu（错误 %lu）", info->szDll,
                  static_cast<unsigned long>(info->dlp.dwOrdinal), static_cast<unsigned long>(info->dwLastError));
  LogLine(std::string("异常退出: ") + what);
  ExitProcess(2);
}

FARPROC WINAPI delayLoadFailed(unsigned notify, PDelayLoadInfo info) {
  if (notify == dliFailLoadLib) {
    for (DWORD wait : kLoadRetryWaitsMs) {
      Sleep(wait);
      if (HMODULE h = LoadLibraryA(info->szDll)) return handOver(info->szDll, h);
      info->dwLastError = GetLastError();
    }
  }
  // A name missing from a DLL that did load does not appear by asking again.
  endForDelayLoad(info, notify);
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

// The delay-load helper's hooks; defined here, they take the place of the
// runtime library's empty ones in every program (each links this file).
extern "C" {
PfnDliHook __pfnDliNotifyHook2 = hx::delayLoadNotice;
PfnDliHook __pfnDliFailureHook2 = hx::delayLoadFailed;
}
