// The Windows clipboard behind the Clipboard interface.
#include <windows.h>

#include <mutex>

#include "clip.h"
#include "frame/text.h"

namespace hx::pass {
namespace {

// Process-wide: the session has one clipboard; the window and the channel take
// turns with it.
std::mutex clipMu;

// Closes the clipboard on every way out after a successful open.
struct OpenClip {
  bool ok;
  OpenClip() : ok(OpenClipboard(nullptr) != 0) {}
  ~OpenClip() {
    if (ok) CloseClipboard();
  }
};

// A DWORD value as a movable global block, for the exclusion formats.
bool putDword(const wchar_t* format, DWORD value) {
  UINT id = RegisterClipboardFormatW(format);
  if (!id) return false;
  HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, sizeof(DWORD));
  if (!g) return false;
  void* p = GlobalLock(g);
  if (!p) {
    GlobalFree(g);
    return false;
  }
  memcpy(p, &value, sizeof value);
  GlobalUnlock(g);
  if (!SetClipboardData(id, g)) {
    GlobalFree(g);
    return false;
  }
  return true;
}

class WinClipboard : public Clipboard {
 public:
  Error writeText(std::string_view text, bool secret) override {
    std::wstring w = Widen(text);
    size_t bytes = (w.size() + 1) * sizeof(wchar_t);
    std::lock_guard lk(clipMu);
    OpenClip oc;
    if (!oc.ok) return "无法打开剪贴板";
    EmptyClipboard();
    HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (!g) return "GlobalAlloc 失败";
    void* p = GlobalLock(g);
    if (!p) {
      GlobalFree(g);
      return "GlobalLock 失败";
    }
    memcpy(p, w.c_str(), bytes);
    GlobalUnlock(g);
    SecureZeroMemory(w.data(), w.size() * sizeof(wchar_t));
    if (!SetClipboardData(CF_UNICODETEXT, g)) {
      GlobalFree(g);
      return "SetClipboardData 失败";
    }
    if (secret) {
      // The formats Windows' clipboard history, the cloud clipboard and
      // well-behaved clipboard managers look for before keeping a copy.
      putDword(L"ExcludeClipboardContentFromMonitorProcessing", 0);
      putDword(L"CanIncludeInClipboardHistory", 0);
      putDword(L"CanUploadToCloudClipboard", 0);
    }
    return {};
  }

  Error readText(std::string* out) override {
    std::lock_guard lk(clipMu);
    OpenClip oc;
    if (!oc.ok) return "无法打开剪贴板";
    HANDLE h = GetClipboardData(CF_UNICODETEXT);
    if (!h) return "剪贴板中无文本";
    SIZE_T size = GlobalSize(h);
    if (size == 0) return "内容为空";
    const wchar_t* p = static_cast<const wchar_t*>(GlobalLock(h));
    if (!p) return "GlobalLock 失败";
    std::wstring w(p, size / sizeof(wchar_t));
    GlobalUnlock(h);
    while (!w.empty() && w.back() == 0) w.pop_back();
    *out = Narrow(w);
    SecureZeroMemory(w.data(), w.size() * sizeof(wchar_t));
    return {};
  }

  Error clear() override {
    std::lock_guard lk(clipMu);
    OpenClip oc;
    if (!oc.ok) return "无法打开剪贴板";
    EmptyClipboard();
    return {};
  }
};

}  // namespace

Clipboard& systemClipboard() {
  static WinClipboard cb;
  return cb;
}

}  // namespace hx::pass
