/*
 * Takes an image from the clipboard, trying a bitmap first, then the first copied file, then text
 * that names an image file, and copies a result's text back. clipboardImage opens the clipboard
 * and a Closer releases it on return, so dibFormat and clipboardTextPath must run while it is
 * open. Pixels are decoded by source.h's functions.
 */
#include "clip.h"

#include <shellapi.h>

#include <filesystem>

#include "frame/text.h"
#include "source.h"

namespace hx::ocr {

namespace {

// Declared only after OpenClipboard has succeeded, so a failed open is not paired with a close.
struct Closer {
  ~Closer() { CloseClipboard(); }
};

std::string dibFormat(UINT format, Image* out) {
  if (!IsClipboardFormatAvailable(format)) return "无";
  HANDLE h = GetClipboardData(format);
  if (!h) return "无";
  const void* p = GlobalLock(h);
  if (!p) return "无";
  // decodeDIB builds its own pixel buffer, so out does not point into the block after the unlock.
  const std::string e = decodeDIB(std::string_view(static_cast<const char*>(p), GlobalSize(h)), out);
  GlobalUnlock(h);
  return e;
}

}  // namespace

std::string clipboardTextPath(Image* out, std::string* path) {
  HANDLE h = GetClipboardData(CF_UNICODETEXT);
  if (!h) return "无文本";
  const auto* p = static_cast<const wchar_t*>(GlobalLock(h));
  if (!p) return "无文本";
  const size_t bytes = GlobalSize(h);
  std::wstring w;
  // The block's size bounds the scan in case the text has no terminator; 4 bytes is one character
  // plus its terminator.
  if (bytes >= 4)
    for (size_t i = 0; i < bytes / 2 && p[i]; ++i) w.push_back(p[i]);
  GlobalUnlock(h);
  if (bytes < 4) return "无文本";
  std::string s = Narrow(w);
  size_t a = 0, b = s.size();
  while (a < b && s[a] == '"') ++a;
  while (b > a && s[b - 1] == '"') --b;
  s = std::string(TrimSpace(std::string_view(s).substr(a, b - a)));
  if (s.empty()) return "无文本";
  std::error_code ec;
  const auto st = std::filesystem::status(std::filesystem::path(Widen(s)), ec);
  if (ec || !std::filesystem::exists(st) || std::filesystem::is_directory(st)) return "不是图片路径";
  if (std::string e = decodeImageFile(s, out); !e.empty()) return e;
  *path = s;
  return "";
}

Error clipboardImage(HWND owner, Image* out, std::string* path) {
  if (!OpenClipboard(owner)) return "无法打开剪贴板，请稍后重试";
  Closer closer;
  // A bitmap that fails to decode is not final: its message is dropped and the next form is tried.
  for (UINT f : {UINT(CF_DIBV5), UINT(CF_DIB)}) {
    if (dibFormat(f, out).empty()) {
      *path = "剪贴板图片";
      return "";
    }
  }
  if (IsClipboardFormatAvailable(CF_HDROP)) {
    if (HANDLE h = GetClipboardData(CF_HDROP)) {
      HDROP drop = static_cast<HDROP>(h);
      if (DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0) > 0) {
        // The returned length leaves out the terminator: D:\shot.png gives 11, so the buffer holds
        // 12 and is cut back to 11.
        const UINT n = DragQueryFileW(drop, 0, nullptr, 0);
        std::wstring name(n + 1, L'\0');
        DragQueryFileW(drop, 0, name.data(), n + 1);
        name.resize(n);
        const std::string p = Narrow(name);
        if (!p.empty() && decodeImageFile(p, out).empty()) {
          *path = p;
          return "";
        }
      }
    }
  }
  if (IsClipboardFormatAvailable(CF_UNICODETEXT) && clipboardTextPath(out, path).empty()) return "";
  return "剪贴板里没有图片，请先截图（Win+Shift+S）或复制图片后再试";
}

std::string clipboardSetText(HWND owner, const std::string& text) {
  if (!OpenClipboard(owner)) return "无法打开剪贴板";
  Closer closer;
  EmptyClipboard();
  const std::wstring w = Widen(text);
  const size_t bytes = (w.size() + 1) * sizeof(wchar_t);
  HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (!g) return "内存不足";
  void* p = GlobalLock(g);
  if (!p) {
    GlobalFree(g);
    return "锁定内存失败";
  }
  memcpy(p, w.c_str(), bytes);
  GlobalUnlock(g);
  // On success the system owns g, so it is freed only when the call fails.
  if (!SetClipboardData(CF_UNICODETEXT, g)) {
    GlobalFree(g);
    return "写入剪贴板失败";
  }
  return "";
}

}  // namespace hx::ocr
