/*
 * Finds ".ico" files on disk and turns them into icon handles for the tray, the windows and the
 * tools' pictures. A name is first resolved to a path, and loads from a file then go through
 * loadIconCached, whose one cache is shared by the callers. The handles belong to that cache, so a
 * caller must not destroy one.
 */
#include "cmd/hx-box/icons.h"

#include <mutex>
#include <unordered_map>

#include "cmd/hx-box/tools.h"
#include "frame/fsutil.h"
#include "frame/text.h"
#include "frame/win/win.h"

namespace hx::box {
namespace {

// Icons loaded once and kept for the process: any thread, under its lock.
struct IconCache {
  // Held during the load as well, so two threads asking for the same icon load it once.
  std::mutex mu;
  std::unordered_map<std::string, HICON> icons;
};
IconCache& iconCache() {
  static IconCache c;
  return c;
}

bool isFile(const std::string& p) {
  FileFacts f = fileFacts(p);
  return f.exists && !f.isDir;
}

}  // namespace

std::string appIconPath(const std::string& name) {
  std::string e = hx::exeDir();
  for (const std::string& p : {joinPath(joinPath(e, "icons"), name), joinPath(e, name)})
    if (isFile(p)) return p;
  return "";
}

HICON loadIconCached(const std::string& path, int size) {
  if (path.empty() || size < 1) return nullptr;
  // "|" cannot occur in a Windows file name, so two path and size pairs never share a key.
  std::string key = path + "|" + std::to_string(size);
  IconCache& ic = iconCache();
  std::lock_guard<std::mutex> lk(ic.mu);
  auto& cache = ic.icons;
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  HICON h = static_cast<HICON>(LoadImageW(nullptr, hx::Widen(path).c_str(), IMAGE_ICON, size, size, LR_LOADFROMFILE));
  // A failed load is stored as null too, so that path and size is not tried again in this process.
  cache[key] = h;
  return h;
}

std::string iconPathWithFallback(const std::string& name) {
  std::string p = appIconPath(name);
  return p.empty() ? appIconPath("hx-box.ico") : p;
}

bool drawToolIcon(HDC dc, const std::string& iconFile, const std::string& toolsRoot, int x, int y, int size) {
  std::string path = toolIconPath(iconFile, toolsRoot);
  if (path.empty()) path = appIconPath(iconFile);
  if (path.empty()) return false;
  HICON h = loadIconCached(path, size);
  // Other sizes are tried only when the asked one fails to load; DrawIconEx then stretches the
  // result to size.
  for (int s : {48, 32, 24, 16}) {
    if (h) break;
    h = loadIconCached(path, s);
  }
  if (!h) return false;
  DrawIconEx(dc, x, y, h, size, size, 0, nullptr, DI_NORMAL);
  return true;
}

HICON appTrayIcon(HINSTANCE instance) {
  if (HICON h = loadIconCached(appIconPath("hx-box.ico"), 32)) return h;
  return hx::createAppIcon(instance);
}

void setWindowIcon(HWND hwnd, const std::string& name) {
  if (!hwnd) return;
  std::string path = iconPathWithFallback(name);
  if (path.empty()) return;
  // The window only refers to the icon, which must outlive it; cached handles do.
  if (HICON big = loadIconCached(path, 32)) SendMessageW(hwnd, WM_SETICON, ICON_BIG, LPARAM(big));
  if (HICON small = loadIconCached(path, 16)) SendMessageW(hwnd, WM_SETICON, ICON_SMALL, LPARAM(small));
}

}  // namespace hx::box
