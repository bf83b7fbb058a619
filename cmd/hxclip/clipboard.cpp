/*
 * Moves blocks between the Windows clipboard and byte strings, leaving the formats themselves to
 * the codec functions. Reads go through withClipboardRead and writes through clipSetData, except
 * clipWritePNGDual, which needs two formats in one session. These three hold clipMu, which is not
 * recursive, so a callback given to withClipboardRead must not call any of them. The availability
 * and sequence queries need neither the lock nor an open clipboard.
 */
#include "clipboard.h"

#include <windows.h>

#include <cstring>

#include "codec.h"
#include "frame/text.h"

namespace hx::clip {

// Process-wide: the session has one clipboard; the window, the watcher and the
// channel take turns with it.
std::mutex clipMu;

namespace {

constexpr UINT kDIB = 8, kText = 13, kDrop = 15;

UINT registered(const wchar_t* name) { return RegisterClipboardFormatW(name); }

HGLOBAL blockFrom(std::string_view bytes, std::string* err) {
  // SetClipboardData expects movable memory. The caller owns the returned block until putBlock
  // hands it over.
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  if (!h) {
    *err = "GlobalAlloc 失败";
    return nullptr;
  }
  void* p = GlobalLock(h);
  if (!p) {
    GlobalFree(h);
    *err = "GlobalLock 失败";
    return nullptr;
  }
  if (!bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
  GlobalUnlock(h);
  return h;
}

// Hands the block to the open clipboard; a refused block is ours to free.
bool putBlock(UINT format, HGLOBAL h) {
  if (SetClipboardData(format, h)) return true;
  GlobalFree(h);
  return false;
}

}  // namespace

unsigned pngFormat() { return registered(L"PNG"); }

bool openClipRetry() {
  // Another program may hold the clipboard for a moment. Each of the four failed tries sleeps 30
  // ms, so giving up takes about 120 ms.
  for (int i = 0; i < 4; i++) {
    if (OpenClipboard(nullptr)) return true;
    Sleep(30);
  }
  return false;
}

bool ownerResponsive() {
  HWND owner = GetClipboardOwner();
  if (!owner) return true;
  // An owner may supply its data only when asked, and a read would then wait on it. The empty
  // message shows within about 100 ms whether its window still answers.
  return SendMessageTimeoutW(owner, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 100, nullptr) != 0;
}

Error withClipboardRead(unsigned format, const std::function<void(std::string_view)>& fn) {
  std::lock_guard<std::mutex> lock(clipMu);
  if (!openClipRetry()) return "无法打开剪贴板";
  HANDLE h = GetClipboardData(format);
  if (!h) {
    CloseClipboard();
    return Sprintf("剪贴板中无该格式(%d)", {format});
  }
  // GlobalSize can exceed the bytes the writer asked for, so callbacks must tolerate extra bytes
  // at the end.
  SIZE_T n = GlobalSize(h);
  if (n == 0) {
    CloseClipboard();
    return "内容为空";
  }
  void* p = GlobalLock(h);
  if (!p) {
    CloseClipboard();
    return "GlobalLock 失败";
  }
  std::string copy(static_cast<const char*>(p), n);
  // The clipboard is still open here, so time spent in fn, such as the DIB conversion, keeps other
  // programs from it.
  fn(copy);
  GlobalUnlock(h);
  CloseClipboard();
  return "";
}

Error clipReadText(std::string* out) {
  return withClipboardRead(kText, [&](std::string_view b) { *out = textFromUnits(b); });
}

Error clipReadFiles(std::vector<std::string>* out) {
  return withClipboardRead(kDrop, [&](std::string_view b) { *out = filesFromDrop(b); });
}

bool clipHasFormat(unsigned format) { return format != 0 && IsClipboardFormatAvailable(format); }

bool clipHasImage() { return clipHasFormat(pngFormat()) || IsClipboardFormatAvailable(kDIB); }

Error clipReadImagePNG(std::string* png) {
  UINT id = pngFormat();
  if (!id) return "PNG 格式注册失败";
  std::string got;
  std::string err = withClipboardRead(id, [&](std::string_view b) {
    if (b.size() > 8 && uint8_t(b[0]) == 0x89 && b[1] == 'P') got.assign(b);
  });
  if (!err.empty() || got.empty()) return "PNG 直读失败";
  *png = std::move(got);
  return "";
}

Error clipReadImageDIB(std::string* png) {
  std::string got;
  std::string err = withClipboardRead(kDIB, [&](std::string_view b) {
    Image img;
    if (dibToImage(b, &img).ok()) got = encodePNG(img);
  });
  if (!err.empty()) return err;
  if (got.empty()) return "图片解析失败";
  *png = std::move(got);
  return "";
}

Error clipSetData(unsigned format, std::string_view bytes) {
  std::lock_guard<std::mutex> lock(clipMu);
  if (!openClipRetry()) return "无法打开剪贴板";
  EmptyClipboard();
  std::string err;
  HGLOBAL h = blockFrom(bytes, &err);
  if (h && !putBlock(format, h)) err = "SetClipboardData 失败";
  CloseClipboard();
  return err;
}

Error clipWriteText(std::string_view text) { return clipSetData(kText, unitsFromText(text)); }

Error clipWriteFiles(const std::vector<std::string>& paths) {
  if (paths.empty()) return "没有可写回的文件";
  return clipSetData(kDrop, dropFromFiles(paths));
}

Error clipWriteImage(std::string_view png) {
  Image img;
  // Decoded before clipSetData empties the clipboard, so a broken PNG leaves the current content.
  if (Error e = decodePNG(png, &img)) return "图片解码失败: " + e.text();
  return clipSetData(kDIB, dibFromImage(img));
}

Error clipWritePNGDual(std::string_view png) {
  Image img;
  if (Error e = decodePNG(png, &img)) return "PNG 解码失败: " + e.text();
  std::string dib = dibFromImage(img);
  std::lock_guard<std::mutex> lock(clipMu);
  if (!openClipRetry()) return "无法打开剪贴板";
  EmptyClipboard();
  std::string err;
  // Both formats must be set after one EmptyClipboard; two clipSetData calls would wipe the first.
  // A failure to place the PNG is ignored, and the DIB alone decides the result.
  if (UINT id = pngFormat()) {
    std::string ignored;
    if (HGLOBAL h = blockFrom(png, &ignored)) putBlock(id, h);
  }
  if (HGLOBAL h = blockFrom(dib, &err)) {
    if (!putBlock(kDIB, h)) err = "SetClipboardData 失败";
  }
  CloseClipboard();
  return err;
}

bool clipExcluded() {
  if (clipHasFormat(registered(L"ExcludeClipboardContentFromMonitorProcessing"))) return true;
  if (clipHasFormat(registered(L"Clipboard Viewer Ignore"))) return true;
  UINT can = registered(L"CanIncludeInClipboardHistory");
  if (!clipHasFormat(can)) return false;
  bool allowed = false;
  // A value that cannot be read keeps the content out: the safe side.
  (void)withClipboardRead(can, [&](std::string_view b) {
    // Read as a 32-bit flag: 01 00 00 00 allows the content, while 00 00 00 00 or fewer than four
    // bytes excludes it.
    allowed = b.size() >= 4 && (uint8_t(b[0]) | uint8_t(b[1]) | uint8_t(b[2]) | uint8_t(b[3])) != 0;
  });
  return !allowed;
}

uint32_t clipSequence() { return GetClipboardSequenceNumber(); }

}  // namespace hx::clip
