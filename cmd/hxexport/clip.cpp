/*
 * Replaces the clipboard's content with one HTML text in two formats. copyHTMLToClipboard builds
 * the CF_HTML bytes, registers the format and creates the owner window before it opens the
 * clipboard, then empties it and hands each format to setClipData. The clipboard is closed before
 * the window is destroyed.
 */
#include "clip.h"

#include <windows.h>

#include <cstring>

#include "clipfmt.h"
#include "frame/errmsg.h"
#include "frame/text.h"

namespace hx::xport {
namespace {

// One block under the format; on failure the block is ours to free.
std::string setClipData(UINT format, const void* payload, size_t bytes, size_t terminator) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, bytes + terminator);
  if (!h) return "GlobalAlloc 失败: " + SysErrText(GetLastError());
  void* p = GlobalLock(h);
  if (!p) {
    GlobalFree(h);
    return "GlobalLock 失败";
  }
  std::memcpy(p, payload, bytes);
  std::memset(static_cast<char*>(p) + bytes, 0, terminator);
  GlobalUnlock(h);
  // After a success the system owns the block, so it is freed only on this failure path; the error
  // code is saved first because GlobalFree may change it.
  if (!SetClipboardData(format, h)) {
    DWORD code = GetLastError();
    GlobalFree(h);
    return "SetClipboardData 失败: " + SysErrText(code);
  }
  return "";
}

class OwnerWindow {
 public:
  OwnerWindow() {
    hwnd_ = CreateWindowExW(0, L"STATIC", L"hxexport-clip", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                            GetModuleHandleW(nullptr), nullptr);
  }
  ~OwnerWindow() {
    if (hwnd_) DestroyWindow(hwnd_);
  }
  HWND get() const { return hwnd_; }

 private:
  HWND hwnd_ = nullptr;
};

}  // namespace

Error copyHTMLToClipboard(std::string_view html) {
  std::string cf = buildCFHTML(html);
  UINT fmt = RegisterClipboardFormatW(L"HTML Format");
  if (!fmt) return "RegisterClipboardFormat 失败: " + SysErrText(GetLastError());
  // EmptyClipboard makes the window given to OpenClipboard the owner; with no window there,
  // SetClipboardData would fail.
  OwnerWindow owner;
  bool open = false;
  // Ten tries with nine pauses of 50 ms, so a busy clipboard costs about 450 ms before the call
  // gives up.
  for (int i = 0; i < 10 && !open; i++) {
    if (i) Sleep(50);
    open = OpenClipboard(owner.get());
  }
  if (!open) return "打开剪贴板失败";
  EmptyClipboard();
  std::string err = setClipData(fmt, cf.data(), cf.size(), 1);
  if (err.empty()) {
    std::wstring w = Widen(html);
    err = setClipData(CF_UNICODETEXT, w.data(), w.size() * sizeof(wchar_t), sizeof(wchar_t));
  }
  CloseClipboard();
  return err;
}

}  // namespace hx::xport
