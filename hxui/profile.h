#pragma once
// Per-program forms of the toolkit. The suite's programs share one toolkit but
// differ in a few places (how off-screen buffers follow forced enlargement,
// which button looks exist, whether text draws are audited...). Each program
// names itself once at start; every toolkit function reads the resulting
// profile instead of carrying a copy of its own per program.
#include <string>
#include <string_view>

namespace hxui {

// How forced enlargement reaches windows and off-screen buffers.
enum class ForcedForm {
  PerWindow,    // a marked host and its child windows; buffers of those windows only
  ProcessWide,  // every window whose parent/owner chain reaches a host; every buffer
};

struct Profile {
  std::string name;  // program name, e.g. "hxbox"; empty = generic tool
  ForcedForm forced = ForcedForm::PerWindow;
  bool canvasClip = false;        // keep the canvas-clip registry of memory DCs
  bool hubLooks = false;          // BtnOutline and BtnText have looks of their own
  bool textAudit = true;          // Text hands its draws to the text audit
  bool wrappedTextDraws = false;  // word-wrapped draws are recorded for the vertical checks
  bool legacyHostAudit = false;   // the older host audit: direct children, box checks only
  bool hubPainters = false;       // measured panel titles, DrawHintW with a minimum width
  int fixedBadgeHeight = 0;       // design pixels; 0 = from the font's line height
  bool decorationAudit = false;   // painted decorations are recorded for the audit
  bool perWindowDpi = false;      // follows WM_DPICHANGED and the window's own DPI
};

// The profile of a program of the suite by its name (the executable name
// without ".exe"). An unknown name gives the generic tool profile.
Profile ProfileFor(std::string_view program);

// Sets the profile; call once at start, before any window is created.
void SetProfile(const Profile& p);
void UseProfile(std::string_view program);  // SetProfile(ProfileFor(program))

// The current profile; the generic tool profile until one is set.
const Profile& CurrentProfile();

}  // namespace hxui
