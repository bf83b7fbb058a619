/*
 * Joins the desktop pet to the hub: its clicks, menu, saved place, alerts and avatar settings.
 * setPetGlueHub stores the hub's services in the one static glue object, and the host callbacks
 * built by hubPetHost read them from there when the pet calls back. It must therefore run before
 * the pet is placed or created. buildMenu and petMenuCommand share the list of tool ids, and the
 * avatar functions share a cached thumbnail that the settings window paints.
 */
#include "cmd/hx-box/pet_glue.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

#include "cmd/hx-box/commands.h"
#include "cmd/hx-box/launcher.h"
#include "cmd/hx-box/tools.h"
#include "frame/duration.h"
#include "frame/errmsg.h"
#include "frame/log.h"
#include "frame/text.h"
#include "hxui/theme.h"
#include "pet/render.h"
#include "pet/win/pet.h"
#include "remind/pomodoro.h"
#include "remind/settings.h"
#include "remind/store.h"
#include "remind/trigger.h"
#include "remind/win/ui.h"

namespace hx::box {

using remind::Settings;

namespace {

using pet::kMenuAvatar, pet::kMenuHide, pet::kMenuMain, pet::kMenuName, pet::kMenuPom, pet::kMenuQuit;
// Tool rows take the command ids from here upwards, one each in menu order; petMenuCommand
// subtracts this base to get the index back.
constexpr int kMenuToolBase = 5300;

// Process-wide: the hub has one pet; the pet's callbacks, which carry no
// context, reach what the hub keeps for it here.
// What the hub keeps for its pet between calls: the click handlers the
// weather lines install, the menu's tool rows and the settings thumbnail.
struct PetGlue {
  std::function<void()> clickAction, dblAction;
  std::function<void(bool)> guardListener;
  // Entry i belongs to command kMenuToolBase + i of the menu built last.
  std::vector<std::string> menuToolIDs;
  // Pixels of a square picture, thumbSize * thumbSize * 4 bytes; both fields are set together in
  // drawThumb.
  std::vector<uint8_t> thumb;
  int thumbSize = 0;
  PetGlueHub hub;
} glue;

std::string nickname() { return glue.hub.settings ? glue.hub.settings->Get().Nickname : ""; }

// Until the weather lines take the click over: a short greeting picked by
// the clock, as the standalone pet does.
void sayHello() { pet::petBubbleShowButtons(pet::petHelloLine(nickname()), "", {}, 3000); }

// Rebuilds the tool rows from the tools enabled at this moment, so menuToolIDs matches the menu
// about to be shown. A command id from an earlier menu may stand for another tool after this.
void buildMenu(HMENU m) {
  AppendMenuW(m, MF_STRING, kMenuMain, L"主面板");
  std::vector<std::string> ids = enabledToolIDs(glue.hub.tools());
  if (!ids.empty()) AppendMenuW(m, MF_SEPARATOR, 0, nullptr);
  glue.menuToolIDs.clear();
  for (const std::string& id : ids) {
    const ToolMeta* row = toolByID(id);
    // The id is pushed before the row is added, so the size is already one higher: the first row
    // gets 5300 - 1 + 1 = 5300.
    glue.menuToolIDs.push_back(id);
    AppendMenuW(m, MF_STRING, UINT_PTR(kMenuToolBase - 1 + glue.menuToolIDs.size()),
                hx::Widen(row ? row->label : id).c_str());
  }
  AppendMenuW(m, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(m, MF_STRING, kCmdSettings, L"工具管理 / 设置");
  pet::appendPetMenuItems(m);
  std::string list;
  for (const std::string& id : glue.menuToolIDs) list += (list.empty() ? "" : " ") + id;
  hx::LogLine(hx::Sprintf("桌宠右键菜单工具入口(%d): [%s]", {int(glue.menuToolIDs.size()), list}));
}

// The id is captured by value because the detached thread outlives this call, and the next
// buildMenu clears the list the reference points into.
void launchFromMenu(const std::string& id) {
  // The launch waits for the tool's window: a worker does it, and its text
  // comes back to the bubble through the job queue.
  std::thread([id] {
    Launcher* l = glue.hub.launcher();
    if (!l) return;
    // The text goes to the bubble whether the launch worked or not; the failed flag is not read.
    std::string text = l->launchTool(id).text;
    pet::petSay(text, "", 5000);
    glue.hub.statusChanged();
  }).detach();
}

void drawThumb() {
  int n = glue.hub.thumbSize();
  // A size of 0 or less keeps the earlier picture and its size.
  if (n <= 0) return;
  glue.thumb = pet::petThumbnail(glue.hub.dataDir, n, hxui::CARD);
  glue.thumbSize = n;
}

bool fileExists(const std::string& p) {
  std::error_code ec;
  // With the error code passed in, a path that cannot be examined gives false instead of an
  // exception.
  return std::filesystem::exists(std::filesystem::path(hx::Widen(p)), ec);
}

}  // namespace

// Launch workers read glue.hub without a lock, so set it before a menu can start one and leave it
// unchanged afterwards.
void setPetGlueHub(PetGlueHub h) { glue.hub = std::move(h); }

// An empty function gives the click back to sayHello, since the host's onClick tests it on each
// click.
void setPetClickAction(std::function<void()> fn) { glue.clickAction = std::move(fn); }
void setPetDoubleClickAction(std::function<void()> fn) { glue.dblAction = std::move(fn); }
void setPetGuardListener(std::function<void(bool)> fn) { glue.guardListener = std::move(fn); }
void petSpeak(const std::string& title, const std::string& body, int durationMs) {
  pet::petSay(title, body, durationMs);
}

bool hubPetExists() { return pet::petWindow() != nullptr; }
bool hubPetShown() { return pet::petShown(); }
void hubPetToggle() { pet::petToggle(); }

// Handles the fixed commands first, then treats the id as a tool row.
void petMenuCommand(int id) {
  HWND owner = pet::petWindow();
  switch (id) {
    case kMenuMain: glue.hub.showMain(); return;
    case kCmdSettings:
    case kMenuAvatar:
    case kMenuName: glue.hub.openSettings(owner); return;
    case kMenuPom: {
      std::string e = glue.hub.pom ? glue.hub.pom->Start() : "";
      remind::ui::setHintColor(e.empty() ? "番茄钟已开始" : "番茄钟：" + hx::errMsg(e), !e.empty());
      remind::ui::refreshPomUI();
      remind::ui::showRemindWindow();
      return;
    }
    case kMenuHide: pet::petSetVisible(false); return;
    case kMenuQuit: glue.hub.quit(); return;
  }
  // The lower bound is tested before the cast, as a negative difference would turn into a huge
  // size_t. With three tools, 5302 is index 2 and 5303 is ignored.
  if (id >= kMenuToolBase && size_t(id - kMenuToolBase) < glue.menuToolIDs.size())
    launchFromMenu(glue.menuToolIDs[size_t(id - kMenuToolBase)]);
}

namespace {
// Most callbacks look into glue when they run, so handlers installed later still take effect.
// dataDir and async are copied here, so they must be set before the host is built.
pet::Host hubPetHost(HINSTANCE inst) {
  pet::Host h;
  h.inst = inst;
  h.dataDir = glue.hub.dataDir;
  h.savedPos = [] {
    // Without settings the position comes from a default Settings, and the pet counts as visible
    // below.
    Settings s = glue.hub.settings ? glue.hub.settings->Get() : Settings{};
    return pet::Point{int(s.PetX), int(s.PetY)};
  };
  h.savePos = [](int x, int y) {
    // The result of the save is dropped, here and in saveVisible, so a failed write is not
    // reported to the user.
    if (glue.hub.settings) (void)glue.hub.settings->Update([&](Settings& s) { s.PetX = x, s.PetY = y; });
  };
  h.savedVisible = [] { return glue.hub.settings ? glue.hub.settings->Get().PetVisible : true; };
  h.saveVisible = [](bool on) {
    if (glue.hub.settings) (void)glue.hub.settings->Update([&](Settings& s) { s.PetVisible = on; });
  };
  h.nickname = nickname;
  h.onClick = [] { glue.clickAction ? glue.clickAction() : sayHello(); };
  h.onDoubleClick = [] {
    if (glue.dblAction) glue.dblAction();
  };
  h.onGuard = [](bool hidden) {
    if (glue.guardListener) glue.guardListener(hidden);
  };
  h.onVisible = [](bool) { glue.hub.petVisibility(); };
  h.buildMenu = buildMenu;
  h.menuCommand = petMenuCommand;
  h.async = glue.hub.async;
  h.snooze = [](int64_t id, hx::Duration by) -> std::string {
    if (!glue.hub.reminders) return "提醒数据未就绪";
    return glue.hub.reminders->Snooze(id, by);
  };
  h.userText = [](const std::string& e) { return hx::errMsg(e); };
  // The settings thumbnail is a cached picture, so it has to be drawn again once the avatar has
  // changed.
  h.afterCrop = [] {
    refreshSettingsThumb();
    glue.hub.hint("头像已更新（256×256）");
  };
  return h;
}
}  // namespace

void settleHubPetPlace() { pet::settlePetPlace(hubPetHost(glue.hub.inst)); }

void createHubPet(HINSTANCE inst) { pet::createPetWindow(hubPetHost(inst)); }

void createHubCrop(HINSTANCE inst) { pet::createCropWindow(inst); }

void petMirrorAlert(const remind::AlertItem& a) {
  HWND p = pet::petWindow();
  // A missing or hidden pet drops the alert; nothing is kept to show later.
  if (!p || !IsWindowVisible(p)) return;
  pet::petOnAlert({a.kind, a.title, a.detail, a.when, a.id, int(a.snoozeMin)});
}

// Either a remembered photo or an existing avatar file is enough here. With only the avatar file,
// settingsReCrop still answers that a photo has to be chosen first.
bool settingsCanReCrop() {
  std::string src = glue.hub.settings ? std::string(hx::TrimSpace(glue.hub.settings->Get().AvatarSrc)) : "";
  return !src.empty() || fileExists(pet::avatarPath(glue.hub.dataDir));
}

AvatarOutcome settingsChoosePhoto(HWND owner) {
  std::string path = pet::choosePhoto(owner);
  // An empty path or a crop that does not open returns an empty outcome and leaves the stored
  // AvatarSrc as it was.
  if (path.empty() || !pet::openCrop(owner, path)) return {};
  std::string e = glue.hub.settings ? glue.hub.settings->Update([&](Settings& s) { s.AvatarSrc = path; }) : "";
  if (!e.empty()) return {"保存失败：" + hx::errMsg(e), true, -1};
  return {"", false, 1};
}

AvatarOutcome settingsReCrop(HWND owner) {
  std::string src = glue.hub.settings ? std::string(hx::TrimSpace(glue.hub.settings->Get().AvatarSrc)) : "";
  if (src.empty()) return {"还没有选择过原始照片，请先点「选择照片…」", true, -1};
  // The photo stays where the user picked it and only its path is stored, so it may have been
  // moved or deleted since.
  if (!fileExists(src)) return {"原始照片已不存在，请重新选择照片", true, -1};
  pet::openCrop(owner, src);
  return {};
}

AvatarOutcome settingsResetAvatar() {
  std::error_code ec;
  // Removing a file that does not exist sets no error, so resetting an avatar that is already the
  // default goes through.
  std::filesystem::remove(std::filesystem::path(hx::Widen(pet::avatarPath(glue.hub.dataDir))), ec);
  if (ec) return {"恢复默认失败：" + hx::errMsg(ec.message()), true, -1};
  std::string e = glue.hub.settings ? glue.hub.settings->Update([](Settings& s) { s.AvatarSrc.clear(); }) : "";
  if (!e.empty()) return {"保存失败：" + hx::errMsg(e), true, -1};
  pet::petRefreshAvatar();
  refreshSettingsThumb();
  glue.hub.hint("已恢复默认头像");
  return {"", false, 0};
}

// Draws only while the settings window exists. The picture is made here and not during painting,
// so call this after every avatar change.
void refreshSettingsThumb() {
  HWND sw = glue.hub.settingsWindow();
  if (!sw) return;
  drawThumb();
  InvalidateRect(sw, nullptr, FALSE);
}

void paintSettingsThumb(HDC dc, int x, int y, int size) {
  // Skips painting until a thumbnail has been drawn, and keeps drawDIB from getting fewer bytes
  // than the size implies: a side of 96 needs 96 * 96 * 4 = 36864.
  if (glue.thumbSize <= 0 || int(glue.thumb.size()) != glue.thumbSize * glue.thumbSize * 4) return;
  pet::drawDIB(dc, glue.thumb, glue.thumbSize, glue.thumbSize, x, y, size, size);
}

}  // namespace hx::box
