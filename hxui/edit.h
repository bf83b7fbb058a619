#pragma once
// The toolkit's text box: a frame window of class "HXUI_EDITBOX" hosting one
// standard EDIT control (the inner control). The frame draws the card
// background, a rounded border showing focus and the invalid state, and a
// placeholder; the inner control edits. Every notification of the inner
// control reaches the frame's parent as its WM_COMMAND (lParam = HwndEdit()),
// and OnChange reports each change on the UI thread.
#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace hxui {

struct EditOptions {
  std::string Placeholder;  // muted, slanted hint while empty, focused or not; empty = none
  bool Password = false;
  bool Multiline = false;
  bool ReadOnly = false;
  bool Mono = false;
  std::function<void()> OnChange;
  // Multi-line only: both scroll bars and no word wrap, for code, data and
  // long results (a long unbroken line costs nothing to lay out).
  bool Scroll = false;
};

struct Edit {
  HWND Box = nullptr;   // the frame window
  HWND edit = nullptr;  // the inner EDIT control
  std::string placeholder;
  bool multiline = false;
  bool password = false;
  bool mono = false;
  bool readonly = false;  // read-only at creation
  bool scroll = false;    // multi-line with scroll bars, no word wrap
  bool focused = false;   // the inner control has the keyboard focus
  bool invalid = false;   // the red invalid frame is shown
  bool hinted = true;     // empty: the placeholder shows, focused or not
  COLORREF fg = 0;        // text colour of the inner control
  std::function<void()> onChange;
  HWND& Hwnd = Box;  // the name the window registry fills in

  Edit() = default;
  Edit(const Edit&) = delete;
  Edit& operator=(const Edit&) = delete;

  // The inner control's text (line ends CR LF in a multi-line box).
  std::string Text() const;
  void SetText(std::string_view s);
  // A multi-line box takes a long text in pieces, one timer tick each and
  // each within a few tens of milliseconds of the control's own line layout,
  // so even megabytes never hold the window; the box shows the start at once,
  // stays read-only until the last piece and keeps the reader's place. `text`
  // comes from PrepareBoxText (on any thread); `done` runs on the UI thread
  // after the last piece. SetText or another FeedText ends a feed unfinished.
  void FeedText(std::wstring text, std::function<void()> done = {});
  bool Feeding() const { return feed != nullptr; }
  struct Feed;
  std::shared_ptr<Feed> feed;  // the feed in progress, if any
  void Focus() const;
  HWND HwndEdit() const { return edit; }
  bool Invalid() const { return invalid; }
  void SetInvalid(bool on);
  void SetFg(COLORREF color);
  void SetReadOnly(bool on) const;

  void createInner();
  void layout() const;
  // Shows the inner control while it has the focus or holds text (boxes with a placeholder).
  void syncInnerVisible() const;
};

// The placeholder's face: the body font, slanted, painted in MUTED; a value
// stands upright in TEXT, so a hint never reads as a filled-in value.
HFONT PlaceholderFont();

// Every CR LF and lone CR as LF, then every LF as CR LF.
std::string crlf(std::string_view s);
// A text as a multi-line box holds it: CR LF line ends, UTF-16. Pure, so a
// worker prepares a large text while the window goes on.
std::wstring PrepareBoxText(std::string_view utf8);

// The object lives until the process ends. A single-line box is at least
// Scale(36) high; a multi-line box keeps hgt.
Edit* NewEdit(HWND parent, HINSTANCE h, int x, int y, int w, int hgt, const EditOptions& opt);

// Finds the box of a frame window (nullptr for other windows).
Edit* EditOf(HWND frame);

}  // namespace hxui
