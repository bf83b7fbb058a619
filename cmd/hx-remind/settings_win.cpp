// hx-remind's settings window: the nickname, the alert sound and the pet's
// avatar. Made once, then shown over its owner (disabled meanwhile) and
// hidden again; closing only hides it. Main thread only.
#include <windows.h>

#include <cstdint>
#include <vector>

#include "cmd/hx-remind/window.h"
#include "frame/errmsg.h"
#include "frame/fsutil.h"
#include "frame/log.h"
#include "frame/text.h"
#include "frame/win/win.h"
#include "hxui/button.h"
#include "hxui/canvas.h"
#include "hxui/edit.h"
#include "hxui/keys.h"
#include "hxui/labelgap.h"
#include "hxui/layout_audit.h"
#include "hxui/panel.h"
#include "hxui/theme.h"
#include "pet/win/pet.h"
#include "remind/settings.h"

namespace hx::remind_app {

using namespace hxui;

namespace {

constexpr DWORD kStyle = WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;

// Process-wide: the process has one settings window; its window procedure,
// which the system calls without our context, reaches its state here.
struct SettingsWin {
  HWND hwnd = nullptr;
  Edit* nickname = nullptr;
  Button *sound = nullptr, *photo = nullptr, *reCrop = nullptr, *reset = nullptr;
  HWND owner = nullptr;
  bool audited = false;
  std::vector<uint8_t> thumb;  // the pet with its avatar, on the card's colour
} sw;

constexpr int kThumb = 128;  // rendered at this side, shown at 96

void msgBox(const std::string& title, const std::string& text) {
  MessageBoxW(sw.hwnd, hx::Widen(text).c_str(), hx::Widen(title).c_str(), MB_OK | MB_ICONERROR);
}

std::string avatarPath() { return joinPath(app.dataDir, "avatar.png"); }

bool hasAvatar() {
  return !std::string(hx::TrimSpace(app.settings->Get().AvatarSrc)).empty() || fileFacts(avatarPath()).exists;
}

void updateSoundBtn() {
  if (sw.sound) sw.sound->SetText(app.settings->Get().Sound ? "提示音：开" : "提示音：关");
}

void closeSettings() {
  if (!sw.hwnd) return;
  ShowWindow(sw.hwnd, SW_HIDE);
  if (!sw.owner) return;
  EnableWindow(sw.owner, TRUE);
  SetForegroundWindow(sw.owner);
  sw.owner = nullptr;
}

void settingsSave() {
  remind::NicknameCheck c = remind::checkNickname(sw.nickname->Text());
  if (!c.error.empty()) return msgBox("称呼过长", "称呼请控制在 20 个字以内");
  if (std::string e = app.settings->Update([&](remind::Settings& s) { s.Nickname = c.value; }); !e.empty())
    return msgBox("保存设置失败", e);
  closeSettings();
  mainHint("称呼已保存：" + c.value);
}

void settingsToggleSound() {
  bool on = false;
  if (std::string e = app.settings->Update([&](remind::Settings& s) { on = s.Sound = !s.Sound; }); !e.empty())
    return msgBox("保存设置失败", e);
  updateSoundBtn();
  mainHint(on ? "提示音已开启" : "提示音已关闭");
}

// The photo choice and the re-crop open the avatar crop window over this
// one; the path is recorded only once the crop window took the photo.
void settingsChoosePhoto() {
  std::string path = pet::choosePhoto(sw.hwnd);
  if (path.empty() || !pet::openCrop(sw.hwnd, path)) return;
  if (std::string e = app.settings->Update([&](remind::Settings& s) { s.AvatarSrc = path; }); !e.empty())
    return msgBox("保存设置失败", e);
  if (sw.reCrop) sw.reCrop->SetEnabled(true);
}

void settingsReCrop() {
  std::string src(hx::TrimSpace(app.settings->Get().AvatarSrc));
  if (src.empty()) return msgBox("无法重新裁剪", "还没有选择过原始照片，请先点「选择照片…」");
  if (!fileFacts(src).exists) return msgBox("无法重新裁剪", "原始照片已不存在，请重新选择照片");
  pet::openCrop(sw.hwnd, src);
}

void settingsResetAvatar() {
  if (!DeleteFileW(hx::Widen(avatarPath()).c_str())) {
    DWORD e = GetLastError();
    if (e != ERROR_FILE_NOT_FOUND && e != ERROR_PATH_NOT_FOUND) return msgBox("恢复默认失败", hx::SysErrText(e));
  }
  if (std::string e = app.settings->Update([](remind::Settings& s) { s.AvatarSrc.clear(); }); !e.empty())
    return msgBox("保存设置失败", e);
  petRefreshAvatar();
  if (sw.reCrop) sw.reCrop->SetEnabled(false);
  mainHint("已恢复默认头像");
}

void paintSettings(HWND h) {
  PaintPass p = BeginPaintB(h);
  rectT cr = clientRect(h);
  if (p.dc && cr.W() > 0 && cr.H() > 0) {
    MemDC mem = NewMemDC(p.dc, cr.W(), cr.H());
    HDC dc = mem.DC;
    FillSolid(dc, BG, Rect(0, 0, cr.W(), cr.H()));
    DrawPanelTitle(dc, 24, 14, "设置");
    DrawCard(dc, 24, 50, 572, 200, 10);
    DrawLabel(dc, 40, 64, "称呼（宠物会这样叫你）", MUTED);
    DrawLabel(dc, 300, 64, "头像预览", MUTED);
    DrawLabel(dc, 300, 190, "保存后立即生效", MUTED);
    DrawLabel(dc, 40, 214, "照片支持 jpg / jpeg / png / gif / bmp", MUTED);
    if (int(sw.thumb.size()) == kThumb * kThumb * 4) pet::drawDIB(dc, sw.thumb, kThumb, kThumb, 300, 86, 96, 96);
    StrokeRounded(dc, BORDER, 1, 300, 86, 96, 96, 10);
    DrawHint(dc, 24, 334, "称呼保存后，桌宠说话会使用新称呼；头像会同步到桌面宠物", MUTED);
    mem.BlitTo(p.dc, 0, 0);
    mem.Free();
  }
  EndPaintB(h, p);
}

LRESULT CALLBACK settingsProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT: paintSettings(h); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_CLOSE: closeSettings(); return 0;
    case WM_KEYDOWN:
      if (wp == VK_ESCAPE) return closeSettings(), 0;
      if (HandleWindowKey(h, msg, wp)) return 0;
      break;
    case WM_CHAR:
      if (HandleWindowKey(h, msg, wp)) return 0;
      break;
  }
  return DefWindowProcW(h, msg, wp, lp);
}

}  // namespace

HWND settingsWindow() { return sw.hwnd; }

void refreshSettingsThumb() {
  if (!sw.hwnd) return;
  sw.thumb = pet::petThumbnail(app.dataDir, kThumb, CARD);
  InvalidateRect(sw.hwnd, nullptr, FALSE);
}

void createSettingsWindow() {
  if (DWORD e = hx::registerWindowClass({L"HexiuRemindSettings", settingsProc, app.icon, app.icon}); e != 0) {
    hx::LogLine("注册设置窗口类失败: " + hx::SysErrText(e));
    return;
  }
  RECT r{0, 0, 620, 368};
  AdjustWindowRect(&r, WS_CAPTION | WS_SYSMENU, FALSE);
  sw.hwnd = CreateWindowExW(0, L"HexiuRemindSettings", L"设置", kStyle, CW_USEDEFAULT, CW_USEDEFAULT, r.right - r.left,
                            r.bottom - r.top, nullptr, nullptr, app.inst, nullptr);
  if (!sw.hwnd) {
    hx::LogLine("创建设置窗口失败: " + hx::SysErrText(GetLastError()));
    return;
  }
  hx::enableDarkTitleBar(sw.hwnd);
  EditOptions eo;
  eo.Placeholder = "称呼（默认 主人）";
  // The box keeps the toolkit's gap under its label.
  sw.nickname = NewEdit(sw.hwnd, app.inst, 40, labelGapY(64), 220, 36, eo);
  auto button = [](const char* text, int x, int y, int w, int h, int variant, COLORREF surface, void (*fn)()) {
    Button* b = NewButtonFit(sw.hwnd, app.inst, x, y, w, h, text, variant, fn);
    b->Surface = surface;
    return b;
  };
  sw.sound = button("提示音：开", 40, 156, 140, 36, BtnGhost, CARD, settingsToggleSound);
  // The avatar column's buttons stand 42 apart: 34 high leaves the least gap between them.
  sw.photo = button("选择照片…", 436, 86, 140, 34, BtnGhost, CARD, settingsChoosePhoto);
  sw.reCrop = button("重新裁剪", 436, 128, 140, 34, BtnGhost, CARD, settingsReCrop);
  sw.reset = button("恢复默认", 436, 170, 140, 34, BtnGhost, CARD, settingsResetAvatar);
  button("保存并关闭", 24, 270, 160, 36, BtnPrimary, BG, settingsSave);
  button("关 闭", 196, 270, 110, 36, BtnGhost, BG, closeSettings);
  updateSoundBtn();
  // No owner of its own: Esc in the nickname box closes it all the same.
  SetClosesOnEsc(sw.hwnd, true);
}

void openSettingsWindow(HWND owner) {
  if (!sw.hwnd) return;
  sw.nickname->SetText(app.settings->Get().Nickname);
  updateSoundBtn();
  sw.reCrop->SetEnabled(hasAvatar());
  refreshSettingsThumb();
  sw.owner = owner;
  if (owner) EnableWindow(owner, FALSE);
  ShowWindow(sw.hwnd, SW_SHOW);
  hx::enableDarkTitleBar(sw.hwnd);
  SetForegroundWindow(sw.hwnd);
  InvalidateRect(sw.hwnd, nullptr, FALSE);
  FocusControl(sw.nickname->Box);  // its one field, ready for a new name
  if (!sw.audited && AuditEnabled()) {
    sw.audited = true;
    AuditHost(sw.hwnd);
  }
}

}  // namespace hx::remind_app
