#pragma once
// The tray menu as data: its entries with ids and texts in menu order, and
// the tool slots that map an entry id back to a catalogue row. Entries whose
// subsystem is not part of this build are listed greyed.
#include <array>
#include <functional>
#include <string>
#include <vector>

namespace hx::box {

struct MenuEntry {
  unsigned id = 0;  // 0 for a separator
  std::string text;
  bool grayed = false;
};

struct TrayMenuModel {
  std::vector<MenuEntry> entries;
  std::array<std::string, 26> toolIDs;  // slot = catalogue position
};

struct TrayMenuFacts {
  std::function<bool(const std::string& id)> enabled;
  bool petShown = false;
  bool haveRemind = false;   // the reminder window and pomodoro exist
  bool haveWeather = false;  // the weather window exists
  bool havePet = false;      // the desktop pet exists
};

TrayMenuModel buildTrayMenu(const TrayMenuFacts& f);

}  // namespace hx::box
