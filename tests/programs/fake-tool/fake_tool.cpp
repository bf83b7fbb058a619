// Test-only stand-in for a tool the hub starts. The hub passes no class name,
// so the window class comes from "<own name>.class" beside the executable (or
// from the first argument that is not a flag). Each start appends one line to
// "<own name>.started": the process id, the working folder and the arguments.
// "-hidden" creates the window without showing it. Runs until ended.
#include <windows.h>
#include <shellapi.h>

#include <string>

namespace {

std::wstring readClassFile(const std::wstring& path) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return L"";
  char buf[256] = {};
  DWORD got = 0;
  ReadFile(h, buf, sizeof buf - 1, &got, nullptr);
  CloseHandle(h);
  std::string s(buf, got);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return std::wstring(s.begin(), s.end());
}

void appendLine(const std::wstring& path, const std::wstring& line) {
  HANDLE h =
      CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  int n = WideCharToMultiByte(CP_UTF8, 0, line.c_str(), int(line.size()), nullptr, 0, nullptr, nullptr);
  std::string s(size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, line.c_str(), int(line.size()), s.data(), n, nullptr, nullptr);
  s += "\n";
  DWORD put = 0;
  WriteFile(h, s.data(), DWORD(s.size()), &put, nullptr);
  CloseHandle(h);
}

LRESULT CALLBACK proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(h, m, w, l);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE inst, HINSTANCE, PWSTR, int) {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring base(self);
  if (base.size() > 4) base.resize(base.size() - 4);  // without ".exe"

  bool hidden = false;
  std::wstring cls = readClassFile(base + L".class");
  std::wstring args;
  for (int i = 1; i < argc; ++i) {
    std::wstring a = argv[i];
    args += L" " + a;
    if (a == L"-hidden") hidden = true;
    else if (cls.empty() && !a.empty() && a[0] != L'-') cls = a;
  }
  if (cls.empty()) cls = L"HexiuFakeTool";
  wchar_t cwd[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, cwd);
  appendLine(base + L".started", std::to_wstring(GetCurrentProcessId()) + L"|" + cwd + L"|" + args);

  WNDCLASSW wc{};
  wc.lpfnWndProc = proc;
  wc.hInstance = inst;
  wc.lpszClassName = cls.c_str();
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  RegisterClassW(&wc);
  HWND h = CreateWindowExW(0, cls.c_str(), cls.c_str(), WS_OVERLAPPEDWINDOW, 40, 40, 320, 200, nullptr, nullptr, inst,
                           nullptr);
  if (!hidden) ShowWindow(h, SW_SHOWNORMAL);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}
