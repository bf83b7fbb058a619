#pragma once
// Form validation: ties a window's edit boxes to messages. A rule checks one
// condition and names the box at fault; the form marks that box with the red
// invalid frame, keeps the message per box and draws each message as a red
// line under its box when the host window paints (Draw from its paint
// handler). Submit runs all rules, marks every failure, puts the caret into
// the first failing box, and only when all pass runs the action with the
// submit button shown busy. UI thread only.
#include <windows.h>

#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "hxui/button.h"
#include "hxui/edit.h"

namespace hxui {

struct Field {
  hxui::Edit* Edit = nullptr;
  std::string Label;  // the field's name as the window shows it
  std::string msg;    // current message; empty = valid
  int msgW = 0;       // width the message may take, when more than the box's
};

// The outcome of one rule; at and msg matter only when ok is false.
struct RuleResult {
  bool ok = true;
  hxui::Edit* at = nullptr;
  std::string msg;
};
using Rule = std::function<RuleResult()>;

struct Form {
  HWND hwnd = nullptr;       // host window the messages are drawn on; 0 = none
  std::deque<Field> fields;  // registration order; stable addresses
  // Runs when a message appears, changes or goes, before the repaint: a
  // window that makes room under a box for its message lays out again here.
  std::function<void()> OnChange;

  // Adds e with its label, or replaces the label of a registered box.
  void Register(hxui::Edit* e, std::string_view label);
  // Shows msg under e (registering it first with an empty label) and marks it invalid.
  void Fail(hxui::Edit* e, std::string_view msg);
  // Clears e's message and mark; nothing for an unknown box or one without a message.
  void ClearError(hxui::Edit* e);
  void ClearAll();
  // Lets e's message run w logical pixels wide from the box's left edge
  // (over the box's row neighbours' room below them) instead of the box's width.
  void SetMessageWidth(hxui::Edit* e, int w);
  // Draws every message under its box; the host calls it while painting.
  void Draw(HDC dc) const;
  // Runs every rule; true when all passed and the action ran.
  bool Submit(Button* btn, std::string_view busyLabel, const std::function<void()>& onOK,
              const std::vector<Rule>& rules);
  bool HasError() const;
  // The height a layout leaves under e for its message (from the box's
  // bottom to the message's): MessageRoom() while e shows one, else 0.
  int Room(const hxui::Edit* e) const;
  // Puts the caret into the first box with a message.
  void FocusFirst() const;

  Field* find(const hxui::Edit* e);
};

Form NewForm(HWND hwnd);

// How far below a box's bottom edge its message reaches, in logical pixels.
int MessageRoom();

// Passes when e exists and its text, trimmed of white space, is not empty;
// otherwise fails on e with "请填写" followed by the label.
Rule CheckNotEmpty(hxui::Edit* e, std::string_view label);

// The box frame's rectangle in the host's painting units: its logical client
// coordinates, over the whole content of a scrolled host (screen coordinates
// without a host); ok false when unreadable.
struct EditRect {
  int x = 0, y = 0, w = 0, h = 0;
  bool ok = false;
};
EditRect editRect(HWND host, const hxui::Edit* box);

}  // namespace hxui
