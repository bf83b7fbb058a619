// Process entry of hx-todo.exe: the start its record describes (with `ai`
// first one machine command; one copy per data folder, a second start shows
// the first one's manager), its own log folder, the data folder with its
// one-time copy, the store and the pet record, every window (all hidden but
// the pet), the tray icon, the control channel, the reminder loop and the
// message loop that also drives the pet's animation.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <random>
#include <thread>

#include "app.h"
#include "channel.h"
#include "frame/ai.h"
#include "frame/entry.h"
#include "frame/errmsg.h"
#include "frame/flags.h"
#include "frame/fsutil.h"
#include "frame/log.h"
#include "frame/program.h"
#include "frame/text.h"
#include "frame/win/tray.h"
#include "frame/win/win.h"
#include "hxui/startup.h"
#include "hxui/theme.h"
#include "remind/folders.h"

namespace hx::todo {

App& app() {
  static App a;
  return a;
}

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
// fault handler the entry set up before this program's.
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

void sayEnd(const std::string& line) {
  LogLine(line);
  sayStderr(line);
}

// -log, else HX_TODO_LOG, else "hx-todo.log" in the log folder; a named file
// that cannot be opened leaves the log on standard error, which is told why.
void openTodoLog(const std::string& flagValue) {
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

// The 16 x 16 face: a violet disc with two dark eyes.
HICON drawAppIcon() {
  unsigned char px[16 * 16 * 4];
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 16; x++) {
      unsigned char* p = px + (y * 16 + x) * 4;
      int d = (x - 8) * (x - 8) + (y - 9) * (y - 9);
      bool eye = ((x >= 4 && x <= 6) || (x >= 10 && x <= 12)) && y >= 7 && y <= 10;
      if (d >= 50) p[0] = p[1] = p[2] = p[3] = 0;
      else if (eye) p[0] = 16, p[1] = 16, p[2] = 32, p[3] = 255;
      else p[0] = 255, p[1] = 92, p[2] = 124, p[3] = 255;
    }
  unsigned char mask[32];
  memset(mask, 0xFF, sizeof mask);
  return CreateIcon(GetModuleHandleW(nullptr), 16, 16, 1, 32, mask, px);
}

HFONT createFontYH(int height, int weight) {
  return CreateFontW(height, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"Microsoft YaHei UI");
}

void addTodoRoutes(http::Server& s, int port) {
  App& a = app();
  UiHooks ui;
  ui.fed = [](int food) {
    if (HWND w = app().hwndPet.load()) PostMessageW(w, kMsgFeed, WPARAM(food), 0);
  };
  ui.show = [] {
    if (HWND w = app().hwndPet.load()) PostMessageW(w, kMsgShowPet, 0, 0);
  };
  ui.hide = [] {
    if (HWND w = app().hwndPet.load()) PostMessageW(w, kMsgHidePet, 0, 0);
  };
  ui.remind = [](const RemindItem& it) { enqueueRemind(it); };
  registerRoutes(s, *a.store, *a.pet, ui, port);
}

// Messages are drained, then the pet ticks every 50 ms at most; missed
// frames are dropped, not caught up. Between the two the thread sleeps until
// a message comes or the next frame is due; while the pet is hidden its clock
// is stopped and only a message wakes the thread.
void runLoop() {
  using namespace std::chrono;
  steady_clock::time_point next;
  bool ticking = true;
  MessageLoop loop;
  loop.firstIdle = [&next] {
    logInfo("UI: 准备 ShowWindow（启动队列已排空）");
    HWND pet = app().hwndPet.load();
    ShowWindow(pet, SW_SHOWNA);
    UpdateWindow(pet);
    logInfo("UI: 宠物窗已显示，动画开始");
    if (tipShouldShow()) showFirstRunTip();
    next = steady_clock::now() + milliseconds(50);
  };
  loop.nextDue = [&next, &ticking]() -> DWORD {
    if (!petClockOn()) {
      ticking = false;
      return INFINITE;
    }
    auto now = steady_clock::now();
    if (!ticking) next = now + milliseconds(50);  // shown again: the first frame a tick from now
    ticking = true;
    if (now >= next) {
      next = now - next > milliseconds(250) ? now + milliseconds(50) : next + milliseconds(50);
      tickPet();
      return 0;  // the repaint it asked for is a message: drain it first
    }
    return DWORD(duration_cast<milliseconds>(next - now + microseconds(999)).count());
  };
  runMessageLoop(loop);
}

void runUI(const std::function<bool()>& serve, void* showEvent) {
  App& a = app();
  SetProcessDPIAware();
  a.inst = GetModuleHandleW(nullptr);
  a.fontSm = createFontYH(-12, 400);
  a.fontBig = createFontYH(-26, 700);
  a.bgBrush = CreateSolidBrush(hxui::BG);
  a.trayIcon = drawAppIcon();
  if (HICON res = HICON(LoadImageW(a.inst, MAKEINTRESOURCEW(1), IMAGE_ICON, 16, 16, 0))) a.trayIcon = res;
  auto pair = winIconPair(a.trayIcon);
  a.iconBig = pair.first;
  a.iconSmall = pair.second;

  HWND pet = createPetWindow();
  logInfo("UI: 宠物窗创建完成 hwnd=0x%x", uint64_t(uintptr_t(pet)));
  createTipWindow();
  createManageWindow();
  winIconApply(a.hwndManage, a.iconBig, a.iconSmall);
  createRemindWindow();
  createStatsWindow();
  createTrashWindow();
  logInfo("UI: 管理/提醒/统计窗创建完成 m=0x%x r=0x%x s=0x%x", uint64_t(uintptr_t(a.hwndManage)),
          uint64_t(uintptr_t(a.hwndRemind)), uint64_t(uintptr_t(a.hwndStats)));
  if (showEvent) watchShowEvent(showEvent, a.hwndManage, kMsgShowManage);
  if (!a.tray.add(pet, kMsgTray, a.trayIcon, "禾岫宠物待办（待办提醒）")) logInfo("托盘图标创建失败（功能不受影响）");
  logInfo("UI: 托盘就绪");
  serve();
  startRemindLoop();
  logInfo("UI: 进入消息循环");
  runLoop();
  a.tray.remove();
}

// The data folder the flag names, or the user's own.
std::string dataFolder(const std::string& dataFlag) {
  std::string dataDir(TrimSpace(dataFlag));
  return dataDir.empty() ? defaultDataDir() : dataDir;
}

// The data folder with its one-time copy, the store and the pet record;
// only the copy that holds the folder's guard opens them.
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

int todoMain(const std::vector<std::string>& args) {
  std::string* dataFlag = nullptr;
  bool* fast = nullptr;
  ProgramHooks h;
  h.ai = [](const std::vector<std::string>& words) { return aiMain(words, liveAiIO()); };
  h.flags = [&](FlagSet& fs) {
    dataFlag = fs.String("data", "", "数据目录（默认 %APPDATA%\\Hexiu\\HxTodo，存放 todos.json / pet.json）");
    fast = fs.Bool("debug-fast", false, "调试：饥饿周期从 3 小时缩到 10 秒，便于真测");
  };
  // Once the log is chosen, whatever ends the program also says so on
  // standard error when the log went to a file.
  h.openLog = [](const std::string& flagValue) {
    std::set_terminate(onTerminate);
    proc.entryFilter = SetUnhandledExceptionFilter(echoFault);
    openTodoLog(flagValue);
  };
  // One copy per data folder: each copy writes the whole store from what it
  // holds, so a second one would lose what the first adds. A second start
  // shows the first one's manager and leaves.
  h.guardKey = [&] { return folderGuardKey(dataFolder(*dataFlag)); };
  h.onOther = [&] {
    setShowEvent(std::string(ids::hxTodo.showEvent) + "-" + folderGuardKey(dataFolder(*dataFlag)));
    logInfo("已有一个禾岫宠物待办在使用该数据目录，已打开它的管理窗口");
  };
  h.routes = addTodoRoutes;
  h.windowServes = true;
  h.run = [&](const Started& s) {
    if (int code = openData(*dataFlag, *fast); code != 0) return code;
    runUI(s.serve, s.showEvent);
    logInfo("禾岫宠物待办已退出");
    return 0;
  };
  try {
    return startProgram(ids::hxTodo, h, args);
  } catch (const std::exception& e) {
    sayEnd("异常退出: " + std::string(e.what()));
  } catch (...) {
    sayEnd("异常退出: unknown exception");
  }
  return 2;
}

}  // namespace

bool trayReaddOn(UINT msg) { return app().tray.readdOn(msg); }

void startFailed(const std::string& line) {
  sayEnd(line);
  ExitProcess(1);
}

void registerClass(const wchar_t* name, WNDPROC proc, UINT style, bool bgBrush, const char* failMsg) {
  App& a = app();
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = style;
  wc.lpfnWndProc = proc;
  wc.hInstance = a.inst;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hIcon = a.iconBig;
  wc.hIconSm = a.iconSmall;
  wc.hbrBackground = bgBrush ? a.bgBrush : nullptr;
  wc.lpszClassName = name;
  if (!RegisterClassExW(&wc)) startFailed(std::string(failMsg) + ": " + SysErrText(GetLastError()));
}

HWND createDialogWindowEx(const wchar_t* cls, const std::string& title, int w, int h, DWORD exStyle) {
  constexpr DWORD style = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
  RECT r{0, 0, w, h};
  AdjustWindowRect(&r, style, FALSE);
  HWND hwnd = CreateWindowExW(exStyle, cls, Widen(title).c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT, r.right - r.left,
                              r.bottom - r.top, nullptr, nullptr, app().inst, nullptr);
  if (!hwnd) startFailed(Format("创建窗口 %s 失败: %v", title, SysErrText(GetLastError())));
  enableDarkTitleBar(hwnd);
  return hwnd;
}

LRESULT CALLBACK ctlColorProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (LRESULT r; hxui::CardControlColors(msg, wp, &r)) return r;
  return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace hx::todo

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  hx::runProgram(
      {}, [] { return hxui::Start("hx-todo"); }, hx::todo::todoMain);
}
