/*
 * Gives the control tests a parent window that keeps the WM_COMMAND messages it receives, and
 * helpers to measure and click child windows. The window procedure finds its HostWindow through
 * the pointer stored at WM_NCCREATE, so the object must stay at one address while its window
 * lives. Clicks are sent, not posted, so their handlers have run when click returns.
 */
#pragma once
// A hidden top-level window for the controls' tests that records the
// WM_COMMAND messages its children send.
#include <windows.h>

#include <vector>

namespace hxui::testing {

struct Command {
  WORD id, code;
  HWND from;
};

class HostWindow {
 public:
  // A popup without frame, so its client area is w x h.
  HostWindow(int w, int h) {
    static const ATOM cls = [] {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof wc;
      wc.lpfnWndProc = proc;
      wc.hInstance = GetModuleHandleW(nullptr);
      wc.lpszClassName = L"HXUI_TestHost";
      return RegisterClassExW(&wc);
    }();
    (void)cls;
    hwnd = CreateWindowExW(0, L"HXUI_TestHost", L"", WS_POPUP | WS_CLIPCHILDREN, 0, 0, w, h, nullptr, nullptr,
                           GetModuleHandleW(nullptr), this);
  }
  ~HostWindow() {
    if (IsWindow(hwnd)) DestroyWindow(hwnd);
  }
  HostWindow(const HostWindow&) = delete;
  HostWindow& operator=(const HostWindow&) = delete;

  HWND hwnd = nullptr;
  // The vector exists before the constructor's body runs, so a message arriving inside
  // CreateWindowExW can already be recorded.
  std::vector<Command> commands;

 private:
  static LRESULT CALLBACK proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE)
      SetWindowLongPtrW(h, GWLP_USERDATA, LONG_PTR(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams));
    auto* self = reinterpret_cast<HostWindow*>(GetWindowLongPtrW(h, GWLP_USERDATA));
    if (msg == WM_COMMAND && self) {
      self->commands.push_back({LOWORD(wp), HIWORD(wp), HWND(lp)});
      return 0;
    }
    return DefWindowProcW(h, msg, wp, lp);
  }
};

inline HINSTANCE moduleInstance() { return GetModuleHandleW(nullptr); }

inline RECT rectInParent(HWND child) {
  RECT r;
  GetWindowRect(child, &r);
  // The RECT is passed as two POINTs, its corners, mapped from the screen (nullptr) to the
  // parent's client area.
  MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

inline void click(HWND h, int x, int y) {
  SendMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
  SendMessageW(h, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
}

}  // namespace hxui::testing
