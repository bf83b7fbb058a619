// The repeat picker: every day, one weekday a week, one day a month or once
// on a date, with a live preview sentence. Created once and hidden; its
// caller's window is disabled while it is open and gets the rule back on Save.
#include <windows.h>

#include <array>

#include "frame/text.h"
#include "frame/win/win.h"
#include "hxui/button.h"
#include "hxui/canvas.h"
#include "hxui/edit.h"
#include "hxui/panel.h"
#include "hxui/theme.h"
#include "remind/win/shared.h"
#include "remind/win/ui.h"

namespace hx::remind::ui {

using namespace hxui;

namespace {

// Lets the user pick a repeat rule and hands it to the opener through a callback. The shared state
// holds a working selection: mode and weekday clicks change it directly, while typed day and date
// texts are folded in on a mode change or on Save. Each such change resyncs buttons and boxes and
// repaints the preview. The window must be created before it can be opened; opening loads the
// state, and both Save and Cancel drop the stored callback before hiding the window.
constexpr DWORD kPickStyle = WS_CAPTION | WS_SYSMENU;
// Indexes match the mode buttons in `modes`. "none" is the once-on-a-date mode, not an absent
// choice.
constexpr const char* kModes[4] = {"daily", "weekly", "monthly", "none"};

struct RepeatWindow {
  HWND hwnd = nullptr;
  RepeatSelection sel{"", 0, 0, ""};
  // `hm` is the time text pickerOpening fills in for the preview; `err` is the message painted in
  // the window, which the standalone form leaves empty.
  std::string hm, err;
  std::function<void(const RepeatSelection&)> onOK;
  HWND owner = nullptr;
  std::array<Button*, 4> modes{};
  std::array<Button*, 7> week{};  // by weekday, 0 = Sunday
  Edit *day = nullptr, *date = nullptr;
  bool audited = false;  // the layout audit ran on its first showing
};
// Process-wide: the process has one repeat window; its window procedure, which
// the system calls without our context, reaches its state here.
RepeatWindow pw;

// The standalone program's picker: a little wider, its errors in a message box.
bool sa() { return host().form == Form::Standalone; }
// The client width less 20 on each side: 600 - 40 = 560, or 580 - 40 = 540.
int cardW() { return sa() ? 560 : 540; }

// The standalone form's texts of the two checks, by the field they concern.
std::string standaloneError(const PickCheck& c) {
  if (c.field == PickField::Day) return "每月日期应为 1-31 的整数";
  // The two date failures are told apart only by this phrase in the check's message. If its
  // wording changes there, a past date falls through to the format text below.
  if (c.msg.find("早于今天") != std::string::npos) return "指定日期不能早于今天";
  return "日期格式应为 YYYY-MM-DD（如 2026-11-05）";
}

std::string dayText() { return pw.day ? pw.day->Text() : ""; }
std::string dateText() { return pw.date ? pw.date->Text() : ""; }

// Fills both boxes whatever the mode, so a hidden one already holds a usable value when its mode
// is chosen. A blank date becomes today's.
void loadRepeatEdits() {
  if (!pw.day || !pw.date) return;
  pw.day->SetText(std::to_string(monthDayOrToday(pw.sel.MonthDay, today())));
  std::string d(TrimSpace(pw.sel.Date));
  pw.date->SetText(d.empty() ? FmtDate(today()) : d);
}

// Brings the controls in line with `pw.sel`. Weekday row, day box and date box occupy the same
// place, so at most one of them may be visible.
void syncRepeatUI() {
  if (!pw.hwnd) return;
  for (int i = 0; i < 4; ++i)
    if (pw.modes[size_t(i)]) pw.modes[size_t(i)]->SetVariant(pw.sel.Repeat == kModes[i] ? BtnPrimary : BtnGhost);
  bool weekly = pw.sel.Repeat == "weekly";
  for (int wd = 0; wd < 7; ++wd) {
    Button* b = pw.week[size_t(wd)];
    if (!b) continue;
    b->SetVariant(pw.sel.Weekday == wd ? BtnPrimary : BtnGhost);
    ShowWindow(b->Hwnd, weekly ? SW_SHOW : SW_HIDE);
  }
  if (pw.day) ShowWindow(pw.day->Box, pw.sel.Repeat == "monthly" ? SW_SHOW : SW_HIDE);
  if (pw.date) ShowWindow(pw.date->Box, pw.sel.Repeat == "none" ? SW_SHOW : SW_HIDE);
  InvalidateRect(pw.hwnd, nullptr, FALSE);
}

void repeatChoose(const char* mode) {
  // The typed texts must be read before loadRepeatEdits overwrites both boxes.
  pw.sel = pickerChoose(pickerCapture(pw.sel, dayText(), dateText()), mode, today());
  loadRepeatEdits();
  syncRepeatUI();
}

void clearErr() {
  pw.err.clear();
  if (pw.day) pw.day->SetInvalid(false);
  if (pw.date) pw.date->SetInvalid(false);
}

void repeatSave() {
  pw.sel = pickerCapture(pw.sel, dayText(), dateText());
  clearErr();
  PickCheck c = pickerSave(pw.sel, dayText(), dateText(), today());
  // A failed check returns with the callback still stored and the window open, so the user can
  // correct the entry and save again.
  if (c.field != PickField::None && sa()) {
    std::string msg = standaloneError(c);
    traceShown("重复", msg);
    MessageBoxW(pw.hwnd, hx::Widen(msg).c_str(), L"无法保存重复策略", MB_OK | MB_ICONERROR);
    return;
  }
  if (c.field != PickField::None) {
    Edit* box = c.field == PickField::Day ? pw.day : pw.date;
    pw.err = c.msg;
    traceShown("重复", c.msg);
    box->SetInvalid(true);
    box->Focus();
    InvalidateRect(pw.hwnd, nullptr, FALSE);
    return;
  }
  RepeatSelection rule = c.rule;
  // Callback and rule are taken into locals first, so `fn` runs after the picker has closed and
  // may open it again without its new callback being wiped. A moved-from std::function has no
  // specified content, hence the explicit null.
  auto fn = std::move(pw.onOK);
  pw.onOK = nullptr;
  closeRepeatPicker();
  if (fn) fn(rule);
}

void repeatCancel() {
  pw.onOK = nullptr;
  closeRepeatPicker();
}

void paintRepeatWin(HWND hwnd) {
  PaintPass p = BeginPaintB(hwnd);
  rectT cr = clientRect(hwnd);
  // EndPaintB is called on this path too, so the paint pass is closed even when there is nothing
  // to draw.
  if (!p.dc || cr.W() < 1 || cr.H() < 1) {
    EndPaintB(hwnd, p);
    return;
  }
  MemDC mem = NewMemDC(p.dc, cr.W(), cr.H());
  HDC dc = mem.DC;
  FillSolid(dc, BG, Rect(0, 0, cr.W(), cr.H()));
  DrawPanelTitle(dc, 24, 14, "提醒重复策略");
  DrawCard(dc, 20, 50, cardW(), 92, 10);
  DrawLabel(dc, 36, 62, "重复方式", MUTED);
  DrawCard(dc, 20, 154, cardW(), 132, 10);
  const std::string& m = pw.sel.Repeat;
  const char* label = m == "weekly"    ? "每周固定日期：选择星期几"
                      : m == "monthly" ? "每月固定日期：填 1-31，小月自动落到月末"
                      : m == "none"    ? "指定日期：只在该日期提醒一次（YYYY-MM-DD）"
                                       : "每天：每天在设定时刻提醒，无需额外参数";
  DrawLabel(dc, 36, 166, label, MUTED);
  if (m == "daily")
    Text(dc, "先填好时间，再点「保存」即可", rectT{36, 186, 544, 226}, DTSingle | DTVCenter | DTNoPrefix, MUTED,
         FontUI());
  if (m == "monthly") DrawLabel(dc, 172, 202, "例如 15 → 每月 15 日", MUTED);
  if (m == "none") DrawLabel(dc, 252, 202, "日期须为今天或之后", MUTED);
  // Three below 248: the error's line above (drawn whole about its band,
  // 230..246) reaches to 249.
  DrawHint(dc, 36, 251, "→ " + repeatPreviewText(pickerLive(pw.sel, dayText(), dateText()), pw.hm, today()), ACCENT);
  if (!pw.err.empty()) DrawFieldError(dc, 36, 230, 500, pw.err);
  mem.BlitTo(p.dc, 0, 0);
  mem.Free();
  EndPaintB(hwnd, p);
}

LRESULT CALLBACK repeatProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT: paintRepeatWin(h); return 0;
    // paintRepeatWin fills the whole client area itself; erasing first would only flicker.
    case WM_ERASEBKGND: return 1;
    case WM_KEYDOWN:
      if (wp == VK_ESCAPE) repeatCancel();
      return 0;
    // Hides rather than letting DefWindowProc destroy the window, which is made once and reused.
    case WM_CLOSE: repeatCancel(); return 0;
    case WM_COMMAND:
      if (HIWORD(wp) == EN_CHANGE) {
        // Typing changes only the preview, drawn at y 251, so just its strip is repainted. An
        // error message stays until the next save or opening.
        RECT r{24, 240, 24 + 532, 240 + 28};
        InvalidateRect(h, &r, FALSE);
      }
      return 0;
  }
  return DefWindowProcW(h, msg, wp, lp);
}

void centerRepeatOver(HWND owner) {
  if (!pw.hwnd || !owner) return;
  RECT o, p;
  GetWindowRect(owner, &o);
  GetWindowRect(pw.hwnd, &p);
  // Half the width difference: an owner at left 100 and 1040 wide with a 600 wide picker gives 100
  // + 220 = 320.
  int x = o.left + ((o.right - o.left) - (p.right - p.left)) / 2;
  int y = o.top + ((o.bottom - o.top) - (p.bottom - p.top)) / 2;
  SetWindowPos(pw.hwnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

// On failure this logs and leaves `pw.hwnd` null, which makes openRepeatPicker do nothing.
void createRepeatWindow() {
  const Host& h = host();
  auto log = [&](const std::string& m) {
    if (h.log) h.log(m);
  };
  if (DWORD e = hx::registerWindowClass({L"HexiuRemindRepeat", repeatProc, h.icon, h.icon}); e != 0)
    return log("注册重复策略窗口类失败: " + std::to_string(e));
  HWND w = hx::createSizedWindow(L"HexiuRemindRepeat", "提醒重复策略", kPickStyle | WS_CLIPCHILDREN, sa() ? 600 : 580,
                                 380, sa() ? nullptr : h.owner);
  if (!w) return log("创建重复策略窗口失败: " + std::to_string(GetLastError()));
  pw.hwnd = w;
  hx::enableDarkTitleBar(w);
  HINSTANCE inst = h.inst;
  auto button = [&](const std::string& text, int variant, COLORREF surface, int x, int y, int wd,
                    std::function<void()> fn) {
    Button* b = NewButton(w, inst, x, y, wd, 0, text, variant, std::move(fn));
    b->Surface = surface;
    return b;
  };
  const char* modeText[4] = {"每天", "每周", "每月", "指定日期"};
  for (int i = 0; i < 4; ++i) {
    const char* mode = kModes[i];
    pw.modes[size_t(i)] = button(modeText[i], i == 0 ? BtnPrimary : BtnGhost, CARD, 36 + 124 * i, sa() ? 96 : 88, 112,
                                 [mode] { repeatChoose(mode); });
  }
  for (int i = 0; i < 7; ++i) {
    // i = 0 gives 1 (Monday) and i = 6 gives 0 (Sunday). Position follows i; `week` and the click
    // handler use wd.
    int wd = (i + 1) % 7;  // Monday first, Sunday last
    // Kept at 62 wide: grown to the label's padded width they would touch.
    const int x = sa() ? 36 + 78 * i : 36 + 70 * i, bw = sa() ? 70 : 62;
    Button* b = NewButtonFit(w, inst, x, 190, bw, 0, "周" + weekdayName(wd), BtnGhost, [wd] {
      pw.sel.Weekday = wd;
      syncRepeatUI();
    });
    b->Surface = CARD;
    pw.week[size_t(wd)] = b;
  }
  EditOptions dayOpt, dateOpt;
  dayOpt.Placeholder = "15";
  dateOpt.Placeholder = "2026-11-05";
  pw.day = NewEdit(w, inst, 36, 190, 120, 36, dayOpt);
  pw.date = NewEdit(w, inst, 36, 190, 200, 36, dateOpt);
  button("保 存", BtnPrimary, BG, sa() ? 174 : 164, 318, 140, repeatSave);
  button("取 消", BtnGhost, BG, sa() ? 326 : 316, 318, 100, repeatCancel);
  // No mode is selected yet, so this hides the weekday row and both boxes until the first opening.
  syncRepeatUI();
}

// Without a window it returns before disabling the owner, and `onOK` is never called.
void openRepeatPicker(HWND owner, const RepeatSelection& sel, const std::string& timeText,
                      std::function<void(const RepeatSelection&)> onOK) {
  if (!pw.hwnd) return;
  clearErr();
  pw.sel = pickerOpening(sel, timeText, today(), &pw.hm);
  pw.onOK = std::move(onOK);
  loadRepeatEdits();
  syncRepeatUI();
  pw.owner = owner;
  // Blocks the caller without a message loop of its own; closeRepeatPicker must run to give it
  // input again.
  if (owner) EnableWindow(owner, FALSE);
  centerRepeatOver(owner);
  if (sa()) {
    ShowWindow(pw.hwnd, SW_SHOW);
    SetForegroundWindow(pw.hwnd);
  } else {
    hx::showChild(pw.hwnd);
  }
  InvalidateRect(pw.hwnd, nullptr, FALSE);
  // Focus goes to the window itself, so that Esc reaches its WM_KEYDOWN.
  SetFocus(pw.hwnd);
  auditFirstShow(pw.hwnd, &pw.audited);
}

// Leaves `onOK` alone: Save and Cancel have cleared it already, and after a direct call it stays
// until the next opening replaces it.
void closeRepeatPicker() {
  if (pw.hwnd) hideAndReturn(pw.hwnd, &pw.owner);
}

HWND repeatWindow() { return pw.hwnd; }

}  // namespace hx::remind::ui
