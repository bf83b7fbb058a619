/*
 * Turns design pixels into screen pixels by multiplying each length by a DPI factor and a
 * user-chosen UI scale, both kept in one mutex-guarded state shared by the whole process.
 * InitDpiCompat loads the UI scale from a small file under LOCALAPPDATA and then asks Windows for
 * a DPI awareness mode. SetDpiForWindow and HandleDpiChanged replace the DPI factor later, and
 * Scale and scaleFontHeight read the product of the two. A forced scale above 1 holds the DPI
 * factor at 1.0 here, so a length is not enlarged twice.
 */
#include "hxui/dpi.h"

#include <mutex>
#include <string>

#include "frame/text.h"
#include "hxui/scale_forced.h"

namespace hxui {
namespace {

// The scale every length of the toolkit is multiplied by. Process-wide: the
// DPI awareness is set for the process, and Scale() is asked by every window
// and worker without a window at hand. The forced factor lives here as well
// because switching it on resets the DPI factor and UI scale in the same step.
struct DpiState {
  std::mutex mu;  // guards the fields below
  double scaleVal = 1.0;
  double uiScale = 1.0;
  bool inited = false;
  // The DPI last measured, kept even while a forced scale holds scaleVal at 1.0; HandleDpiChanged
  // needs it as the old value of its ratio.
  int dpi = 96;
  // 0 means off; otherwise above 1 and at most 4.
  double forcedScale = 0;
};
DpiState ds;

constexpr size_t kMaxScaleFile = 4096;  // the file holds three digits; more is not ours

// Looks the function up at run time, so the program still starts where user32 lacks it. The result
// may be null and callers must test it. The module is not released, which keeps the pointer valid.
template <class F>
F probe(const wchar_t* dll, const char* name) {
  HMODULE m = GetModuleHandleW(dll);
  if (!m) m = LoadLibraryW(dll);
  return m ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(m, name))) : nullptr;
}

using SetProcCtxFn = BOOL(WINAPI*)(HANDLE);
using SetThreadCtxFn = HANDLE(WINAPI*)(HANDLE);
using GetDpiSysFn = UINT(WINAPI*)();
using GetDpiWinFn = UINT(WINAPI*)(HWND);

const HANDLE kCtxUnawareGdiScaled = reinterpret_cast<HANDLE>(intptr_t(-5));
const HANDLE kCtxPerMonitorV2 = reinterpret_cast<HANDLE>(intptr_t(-4));

std::optional<std::string> readSmallFile(const std::wstring& path) {
  // Sharing delete access lets another program move a new file over this one while it is being
  // read.
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return std::nullopt;
  std::string out;
  char buf[1024];
  DWORD got = 0;
  bool ok = true;
  while (ReadFile(f, buf, sizeof buf, &got, nullptr) && got > 0) {
    out.append(buf, got);
    if (out.size() > kMaxScaleFile) {
      ok = false;
      break;
    }
  }
  CloseHandle(f);
  if (!ok) return std::nullopt;
  return out;
}

// Temp file in the same folder, flushed, then moved over the target, so a
// reader never sees a half-written file.
bool writeFileAtomic(const std::wstring& path, std::string_view data) {
  // The process id keeps two programs that save at the same moment from writing into the same temp
  // file.
  std::wstring tmp = path + L"." + std::to_wstring(GetCurrentProcessId()) + L".tmp";
  HANDLE f = CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  DWORD put = 0;
  bool ok = WriteFile(f, data.data(), DWORD(data.size()), &put, nullptr) && put == data.size();
  ok = FlushFileBuffers(f) && ok;
  // The file was opened without sharing, so it must be closed before it can be moved.
  CloseHandle(f);
  if (ok) ok = MoveFileExW(tmp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  if (!ok) DeleteFileW(tmp.c_str());
  return ok;
}

// The caller holds ds.mu, which is not recursive. A missing, oversized or non-numeric file leaves
// the current factor as it is.
void loadUIScaleLocked() {
  if (ds.forcedScale > 1) {
    ds.uiScale = 1.0;
    return;
  }
  std::wstring path = UIScaleFilePath();
  if (path.empty()) return;
  auto content = readSmallFile(path);
  if (!content) return;
  if (auto f = ParseUIScaleText(*content)) ds.uiScale = *f;
}

double factorOfMode(int mode) { return mode == UIScaleCompact ? 0.87 : mode == UIScaleLoose ? 1.13 : 1.0; }

}  // namespace

std::wstring UIScaleFilePath() {
  wchar_t buf[MAX_PATH * 2];
  DWORD n = GetEnvironmentVariableW(L"LOCALAPPDATA", buf, DWORD(std::size(buf)));
  // For a value too long for the buffer the call returns the size it needs, so n >= size means
  // nothing usable was copied.
  if (n == 0 || n >= std::size(buf)) return {};
  std::wstring dir(buf, n);
  if (dir.back() != L'\\' && dir.back() != L'/') dir += L'\\';
  return dir + L"hxui\\ui-scale.txt";
}

std::optional<double> ParseUIScaleText(std::string_view s) {
  s = hx::TrimSpace(s);
  bool neg = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    neg = s.front() == '-';
    s.remove_prefix(1);
  }
  // Eighteen digits cannot overflow v, so the loop needs no check. "+130" gives 1.13, "0100" gives
  // 0.87, "-100" gives 1.0 and "12x" gives no value.
  if (s.empty() || s.size() > 18) return std::nullopt;  // no digits, or beyond a 64-bit integer
  long long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  if (neg) v = -v;
  return v == 100 ? 0.87 : v == 130 ? 1.13 : 1.0;
}

void loadUIScale() {
  std::lock_guard lk(ds.mu);
  loadUIScaleLocked();
}

void InitDpiCompat() {
  std::lock_guard lk(ds.mu);
  if (ds.inited) return;
  ds.inited = true;
  loadUIScaleLocked();
  // Let the system scale our windows on high-DPI screens; Wine and older
  // systems refuse this context, so system-DPI aware is the fallback.
  if (auto set = probe<SetProcCtxFn>(L"user32.dll", "SetProcessDpiAwarenessContext"))
    if (set(kCtxUnawareGdiScaled)) return;
  SetProcessDPIAware();
}

void SetUIScale(int mode) {
  double f = factorOfMode(mode);
  {
    std::lock_guard lk(ds.mu);
    ds.uiScale = f;
  }
  SaveUIScale(mode);
}

void SaveUIScale(int mode) {
  double f = factorOfMode(mode);
  std::wstring path = UIScaleFilePath();
  if (path.empty()) return;
  CreateDirectoryW(path.substr(0, path.find_last_of(L'\\')).c_str(), nullptr);
  // Exact comparison works because factorOfMode returns these same literals. "115" reads back as
  // 1.0, being neither 100 nor 130.
  writeFileAtomic(path, f == 0.87 ? "100" : f == 1.13 ? "130" : "115");
}

double UIScale() {
  std::lock_guard lk(ds.mu);
  return ds.uiScale;
}

double DpiFactor() {
  std::lock_guard lk(ds.mu);
  return ds.scaleVal;
}

int Scale(int n) {
  double s;
  {
    // Both factors are read under one lock, so the product never mixes an old one with a new one.
    // At 144 DPI and compact scale it is 1.5 * 0.87 = 1.305, and Scale(10) gives 13.
    std::lock_guard lk(ds.mu);
    s = ds.scaleVal * ds.uiScale;
  }
  if (s == 1.0) return n;
  return RoundHalfAway(double(n) * s);
}

std::int32_t scaleFontHeight(std::int32_t h) {
  double s;
  {
    std::lock_guard lk(ds.mu);
    s = ds.scaleVal * ds.uiScale;
  }
  if (s == 1.0) return h;
  // Font heights are usually negative; rounding works on the magnitude, so -19 at 1.5 becomes -29.
  // Widening to 64 bits first keeps the negation of the smallest int32 from overflowing.
  if (h < 0) return -std::int32_t(0.5 + double(-std::int64_t(h)) * s);
  return std::int32_t(double(h) * s + 0.5);
}

double ForcedScale() {
  std::lock_guard lk(ds.mu);
  return ds.forcedScale;
}

void SetForcedScale(double f) {
  std::lock_guard lk(ds.mu);
  // Written as a negated range so that NaN also lands here and switches forcing off. The other two
  // factors then stay as they are.
  if (!(f > 1 && f <= 4)) {
    ds.forcedScale = 0;
    return;
  }
  ds.forcedScale = f;
  ds.scaleVal = 1.0;
  ds.uiScale = 1.0;
}

int screenDpi() {
  HDC dc = GetDC(nullptr);
  if (!dc) return 96;
  int v = GetDeviceCaps(dc, LOGPIXELSX);
  ReleaseDC(nullptr, dc);
  return v < 96 || v > 480 ? 96 : v;
}

double PhysicalScale() {
  HANDLE prev = nullptr;
  auto setThread = probe<SetThreadCtxFn>(L"user32.dll", "SetThreadDpiAwarenessContext");
  // A DPI-unaware thread is told 96 whatever the screen uses, so the thread turns per-monitor
  // aware just for the query. The old context goes back afterwards.
  if (setThread) prev = setThread(kCtxPerMonitorV2);
  int dpi = 0;
  if (auto get = probe<GetDpiSysFn>(L"user32.dll", "GetDpiForSystem")) dpi = int(get());
  if (dpi < 96 || dpi > 480) dpi = screenDpi();
  if (setThread && prev) setThread(prev);
  return dpi >= 96 ? dpi / 96.0 : 1.0;
}

void WithPerMonitorAware(const std::function<void()>& fn) {
  auto setThread = probe<SetThreadCtxFn>(L"user32.dll", "SetThreadDpiAwarenessContext");
  if (!setThread) {
    fn();
    return;
  }
  HANDLE prev = setThread(kCtxPerMonitorV2);
  fn();
  if (prev) setThread(prev);
}

int windowDpi(HWND hwnd) {
  if (!hwnd) return 0;
  auto get = probe<GetDpiWinFn>(L"user32.dll", "GetDpiForWindow");
  if (!get) return 0;
  int v = int(get(hwnd));
  return v >= 96 && v <= 480 ? v : 0;
}

int SetDpiForWindow(HWND hwnd) {
  // Measured before the lock is taken; 0 means the window's DPI is unknown and the screen's is
  // used instead.
  int dpi = windowDpi(hwnd);
  if (dpi == 0) dpi = screenDpi();
  std::lock_guard lk(ds.mu);
  ds.dpi = dpi;
  ds.scaleVal = ds.forcedScale > 1 ? 1.0 : dpi / 96.0;
  return dpi;
}

int Dpi() {
  std::lock_guard lk(ds.mu);
  return ds.dpi;
}

bool HandleDpiChanged(HWND hwnd, UINT msg, WPARAM, LPARAM) {
  if (msg != WM_DPICHANGED) return false;
  // Must be read before SetDpiForWindow overwrites it. Going from 96 to 144, a window 400 wide
  // becomes 600 while its top left corner stays put.
  int prev = Dpi();
  int next = SetDpiForWindow(hwnd);
  if (prev <= 0 || prev == next) return true;
  RECT r;
  if (!GetWindowRect(hwnd, &r)) return true;
  int w = next * (r.right - r.left) / prev;
  int h = next * (r.bottom - r.top) / prev;
  // Sends WM_SIZE before returning, so the new factor must already be stored and ds.mu free: a
  // handler that calls Scale takes that lock.
  SetWindowPos(hwnd, nullptr, r.left, r.top, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
  return true;
}

}  // namespace hxui
