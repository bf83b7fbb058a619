#pragma once
// The Markdown keys on the editor's inner edit control: one subclass that
// reads the control's text and selection, asks the text engine (mdkeys.h)
// for the change and applies it through the control's own replace-selection,
// so every shortcut and formatting button is one step of its undo.
#include <windows.h>

#include "mdkeys.h"

namespace hx::notes {

// Subclasses the edit control (one per process); null does nothing.
void hookMarkdownKeys(HWND edit);
// Runs an action on the edit control, as its key or formatting button does.
void runMdAction(HWND edit, md::Action a);
// The help box, owned by the given window.
void mdShowHelp(HWND owner);

}  // namespace hx::notes
