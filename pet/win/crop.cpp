// The avatar crop window: the photo scaled into a fixed area, a square
// selection dragged over it, and on confirmation the square cut out of the
// full photo, scaled to 256×256 and saved as "avatar.png".
#include <windows.h>
#include <commdlg.h>

#include <cmath>

#include "frame/errmsg.h"
#include "frame/text.h"
#include "frame/win/win.h"
#include "hxui/button.h"
#include "hxui/canvas.h"
#include "hxui/layout_audit.h"
#include "hxui/panel.h"
#include "hxui/theme.h"
#include "pet/win/internal.h"

namespace hx::pet {

namespace {

constexpr wchar_t kCropClass[] = L"HexiuRemindCrop";

// The window is created once and then only shown and hidden, so these fields outlive each use.
// openCrop sets src, v, disp and dispBytes together; painting and cropping rely on them describing
// the same photo.
struct CropState {
  HWND hwnd = nullptr, owner = nullptr;
  Image src;
  bool haveSrc = false;
  CropView v;
  Dib disp;
  std::vector<uint8_t> dispBytes;
  Point anchor;
  // True from a press on the photo until the button is released; moves change the selection only
  // in between.
  bool drag = false;
  std::string hint;
  Dib mask;
  bool audited = false;
};
// Process-wide: the process has one crop window; its window procedure, which
// the system calls without our context, reaches its state here.
CropState cs;

void msgBox(HWND owner, const std::string& title, const std::string& text) {
  MessageBoxW(owner, hx::Widen(text).c_str(), hx::Widen(title).c_str(), MB_ICONERROR);
}

std::string userText(const std::string& e) {
  Host& h = detail::host();
  return h.userText ? h.userText(e) : e;
}

// Darkens a rectangle by stretching one translucent pixel over it. Strips of no width or height,
// as when the selection touches the photo's edge, are skipped.
void maskRect(HDC dc, int x, int y, int w, int h) {
  if (w < 1 || h < 1) return;
  if (!cs.mask.DC) {
    cs.mask = newDIB(1, 1);
    if (!cs.mask.DC) return;
    // Bytes are blue, green, red, alpha, with colours premultiplied as AC_SRC_ALPHA requires.
    // Black at alpha 150 leaves 105/255 of the picture below, about 41%.
    cs.mask.put({0, 0, 0, 150});
  }
  BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  AlphaBlend(dc, x, y, w, h, cs.mask.DC, 0, 0, 1, 1, bf);
}

void paintCrop(HWND h) {
  detail::paintBuffered(h, [](HDC dc, RECT cr) {
    const int cw = cr.right;
    hxui::FillSolid(dc, hxui::BG, hxui::rectT{0, 0, cr.right, cr.bottom});
    hxui::DrawPanelTitle(dc, 24, 10, "裁切头像");
    if (cs.disp.DC) {
      const CropView& v = cs.v;
      const Rect& s = v.sel;
      drawDIB(dc, cs.dispBytes, v.dispW, v.dispH, v.imgX, v.imgY, v.dispW, v.dispH);
      // Four strips surround the selection. The upper and lower ones span the whole client width
      // and the side ones only the selection's height, so they never overlap and darken a pixel
      // twice.
      maskRect(dc, 0, v.imgY, cw, s.top - v.imgY);
      maskRect(dc, 0, s.bottom, cw, v.imgY + v.dispH - s.bottom);
      maskRect(dc, 0, s.top, s.left, s.height());
      maskRect(dc, s.right, s.top, cw - s.right, s.height());
      hxui::StrokeRounded(dc, hxui::ACCENT, 2, s.left, s.top, s.width(), s.height(), 2);
      // Back from window pixels to photo pixels: at scale 0.5, a selection 200 wide is labelled
      // 400×400.
      int side = int(std::lround(s.width() / v.scale));
      hxui::DrawLabel(dc, s.left, s.top - 20, hx::Sprintf("选区 %d×%d", {side, side}), hxui::ACCENTLight);
    }
    hxui::DrawHint(dc, 24, 600, cs.hint, hxui::MUTED);
  });
}

LRESULT CALLBACK cropProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  // The casts to short keep the sign. With the mouse captured, a drag can go left of or above the
  // client area, and -5 would otherwise read as 65531.
  int x = short(LOWORD(lp)), y = short(HIWORD(lp));
  switch (msg) {
    case WM_PAINT: paintCrop(h); return 0;
    // Claims the background is already erased: paintCrop fills the whole client area itself, and a
    // separate erase would flicker.
    case WM_ERASEBKGND: return 1;
    case WM_KEYDOWN:
      if (wp == VK_RETURN) cropConfirm();
      else if (wp == VK_ESCAPE) closeCrop();
      return 0;
    // Not passed on to DefWindowProcW, which would destroy the window that the next openCrop
    // needs.
    case WM_CLOSE: closeCrop(); return 0;
    case WM_LBUTTONDOWN: {
      const CropView& v = cs.v;
      if (x >= v.imgX && x < v.imgX + v.dispW && y >= v.imgY && y < v.imgY + v.dispH) {
        cs.drag = true;
        cs.anchor = {x, y};
        // Starts empty at the anchor. A click without a move leaves width 0, which cropConfirm
        // refuses.
        cs.v.sel = {x, y, x, y};
        // Capture keeps moves and the release coming here when the pointer leaves the window.
        SetCapture(h);
        InvalidateRect(h, nullptr, FALSE);
      }
      return 0;
    }
    case WM_MOUSEMOVE:
      if (cs.drag) {
        cs.v.sel = squareSel(cs.v, cs.anchor.x, cs.anchor.y, x, y);
        InvalidateRect(h, nullptr, FALSE);
      }
      return 0;
    case WM_LBUTTONUP:
      if (cs.drag) {
        cs.drag = false;
        ReleaseCapture();
        InvalidateRect(h, nullptr, FALSE);
      }
      return 0;
  }
  return DefWindowProcW(h, msg, wp, lp);
}

}  // namespace

HWND cropWindow() { return cs.hwnd; }

// Must run before openCrop. The window starts hidden, and on failure cs.hwnd stays null, which
// openCrop reports to the user.
void createCropWindow(HINSTANCE inst) {
  if (DWORD e = hx::registerWindowClass({.name = kCropClass, .proc = cropProc, .style = 0})) {
    detail::log("注册裁切窗口类失败: " + hx::SysErrText(e));
    return;
  }
  RECT r{0, 0, kCropClientW, kCropClientH};
  // Grows the wanted client size to the outer size; left and top turn negative, hence the
  // differences below.
  AdjustWindowRect(&r, WS_CAPTION | WS_SYSMENU, FALSE);
  cs.hwnd =
      CreateWindowExW(WS_EX_TOPMOST, kCropClass, L"裁切头像", WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN, CW_USEDEFAULT,
                      CW_USEDEFAULT, r.right - r.left, r.bottom - r.top, nullptr, nullptr, inst, nullptr);
  if (!cs.hwnd) {
    detail::log("创建裁切窗口失败: " + hx::SysErrText(GetLastError()));
    return;
  }
  hx::enableDarkTitleBar(cs.hwnd);
  hxui::Button* ok = hxui::NewButton(cs.hwnd, inst, 470, 594, 160, 40, "裁切并使用", hxui::BtnPrimary, cropConfirm);
  hxui::Button* no = hxui::NewButton(cs.hwnd, inst, 644, 594, 100, 40, "取 消", hxui::BtnGhost, closeCrop);
  if (ok) ok->Surface = hxui::BG;
  if (no) no->Surface = hxui::BG;
}

bool openCrop(HWND owner, const std::string& path) {
  Image img;
  if (std::string e = decodeImageFile(path, &img); !e.empty()) {
    msgBox(owner, "无法载入照片", userText(e));
    return false;
  }
  if (img.w <= 0 || img.h <= 0) {
    msgBox(owner, "无法载入照片", "图片尺寸无效");
    return false;
  }
  // Without the window there is nothing to close later: the owner is left
  // enabled and the caller hears that nothing opened.
  if (!cs.hwnd) {
    msgBox(owner, "无法载入照片", "裁切窗口不可用");
    return false;
  }
  cs.src = std::move(img);
  cs.haveSrc = true;
  cs.owner = owner;
  cs.v = cropView(cs.src.w, cs.src.h);
  Image shown = scaleImage(cs.src, cs.v.dispW, cs.v.dispH);
  // Dib has no destructor, so the previous photo's handles must be released before the assignment
  // overwrites them.
  cs.disp.free();
  cs.disp = newDIB(cs.v.dispW, cs.v.dispH);
  if (!cs.disp.DC) {
    msgBox(owner, "无法载入照片", "创建显示位图失败");
    return false;
  }
  cs.dispBytes = toBGRA(shown, false);
  cs.disp.put(cs.dispBytes);
  cs.hint = "拖拽选择方形区域 · Enter 确认 · ESC 取消";
  // Disabling the owner makes the window act as modal, though openCrop returns at once without a
  // message loop of its own. closeCrop enables the owner again.
  if (owner) EnableWindow(owner, FALSE);
  ShowWindow(cs.hwnd, SW_SHOW);
  SetForegroundWindow(cs.hwnd);
  // Enter and Escape reach cropProc only while this window has the focus.
  SetFocus(cs.hwnd);
  InvalidateRect(cs.hwnd, nullptr, FALSE);
  if (!cs.audited && hxui::AuditEnabled()) {
    cs.audited = true;
    hxui::AuditHost(cs.hwnd);
  }
  return true;
}

void closeCrop() {
  if (cs.hwnd) ShowWindow(cs.hwnd, SW_HIDE);
  if (cs.owner) {
    EnableWindow(cs.owner, TRUE);
    SetForegroundWindow(cs.owner);
    // Once cleared, a second closeCrop neither enables nor raises the old owner again.
    cs.owner = nullptr;
  }
}

void cropConfirm() {
  if (!cs.haveSrc || cs.v.scale <= 0) return;
  // Measured in window pixels: at scale 0.5 the least selection, 8, covers 16 photo pixels. The
  // window stays open for another drag.
  if (cs.v.sel.width() < 8) {
    cs.hint = "选区太小：请拖拽出更大的方形选区";
    InvalidateRect(cs.hwnd, nullptr, FALSE);
    return;
  }
  Image sq = cropSquareTo(cs.src, cropPhotoRect(cs.v, cs.v.sel), 256);
  // A failed save returns before closeCrop, so the selection stays and the user can try again.
  if (std::string e = savePNGAtomic(avatarPath(detail::host().dataDir), sq); !e.empty()) {
    msgBox(cs.hwnd, "保存头像失败", userText(e));
    return;
  }
  // Rereads the avatar from the data directory, so it has to follow the save.
  petRefreshAvatar();
  Host& h = detail::host();
  closeCrop();
  // Runs last, when the crop window is hidden and its owner enabled again.
  if (h.afterCrop) h.afterCrop();
}

std::string choosePhoto(HWND owner) {
  // The dialog expects pairs of label and pattern, each ending in a zero, and one more zero after
  // the last pair. The zeros are pushed singly because appending a literal stops at its first
  // zero.
  std::wstring filter = L"图片文件 (*.jpg;*.jpeg;*.png;*.gif;*.bmp)";
  filter.push_back(0);
  filter += L"*.jpg;*.jpeg;*.png;*.gif;*.bmp";
  filter.push_back(0);
  filter += L"所有文件 (*.*)";
  filter.push_back(0);
  filter += L"*.*";
  filter.push_back(0);
  filter.push_back(0);
  wchar_t file[1024] = {0};
  OPENFILENAMEW o{};
  o.lStructSize = sizeof o;
  o.hwndOwner = owner;
  o.lpstrFilter = filter.c_str();
  o.nFilterIndex = 1;
  o.lpstrFile = file;
  o.nMaxFile = 1024;
  o.lpstrTitle = L"选择头像照片";
  // OFN_NOCHANGEDIR keeps browsing from changing the process's current directory.
  o.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
  if (!GetOpenFileNameW(&o)) return "";
  return hx::Narrow(file);
}

}  // namespace hx::pet
