// The reminder and pomodoro window: the list of reminders with its action row
// and batch mode, the row for a new reminder, the pomodoro block and the hint
// line that reports every action. Created once, hidden by its close box.
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "frame/duration.h"
#include "frame/text.h"
#include "frame/win/win.h"
#include "hxui/button.h"
#include "hxui/canvas.h"
#include "hxui/confirm.h"
#include "hxui/dpi.h"
#include "hxui/edit.h"
#include "hxui/keys.h"
#include "hxui/labelgap.h"
#include "hxui/layout_audit.h"
#include "hxui/list.h"
#include "hxui/panel.h"
#include "hxui/text_measure.h"
#include "hxui/theme.h"
#include "remind/win/confirm_delete.h"
#include "remind/win/shared.h"
#include "remind/win/ui.h"

namespace hx::remind::ui {

using namespace hxui;

namespace {

// WS_CLIPCHILDREN keeps the window's own painting off its child controls, so the full-size blit in
// paintRem does not draw over the list, the boxes and the buttons.
constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
// WM_COMMAND carries this id in its low word, which is how remindProc tells the list's
// notifications from those of other controls.
constexpr int kListID = 2101;
constexpr UINT_PTR kTimerPom = 1;
constexpr char kReady[] = "就绪：添加提醒或开始番茄钟";
constexpr char kNoSel[] = "请先在列表中选中一条提醒";

// Client-area positions worked out from the window's size alone. layoutRem places the controls
// from them and paintRem draws the cards and labels from them, so both must take them from
// computeRemLayout or a control drifts off its card. Fields that a form does not use stay 0.
struct RemLayout {
  int w, h, cardX, cardW, listCardY, listCardH, listTitleY, listX, listY, listW, listH, rowY, newCardY, newRowY,
      newCardH, newErrY, noteX, noteW, addX, pomY, workX, breakX, workLabelY, pomInputY, applyX, pomBtnY, startX,
      pauseX, resetX, skipX, multiX, selAllX, delSelX, hintY, pomCardH;
};

// The reminder window's state and what its host lent it; touched on the UI
// thread only.
struct RemindWindow {
  // Says which form the window takes and supplies the store, the pomodoro and the callbacks.
  // Several callbacks may be empty and are tested before they are called.
  Host host;
  HWND hwnd = nullptr;
  List* list = nullptr;
  Edit *edTitle = nullptr, *edTime = nullptr, *edNote = nullptr, *pomWorkE = nullptr, *pomBreakE = nullptr;
  // Some of these exist in one form only: btnPet and btnSettings in the standalone window,
  // btnMulti, btnSelAll and btnDelSel in the other. Code that both forms reach has to allow for
  // null or branch on sa() first.
  Button *btnRep = nullptr, *btnAdd = nullptr, *btnEnable = nullptr, *btnDel = nullptr, *btnTest = nullptr,
         *btnEdit = nullptr, *btnUndo = nullptr, *btnTrash = nullptr, *btnMulti = nullptr, *btnSelAll = nullptr,
         *btnDelSel = nullptr, *btnStart = nullptr, *btnPause = nullptr, *btnReset = nullptr, *btnSkip = nullptr,
         *btnApplyPom = nullptr, *btnPet = nullptr, *btnSettings = nullptr;
  // Reminder ids in row order: ids[i] belongs to list row i. reloadList fills both together, and
  // selReminder and mainDeleteSelected rely on the match to get from a row to its reminder.
  std::vector<int64_t> ids;
  int count = 0;
  bool multi = false;
  std::string errTitle, errTime;
  std::string hint = kReady;
  bool hintErr = false;
  RepeatSelection newRep;
  int64_t pomRemain = 0;
  std::string pomState = "空闲";
  int64_t pomDone = 0;
  std::string pauseTxt;
  // The button state last applied by refreshPomUI, which uses 0, 1 and 2. Starting at -1 matches
  // none of them, so the first refresh sets the buttons.
  int pomBtnState = -1;
  HFONT fontTimerBig = nullptr;
  // What the pomodoro card shows now (set once it has been drawn from a
  // snapshot), and how its timer is armed.
  bool pomShown = false;
  int64_t shownRemain = 0, shownDone = 0;
  std::string shownState;
  // The kind of timer now armed, not the kind wanted. armPomTimer compares it with wantPomTimer
  // and calls the system when the two differ.
  enum { PomTimerOff, PomTimerSecond, PomTimerMidnight } pomTimer = PomTimerOff;
  bool audited = false;  // the layout audit ran on its first showing
};
// Process-wide: the process has one reminder window; its window procedure,
// which the system calls without our context, reaches its state here.
RemindWindow rw;

int S(int n) { return Scale(n); }

// The standalone program's main window: fixed pixels, a pet and a settings
// button, deletion through the waiting confirmation, raw error texts.
bool sa() { return rw.host.form == Form::Standalone; }
// At 880 wide the note box still gets 880 - 826 = 54 pixels. At 826 or less its width would be
// zero or negative, and moveWin would leave it where it was.
constexpr int kSaMinW = 880, kSaMinH = 640;

// The lower cards hang from the bottom edge and the list card takes the height that is left. For h
// = 640 the list card spans 50 to 276, the new-reminder card 288 to 384 and the pomodoro card 396
// to 582, with 12 pixels between them. The hint line is at 604.
RemLayout computeStandaloneLayout(int w, int h) {
  RemLayout l{};
  l.w = w, l.h = h;
  l.cardX = 24, l.cardW = w - 48;
  l.listCardY = 50, l.listCardH = h - 414, l.listTitleY = l.listCardY + 12;
  // The list ends at h - 432 wherever labelGapY puts its top. That is 12 pixels above the action
  // row at h - 420, so the 432 and the 420 have to move together.
  l.listX = 40, l.listY = labelGapY(62), l.listW = w - 80, l.listH = h - l.listY - 432;
  l.rowY = h - 420;
  l.newCardY = h - 352, l.newCardH = 96, l.newRowY = labelGapY(l.newCardY + 10), l.newErrY = l.newRowY + 44;
  // The note box is the part of the row that stretches. It ends at 590 + w - 826 = w - 236, which
  // is 12 pixels before the add button at w - 224.
  l.noteX = 590, l.noteW = w - 826, l.addX = w - 224;
  l.pomY = h - 244, l.pomCardH = 186;
  l.workX = w - 292, l.breakX = w - 220, l.applyX = w - 148;
  l.workLabelY = l.pomY + 6, l.pomInputY = labelGapY(l.pomY + 10), l.pomBtnY = l.pomY + 138;
  // With the widths set in layoutStandalone (90, 110, 86, 74) these leave 8 pixels between
  // neighbours: start ends at w - 334 and pause begins at w - 326. A wider button needs the
  // positions to its left changed too.
  l.startX = w - 424, l.pauseX = w - 326, l.resetX = w - 208, l.skipX = w - 114;
  l.hintY = h - 36;
  return l;
}

std::string userText(const std::string& e) { return rw.host.errMsg ? rw.host.errMsg(e) : e; }

// Works upwards from the bottom: hint line, pomodoro card, new-reminder card. The list card gets
// what remains below the title. Each step uses values set before it, so the order of the lines
// matters. Heights that hold text come from the measured line height, so they grow with the font.
RemLayout computeRemLayout(int w, int h) {
  if (sa()) return computeStandaloneLayout(w, h);
  RemLayout l{};
  int L = TextLineHeight(FontSmall()) + S(2);
  int T = TextLineHeight(FontTitle());
  l.w = w, l.h = h;
  l.cardX = S(24), l.cardW = w - 2 * S(24);
  l.hintY = h - S(36);
  l.pomY = l.hintY - S(12) - S(166);
  // Room for the label line above the inputs and the error line below them (2 * L), the 36-high
  // input row, and the padding and gaps around them.
  l.newCardH = S(16) + S(36) + S(12) + 2 * S(8) + 2 * L;
  l.newCardY = l.pomY - S(12) - l.newCardH;
  l.newRowY = l.newCardY + S(12) + L + S(8);
  l.newErrY = l.newRowY + S(36) + S(8);
  l.listCardY = T + S(2) + S(14) + S(12);
  l.listCardH = l.newCardY - S(12) - l.listCardY;
  l.listTitleY = l.listCardY + S(12);
  l.listX = S(40);
  l.listW = w - 2 * S(40);
  l.listY = l.listTitleY + L + S(8);
  // The list card ends S(12) above newCardY. Starting the row S(56) above that edge leaves S(20)
  // under buttons that are S(36) high.
  l.rowY = l.newCardY - S(12) - S(56);
  l.listH = l.rowY - S(12) - l.listY;
  l.noteX = S(590);
  l.addX = w - S(224);
  l.noteW = l.addX - S(12) - l.noteX;
  l.workX = w - S(300), l.breakX = w - S(226), l.applyX = w - S(152);
  l.workLabelY = l.pomY + S(6);
  l.pomInputY = l.pomY + S(6) + L + S(8);
  l.pomBtnY = l.pomY + S(88);
  l.startX = w - S(424), l.pauseX = w - S(324), l.resetX = w - S(204), l.skipX = w - S(108);
  // The batch buttons are set from the card's right edge leftwards. At a scale of 1 they start at
  // w - 132, w - 236 and w - 340. The buttons on the left end at 690, so the two groups stay apart
  // from a width of 1030 up.
  l.delSelX = l.cardX + l.cardW - S(16) - S(92);
  l.selAllX = l.delSelX - S(8) - S(96);
  l.multiX = l.selAllX - S(8) - S(96);
  l.pomCardH = S(166);
  return l;
}

// A missing control or an empty size is skipped and the control keeps its old place. This lets the
// layout run before the controls exist, and for buttons that the current form never makes.
void moveWin(HWND h, int x, int y, int w, int hh) {
  if (!h || w <= 0 || hh <= 0) return;
  MoveWindow(h, x, y, w, hh, TRUE);
}

// Asks for no background erase, because paintRem fills the whole client area itself.
void invalidateRect(HWND h, int x, int y, int w, int hh) {
  if (!h || w <= 0 || hh <= 0) return;
  RECT r{x, y, x + w, y + hh};
  InvalidateRect(h, &r, FALSE);
}

// Passes null through, so that moveWin can skip a control that has not been made.
HWND hwndOf(const Button* b) { return b ? b->Hwnd : nullptr; }
HWND hwndOf(const Edit* e) { return e ? e->Box : nullptr; }

// Raw pixels without S(), to agree with computeStandaloneLayout and paintStandalone, which do not
// scale either.
void layoutStandalone(const RemLayout& l) {
  const int H = 36, w = l.w, h = l.h;
  moveWin(rw.list ? rw.list->Hwnd : nullptr, l.listX, l.listY, l.listW, l.listH);
  // Level with the title and clear of the list card's top edge at 50.
  moveWin(hwndOf(rw.btnPet), w - 234, 8, 102, H);
  moveWin(hwndOf(rw.btnSettings), w - 120, 8, 96, H);
  moveWin(hwndOf(rw.edTitle), 40, l.newRowY, 170, H);
  moveWin(hwndOf(rw.edTime), 222, l.newRowY, 180, H);
  moveWin(hwndOf(rw.btnRep), 414, l.newRowY, 164, H);
  moveWin(hwndOf(rw.edNote), l.noteX, l.newRowY, l.noteW, H);
  moveWin(hwndOf(rw.btnAdd), l.addX, l.newRowY, 172, H);
  moveWin(hwndOf(rw.btnEnable), 40, l.rowY, 110, H);
  moveWin(hwndOf(rw.btnDel), 162, l.rowY, 90, H);
  moveWin(hwndOf(rw.btnTest), 264, l.rowY, 100, H);
  moveWin(hwndOf(rw.btnEdit), 376, l.rowY, 90, H);
  moveWin(hwndOf(rw.btnStart), l.startX, l.pomBtnY, 90, 40);
  moveWin(hwndOf(rw.btnPause), l.pauseX, l.pomBtnY, 110, 40);
  moveWin(hwndOf(rw.btnReset), l.resetX, l.pomBtnY, 86, 40);
  moveWin(hwndOf(rw.btnSkip), l.skipX, l.pomBtnY, 74, 40);
  moveWin(hwndOf(rw.pomWorkE), l.workX, l.pomInputY, 64, H);
  moveWin(hwndOf(rw.pomBreakE), l.breakX, l.pomInputY, 64, H);
  moveWin(hwndOf(rw.btnApplyPom), l.applyX, l.pomInputY, 68, H);
  moveWin(hwndOf(rw.btnUndo), w - 120, h - 52, 96, H);
  moveWin(hwndOf(rw.btnTrash), w - 232, h - 52, 100, H);
}

void layoutRem() {
  // WM_SIZE can arrive while the window is still being created, before makeRemindFrame has stored
  // its handle.
  if (!rw.hwnd) return;
  rectT cr = clientRect(rw.hwnd);
  if (cr.W() < 1 || cr.H() < 1) return;
  RemLayout l = computeRemLayout(cr.W(), cr.H());
  if (sa()) return layoutStandalone(l);
  int H = S(36);
  moveWin(rw.list ? rw.list->Hwnd : nullptr, l.listX, l.listY, l.listW, l.listH);
  moveWin(hwndOf(rw.edTitle), l.listX, l.newRowY, S(170), H);
  moveWin(hwndOf(rw.edTime), S(222), l.newRowY, S(180), H);
  moveWin(hwndOf(rw.btnRep), S(414), l.newRowY, S(164), H);
  moveWin(hwndOf(rw.edNote), l.noteX, l.newRowY, l.noteW, H);
  moveWin(hwndOf(rw.btnAdd), l.addX, l.newRowY, S(172), H);
  // Left group first, then the batch buttons from the right. Each entry gives a button's x and
  // width; the row shares one y and one height.
  const std::pair<Button*, std::pair<int, int>> row[] = {
      {rw.btnEnable, {l.listX, S(110)}}, {rw.btnDel, {S(162), S(90)}},       {rw.btnTest, {S(264), S(100)}},
      {rw.btnEdit, {S(376), S(90)}},     {rw.btnUndo, {S(478), S(100)}},     {rw.btnTrash, {S(590), S(100)}},
      {rw.btnMulti, {l.multiX, S(96)}},  {rw.btnSelAll, {l.selAllX, S(96)}}, {rw.btnDelSel, {l.delSelX, S(92)}}};
  for (const auto& [b, xw] : row) moveWin(hwndOf(b), xw.first, l.rowY, xw.second, H);
  moveWin(hwndOf(rw.btnStart), l.startX, l.pomBtnY, S(90), H);
  moveWin(hwndOf(rw.btnPause), l.pauseX, l.pomBtnY, S(110), H);
  moveWin(hwndOf(rw.btnReset), l.resetX, l.pomBtnY, S(86), H);
  moveWin(hwndOf(rw.btnSkip), l.skipX, l.pomBtnY, S(74), H);
  moveWin(hwndOf(rw.pomWorkE), l.workX, l.pomInputY, S(64), H);
  moveWin(hwndOf(rw.pomBreakE), l.breakX, l.pomInputY, S(64), H);
  moveWin(hwndOf(rw.btnApplyPom), l.applyX, l.pomInputY, S(68), H);
}

COLORREF toneColor(Tone t) {
  switch (t) {
    case Tone::Muted: return MUTED;
    case Tone::Amber: return AMBER;
    case Tone::Accent: return ACCENT;
    default: return GREEN;
  }
}

// The standalone window's face: fixed pixels, and the idle pomodoro as
// "待开始" with this round's work length under it.
void paintStandalone(HDC dc, const RemLayout& l) {
  const int w = l.w;
  FillSolid(dc, BG, Rect(0, 0, w, l.h));
  DrawPanelTitle(dc, 24, 14, "禾岫提醒");
  DrawCard(dc, l.cardX, l.listCardY, l.cardW, l.listCardH, 10);
  DrawLabel(dc, 40, l.listCardY + 12, "提醒列表", MUTED);
  // The badge keeps clear of the label where the face draws it wider.
  int badgeX = std::max(100, 40 + TextWidth(FontSmall(), "提醒列表") + 12);
  DrawBadge(dc, badgeX, l.listCardY + 10, rw.count > 0 ? Format("共 %d 条", rw.count) : std::string("空"), ACCENT);
  int bodyH = TextLineHeight(FontUI()) + 2;
  Text(dc, "选中条目后可启用 / 删除 / 编辑", rectT{w - 500, l.listCardY + 14, w - 40, l.listCardY + 14 + bodyH},
       DTRight | DTVCenter | DTSingle | DTNoPrefix, MUTED, FontSmall());
  DrawCard(dc, l.cardX, l.newCardY, l.cardW, l.newCardH, 10);
  DrawLabel(dc, 40, l.newCardY + 10, "新建提醒（点「重复」选择每天 / 每周 / 每月 / 指定日期）", MUTED);
  DrawCard(dc, l.cardX, l.pomY, l.cardW, l.pomCardH, 10);
  DrawLabel(dc, 40, l.pomY + 10, "番茄钟", MUTED);
  DrawLabel(dc, l.workX, l.pomY + 6, "工作/休息（分钟）", MUTED);
  COLORREF col = TEXT;
  const char* badge = "空闲";
  if (rw.pomState == "工作") col = GREEN, badge = "工作中";
  else if (rw.pomState == "休息") col = ACCENT, badge = "休息中";
  else if (rw.pomState == "暂停") col = AMBER, badge = "已暂停";
  int timerH = TextLineHeight(rw.fontTimerBig) + 2;
  rectT box{24, l.pomY + 8, w - 24, l.pomY + 8 + timerH};
  constexpr UINT kCentre = DTCenter | DTVCenter | DTSingle | DTNoPrefix;
  if (rw.pomState == "空闲") {
    // The countdown's face has no Chinese glyphs where no font is linked to it.
    HFONT idleFont = FontAt(FontSizeTimer, 700, kFaceUI);
    // The idle text uses another face, which may be taller than the countdown's. The box grows to
    // fit it, and the line below starts from box.B, so it moves down as well.
    box.B = std::max(box.B, box.T + TextLineHeight(idleFont) + 4);
    Text(dc, "待开始", box, kCentre, MUTED, idleFont);
    // Takes 25 minutes when the host gives no lengths. Duration counts nanoseconds, so 25 * 60e9 =
    // 1.5e12 is 25 minutes.
    double work = rw.host.pomMinutes ? rw.host.pomMinutes().first : 25;
    std::string line = "本轮工作 " + fmtDur(Duration(int64_t(work * 60e9))) + " · 点「开 始」启动";
    Text(dc, line, rectT{24, box.B + 4, w - 24, box.B + 4 + bodyH}, kCentre, MUTED, FontUI());
  } else {
    // A negative remainder shows as 00:00. Minutes do not roll over into hours: 1500 seconds gives
    // 25:00 and 6000 gives 100:00.
    int64_t rem = rw.pomRemain < 0 ? 0 : rw.pomRemain;
    Text(dc, Format("%02d:%02d", rem / 60, rem % 60), box, kCentre, col, rw.fontTimerBig);
  }
  // DrawBadge returns the width it drew, which places the second badge 12 pixels after the first
  // whatever the state's text is.
  int bw = DrawBadge(dc, 48, l.pomY + 105, badge, col);
  DrawBadge(dc, 48 + bw + 12, l.pomY + 105, Format("今日完成 %d 个", rw.pomDone), ACCENT);
  // The hint keeps clear of the two buttons at the foot's right.
  DrawHintW(dc, 24, l.hintY, w - 232 - 36, rw.hint, rw.hintErr ? AMBER : MUTED);
}

void paintRem(HWND hwnd) {
  PaintPass p = BeginPaintB(hwnd);
  rectT cr = clientRect(hwnd);
  // EndPaintB has to run even when nothing can be drawn. Without it the update region stays
  // invalid and the system keeps sending WM_PAINT.
  if (!p.dc || cr.W() < 1 || cr.H() < 1) {
    EndPaintB(hwnd, p);
    return;
  }
  RemLayout l = computeRemLayout(cr.W(), cr.H());
  // The whole face is drawn into memory and copied to the window in one step, so a half-drawn card
  // never shows. Both forms free the bitmap before ending the paint.
  MemDC mem = NewMemDC(p.dc, cr.W(), cr.H());
  HDC dc = mem.DC;
  if (sa()) {
    paintStandalone(dc, l);
    mem.BlitTo(p.dc, 0, 0);
    mem.Free();
    EndPaintB(hwnd, p);
    return;
  }
  FillSolid(dc, BG, Rect(0, 0, cr.W(), cr.H()));
  DrawPanelTitle(dc, S(24), S(14), "提醒 · 番茄钟");

  DrawCard(dc, l.cardX, l.listCardY, l.cardW, l.listCardH, 10);
  DrawLabel(dc, l.listX, l.listTitleY, "提醒列表", MUTED);
  DrawBadge(dc, l.listX + TextWidth(FontSmall(), "提醒列表") + S(12), l.listTitleY - S(2),
            rw.count > 0 ? Format("共 %d 条", rw.count) : std::string("空"), ACCENT);
  std::string tip = rw.multi ? "多选：点击条目勾选，可全选后批量删除" : "选中条目后可启用 / 删除 / 编辑";
  int right = l.cardX + l.cardW - S(16);
  // Measured from the text because the tip differs in batch mode. The extra S(8) keeps the
  // right-aligned text from being cut at its left edge.
  int tw = TextWidth(FontSmall(), tip) + S(8);
  Text(dc, tip, rectT{right - tw, l.listTitleY - S(2), right, l.listTitleY + TextLineHeight(FontSmall())},
       DTRight | DTVCenter | DTSingle | DTNoPrefix, MUTED, FontSmall());

  DrawCard(dc, l.cardX, l.newCardY, l.cardW, l.newCardH, 10);
  DrawLabel(dc, l.listX, l.newCardY + S(12), "新建提醒（点「重复」选择每天 / 每周 / 每月 / 指定日期）", MUTED);
  drawErrText(dc, l.listX, l.newErrY, S(170), rw.errTitle);
  drawErrText(dc, S(222), l.newErrY, S(320), rw.errTime);

  DrawCard(dc, l.cardX, l.pomY, l.cardW, S(166), 10);
  DrawLabel(dc, l.listX, l.pomY + S(10), "番茄钟", MUTED);
  DrawLabel(dc, l.workX, l.workLabelY, "工作/休息（分钟）", MUTED);
  COLORREF col = TEXT;
  const char* badge = "空闲";
  if (rw.pomState == "工作") col = GREEN, badge = "工作中";
  else if (rw.pomState == "休息") col = ACCENT, badge = "休息中";
  else if (rw.pomState == "暂停") col = AMBER, badge = "已暂停";
  int64_t rem = rw.pomRemain < 0 ? 0 : rw.pomRemain;
  Text(dc, Format("%02d:%02d", rem / 60, rem % 60), rectT{S(24), l.pomY + S(10), cr.W() - S(24), l.pomY + S(80)},
       DTCenter | DTVCenter | DTSingle | DTNoPrefix, col, rw.fontTimerBig);
  int bw = DrawBadge(dc, S(48), l.pomY + S(96), badge, col);
  DrawBadge(dc, S(48) + bw + S(12), l.pomY + S(96), Format("今日完成 %d 个", rw.pomDone), ACCENT);

  DrawHintW(dc, S(24), l.hintY, cr.W() - 2 * S(24), rw.hint, rw.hintErr ? AMBER : MUTED);
  mem.BlitTo(p.dc, 0, 0);
  mem.Free();
  EndPaintB(hwnd, p);
}

void repaintAll(bool erase) {
  if (rw.hwnd) InvalidateRect(rw.hwnd, nullptr, erase);
}

// Goes from the selected row to its id and asks the store for the reminder, so callers get the
// store's present data and not the row's text. No selection (a negative index) or an index past
// ids gives nullopt.
std::optional<Reminder> selReminder() {
  if (!rw.list || !rw.host.store) return std::nullopt;
  int i = rw.list->sel;
  if (i < 0 || i >= int(rw.ids.size())) return std::nullopt;
  return rw.host.store->Find(rw.ids[size_t(i)]);
}

// Resets the flag, the list and the two batch buttons' labels, but not the enabled state of the
// row actions. Both callers run updateActionBtns afterwards for that.
void leaveMultiLook() {
  rw.multi = false;
  if (rw.list) {
    rw.list->SetMulti(false);
    InvalidateRect(rw.list->Hwnd, nullptr, FALSE);
  }
  if (rw.btnMulti) rw.btnMulti->SetText("多 选");
  if (rw.btnSelAll) {
    rw.btnSelAll->SetText("全 选");
    rw.btnSelAll->SetEnabled(false);
  }
}

// ---- actions ----

void mainAdd() {
  NewCheck c = checkNew(rw.edTitle->Text(), rw.edTime->Text(), rw.edNote->Text(), rw.newRep, today());
  // A title or time error stops here in both forms. The standalone form reports it in the hint
  // line alone; the other also marks the box and prints the message under it. Any other result
  // goes on to AddFull, whose non-empty return is the error text.
  if (sa() && (c.field == NewField::Title || c.field == NewField::Time)) {
    bool title = c.field == NewField::Title;
    (title ? rw.edTitle : rw.edTime)->Focus();
    return setHintColor(title ? "添加失败：请先填写标题" : "添加失败：请在时间框填写 HH:MM（如 09:30）", true);
  }
  if (c.field == NewField::Title || c.field == NewField::Time) {
    Edit* box = c.field == NewField::Title ? rw.edTitle : rw.edTime;
    (c.field == NewField::Title ? rw.errTitle : rw.errTime) = c.fieldMsg;
    box->SetInvalid(true);
    box->Focus();
    traceShown("提醒", c.fieldMsg);
    setHintColor(c.hint, true);
    repaintAll(false);
    return;
  }
  Reminder r;
  std::string e = rw.host.store->AddFull(c.title, c.timeText, rw.newRep.Repeat, c.note, c.weekday, c.monthDay, &r);
  if (!e.empty()) {
    setHintColor("添加失败：" + userText(e), true);
    return;
  }
  rw.errTitle.clear();
  rw.errTime.clear();
  rw.edTitle->SetInvalid(false);
  rw.edTime->SetInvalid(false);
  // The title and note are emptied, while the time and the repeat rule stay for the next reminder.
  rw.edTitle->SetText("");
  rw.edNote->SetText("");
  // Reload first, message second: reloadList may write the ready text into the hint line, which
  // would replace the result reported here.
  reloadList();
  setHintColor(Format("已添加提醒 #%d：%s（%s）", r.ID, r.Title, timeShow(r)), false);
  repaintAll(false);
}

void openNewRepeatPicker() {
  openRepeatPicker(rw.hwnd, rw.newRep, rw.edTime->Text(), [](const RepeatSelection& sel) {
    rw.newRep = sel;
    rw.btnRep->SetText(repeatButtonText(sel, today()));
    // The time is read before the next line rewrites the box for the new rule, so the preview is
    // built from what the user had typed.
    std::string hm = hmOnly(rw.edTime->Text());
    rw.edTime->SetText(timeTextForRule(sel, rw.edTime->Text(), today()));
    setHintColor("重复策略：" + repeatPreviewText(sel, hm, today()), false);
  });
}

void mainEnable() {
  auto r = selReminder();
  if (!r) return setHintColor(kNoSel, false);
  ReminderPatch p;
  // The patch sets this one field, to the opposite of what the store held when the button was
  // pressed. The message below goes by out, the reminder as the store returned it.
  p.Enabled = !r->Enabled;
  Reminder out;
  if (std::string e = rw.host.store->Update(r->ID, p, &out); !e.empty())
    return setHintColor("操作失败：" + userText(e), false);
  reloadList();
  setHintColor((out.Enabled ? "已启用：" : "已停用：") + r->Title, false);
}

void mainDeleteStandalone(const Reminder& r) {
  // The answer comes back as the return value, so the deletion follows in the same call and r, a
  // local of mainDelete, is still alive.
  if (!confirmDelete(rw.hwnd, Format("确定删除提醒「%s」吗？\n%s", r.Title, timeShow(r))))
    return setHintColor("已取消删除：" + r.Title, false);
  Reminder removed;
  TrashEntry entry;
  if (std::string e = rw.host.store->SoftDelete(r.ID, &removed, &entry); !e.empty())
    return setHintColor("删除失败：" + e, false);
  reloadList();
  rw.btnUndo->SetEnabled(true);
  setHintColor(Format("已删除「%s」· 可在「最近删除」中恢复（保留 7 天）", r.Title), false);
}

void mainDelete() {
  auto r = selReminder();
  if (!r) return setHintColor(kNoSel, false);
  if (sa()) return mainDeleteStandalone(*r);
  ConfirmOptions o;
  o.Title = "删除这条提醒？";
  o.Message = "即将删除「" + r->Title + "」";
  o.Detail = "删除后不再触发；可在「最近删除」中恢复（保留 7 天）。";
  o.Confirm = "删 除";
  o.Cancel = "取 消";
  o.Danger = true;
  // The callback keeps its own copies, as r ends with this call. Deleting by id and not by row
  // also means that a list reloaded in the meantime cannot turn the deletion onto another
  // reminder.
  int64_t id = r->ID;
  std::string title = r->Title;
  Confirm(rw.hwnd, o, [id, title] {
    Reminder removed;
    TrashEntry entry;
    if (std::string e = rw.host.store->SoftDelete(id, &removed, &entry); !e.empty())
      return setHintColor("删除失败：" + userText(e), true);
    reloadList();
    setHintColor("已删除「" + title + "」 · 可点「撤销删除」或「最近删除」恢复", false);
    updateActionBtns();
    refreshTrashWindowIfOpen();
  });
}

void mainDeleteSelected() {
  if (!rw.multi) return setHintColor("请先点「多选」进入批量删除模式", false);
  std::vector<int64_t> ids;
  std::string first;
  // Ticked rows are turned into ids before the question is asked, so the callback does not depend
  // on row numbers. An index with no id is left out, and n counts what is really going to be
  // deleted.
  for (int i : rw.list->CheckedIndexes()) {
    if (i < 0 || i >= int(rw.ids.size())) continue;
    if (ids.empty()) first = rw.list->ItemAt(i).Title;
    ids.push_back(rw.ids[size_t(i)]);
  }
  if (ids.empty()) return setHintColor("请先勾选要删除的提醒", false);
  int n = int(ids.size());
  ConfirmOptions o;
  o.Title = Format("批量删除 %d 条提醒？", n);
  o.Message = Format("将删除选中的 %d 条提醒（含「%s」），删除后立即从列表移除。", n, cutChars(first, 20));
  o.Detail = "可撤销：点「撤销删除」按倒序逐条恢复，或到「最近删除」找回（保留 7 天）。";
  o.Confirm = Format("删除 %d 条", n);
  o.Cancel = "取 消";
  o.Danger = true;
  Confirm(rw.hwnd, o, [ids] {
    int done = 0;
    for (int64_t id : ids) {
      Reminder removed;
      TrashEntry entry;
      // One failed deletion does not stop the rest. The message gives the number that succeeded:
      // with 5 ticked and 1 refused it says 4.
      if (rw.host.store->SoftDelete(id, &removed, &entry).empty()) ++done;
    }
    // The reload also leaves batch mode. If it were still on, updateActionBtns below would replace
    // the result in the hint line with the ticked count.
    reloadList();
    setHintColor(Format("已删除 %d 条提醒 · 可点「撤销删除」逐条恢复", done), false);
    updateActionBtns();
    refreshTrashWindowIfOpen();
  });
}

void mainUndoDelete() {
  Reminder r;
  bool moved = false;
  if (std::string e = rw.host.store->UndoDelete(&r, &moved); !e.empty()) {
    setHintColor("撤销失败：" + userText(e), !sa());
    // Runs after a failure too, because the button follows the store's HasUndo and not the outcome
    // of this call.
    updateActionBtns();
    return;
  }
  reloadList();
  if (sa())
    setHintColor(moved ? "原位置已被占用，已恢复到列表末尾" : "已恢复「" + r.Title + "」到原位置 · 已落盘", false);
  else setHintColor(moved ? "原位置已被占用，已恢复到列表末尾：「" + r.Title + "」" : "已恢复提醒：" + r.Title, false);
  updateActionBtns();
  refreshTrashWindowIfOpen();
}

void mainTest() {
  auto r = selReminder();
  if (!r) return setHintColor(kNoSel, false);
  if (rw.host.test) rw.host.test(*r);
  setHintColor("已触发测试弹窗：" + r->Title, false);
}

void mainEdit() {
  auto r = selReminder();
  if (!r) return setHintColor(kNoSel, false);
  openEditWindow(rw.hwnd, *r);
}

void toggleMultiSelect() {
  if (rw.multi) {
    leaveMultiLook();
    setHintColor(kReady, false);
  } else {
    rw.multi = true;
    rw.list->SetMulti(true);
    InvalidateRect(rw.list->Hwnd, nullptr, FALSE);
    rw.btnMulti->SetText("退出多选");
    rw.btnSelAll->SetText("全 选");
    rw.btnSelAll->SetEnabled(true);
  }
  repaintAll(true);
  // On entering batch mode this switches off the single-row actions and puts the ticked count in
  // the hint line. On leaving it, they follow the selection again.
  updateActionBtns();
}

void toggleSelectAll() {
  if (!rw.multi) return;
  // Separator rows cannot be chosen and are not counted. With 4 selectable rows, 3 ticked means
  // the button ticks the rest, and 4 ticked means it clears them.
  int selectable = 0;
  for (int i = 0; i < rw.count && i < rw.list->Count(); ++i)
    if (rw.list->ItemAt(i).Sep.empty()) ++selectable;
  if (selectable > 0 && rw.list->CheckedCount() >= selectable) {
    rw.list->SetAllChecked(false);
    rw.btnSelAll->SetText("全 选");
  } else {
    rw.list->SetAllChecked(true);
    rw.btnSelAll->SetText("取消全选");
  }
  InvalidateRect(rw.list->Hwnd, nullptr, FALSE);
  updateActionBtns();
}

std::string minutesText(double m) { return rw.host.minutesText ? rw.host.minutesText(m) : FormatFloatV(m); }

void mainApplyPom() {
  std::string err;
  // Both boxes are parsed before anything is changed, so a bad break length does not leave a new
  // work length behind. The timer is asked next and the settings are saved last, so lengths that
  // it refuses are not stored.
  double work = rw.host.parseMinutes(rw.pomWorkE->Text(), &err);
  if (!err.empty()) return setHintColor("工作时长：" + userText(err), !sa());
  double brk = rw.host.parseMinutes(rw.pomBreakE->Text(), &err);
  if (!err.empty()) return setHintColor("休息时长：" + userText(err), !sa());
  std::string msg;
  // Minutes to nanoseconds, with fractions of a minute kept: 0.5 becomes 3e10, which is 30
  // seconds.
  auto dur = [](double m) { return Duration(int64_t(m * 60.0 * 1e9)); };
  if (std::string e = rw.host.pom->SetDurations(dur(work), dur(brk), &msg); !e.empty())
    return setHintColor("番茄钟：" + userText(e), !sa());
  if (std::string e = rw.host.savePomMinutes ? rw.host.savePomMinutes(work, brk) : ""; !e.empty())
    return setHintColor("保存设置失败：" + userText(e), !sa());
  // Writes the parsed numbers back, so the boxes show the lengths in force in their usual form and
  // not as they were typed.
  rw.pomWorkE->SetText(minutesText(work));
  rw.pomBreakE->SetText(minutesText(brk));
  refreshPomUI();
  setHintColor(Format("番茄时长已更新（工作 %s / 休息 %s）：%s", minutesText(work), minutesText(brk), msg), false);
}

void pomAct(const std::string& action) {
  Pomodoro* p = rw.host.pom;
  std::string e;
  if (action == "start") e = p->Start();
  else if (action == "pause-resume") {
    // Asks the pomodoro itself whether it is paused, since rw.pomState is only as fresh as the
    // last refresh. A missing or non-text state counts as not paused, so Pause is called.
    json::Value s = p->Snapshot();
    bool paused = s.contains("state") && s["state"].is_string() && s["state"].get<std::string>() == "暂停";
    e = paused ? p->Resume() : p->Pause();
  } else if (action == "reset") e = p->Reset();
  else if (action == "skip") e = p->Skip();
  if (!e.empty()) return setHintColor("番茄钟：" + userText(e), !sa());
  refreshPomUI();
}

void onListCommand() {
  updateActionBtns();
  // reloadList recognises this message by its opening words when the selection has gone. Change
  // the two together.
  if (auto r = selReminder()) setHintColor(Format("已选中 #%d：%s（%s）", r->ID, r->Title, timeShow(*r)), false);
}

// The countdown changes once a second only while a phase runs; otherwise
// the card changes only when the day's count starts again at midnight (or
// on a command, which posts kMsgPomState). A hidden or minimised window
// needs neither.
int wantPomTimer() {
  if (!rw.hwnd || !IsWindowVisible(rw.hwnd) || IsIconic(rw.hwnd)) return RemindWindow::PomTimerOff;
  return rw.pomState == "工作" || rw.pomState == "休息" ? RemindWindow::PomTimerSecond : RemindWindow::PomTimerMidnight;
}

// Example: at 23:59:30 the sum is 3600 - 3540 - 30 = 30 seconds, which gives 30500 ms. The extra
// 500 ms makes the timer fire after the date has changed and not just before. At 00:00:00 the
// result is 86400500, still under the upper limit.
UINT msToLocalMidnight() {
  Civil c = today();
  int64_t left = (int64_t(24 - c.hour) * 3600 - c.minute * 60 - c.second) * 1000;
  return UINT(std::clamp<int64_t>(left + 500, 1000, 86'401'000));
}

void armPomTimer() {
  int want = wantPomTimer();
  // Refreshing during a phase must not set the timer again, as that would restart the running
  // second each time.
  if (want == rw.pomTimer) return;
  if (want == RemindWindow::PomTimerOff) KillTimer(rw.hwnd, kTimerPom);
  else SetTimer(rw.hwnd, kTimerPom, want == RemindWindow::PomTimerSecond ? 1000 : msToLocalMidnight(), nullptr);
  rw.pomTimer = decltype(rw.pomTimer)(want);
}

LRESULT CALLBACK remindProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  // The host sees every message first. When it returns true, its result is final and nothing below
  // runs, including the default handling.
  if (LRESULT res = 0; rw.host.onMessage && rw.host.onMessage(h, msg, wp, lp, &res)) return res;
  switch (msg) {
    case WM_SIZE:
      if (wp != SIZE_MINIMIZED) {
        layoutRem();
        InvalidateRect(h, nullptr, FALSE);
      }
      return 0;
    case WM_PAINT: paintRem(h); return 0;
    // Hides the window without destroying it, so the controls, the typed text and the handle in rw
    // stay valid for the next showing.
    case WM_CLOSE: ShowWindow(h, SW_HIDE); return 0;
    // Reports the background as erased. paintRem covers the whole area, and an erase before it
    // would flicker.
    case WM_ERASEBKGND: return 1;
    case WM_GETMINMAXINFO:
      if (sa()) minTrackFor(lp, kSaMinW, kSaMinH, kStyle);
      else minTrackFor(lp, rw.host.remindW, rw.host.remindH, kStyle);
      return 0;
    case WM_COMMAND:
      if (LOWORD(wp) == kListID) {
        onListCommand();
        return 0;
      }
      break;
    case WM_TIMER:
      if (wp == kTimerPom) {
        // The system timer repeats with the delay it was given. Armed at 22:00, it would next fire
        // after another two hours. Marking it off makes armPomTimer see a difference and set a new
        // delay up to the coming midnight.
        if (rw.pomTimer == RemindWindow::PomTimerMidnight) rw.pomTimer = RemindWindow::PomTimerOff;  // one-shot
        refreshPomUI();
      }
      return 0;
    case WM_WINDOWPOSCHANGED:
      // Shown, hidden, minimised or restored: the countdown follows.
      if (wantPomTimer() != rw.pomTimer) refreshPomUI();
      // This has to reach DefWindowProcW, which sends WM_SIZE in response. Returning 0 here would
      // stop the layout from following the window's size.
      break;
    case kMsgPomState: refreshPomUI(); return 0;
    case kMsgReload:
      reloadList();
      refreshTrashWindowIfOpen();
      return 0;
    case kMsgPomSync:
      syncPomInputs();
      refreshPomUI();
      return 0;
  }
  return DefWindowProcW(h, msg, wp, lp);
}

}  // namespace

// Call this before createRemindWindow, which reads the form, the instance, the icon and the sizes.
// The form must not change afterwards, because it decides which buttons were made and
// updateActionBtns uses them without a null test.
void setHost(Host h) { rw.host = std::move(h); }
const Host& host() { return rw.host; }

Civil today() {
  // Uses the store's clock when there is a store, so the badges, the checks and the midnight timer
  // agree with it on the date.
  const Clock& c = rw.host.store ? rw.host.store->clock() : SystemClock();
  return c.localNow();
}

void drawErrText(HDC dc, int x, int y, int w, const std::string& msg) {
  if (msg.empty() || w <= 0) return;
  Text(dc, "！" + msg, rectT{x, y, x + w, y + TextLineHeight(FontSmall()) + Scale(2)},
       DTSingle | DTVCenter | DTNoPrefix | DTEllipsis, RED, FontSmall());
}

namespace {

// Registers the class and makes the window, or tells the host why not.
HWND makeRemindFrame() {
  const wchar_t* cls = rw.host.form == Form::Hub ? L"HexiuRemindTool" : L"HexiuRemindMain";
  auto fail = [](const std::string& m) -> HWND {
    if (rw.host.fatal) rw.host.fatal(m);
    return nullptr;
  };
  if (DWORD e = hx::registerWindowClass({cls, remindProc, rw.host.icon, rw.host.icon}); e != 0)
    return fail("注册提醒窗口类失败: " + std::to_string(e));
  HWND h = hx::createSizedWindow(cls, sa() ? "禾岫提醒" : "提醒 · 番茄钟", kStyle, rw.host.remindW, rw.host.remindH,
                                 rw.host.owner);
  if (!h) return fail((sa() ? "创建主窗口失败: " : "创建提醒窗口失败: ") + std::to_string(GetLastError()));
  // Stored before the calls below, which may already send messages to the window. If creation
  // failed it stays null, and the functions that test it do nothing.
  rw.hwnd = h;
  if (!sa()) hx::clampToWorkArea(h);
  hx::enableDarkTitleBar(h);
  return h;
}

// Makes the window's controls at a placeholder size; layoutRem places them.
struct ControlMaker {
  HWND h;
  HINSTANCE inst;
  Edit* edit(const char* placeholder, std::function<void()> onChange) const {
    EditOptions o;
    o.Placeholder = placeholder;
    o.OnChange = std::move(onChange);
    return NewEdit(h, inst, 0, 0, 10, S(36), o);
  }
  // Surface is the colour behind the button. It defaults to CARD; buttons placed outside a card
  // are given BG.
  Button* button(const std::string& text, int variant, std::function<void()> fn, COLORREF surface = CARD) const {
    Button* b = NewButtonFit(h, inst, 0, 0, 10, S(36), text, variant, std::move(fn));
    b->Surface = surface;
    return b;
  }
};

// An edit's change clears the error its last check left on it.
std::function<void()> clearErr(std::string* slot, Edit** box) {
  // Takes the address of the pointer because this callback is built before NewEdit has returned
  // the box. The pointer is read when the text changes, and by then it has been set.
  return [slot, box] {
    if (slot->empty()) return;
    slot->clear();
    (*box)->SetInvalid(false);
    repaintAll(false);
  };
}

void makeRemindList(const ControlMaker& m) {
  rw.list = NewList(m.h, m.inst, 0, 0, 10, 10, kListID);
  rw.list->SetEmpty("还没有提醒", "在下方输入标题与时间，点「添加」创建第一条");
  rw.list->OnEmptyClick = [] {
    rw.edTitle->Focus();
    setHintColor("请在上方「新建提醒」填写标题与时间，再点「添加」", false);
  };
  rw.list->OnCheck = [] { updateActionBtns(); };
}

// The new-reminder card and the actions on the list.
void makeReminderControls(const ControlMaker& m) {
  if (sa()) {
    rw.btnPet = m.button(
        "显示宠物", BtnGhost,
        [] {
          if (rw.host.petToggle) rw.host.petToggle();
        },
        BG);
    rw.btnSettings = m.button(
        "设 置", BtnGhost,
        [] {
          if (rw.host.openSettings) rw.host.openSettings();
        },
        BG);
  }
  rw.edTitle = m.edit("标题", clearErr(&rw.errTitle, &rw.edTitle));
  rw.edTime = m.edit("09:30", clearErr(&rw.errTime, &rw.edTime));
  rw.btnRep = m.button(repeatButtonText(rw.newRep, today()), BtnGhost, openNewRepeatPicker);
  rw.edNote = m.edit("备注（可空）", nullptr);
  rw.btnAdd = m.button("添 加", BtnPrimary, mainAdd);
  rw.btnEnable = m.button("启用/停用", BtnGhost, mainEnable);
  rw.btnDel = m.button("删 除", BtnGhost, mainDelete);
  rw.btnTest = m.button("立即测试", BtnGhost, mainTest);
  rw.btnEdit = m.button("编 辑", BtnGhost, mainEdit);
  rw.btnUndo = m.button("撤销删除", sa() ? BtnGhost : BtnDangerGhost, mainUndoDelete);
  rw.btnUndo->SetEnabled(false);
  rw.btnTrash = m.button("最近删除", BtnGhost, openTrashWindow);
  if (sa()) {
    // In this form both buttons sit at the foot of the window, outside any card. In the other they
    // are in the list card's action row and keep the default.
    rw.btnUndo->Surface = BG;
    rw.btnTrash->Surface = BG;
  } else {
    rw.btnMulti = m.button("多 选", BtnGhost, toggleMultiSelect);
    rw.btnSelAll = m.button("全 选", BtnGhost, toggleSelectAll);
    rw.btnSelAll->SetEnabled(false);
    rw.btnDelSel = m.button("删除选中", BtnDangerGhost, mainDeleteSelected);
    rw.btnDelSel->SetEnabled(false);
  }
}

void makePomodoroControls(const ControlMaker& m) {
  rw.btnStart = m.button("开 始", BtnPrimary, [] { pomAct("start"); });
  rw.btnPause = m.button("暂 停", BtnGhost, [] { pomAct("pause-resume"); });
  rw.btnReset = m.button("重 置", BtnGhost, [] { pomAct("reset"); });
  rw.btnSkip = m.button("跳 过", BtnGhost, [] { pomAct("skip"); });
  rw.pomWorkE = m.edit("25", nullptr);
  rw.pomBreakE = m.edit("5", nullptr);
  rw.btnApplyPom = m.button("应用", BtnGhost, mainApplyPom);
  // Must equal the label given to btnPause above. refreshPomUI compares with this copy to decide
  // whether the button needs a new text.
  rw.pauseTxt = "暂 停";
}

}  // namespace

void createRemindWindow() {
  // Chosen before the window is made, as painting and measuring the countdown both need it.
  rw.fontTimerBig = FontAt(FontSizeTimer, sa() ? 700 : 600, kFaceMono);
  HWND h = makeRemindFrame();
  if (!h) return;
  ControlMaker m{h, rw.host.inst};
  makeRemindList(m);
  makeReminderControls(m);
  makePomodoroControls(m);

  // Opening it is for adding one: the title box takes the keys first, not
  // the buttons above it.
  SetInitialFocus(h, rw.edTitle->Box);
  // The controls must exist by now: refreshPomUI and updateActionBtns, which reloadList calls, use
  // the buttons without testing them for null.
  layoutRem();
  refreshPomUI();
  syncPomInputs();
  reloadList();
  createTrashWindow();
  // Commands from the tray, the pet and the control channel, and the end of
  // a phase, show at once; the card's timer runs only while it has something
  // to count.
  if (rw.host.pom) rw.host.pom->SetOnChange([h] { PostMessageW(h, kMsgPomState, 0, 0); });
  armPomTimer();
}

void showRemindWindow() {
  if (!rw.hwnd) return;
  reloadList();
  hx::showChild(rw.hwnd);
  auditFirstShow(rw.hwnd, &rw.audited);
}

HWND remindWindow() { return rw.hwnd; }

const std::string& hintText() { return rw.hint; }

void minTrackFor(LPARAM lp, int w, int h, DWORD style) {
  // w and h are the client size wanted, while the system's limit is for the outer window.
  // AdjustWindowRect moves left and top below zero by the size of the frame, so the outer size is
  // the difference of the edges and not right and bottom alone.
  RECT r{0, 0, w, h};
  AdjustWindowRect(&r, style, FALSE);
  reinterpret_cast<MINMAXINFO*>(lp)->ptMinTrackSize = POINT{r.right - r.left, r.bottom - r.top};
}

void hideAndReturn(HWND dialog, HWND* owner) {
  ShowWindow(dialog, SW_HIDE);
  // With no owner to return to, hiding is the whole job. Otherwise the owner is enabled before it
  // is brought forward, since a disabled window takes no input, and the pointer is cleared so that
  // a second call does not pull the owner forward again.
  if (!*owner) return;
  EnableWindow(*owner, TRUE);
  SetForegroundWindow(*owner);
  *owner = nullptr;
}

void auditFirstShow(HWND hwnd, bool* done) {
  // The flag is set only when an audit is going to run, so a showing with the audit switched off
  // does not use up the single run.
  if (*done || !AuditEnabled()) return;
  *done = true;
  AuditHost(hwnd);
}

void traceShown(const char* window, const std::string& text) {
  if (!text.empty() && rw.host.trace) rw.host.trace(window, text);
}

void setHintColor(const std::string& text, bool isErr) {
  traceShown("提醒", text);
  rw.hint = text;
  rw.hintErr = isErr;
  // The text is stored before this test, so a hint set while there is no window appears at its
  // first paint.
  if (!rw.hwnd) return;
  rectT cr = clientRect(rw.hwnd);
  if (cr.W() < 1 || cr.H() < 1) return;
  invalidateRect(rw.hwnd, 24, cr.H() - 38, cr.W() - 48, 30);
}

void reloadList() {
  if (!rw.list || !rw.host.store) return;
  rw.ids.clear();
  std::vector<ListItem> rows;
  // Taken once, so that every badge in the list is judged against the same moment.
  Civil now = today();
  for (const Reminder& r : rw.host.store->List()) {
    ListItem it;
    it.Title = r.Title;
    it.Sub = rowSub(r);
    BadgeText b = remBadge(r, now);
    it.Badge = b.text;
    it.BadgeColor = toneColor(b.tone);
    rows.push_back(std::move(it));
    rw.ids.push_back(r.ID);
  }
  // Ticks belong to the old rows, so batch mode ends before the rows are replaced. Any reload
  // therefore drops the user's ticks.
  if (rw.multi) leaveMultiLook();
  rw.list->Reset(rows);
  rw.count = int(rows.size());
  // rfind with position 0 tests the beginning of the text. A hint that names a selected reminder
  // is put back to the ready text once nothing is selected; other messages stay.
  if (!selReminder() && rw.hint.rfind("已选中", 0) == 0) setHintColor(kReady, false);
  updateActionBtns();
  rectT cr = clientRect(rw.hwnd);
  // The count badge is drawn by this window and not by the list, so it needs its own repaint. In
  // the standalone form it starts at y = 60, inside this strip from 50 to 84.
  invalidateRect(rw.hwnd, 24, 50, cr.W() - 48, 34);
}

// Undo follows the store. The row actions follow the selection, except in batch mode, where they
// are off and the delete-selected button follows the ticks.
void updateActionBtns() {
  if (!rw.list || !rw.host.store) return;
  bool undo = rw.host.store->HasUndo();
  rw.btnUndo->SetEnabled(undo);
  if (sa()) {
    bool sel = selReminder().has_value();
    for (Button* b : {rw.btnEnable, rw.btnDel, rw.btnTest, rw.btnEdit}) b->SetEnabled(sel);
    return;
  }
  if (!rw.multi) {
    bool sel = selReminder().has_value();
    for (Button* b : {rw.btnEnable, rw.btnDel, rw.btnTest, rw.btnEdit}) b->SetEnabled(sel);
    rw.btnDelSel->SetEnabled(false);
    rw.btnDelSel->SetText("删除选中");
    return;
  }
  for (Button* b : {rw.btnEnable, rw.btnDel, rw.btnTest, rw.btnEdit}) b->SetEnabled(false);
  int n = int(rw.list->CheckedIndexes().size());
  rw.btnDelSel->SetEnabled(n > 0);
  rw.btnDelSel->SetText("删除选中");
  // Batch mode writes the hint line here, so a caller with its own message must have left the mode
  // first or set its text afterwards.
  setHintColor(Format("已勾选 %d 条 · 点「删除选中」批量删除", n), false);
}

void syncPomInputs() {
  if (!rw.pomWorkE || !rw.pomBreakE || !rw.host.pomMinutes) return;
  auto [work, brk] = rw.host.pomMinutes();
  rw.pomWorkE->SetText(minutesText(work));
  rw.pomBreakE->SetText(minutesText(brk));
}

// Takes a snapshot of the pomodoro, copies it into rw, then sets the timer, the buttons and the
// parts of the card to repaint. It may run every second, so each part is compared with what was
// last shown and left alone if it is the same.
void refreshPomUI() {
  if (!rw.hwnd || !rw.host.pom) return;
  json::Value s = rw.host.pom->Snapshot();
  rw.pomRemain = s.contains("remaining_sec") && s["remaining_sec"].is_number() ? s["remaining_sec"].get<int64_t>() : 0;
  if (s.contains("state") && s["state"].is_string()) rw.pomState = s["state"].get<std::string>();
  // Outside the standalone form an idle card shows the configured work length, rounded to a whole
  // second: 25 minutes gives 1500, drawn as 25:00, and 0.33 minutes gives 19.8, which becomes 20.
  if (rw.pomState == "空闲" && sa()) rw.pomRemain = 0;
  else if (rw.pomState == "空闲" && rw.host.pomMinutes)
    rw.pomRemain = int64_t(std::floor(rw.host.pomMinutes().first * 60 + 0.5));
  rw.pomDone = s.contains("today_done") && s["today_done"].is_number() ? s["today_done"].get<int64_t>() : 0;
  // Has to come after pomState is set, because wantPomTimer picks the timer from it.
  armPomTimer();
  std::string pause = rw.pomState == "暂停" ? "继 续" : "暂 停";
  if (pause != rw.pauseTxt) {
    rw.pauseTxt = pause;
    rw.btnPause->SetText(pause);
  }
  // 2 is paused, 1 is a running phase, and 0 is idle or any state not known here. Start works in 0
  // alone; pause, skip and reset work in the other two.
  int key = rw.pomState == "暂停" ? 2 : (rw.pomState == "工作" || rw.pomState == "休息") ? 1 : 0;
  if (key != rw.pomBtnState) {
    rw.pomBtnState = key;
    rw.btnStart->SetEnabled(key == 0);
    for (Button* b : {rw.btnPause, rw.btnSkip, rw.btnReset}) b->SetEnabled(key != 0);
  }
  // A card that would be drawn the same is not drawn again.
  if (rw.pomShown && rw.shownRemain == rw.pomRemain && rw.shownState == rw.pomState && rw.shownDone == rw.pomDone)
    return;
  rw.pomShown = true;
  rw.shownRemain = rw.pomRemain, rw.shownState = rw.pomState, rw.shownDone = rw.pomDone;
  rectT cr = clientRect(rw.hwnd);
  RemLayout l = computeRemLayout(cr.W(), cr.H());
  if (sa()) {
    // Two strips and not the whole card: one from the top of the countdown, one around the badges
    // that start at pomY + 105.
    invalidateRect(rw.hwnd, 24, l.pomY + 8, cr.W() - 48, 96);
    invalidateRect(rw.hwnd, 40, l.pomY + 101, 420, 36);
    return;
  }
  invalidateRect(rw.hwnd, 24, l.pomY + 8, cr.W() - 48, 72);
  invalidateRect(rw.hwnd, 40, l.pomY + 92, 420, 30);
}

}  // namespace hx::remind::ui

namespace hx::remind::ui {

void updatePetToggleText() {
  // The button exists in the standalone form only; elsewhere there is nothing to update. A host
  // without petShown counts as having the pet hidden.
  if (!rw.btnPet) return;
  std::string want = rw.host.petShown && rw.host.petShown() ? "隐藏宠物" : "显示宠物";
  if (rw.btnPet->Text() != want) rw.btnPet->SetText(want);
}

}  // namespace hx::remind::ui
