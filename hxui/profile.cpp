/*
 * Turns a program name into the switches the toolkit reads. ProfileFor compares the name exactly,
 * case included, with two lists and a few literals; SetProfile copies the result into one static
 * object, which CurrentProfile returns by reference. That object has no lock, so set it before
 * other threads read it.
 */
#include "hxui/profile.h"

#include <algorithm>
#include <array>

namespace hxui {
namespace {

constexpr std::array<std::string_view, 7> kProcessWide = {"hxbox",   "hx-todo", "hx-net",  "hxvpn-client",
                                                          "hx-disk", "hxbeam",  "hxsalary"};
constexpr std::array<std::string_view, 3> kCanvasClip = {"hxnotes", "hx-tool", "hx-pass"};

bool among(std::string_view name, auto const& list) { return std::find(list.begin(), list.end(), name) != list.end(); }

// Process-wide: the program names itself once at start-up, and every window
// and audit of the process follows that one profile.
Profile& current() {
  // Built on first use: a read before SetProfile gets the member defaults.
  static Profile p;
  return p;
}

}  // namespace

Profile ProfileFor(std::string_view program) {
  Profile p;
  p.name = std::string(program);
  p.forced = among(program, kProcessWide) ? ForcedForm::ProcessWide : ForcedForm::PerWindow;
  p.canvasClip = among(program, kCanvasClip);
  p.hubLooks = program == "hxbox";
  p.hubPainters = program == "hxbox";
  p.textAudit = program != "hxbeam";
  p.wrappedTextDraws = program == "hxbox";
  p.legacyHostAudit = program == "hxbeam";
  p.fixedBadgeHeight = program == "hxbeam" ? 22 : 0;
  p.decorationAudit = program == "hx-disk";
  p.perWindowDpi = program == "hx-disk";
  return p;
}

// Assigns in place, so references already taken from CurrentProfile see the new values.
void SetProfile(const Profile& p) { current() = p; }
void UseProfile(std::string_view program) { SetProfile(ProfileFor(program)); }
const Profile& CurrentProfile() { return current(); }

}  // namespace hxui
