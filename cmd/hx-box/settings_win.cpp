// The settings window: nickname, alert sound, the shared UI scale and the way
// to the tools admin. Every switch is saved at the click through the settings
// store; the nickname waits for "保存并关闭". The pet switch and the avatar
// actions call into the pet's glue (pet_glue.h).
#include <windows.h>

#include "cmd/hx-box/pet_glue.h"
#include "cmd/hx-box/window.h"
#include "frame/errmsg.h"
#include "frame/log.h"
#include "frame/text.h"
#include "frame/win/win.h"
#include "hxui/button.h"
#include "hxui/canvas.h"
#include "hxui/dpi.h"
#include "hxui/edit.h"
#include "hxui/form_window.h"
#include "hxui/keys.h"
#include "hxui/panel.h"
#include "hxui/theme.h"
#include "remind/settings.h"

namespace hx::box {

using remind::NicknameCheck;
using remind::Settings;
using remind::checkNickname;

using namespace hxui;

namespace {

constexpr DWORD kStyle = WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;

struct SettingsGeom : FormCards {
  int nickLabelY, editX, editY, editW, editH, photoHintY, previewLabelX, previewLabelY, chooseX, chooseW, chooseY,
      recropY, resetY, prefLabelY, prefBtnY, prefBtnW, toolsX, toolsW, scaleLabelY, scaleBtnY, scaleBtnW, scaleGap,
      saveY, saveW, closeX, closeW, footY, btnH;
};

SettingsGeom settingsGeomNow() {
  SettingsGeom g;
  g.marginX = Scale(24);
  g.cardW = ui.settingsW - 2 * g.marginX;
  g.titleY = Scale(14);
  g.card1Y = Scale(50);
  g.card1H = Scale(196);
  g.card2Y = Scale(262);
  g.card2H = Scale(200);
  g.nickLabelY = Scale(66);
  g.editX = Scale(40);
  g.editY = Scale(92);
  g.editW = Scale(300);
  g.editH = Scale(36);
  g.photoHintY = Scale(142);
  g.previewLabelX = Scale(360);
  g.previewLabelY = Scale(66);
  g.chooseX = Scale(500);
  g.chooseW = Scale(180);
  g.chooseY = Scale(92);
  g.recropY = Scale(140);
  g.resetY = Scale(188);
  g.prefLabelY = Scale(276);
  g.prefBtnY = Scale(306);
  g.prefBtnW = Scale(176);
  g.toolsX = Scale(424);
  g.toolsW = Scale(180);
  g.scaleLabelY = Scale(372);
  g.scaleBtnY = Scale(364);
  g.scaleBtnW = Scale(110);
  g.scaleGap = Scale(8);
  g.saveY = Scale(470);
  g.saveW = Scale(180);
  g.closeX = Scale(216);
  g.closeW = Scale(110);
  g.footY = Scale(512);
  g.btnH = Scale(36);
  return g;
}

struct ScaleChoice {
  const char* key;
  const char* label;
};
constexpr ScaleChoice kScales[3] = {{"compact", "紧凑"}, {"standard", "标准"}, {"loose", "宽松"}};

// The settings window's state, one record; the main thread owns it.
struct SettingsWindow {
  HWND hwnd = nullptr;
  HWND owner = nullptr;  // the window whose input waits while this one is open
  Edit* nickname = nullptr;
  Button *sound = nullptr, *modPet = nullptr, *tools = nullptr, *reCrop = nullptr;
  Button *choose = nullptr, *reset = nullptr;
  Button* scale[3] = {};
  std::string err, foot;
  bool footErr = false;
};
// Process-wide: the process has one settings window; its window procedure,
// which the system calls without our context, reaches its state here.
SettingsWindow sw;

void repaint() {
  if (sw.hwnd) InvalidateRect(sw.hwnd, nullptr, FALSE);
}

void setFoot(const std::string& text, bool err) {
  sw.foot = text;
  sw.footErr = err;
  repaint();
}

void updateSoundBtn() {
  if (!sw.sound || !hub.settings) return;
  sw.sound->SetText(hub.settings->Get().Sound ? "提示音：开" : "提示音：关");
}

void updateScaleBtns() {
  if (!hub.settings) return;
  std::string cur = hub.settings->Get().UIScale;
  for (int i = 0; i < 3; ++i)
    if (sw.scale[i]) sw.scale[i]->SetText(std::string(kScales[i].label) + (cur == kScales[i].key ? " ✓" : ""));
}

void closeSettings() {
  if (!sw.hwnd) return;
  ShowWindow(sw.hwnd, SW_HIDE);
  if (sw.owner) {
    EnableWindow(sw.owner, TRUE);
    SetForegroundWindow(sw.owner);
    sw.owner = nullptr;
  }
}

void settingsSave() {
  NicknameCheck c = checkNickname(sw.nickname ? sw.nickname->Text() : "");
  if (!c.error.empty()) {
    sw.err = c.error;
    if (sw.nickname) {
      sw.nickname->SetInvalid(true);
      sw.nickname->Focus();
    }
    repaint();
    return;
  }
  std::string e = hub.settings ? hub.settings->Update([&](Settings& s) { s.Nickname = c.value; }) : "设置尚未就绪";
  if (!e.empty()) {
    sw.err = "保存失败：" + hx::errMsg(e);
    repaint();
    return;
  }
  closeSettings();
  panelHint("称呼已保存：" + c.value);
}

// The outcome of an avatar action: footer and the "重新裁剪" button.
void applyAvatar(const AvatarOutcome& o) {
  if (!o.foot.empty()) setFoot(o.foot, o.footErr);
  if (o.reCrop >= 0 && sw.reCrop) sw.reCrop->SetEnabled(o.reCrop == 1);
}

void settingsToggleSound() {
  if (!hub.settings) return;
  bool was = hub.settings->Get().Sound;
  if (std::string e = hub.settings->Update([&](Settings& s) { s.Sound = !was; }); !e.empty()) {
    setFoot("保存失败：" + hx::errMsg(e), true);
    return;
  }
  updateSoundBtn();
  panelHint(was ? "提示音已关闭" : "提示音已开启");
}

void settingsSetScale(const std::string& key, const std::string& label) {
  if (!hub.settings) return;
  if (std::string e = hub.settings->Update([&](Settings& s) { s.UIScale = key; }); !e.empty()) {
    setFoot("保存界面缩放失败：" + hx::errMsg(e), true);
    return;
  }
  // Saved for the next start only: changing the running factor would repaint
  // text at the new scale around controls laid out at the old one.
  SaveUIScale(key == "compact" ? UIScaleCompact : key == "loose" ? UIScaleLoose : UIScaleStandard);
  updateScaleBtns();
  setFoot("界面缩放已保存为「" + label + "」，重启禾岫工具箱后生效", false);
  panelHint("界面缩放已保存为「" + label + "」，重启后生效");
}

void paintSettingsBody(HDC dc, const SettingsGeom& g) {
  DrawLabel(dc, g.editX, g.nickLabelY, "称呼（宠物会这样叫你）", MUTED);
  DrawLabel(dc, g.previewLabelX, g.previewLabelY, "头像预览", MUTED);
  if (!sw.err.empty()) DrawFieldError(dc, g.editX, g.photoHintY, g.editW, sw.err);
  else DrawLabel(dc, g.editX, g.photoHintY, "照片支持 jpg/jpeg/png/gif/bmp", MUTED);
  DrawLabel(dc, g.editX, g.prefLabelY, "偏好（工具启用/停用已集中到「工具管理」，可搜索、分组、一键全开/全关）", MUTED);
  DrawLabel(dc, g.editX, g.scaleLabelY, "界面缩放", MUTED);
  paintSettingsThumb(dc, ui.settingsPreviewX, ui.settingsPreviewY, ui.settingsPreviewSize);
  // Beside the save button, what saving does: the scale alone waits for the
  // restart (settingsSetScale keeps the running factor), everything else
  // takes effect the moment it is saved.
  DrawLabel(dc, g.closeX + g.closeW + Scale(32), g.saveY + Scale(9), "界面缩放重启后生效，其余保存即生效", MUTED);
  if (sw.foot.empty())
    DrawHint(dc, g.marginX, g.footY, "称呼保存后，桌宠说话会使用新称呼；头像会同步到桌面宠物", MUTED);
  else DrawHint(dc, g.marginX, g.footY, sw.foot, sw.footErr ? RED : ACCENT);
}

void paintSettings(HWND hwnd) {
  SettingsGeom g = settingsGeomNow();
  paintFormWindow(hwnd, "设置", g, [&](HDC dc, const rectT&) { paintSettingsBody(dc, g); });
}

LRESULT CALLBACK settingsProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (LRESULT r; formWindowMessage(h, msg, wp, lp, 720, 620, paintSettings, closeSettings, &r)) return r;
  return DefWindowProcW(h, msg, wp, lp);
}

}  // namespace

void createSettingsWindow(HINSTANCE inst) {
  HWND h = createOwnedWindow(inst, settingsProc, L"HexiuBoxSettings", L"设置", kStyle, ui.settingsW, ui.settingsH,
                             "设置", &sw.hwnd);
  if (!h) return;
  SettingsGeom g = settingsGeomNow();
  EditOptions eo;
  eo.Placeholder = "称呼（默认 主人）";
  eo.OnChange = [] {
    if (sw.err.empty()) return;
    sw.err.clear();
    if (sw.nickname) sw.nickname->SetInvalid(false);
    repaint();
  };
  sw.nickname = NewEdit(h, inst, g.editX, g.editY, g.editW, g.editH, eo);
  auto make = [&](int x, int y, int w, const std::string& text, int variant, COLORREF surface,
                  std::function<void()> fn) {
    return formButton(h, inst, x, y, w, g.btnH, text, variant, surface, std::move(fn));
  };
  sw.sound = make(g.marginX + Scale(16), g.prefBtnY, g.prefBtnW, "提示音：开", BtnGhost, CARD, settingsToggleSound);
  sw.modPet =
      make(g.marginX + Scale(16) + g.prefBtnW + g.scaleGap, g.prefBtnY, g.prefBtnW, "桌宠：隐藏", BtnGhost, CARD, [] {
        hubPetToggle();
        updateModuleBtns();
      });
  sw.tools = make(g.toolsX, g.prefBtnY, g.toolsW, "工具管理", BtnGhost, CARD, [] { openToolsAdmin(); });
  sw.choose = make(g.chooseX, g.chooseY, g.chooseW, "选择照片…", BtnGhost, CARD,
                   [] { applyAvatar(settingsChoosePhoto(sw.hwnd)); });
  sw.reCrop =
      make(g.chooseX, g.recropY, g.chooseW, "重新裁剪", BtnGhost, CARD, [] { applyAvatar(settingsReCrop(sw.hwnd)); });
  sw.reset =
      make(g.chooseX, g.resetY, g.chooseW, "恢复默认", BtnGhost, CARD, [] { applyAvatar(settingsResetAvatar()); });
  for (int i = 0; i < 3; ++i) {
    std::string key = kScales[i].key, label = kScales[i].label;
    sw.scale[i] = make(g.marginX + Scale(126) + i * (g.scaleBtnW + g.scaleGap), g.scaleBtnY, g.scaleBtnW, label,
                       BtnGhost, CARD, [key, label] { settingsSetScale(key, label); });
  }
  make(g.marginX, g.saveY, g.saveW, "保存并关闭", BtnPrimary, BG, settingsSave);
  make(g.closeX, g.saveY, g.closeW, "关 闭", BtnGhost, BG, closeSettings);
  updateSoundBtn();
  updateModuleBtns();
  updateScaleBtns();
}

void openSettingsWindow(HWND owner) {
  if (!sw.hwnd) return;
  Settings s = hub.settings ? hub.settings->Get() : Settings{};
  if (sw.nickname) sw.nickname->SetText(s.Nickname);
  updateSoundBtn();
  updateModuleBtns();
  updateScaleBtns();
  if (sw.reCrop) sw.reCrop->SetEnabled(settingsCanReCrop());
  refreshSettingsThumb();
  // A different earlier owner gets its input back: only one window waits on this one.
  if (sw.owner && sw.owner != owner) EnableWindow(sw.owner, TRUE);
  sw.owner = owner;
  sw.err.clear();
  sw.foot.clear();
  sw.footErr = false;
  if (sw.nickname) sw.nickname->SetInvalid(false);
  if (owner) EnableWindow(owner, FALSE);
  hx::showChild(sw.hwnd);
  InvalidateRect(sw.hwnd, nullptr, FALSE);
  if (sw.nickname) FocusControl(sw.nickname->Box);  // the first field, ready for a new name
}

void updateModuleBtns() {
  // The pet button tells the pet's state; without the pet it stays disabled.
  if (!sw.modPet) return;
  sw.modPet->SetEnabled(hubPetExists());
  sw.modPet->SetText(hubPetShown() ? "桌宠：显示" : "桌宠：隐藏");
}

HWND settingsWindow() { return sw.hwnd; }

}  // namespace hx::box
