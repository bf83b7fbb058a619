#include "mdkeys_win.h"

#include <ctime>
#include <string>

#include "frame/log.h"
#include "winstate.h"

namespace hx::notes {
namespace {

// The editor's keys: its own window procedure, kept to call on, and whether
// the next character is dropped.
struct EditorKeys {
  WNDPROC keptProc = nullptr;
  // The character a handled key-down produces (Ctrl+B's 2, Ctrl+Shift+X's
  // 24, Tab's 9) is dropped, so the control neither inserts nor acts on it;
  // other control characters, such as Ctrl+X's cut, still reach it.
  bool dropChar = false;
};
// Process-wide: the process has one editor; the subclass procedure, which the
// system calls without our context, reaches its keys here.
EditorKeys keys;

md::Buffer readBuffer(HWND edit) {
  md::Buffer b;
  int n = GetWindowTextLengthW(edit);
  if (n > 0) {
    b.text.resize(std::size_t(n) + 1);
    int got = GetWindowTextW(edit, b.text.data(), n + 1);
    b.text.resize(std::size_t(got > 0 ? got : 0));
  }
  DWORD s = 0, e = 0;
  SendMessageW(edit, EM_GETSEL, WPARAM(&s), LPARAM(&e));
  b.selStart = s;
  b.selEnd = e;
  return b;
}

// Positions and lengths only: the note's text never reaches the log.
void applyChange(HWND edit, const md::Change& c, std::size_t textLen) {
  logInfo("[md] apply hwnd=%x [%d,%d) -> len=%d caret[%d,%d) len=%d", uint64_t(uintptr_t(edit)), c.from, c.to,
          c.repl.size(), c.selStart, c.selEnd, textLen);
  // A fresh undo record: some edit controls merge an insertion with the
  // typing before it, and Ctrl+Z would then take both away.
  SendMessageW(edit, EM_EMPTYUNDOBUFFER, 0, 0);
  SendMessageW(edit, EM_SETSEL, c.from, c.to);
  SendMessageW(edit, EM_REPLACESEL, TRUE, LPARAM(c.repl.c_str()));
  SendMessageW(edit, EM_SETSEL, c.selStart, c.selEnd);
  SendMessageW(edit, EM_SCROLLCARET, 0, 0);
}

std::wstring nowStamp() {
  std::time_t t = std::time(nullptr);
  std::tm lt{};
  localtime_s(&lt, &t);
  return md::dateStamp(lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min);
}

bool handleKey(HWND edit, unsigned vk) {
  bool ctrl = GetKeyState(VK_CONTROL) < 0, shift = GetKeyState(VK_SHIFT) < 0;
  md::Action a = md::keyAction(vk, ctrl, shift);
  if (a == md::Action::None) return false;
  runMdAction(edit, a);
  return true;
}

LRESULT CALLBACK mdEditProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_KEYDOWN) {
    if (handleKey(hwnd, unsigned(wp))) {
      keys.dropChar = true;
      return 0;
    }
    keys.dropChar = false;
  } else if (msg == WM_CHAR) {
    bool drop = keys.dropChar || wp == 9;
    keys.dropChar = false;
    if (drop && wp < 0x20) return 0;
  }
  return CallWindowProcW(keys.keptProc, hwnd, msg, wp, lp);
}

}  // namespace

void hookMarkdownKeys(HWND edit) {
  if (!edit || keys.keptProc) return;
  keys.keptProc = WNDPROC(SetWindowLongPtrW(edit, GWLP_WNDPROC, LONG_PTR(mdEditProc)));
}

void runMdAction(HWND edit, md::Action a) {
  if (!edit) return;
  if (a == md::Action::Help) return mdShowHelp(GetAncestor(edit, GA_ROOT));
  if (a == md::Action::SelectAll) {
    SendMessageW(edit, EM_SETSEL, 0, -1);
    SendMessageW(edit, EM_SCROLLCARET, 0, 0);
    return;
  }
  // A read-only editor (a note still coming in) takes no edit, not even one
  // made for it here.
  if (GetWindowLongPtrW(edit, GWL_STYLE) & ES_READONLY) return;
  md::Buffer b = readBuffer(edit);
  if (a == md::Action::Bold || a == md::Action::Italic || a == md::Action::Code || a == md::Action::Strike ||
      a == md::Action::Underline)
    logInfo("[md] wrap action=%d s=%d e=%d textLen=%d", int(a), b.selStart, b.selEnd, b.text.size());
  if (std::optional<md::Change> c = md::apply(a, b, nowStamp)) applyChange(edit, *c, b.text.size());
}

void mdShowHelp(HWND owner) { notesMessageBox(owner, Narrow(md::helpText()), MB_OK | MB_ICONINFORMATION); }

}  // namespace hx::notes
