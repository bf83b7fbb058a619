/*
 * Builds the tray menu as plain data from facts the caller supplies. Nothing is shown or run here;
 * an entry's id leads back to its action, and for a tool through its slot in toolIDs.
 */
#include "cmd/hx-box/tray_model.h"

#include "cmd/hx-box/commands.h"
#include "cmd/hx-box/tools.h"

namespace hx::box {

TrayMenuModel buildTrayMenu(const TrayMenuFacts& f) {
  TrayMenuModel m;
  auto add = [&](unsigned id, std::string text, bool grayed = false) {
    m.entries.push_back({id, std::move(text), grayed});
  };
  add(kCmdOpen, "主面板");
  add(kCmdRemind, "提醒 · 番茄钟", !f.haveRemind);
  add(kCmdWeather, "天气", !f.haveWeather);
  const auto& rows = toolList();
  bool any = false;
  for (const auto& r : rows) any = any || (f.enabled && f.enabled(r.id));
  if (any) {
    add(0, "");
    for (size_t i = 0; i < rows.size() && i < m.toolIDs.size(); ++i) {
      // A skipped tool keeps its number: with only rows 0 and 2 enabled, the ids are base+0 and
      // base+2 and slot 1 stays empty. f.enabled needs no null test here, since any is true only
      // if it was callable.
      if (!f.enabled(rows[i].id)) continue;
      m.toolIDs[i] = rows[i].id;
      add(kCmdToolBase + unsigned(i), rows[i].label);
    }
  }
  add(kCmdToolsAdmin, "工具管理");
  add(kCmdSettings, "设置");
  add(0, "");
  add(kCmdPetToggle, f.petShown ? "隐藏宠物" : "显示宠物", !f.havePet);
  add(kCmdPomStart, "立即开始番茄", !f.haveRemind);
  add(kCmdPomPause, "暂停番茄", !f.haveRemind);
  add(0, "");
  add(kCmdQuit, "退出");
  return m;
}

}  // namespace hx::box
