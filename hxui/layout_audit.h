#pragma once
// The layout self-audit: a program checks its own windows for layout faults
// (controls outside the client area, too close to the bottom or the edges or
// each other, too small, labels wider than their button, tiny fonts, texts
// overflowing or cut vertically or crowding the control below) and appends
// the findings to one log shared by all programs, "layout-audit.log" in the
// folder hxui of the user's cache folder. Inert unless HXUI_LAYOUT_DEBUG is "1",
// except for explicit calls such as the hub's audit route.
#include <windows.h>

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace hxui {

// The first call reads HXUI_LAYOUT_DEBUG (trimmed; on only when exactly "1").
bool AuditEnabled();
bool parseAuditFlag(std::string_view value);
// Path of the log, creating its folder.
std::wstring layoutLogPath();
// Appends the text to the log in one write; failures are silent.
void writeLog(std::string_view text);
// Local date and time as "2024-05-01 09:30:00".
std::string auditTimestamp();

struct Box {
  std::string Label;
  int X = 0, Y = 0, W = 0, H = 0;
  std::string Text;      // label text to measure; empty = no text checks
  HFONT Font = nullptr;  // 0 = no text checks
  int MinHit = 0;        // 0 = none (and no margin or spacing checks)
  bool Button = false;
  bool Control = false;
  // Room the control keeps beside its text (insets, an arrow); 0 = a
  // button's Scale(12). A text in a box that is not a button is named in
  // the finding, and is also checked against the box's height.
  int TextRoom = 0;
};

struct Frame {
  int X = 0, Y = 0, W = 0, H = 0;
};

struct Issue {
  std::string Kind, Label, Detail;  // written as JSON with the keys "Kind", "Label", "Detail"
  bool operator==(const Issue&) const = default;
};

// How Check measures a box's text ("truncated", "font-small"): on the
// screen DC unless a test puts a measure of its own here, for results that do
// not depend on the fonts of the machine. An empty function restores the screen.
using BoxTextMeasure = std::function<SIZE(HFONT font, std::string_view text)>;
void setBoxTextMeasure(BoxTextMeasure m);

class Audit {
 public:
  void Add(const Box& b);
  void Reset();
  std::vector<Issue> Check(const Frame& container);
  std::vector<Issue> Report(const std::string& scope, const Frame& container);

 private:
  std::mutex mu;
  std::vector<Box> boxes;
};

bool overlap(const Box& a, const Box& b);

std::vector<Issue> AuditHost(HWND hwnd);  // with fitting to the work area
std::vector<Issue> AuditNow(HWND hwnd);   // without
std::vector<Issue> auditHost(HWND hwnd, bool fit);

struct Snapshot {
  Frame container;
  std::vector<Box> boxes;
  std::string signature;
  bool ok = false;
};
Snapshot auditSnapshot(HWND hwnd);
void collectAuditBoxes(HWND parent, int depth, std::vector<Box>& out);
std::vector<Issue> reportAudit(HWND hwnd, const Frame& container, const std::vector<Box>& boxes,
                               const std::string& scope);
struct VerticalCounts {
  int clipped = 0, gaps = 0, covered = 0;
};
VerticalCounts auditTextVertical(HWND hwnd, const std::vector<Box>& boxes, std::vector<Issue>& issues);

// The background watch that re-audits windows whose layout changed and settled.
void startLayoutWatch();
void watchTick();

}  // namespace hxui
