// hxsalary's one window: today's figures, the status buttons and the
// configuration boxes, with the tray icon and its menu.
#include <windows.h>
#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "channel.h"
#include "engine.h"
#include "formparse.h"
#include "frame/errmsg.h"
#include "frame/log.h"
#include "frame/program.h"
#include "frame/salaryfmt.h"
#include "frame/text.h"
#include "frame/win/tray.h"
#include "frame/win/win.h"
#include "hxui/canvas.h"
#include "hxui/dpi.h"
#include "hxui/edit.h"
#include "hxui/keys.h"
#include "hxui/layout_audit.h"
#include "hxui/panel.h"
#include "hxui/theme.h"
#include "window.h"

namespace hx::salary {
namespace {

const std::wstring kClassName = Widen(ids::hxsalary.windowClass);
const wchar_t* const kClass = kClassName.c_str();
constexpr UINT kMsgExit = WM_APP + 6;
constexpr UINT kMsgShow = WM_APP + 7;
constexpr UINT kMsgChanged = WM_APP + 8;  // the engine changed something
constexpr UINT kMsgTray = WM_USER + 1;
constexpr UINT_PTR kTimer = 3;
constexpr UINT_PTR kTimerForm = 4;  // the boxes' values go to the engine when typing stops
constexpr UINT kFormSettleMs = 300;
constexpr UINT kCmdOpen = 4101, kCmdExit = 4102;
constexpr COLORREF salRose = RGB(251, 113, 133);

struct salaryForm {
  hxui::Edit *edPay = nullptr, *edHours = nullptr, *edOT = nullptr, *edDays = nullptr, *edOTPay = nullptr,
             *edLunch = nullptr;
  bool applying = false;
  unsigned dirty = 0;  // the boxes typed into since the last push

  bool made() const { return edPay != nullptr; }
  void ensure(HWND parent, HINSTANCE inst);
  void load();
  // A box changed: the values are applied once no key has come for a moment,
  // so the last keystrokes are never dropped.
  void changed(HWND hwnd, HWND box);
  void push();
};
// Everything the window changes while it runs, in one place.
// Everything the window draws from the engine, in the form it is drawn: the
// repaint timer compares it with the last painted one and repaints only on a
// change, so a still figure costs no painting.
struct SalaryView {
  struct Row {
    std::string label, value;
    COLORREF color = 0;
    bool operator==(const Row&) const = default;
  };
  bool study = false;
  std::string status, statusLabel, mode, figure, speed;
  std::vector<Row> rows;
  bool operator==(const SalaryView&) const = default;
};

// Process-wide: the process has one main window; its window procedure, which
// the system calls without our context, reaches its state here.
struct Main {
  Engine* eng = nullptr;
  HWND hwnd = nullptr;
  HICON trayIcon = nullptr;
  hx::TrayIcon tray;
  std::string hint;
  std::array<std::string, 4> btnVariant;
  bool audited = false;
  salaryForm form;
  SalaryView painted;  // what the last paint drew
  bool fast = false;   // the 100 ms repaint runs
  // Set while the figures can be seen: only then does an engine change
  // reach the window; one message at a time is on its way.
  std::atomic<bool> watching{false}, changePosted{false};
  // A copy of `painted` for the engine's threads, which look whether a
  // change alters anything drawn before they wake the window.
  std::mutex shownMu;
  SalaryView shown;
} mw;

COLORREF statusColor(std::string_view s) {
  if (s == "work" || s == "study") return hxui::GREEN;
  if (s == "slack") return RGB(245, 158, 11);
  if (s == "lunch") return RGB(96, 165, 250);
  return hxui::MUTED;
}

std::vector<std::string> modeStatuses(std::string_view mode) {
  if (mode == "study") return {"study", "studyrest"};
  return {"work", "slack", "rest"};
}

HFONT font17() { return hxui::FontAt(-17, 400, hxui::kFaceUI); }
HFONT font19() { return hxui::FontAt(-19, 400, hxui::kFaceUI); }
HFONT font27() { return hxui::FontAt(-27, 600, hxui::kFaceUI); }

hxui::rectT salBtnRect(HDC dc, int i, const std::vector<std::string>& statuses) {
  std::string label = i < int(statuses.size()) ? statusLabel(statuses[i]) : "";
  int w = label.empty() ? 0 : hxui::TextSize(dc, label, font19()).cx + hxui::Scale(32);
  w = std::max(w, hxui::Scale(96));
  int x = 44 + 132 * (i % 2), y = 416 + 44 * (i / 2);
  return hxui::Rect(x, y, w, hxui::Scale(32));
}

std::string fmtSpeed(double v) { return "¥" + salaryFormatMoney(v) + "/秒 · ¥" + salaryFormatMoney(v * 3600) + "/时"; }

void salaryForm::ensure(HWND parent, HINSTANCE inst) {
  if (made()) return;
  // Each box (36 tall once made) under its caption, clear of the next one's.
  struct Box {
    hxui::Edit** slot;
    int y;
    const char* placeholder;
  } boxes[] = {
      {&edPay, 70, "0"},       {&edHours, 134, "8"}, {&edOT, 198, "0"},
      {&edDays, 262, "21.75"}, {&edOTPay, 326, "0"}, {&edLunch, 390, "12:00-13:00"},
  };
  for (auto& b : boxes) {
    hxui::EditOptions o;
    o.Placeholder = b.placeholder;
    *b.slot = hxui::NewEdit(parent, inst, 356, b.y, 240, 28, o);
  }
  load();
}

void salaryForm::load() {
  applying = true;
  SalaryConfig c = mw.eng->cfgCopy();
  edPay->SetText(formNumber(c.MonthlyPay));
  edHours->SetText(formNumber(c.DailyHours));
  edOT->SetText(formNumber(c.OvertimeH));
  edDays->SetText(formNumber(c.MonthDays));
  edOTPay->SetText(formNumber(c.OTPay));
  edLunch->SetText(c.LunchOn ? c.LunchStart + "-" + c.LunchEnd : "");
  applying = false;
}

void salaryForm::changed(HWND hwnd, HWND box) {
  if (!made() || applying) return;
  const std::pair<hxui::Edit*, unsigned> boxes[] = {{edPay, kBoxPay},   {edHours, kBoxHours}, {edOT, kBoxOvertime},
                                                    {edDays, kBoxDays}, {edOTPay, kBoxOTPay}, {edLunch, kBoxLunch}};
  for (const auto& [ed, bit] : boxes)
    if (box == ed->HwndEdit() || box == ed->Box) dirty |= bit;
  SetTimer(hwnd, kTimerForm, kFormSettleMs, nullptr);
}

void salaryForm::push() {
  if (!made() || !dirty) return;
  FormTexts t{edPay->Text(), edHours->Text(), edOT->Text(), edDays->Text(), edOTPay->Text(), edLunch->Text()};
  unsigned boxes = dirty;
  dirty = 0;
  mw.eng->updateConfig([&](SalaryConfig& c) { applyForm(t, c, boxes); });
}

// The figures are watched only while they can be seen: from a show by the
// program itself until the window is hidden or minimised (a restore starts
// it again). Hidden, the engine counts on and the window sleeps. Shown, each
// change of the engine is looked at when it happens, and the 100 ms repaint
// runs only while the money figure moves between the engine's ticks.
void paceRepaint(HWND hwnd) {
  bool fast = mw.watching && mw.eng->snapshot().PerSec > 0;
  if (fast == mw.fast) return;
  mw.fast = fast;
  if (fast) SetTimer(hwnd, kTimer, 100, nullptr);
  else KillTimer(hwnd, kTimer);
}
void startRepaint(HWND hwnd) {
  mw.watching = true;
  mw.eng->setLive(true);
  paceRepaint(hwnd);
}
void stopRepaint(HWND hwnd) {
  mw.watching = false;
  mw.eng->setLive(false);
  mw.fast = false;
  KillTimer(hwnd, kTimer);
}

void showSalaryWindow() {
  if (!mw.hwnd) return;
  ShowWindow(mw.hwnd, IsIconic(mw.hwnd) ? SW_RESTORE : SW_SHOW);
  SetForegroundWindow(mw.hwnd);
  InvalidateRect(mw.hwnd, nullptr, FALSE);
  startRepaint(mw.hwnd);
}

void closeSalary() {
  stopRepaint(mw.hwnd);
  ShowWindow(mw.hwnd, SW_HIDE);
}

void showSalTrayMenu() {
  UINT cmd = trayPopupMenu(mw.hwnd, {{kCmdOpen, "打开veru"}, {kCmdExit, "退出"}});
  if (cmd == kCmdOpen) showSalaryWindow();
  else if (cmd == kCmdExit) PostMessageW(mw.hwnd, kMsgExit, 0, 0);
}

SalaryView viewOf(const SalaryToday& t, const SalaryConfig& cfg) {
  using namespace hxui;
  SalaryView v;
  v.study = t.Mode == "study";
  v.status = t.Status;
  v.statusLabel = t.StatusLabel;
  v.mode = t.Mode;
  v.figure = v.study ? salaryFormatDur(t.StudiedMin) : "¥" + salaryFormatMoney(t.Earned);
  if (!v.study && t.PerSec > 0) v.speed = fmtSpeed(t.PerSec);
  if (v.study) {
    v.rows = {{"休息", salaryFormatDur(t.RestMin), MUTED}, {"计费", "学习不计费", MUTED}};
  } else {
    v.rows.push_back({"时薪", "¥" + salaryFormatMoney(t.Rate) + "/时", TEXT});
    if (cfg.HasOTPay) v.rows.push_back({"加班时薪", "¥" + salaryFormatMoney(t.OTRate) + "/时", TEXT});
    v.rows.push_back({"已干", salaryFormatDur(t.BaseMin + t.OTMin), TEXT});
    if (t.FreeMin >= 1) v.rows.push_back({"白嫖时长", salaryFormatDur(t.FreeMin), AMBER});
    v.rows.push_back({"下班累计", salaryFormatDur(t.RestMin), MUTED});
  }
  return v;
}

SalaryView currentView() { return viewOf(mw.eng->snapshot(), mw.eng->cfgCopy()); }

void paintSalary(HWND hwnd) {
  using namespace hxui;
  PaintPass pass = BeginPaintB(hwnd);
  SIZE cs = ClientSize(hwnd);
  MemDC mem = NewMemDC(pass.dc, cs.cx, cs.cy);
  HDC dc = mem.DC;
  FillSolid(dc, BG, Rect(0, 0, cs.cx, cs.cy));
  const SalaryView v = currentView();
  mw.painted = v;
  {
    std::lock_guard<std::mutex> lk(mw.shownMu);
    mw.shown = v;
  }
  bool study = v.study;
  const UINT one = DTSingle | DTNoPrefix;
  int L = TextSize(dc, "国Ag（", font17()).cy + Scale(2);

  DrawCard(dc, 24, 24, 280, 380, 10);
  DrawBadge(dc, 44, 48, v.statusLabel, statusColor(v.status));
  Text(dc, study ? "学习模式" : "工作模式", rectT{44, 78, 284, 78 + L}, one, MUTED, font17());
  Text(dc, v.figure, rectT{44, 110, 284, 180}, one, TEXT, font27());
  Text(dc, study ? "今日学习时长" : "今日已挣", rectT{44, 184, 284, 184 + L}, one, MUTED, font17());
  if (study) Text(dc, "学习模式不计钱", rectT{44, 220, 284, 220 + L}, one, MUTED, font17());
  else if (!v.speed.empty()) Text(dc, v.speed, rectT{44, 220, 284, 220 + L}, one, salRose, font17());

  int y = 260;
  for (const SalaryView::Row& r : v.rows) {
    Text(dc, r.label, rectT{44, y, 164, y + L}, one, MUTED, font17());
    Text(dc, r.value, rectT{164, y, 284, y + L}, one | DTRight, r.color, font17());
    y += 26;
  }

  std::vector<std::string> sts = modeStatuses(v.mode);
  for (int i = 0; i < int(sts.size()) && i < 4; i++) {
    mw.btnVariant[i] = sts[i];
    rectT r = salBtnRect(dc, i, sts);
    bool active = sts[i] == v.status;
    FillRounded(dc, active ? statusColor(sts[i]) : CARDHover, r.L, r.T, r.W(), r.H(), r.H() / 2);
    Text(dc, statusLabel(sts[i]), r, DTCenter | DTVCenter | one, active ? TEXT : MUTED, font19());
  }

  DrawCard(dc, 336, 24, 280, 620, 10);
  const char* labels[] = {"月薪（元）",
                          "每日工作时长（小时）",
                          "每日加班时长（小时）",
                          "每月工作天数（0=自动）",
                          "加班费（元/时，无则填 0）",
                          "午休时段（空=不填）"};
  for (int i = 0; i < 6; i++) DrawLabel(dc, 356, 44 + 64 * i, labels[i], MUTED);
  mw.form.ensure(hwnd, GetModuleHandleW(nullptr));
  int step = TextSize(dc, "国Ag（", font19()).cy + Scale(8);
  const char* hints[] = {"配置修改即保存", "关窗 = 隐藏到托盘继续计时", "托盘右键可退出"};
  for (int i = 0; i < 3; i++) DrawHint(dc, 356, 545 + step * i, hints[i], MUTED);
  if (!mw.hint.empty()) DrawHint(dc, 24, cs.cy - 32, mw.hint, GREEN);

  mem.BlitTo(pass.dc, 0, 0);
  mem.Free();
  EndPaintB(hwnd, pass);
  if (AuditEnabled() && !mw.audited) {
    mw.audited = true;
    auditHost(hwnd, false);
  }
}

void statusClick(HWND hwnd, int x, int y) {
  std::vector<std::string> sts = modeStatuses(mw.eng->cfgCopy().Mode);
  HDC dc = GetDC(hwnd);
  for (int i = 0; i < int(sts.size()) && i < 4; i++) {
    hxui::rectT r = salBtnRect(dc, i, sts);
    if (x >= r.L && x < r.R && y >= r.T && y < r.B) {
      std::string s = mw.btnVariant[i].empty() ? sts[i] : mw.btnVariant[i];
      std::string err = mw.eng->setClock(s);
      mw.hint = err.empty() ? "已切换：" + statusLabel(s) : err;
      InvalidateRect(hwnd, nullptr, FALSE);
      break;
    }
  }
  ReleaseDC(hwnd, dc);
}

LRESULT CALLBACK salaryProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT: paintSalary(hwnd); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_CLOSE: closeSalary(); return 0;
    case WM_KEYDOWN:
      if (wp == VK_ESCAPE) {
        closeSalary();
        return 0;
      }
      break;
    case WM_COMMAND:
      if (HIWORD(wp) == EN_CHANGE) mw.form.changed(hwnd, HWND(lp));
      return 0;
    case kMsgChanged:
      mw.changePosted = false;
      if (!mw.watching) return 0;
      if (!(currentView() == mw.painted)) InvalidateRect(hwnd, nullptr, FALSE);
      paceRepaint(hwnd);
      return 0;
    case WM_TIMER:
      if (wp == kTimer && !(currentView() == mw.painted)) InvalidateRect(hwnd, nullptr, FALSE);
      if (wp == kTimerForm) {
        KillTimer(hwnd, kTimerForm);
        mw.form.push();
      }
      return 0;
    case WM_SIZE:
      if (wp == SIZE_MINIMIZED) stopRepaint(hwnd);
      else if (IsWindowVisible(hwnd)) startRepaint(hwnd);
      return 0;
    case WM_SHOWWINDOW:
      if (!wp) stopRepaint(hwnd);
      break;
    case WM_LBUTTONDOWN: statusClick(hwnd, GET_X_LPARAM(lp), GET_Y_LPARAM(lp)); break;
    case kMsgTray:
      switch (LOWORD(lp)) {
        case WM_LBUTTONUP:
        case WM_LBUTTONDBLCLK: showSalaryWindow(); break;
        case WM_RBUTTONUP: showSalTrayMenu(); break;
      }
      return 0;
    case kMsgShow: showSalaryWindow(); return 0;
    case kMsgExit:
      // Values still waiting for the typing to stop are kept too.
      if (KillTimer(hwnd, kTimerForm)) mw.form.push();
      mw.eng->saveNow();
      DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      mw.tray.remove();
      KillTimer(hwnd, kTimer);
      PostQuitMessage(0);
      return 0;
    default:
      // Explorer restarted: the mw.tray icon must be added again.
      if (mw.tray.readdOn(msg)) return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

void createSalaryWindow() {
  registerWindowClass({kClass, salaryProc, mw.trayIcon, mw.trayIcon, 0});
  mw.hwnd = createSizedWindow(kClass, "veru", WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN, 640, 700);
  enableDarkTitleBar(mw.hwnd);
  // The boxes exist before the window first shows, so its activation finds
  // the pay box to put the caret in; Escape hides the window also while one
  // of its boxes has the focus.
  mw.form.ensure(mw.hwnd, GetModuleHandleW(nullptr));
  hxui::SetInitialFocus(mw.hwnd, mw.form.edPay->Box);
  hxui::SetClosesOnEsc(mw.hwnd, true);
}

}  // namespace

void runWindow(Engine& e, bool hidden, void* showEvent, const std::function<void()>& ready) {
  mw.eng = &e;
  SetProcessDPIAware();
  HINSTANCE inst = GetModuleHandleW(nullptr);
  mw.trayIcon = createAppIcon(inst);
  createSalaryWindow();
  // A tick that moves nothing drawn (the rest minutes between two whole
  // minutes) leaves the window asleep; a change of the money's pace still
  // changes the figure or the speed line, so it always gets through.
  e.setOnChange([hwnd = mw.hwnd] {
    if (!mw.watching) return;
    SalaryView v = currentView();
    {
      std::lock_guard<std::mutex> lk(mw.shownMu);
      if (v == mw.shown) return;
    }
    if (!mw.changePosted.exchange(true)) PostMessageW(hwnd, kMsgChanged, 0, 0);
  });
  if (showEvent) watchShowEvent(showEvent, mw.hwnd, kMsgShow);
  if (!hidden) showSalaryWindow();
  if (!mw.tray.add(mw.hwnd, kMsgTray, mw.trayIcon, "veru（实时时薪计价）"))
    logInfo("托盘图标创建失败（不影响计时，仅无托盘入口）");
  if (ready) ready();
  runMessageLoop();
}

}  // namespace hx::salary
