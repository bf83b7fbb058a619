#pragma once
// The text audit: while the layout audit is on, every text that Text draws is
// measured again and recorded per top-level window (de-duplicated, capped),
// with the faults found: texts wider than their rectangle, texts a window
// paints for itself past the edge of its client area and, where the profile
// keeps the canvas registry, texts cut off by the edge of their canvas.
// The layout audit's report drains these records.
#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "hxui/canvas.h"

namespace hxui {

struct TextDraw {
  std::string Owner;  // class name of the window the draw is attributed to
  HWND OwnerHwnd = nullptr;
  std::string Text;
  int FontPx = 0, MeasW = 0, MeasH = 0;
  LONG L = 0, T = 0, R = 0, B = 0;
  UINT Format = 0;
};

struct TextFault {
  std::string Owner, Text;
  int FontPx = 0, MeasW = 0, AvailW = 0, Over = 0;
  bool Ellipsis = false;
};

struct TextClipFault {
  std::string Owner, Text;
  int MeasW = 0, MeasH = 0, ClipW = 0, ClipH = 0, OverW = 0, OverH = 0;
};

// A text a window paints for itself whose ink runs past the edge of what
// the window shows (a footer wider than the window, a status line below its
// bottom): the ink's size, and how much of it the window shows.
struct TextCutFault {
  std::string Owner, Text;
  int MeasW = 0, MeasH = 0, ShownW = 0, ShownH = 0;
};

struct DecoDraw {
  std::string Owner;
  HWND OwnerHwnd = nullptr;
  std::string Kind;
  LONG L = 0, T = 0, R = 0, B = 0;
};

// The window that following text draws are attributed to.
void SetTextOwner(HWND hwnd);
HWND TextOwner();

bool textAuditOn();
HWND rootOf(HWND h);                 // top-level window of h; h when none; 0 for 0
std::string auditClassName(HWND h);  // empty on failure
std::string auditWinText(HWND h);

// Called by Text right after every draw.
void auditTextDraw(HDC dc, std::wstring_view text, const rectT& r, UINT format, HFONT font);
void recordTextDraw(HWND root, const TextDraw& d);
bool effectiveClip(HDC dc, HWND owner, rectT* out);
// Painted decorations (profiles with the decoration audit).
void RecordDeco(std::string_view kind, int l, int t, int r, int b);

std::vector<TextDraw> drainTextDraws(HWND hwnd);
std::vector<TextFault> drainTextFaults(HWND hwnd);
std::vector<TextClipFault> drainTextClipFaults(HWND hwnd);
std::vector<TextCutFault> drainTextCutFaults(HWND hwnd);
std::vector<DecoDraw> drainDecos(HWND hwnd);

// Called by BeginPaintB with the paint rectangle in logical units.
void notePaintScope(HWND hwnd, const rectT& paint);
// Paint-size note: the device pixels a control's last paint covered. The
// layout audit reports a control of a host whose paint covered another size
// than its window (a face drawn unenlarged in an enlarged box).
void notePaintedSize(HWND hwnd, SIZE device);
struct Issue;
std::vector<Issue> paintSizeIssues(HWND host, std::string& lines);

}  // namespace hxui
