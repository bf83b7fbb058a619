// Process entry of hxbeam.exe: flags, single instance, log, the upload
// server, the main window and tray, and a message loop that sleeps until a
// message or the show event arrives.
#include <windows.h>

#include <string>
#include <vector>

#include "beamhttp.h"
#include "beamsys.h"
#include "beamwin.h"
#include "frame/entry.h"
#include "frame/errmsg.h"
#include "frame/flags.h"
#include "frame/log.h"
#include "frame/program.h"
#include "frame/text.h"
#include "frame/win.h"
#include "hxui/dpi.h"
#include "hxui/startup.h"

extern const char* const kBeamPage;
extern const size_t kBeamPageSize;
extern const char* const kBeamRefusal;
extern const size_t kBeamRefusalSize;

namespace hx::beam {
namespace {

constexpr const char* kRunning = "禾岫快传已在运行。\n\n已为您切换到正在运行的实例（托盘图标可随时打开）。";

HANDLE showEvent = nullptr;
constexpr DWORD kEventQueryState = 0x0001;  // EVENT_QUERY_STATE, absent from the MinGW headers

std::string dataDir() {
  std::string app = envVar("APPDATA");
  if (!app.empty()) return app + "\\Hexiu\\HxDudu";
  std::string exe = exeFolder();
  return exe.empty() ? "." : exe;
}

HWND findMain() { return FindWindowW(L"HexiuDuduMain", nullptr); }

bool summonViaEvent() {
  HANDLE ev = OpenEventW(SYNCHRONIZE | EVENT_MODIFY_STATE | kEventQueryState, FALSE, L"HexiuDuduShow");
  if (!ev) return false;
  if (!SetEvent(ev)) {
    CloseHandle(ev);
    return false;
  }
  for (DWORD start = GetTickCount(); GetTickCount() - start < 2000; Sleep(100)) {
    HWND h = findMain();
    if (h && IsWindowVisible(h)) {
      SetForegroundWindow(h);
      CloseHandle(ev);
      return true;
    }
  }
  CloseHandle(ev);
  return false;
}

void summonWindow() {
  if (HWND h = findMain()) {
    ShowWindow(h, SW_RESTORE);
    SetForegroundWindow(h);
  }
}

bool acquireSingleInstance() {
  HANDLE m = CreateMutexW(nullptr, FALSE, L"HexiuDuduSingle");
  if (!m) {
    logInfo("创建单实例互斥体失败（照常启动）: %s", SysMessage(GetLastError()));
    return true;
  }
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    if (summonViaEvent()) return false;
    summonWindow();
    MessageBoxW(nullptr, Widen(kRunning).c_str(), L"禾岫快传", MB_OK | MB_ICONINFORMATION | MB_SYSTEMMODAL | MB_SETFOREGROUND);
    return false;
  }
  showEvent = CreateEventW(nullptr, TRUE, FALSE, L"HexiuDuduShow");
  return true;
}

// Waits for messages and the show event together: an idle program does not
// wake at all.
void messageLoop() {
  MSG m;
  for (;;) {
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      if (m.message == WM_QUIT) return;
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
    DWORD n = showEvent ? 1 : 0;
    DWORD r = MsgWaitForMultipleObjectsEx(n, showEvent ? &showEvent : nullptr, INFINITE, QS_ALLINPUT,
                                          MWMO_INPUTAVAILABLE);
    if (n && r == WAIT_OBJECT_0) {
      ResetEvent(showEvent);
      showDuduWindow();
    }
  }
}

int beamMain(const std::vector<std::string>& args) {
  FlagSet fs("hxbeam");
  std::string* dirFlag = fs.String("dir", "", "接收根目录（收到的文件按日期分子目录存放；同时保存为设置）");
  int64_t* port = fs.Int("port", kDefaultPort, "HTTP 服务端口");
  std::string* logFlag = fs.String("log", "", "日志文件（默认 %APPDATA%\\Hexiu\\HxDudu\\dudu.log）");
  if (int code = 0; !parseStartFlags(fs, args, &code)) return code;
  if (!acquireSingleInstance()) return 0;

  std::string data = dataDir();
  mkdirAll(data);
  std::string logPath = logFlag->empty() ? data + "\\dudu.log" : *logFlag;
  LogForm form;
  form.micro = true;
  SetLogForm(form);
  std::string lerr;
  if (!LogToFile(logPath, &lerr)) LogToStderr();
  hxui::InitDpiCompat();

  Options o;
  o.dataDir = data;
  o.onChange = duduChanged;
  o.page.assign(kBeamPage, kBeamPageSize);
  o.refusal.assign(kBeamRefusal, kBeamRefusalSize);
  static Dudu* dudu = new Dudu(o);  // lives until the process ends
  dudu->Init(*dirFlag, int(*port));

  HINSTANCE inst = GetModuleHandleW(nullptr);
  HICON fallback = createAppIcon(inst);
  auto [big, small] = winIconPair(fallback);
  if (!createDuduWindow(inst, dudu, big, small)) return 1;
  showDuduWindow();
  if (!addDuduTray(small)) logInfo("托盘图标创建失败（不影响传输，仅无托盘入口）");
  std::string url = dudu->url();
  logInfo("禾岫快传已启动  接收目录: %s  地址: %s  日志: %s", dudu->saveRoot(), url.substr(0, url.find("?t=")), logPath);
  messageLoop();
  logInfo("禾岫快传已退出");
  return 0;
}

}  // namespace
}  // namespace hx::beam

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // The toolkit takes its "-scale" arguments first.
  hx::runProgram({}, [] { return hxui::Start("hxbeam"); }, hx::beam::beamMain);
}
