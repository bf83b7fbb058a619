// hx-todo's start beside its windows: the folders it keeps its data and log
// in, the log and the handlers of whatever ends the process, and the store
// and pet record a start opens.
#include "start.h"

#include <windows.h>

#include <cstdio>
#include <exception>

#include "app.h"
#include "frame/ai.h"
#include "frame/fsutil.h"
#include "frame/log.h"
#include "channel.h"
#include "frame/program.h"
#include "frame/text.h"
#include "remind/folders.h"

namespace hx::todo {
namespace {

std::string inHexiu(const std::string& base) { return joinPath(joinPath(base, "Hexiu"), "HxTodo"); }

std::string userDataDir() {
  std::string cfg = envOr("APPDATA", "");
  return cfg.empty() ? "" : inHexiu(cfg);
}

std::string userLogDir() {
  if (std::string local = envOr("LOCALAPPDATA", ""); !local.empty()) return inHexiu(local);
  if (std::string cfg = userDataDir(); !cfg.empty()) return cfg;
  return ".";
}

std::string defaultDataDir() {
  if (std::string d = userDataDir(); !d.empty()) return d;
  if (std::string d = exeDir(); !d.empty()) return d;
  return ".";
}

// The process's own facts beside the windows': where the log goes and the
// fault handler the entry set up before this program's. Process-wide: the
// terminate and fault handlers that read it take no argument.
struct ProcessState {
  // True once the log goes to a file: lines that end the program are then
  // repeated on standard error.
  bool logInFile = false;
  LPTOP_LEVEL_EXCEPTION_FILTER entryFilter = nullptr;
};
ProcessState proc;

void sayStderr(const std::string& line) {
  if (proc.logInFile) PrintStderr(line + "\n");
}

// An exception that leaves a worker thread (a request or the reminder loop)
// ends the process like one on the main thread, with its line.
[[noreturn]] void onTerminate() {
  std::string what = "std::terminate";
  if (std::exception_ptr e = std::current_exception()) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& x) {
      what = x.what();
    } catch (...) {
      what = "unknown exception";
    }
  }
  sayEnd("异常退出: " + what);
  ExitProcess(2);
}

// A fault nothing caught is logged by the entry's handler; its line is also
// put on standard error first.
LONG WINAPI echoFault(EXCEPTION_POINTERS* ep) {
  char head[96];
  std::snprintf(head, sizeof head, "异常退出: exception 0x%08lX at %p",
                static_cast<unsigned long>(ep->ExceptionRecord->ExceptionCode), ep->ExceptionRecord->ExceptionAddress);
  sayStderr(head);
  return proc.entryFilter ? proc.entryFilter(ep) : EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

void sayEnd(const std::string& line) {
  LogLine(line);
  sayStderr(line);
}

void startFailed(const std::string& line) {
  sayEnd(line);
  ExitProcess(1);
}

// A named file that cannot be opened leaves the log on standard error, which
// is told why.
void openTodoLog(const std::string& flagValue) {
  std::set_terminate(onTerminate);
  proc.entryFilter = SetUnhandledExceptionFilter(echoFault);
  std::string path(TrimSpace(flagValue));
  if (path.empty()) path = envOr(ids::hxTodo.logVar, "");
  if (path.empty()) {
    if (std::string e = makeDirs(userLogDir()); !e.empty()) {
      logInfo("创建日志目录失败，日志写到标准错误: %s", e);
      return;
    }
    path = joinPath(userLogDir(), "hx-todo.log");
  }
  std::string err;
  if (LogToFile(path, &err)) proc.logInFile = true;
  else logInfo("打开日志文件失败，日志写到标准错误: %s", err);
}

std::string dataFolder(const std::string& dataFlag) {
  std::string dataDir(TrimSpace(dataFlag));
  return dataDir.empty() ? defaultDataDir() : dataDir;
}

int openData(const std::string& dataFlag, bool fast) {
  std::string dataDir = dataFolder(dataFlag);
  if (TrimSpace(dataFlag).empty())
    if (std::string exe = exeDir(); !exe.empty())
      remind::migrateFiles(exe, dataDir, userLogDir(), {"todos.json", "pet.json"});
  App& a = app();
  StoreOptions so;
  so.changed = [] {
    if (HWND w = app().hwndManage) PostMessageW(w, kMsgReload, 0, 0);
  };
  so.trashLog = [](const std::string& line) { remind::writeLogFileIn(userLogDir(), "trash.log", "最近删除", line); };
  std::string err;
  a.store = Store::Open(dataDir, so, &err);
  if (!a.store) startFailed("初始化待办数据失败: " + err);
  a.pet = Pet::Load(dataDir, fast, remind::SystemClock(), &err);
  if (!a.pet) startFailed("初始化宠物状态失败: " + err);
  logInfo("禾岫宠物待办 v%s  数据目录: %s", kVersion, dataDir);
  if (fast) logInfo("调试模式：饥饿周期 10 秒");
  return 0;
}

}  // namespace hx::todo
