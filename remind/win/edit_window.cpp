// The dialog that edits one stored reminder. Created once and hidden; while
// it is shown its owner is disabled, so it acts as a modal dialog without a
// loop of its own. Saving checks the fields in a fixed order and marks the
// first one refused, or hands one patch to the store.
#include <windows.h>

#include <vector>

#include "frame/text.h"
#include "frame/win/win.h"
#include "hxui/button.h"
#include "hxui/canvas.h"
#include "hxui/dpi.h"
#include "hxui/edit.h"
#include "hxui/keys.h"
#include "hxui/panel.h"
#include "hxui/text_measure.h"
#include "hxui/theme.h"
#include "remind/edit_layout.h"
#include "remind/win/shared.h"
#include "remind/win/ui.h"

namespace hx::remind::ui {

using namespace hxui;

namespace {

constexpr DWORD kEditStyle = WS_CAPTION | WS_SYSMENU;

// The control pointers stay null until createEditWindow has made them, and chips stays empty in
// the standalone form. Error texts are kept here because painting reads them; a box itself carries
// only its invalid mark. winW and winH are the smallest client size the window accepts.
struct EditWindow {
  HWND hwnd = nullptr;
  int64_t id = 0;
  RepeatSelection rep;
  bool enabled = true;
  // The window disabled by openEditWindow; closing passes it to hideAndReturn.
  HWND owner = nullptr;
  std::string errTitle, errTime, errLead, errSnooze, errBottom;
  int winW = 0, winH = 0;
  Edit *title = nullptr, *time = nullptr, *note = nullptr, *lead = nullptr, *snooze = nullptr;
  Button *rep_ = nullptr, *on = nullptr, *save = nullptr, *cancel = nullptr;
  std::vector<Button*> chips;
  bool audited = false;  // the layout audit ran on its first showing
};
// Process-wide: the process has one edit window; its window procedure, which
// the system calls without our context, reaches its state here.
EditWindow ew;

// A real function, because EditMetrics takes it by name as its scaler.
int S(int n) { return Scale(n); }

// The standalone program's dialog: fixed pixels for a 520 x 480 client, no
// quick chips, no owner, and its refusals in a message box.
bool sa() { return host().form == Form::Standalone; }
constexpr int kSaW = 520, kSaH = 480;

// The standalone form's text for a refused save, in the order of the checks.
std::string standaloneRefusal(const EditCheck& c, const EditInput& in) {
  switch (c.field) {
    case EditField::Title: return "标题不能为空";
    case EditField::Lead: return "提前提醒应为 0-180 的整数分钟";
    case EditField::Snooze: return "稍后提醒应为 1-120 的整数分钟";
    default: break;
  }
  // Only the time field is left here, and its refusals are told apart by content: an empty text, a
  // message that names 指定日期, or else a malformed time. The search relies on the wording of
  // checkEdit, so rewording that message changes which text appears.
  if (TrimSpace(in.time).empty()) return "时间不能为空（HH:MM）";
  if (c.msg.find("指定日期") != std::string::npos) return "指定日期格式应为 YYYY-MM-DD（如 2026-11-05）";
  return "时间格式应为 HH:MM（如 09:30）";
}

void refuse(const std::string& text) {
  traceShown("编辑", text);
  MessageBoxW(ew.hwnd, hx::Widen(text).c_str(), L"无法保存提醒", MB_OK | MB_ICONERROR);
}

// Creation, placing and painting all compute their layout through this from a client width, so the
// painted labels and the boxes agree at each size.
EditLayout computeEditLayout(int w) {
  EditMetrics m{S, TextLineHeight(FontSmall()), TextLineHeight(FontUI()), TextLineHeight(FontTitle())};
  return remind::computeEditLayout(w, m);
}

void place(HWND h, int x, int y, int w, int hh) {
  if (h) MoveWindow(h, x, y, w, hh, TRUE);
}

// The standalone form is left alone, because its controls keep the fixed places they were created
// with. Each control is tested for null, so a partly built window can be laid out too.
void layoutEditWindow() {
  if (!ew.hwnd || sa()) return;
  rectT cr = clientRect(ew.hwnd);
  if (cr.W() < 1) return;
  EditLayout l = computeEditLayout(cr.W());
  int H = S(36);
  if (ew.title) place(ew.title->Box, l.innerX, l.titleEditY, l.innerW, H);
  if (ew.time) place(ew.time->Box, l.innerX, l.timeEditY, l.timeEditW, H);
  if (ew.rep_) place(ew.rep_->Hwnd, l.innerX + l.timeEditW + l.gap12, l.timeEditY, l.repW, H);
  if (ew.note) place(ew.note->Box, l.innerX, l.noteEditY, l.innerW, l.noteH);
  if (ew.lead) place(ew.lead->Box, l.leadX, l.numEditY, l.leadW, H);
  if (ew.snooze) place(ew.snooze->Box, l.snoozeX, l.numEditY, l.snoozeW, H);
  if (ew.on) place(ew.on->Hwnd, l.onX, l.numEditY, l.onW, H);
  if (ew.save) place(ew.save->Hwnd, l.saveX, l.btnY, l.saveW, l.btnH);
  if (ew.cancel) place(ew.cancel->Hwnd, l.cancelX, l.btnY, l.cancelW, l.btnH);
  std::vector<int> widths;
  for (Button* c : ew.chips) widths.push_back(ChipWidth(c->Text()));
  FlowLayoutResult f = FlowLayout(widths, l.innerW, S(36), Gap(12), Gap(12));
  // Rows are 36 units high and chips 30, so each chip is moved down by (36 - 30) / 2 = 3 units to
  // sit in the middle of its row.
  for (size_t i = 0; i < ew.chips.size() && i < f.items.size(); ++i)
    place(ew.chips[i]->Hwnd, l.innerX + f.items[i].X, l.chipsY + f.items[i].Y + (S(36) - S(30)) / 2, f.items[i].W,
          S(30));
}

void repaint() {
  if (!ew.hwnd) return;
  rectT cr = clientRect(ew.hwnd);
  if (cr.W() >= 1 && cr.H() >= 1) InvalidateRect(ew.hwnd, nullptr, FALSE);
}

// Change callback of the title and time boxes. The box pointer is stored only after NewEdit
// returns, so a change reported during creation finds null here and does nothing.
void clearEditFieldErr(std::string* slot, Edit* box) {
  if (!box) return;
  slot->clear();
  box->SetInvalid(false);
  repaint();
}

// Both number boxes share one painted message line, so a change in either clears the messages and
// marks of both.
void clearEditNumErrs() {
  if (!ew.lead || !ew.snooze) return;
  ew.errLead.clear();
  ew.errSnooze.clear();
  ew.lead->SetInvalid(false);
  ew.snooze->SetInvalid(false);
  repaint();
}

// The chip of the dialog's rule is drawn chosen, the others plain.
void showChosenChip() {
  int chosen = chipOfRule(ew.rep.Repeat);
  for (size_t i = 0; i < ew.chips.size(); ++i) ew.chips[i]->SetVariant(int(i) == chosen ? BtnPrimary : BtnGhost);
}

// The chips and the repeat picker both end here, so the stored rule, the chosen chip, the button
// text and the time box change together. A new way to pick a rule should come through here as
// well.
void editPickRepeat(const RepeatSelection& sel) {
  ew.rep = sel;
  showChosenChip();
  ew.rep_->SetText(repeatButtonText(sel, today()));
  ew.time->SetText(timeTextForRule(sel, ew.time->Text(), today()));
}

// Changes the dialog's state only; the store learns of it when the reminder is saved.
void editToggleEnabled() {
  ew.enabled = !ew.enabled;
  ew.on->SetText(ew.enabled ? "启用：开" : "启用：关");
}

void openEditRepeatPicker() { openRepeatPicker(ew.hwnd, ew.rep, ew.time->Text(), editPickRepeat); }

// At most the first two lines of s cut to the width, without an ellipsis.
std::vector<std::string> wrapTwoLines(const std::string& s, HFONT font, int width) {
  if (s.empty() || width <= 0 || TextWidth(font, s) <= width) return {s};
  std::vector<std::string> lines;
  std::string cur;
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length of the UTF-8 character, so a character is measured and moved
    // whole: 保 starts with 0xE4, which is below 0xF0, and takes 3 bytes.
    size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    std::string ch = s.substr(i, n);
    i += n;
    // The test for an empty line lets a character wider than the width stand on a line of its own;
    // without it an empty line would be pushed first.
    if (!cur.empty() && TextWidth(font, cur + ch) > width) {
      lines.push_back(cur);
      cur = ch;
    } else {
      cur += ch;
    }
  }
  if (!cur.empty()) lines.push_back(cur);
  if (lines.size() > 2) lines.resize(2);
  return lines;
}

// Lines beyond the second are ignored. With lineH 20 and gap 8 the second line is drawn 28 below
// the first.
void drawHintBlock(HDC dc, int x, int y, int w, int lineH, int gap, const std::vector<std::string>& lines,
                   COLORREF color) {
  for (size_t i = 0; i < lines.size() && i < 2; ++i) DrawHintW(dc, x, y + int(i) * (lineH + gap), w, lines[i], color);
}

// The store is not touched until the checks have passed. After a refusal the dialog stays open
// with the typed text, so the user can correct it and save again.
void editSave() {
  ew.errBottom.clear();
  EditInput in;
  in.title = ew.title->Text();
  in.time = ew.time->Text();
  in.note = ew.note->Text();
  in.lead = ew.lead->Text();
  in.snooze = ew.snooze->Text();
  in.rep = ew.rep;
  in.enabled = ew.enabled;
  EditCheck c = checkEdit(in, today());
  // The standalone form leaves here, before any box is marked: it paints no error texts and
  // answers with a message box.
  if (sa() && c.field != EditField::None) return refuse(standaloneRefusal(c, in));
  if (!TrimSpace(in.title).empty() && !TrimSpace(in.time).empty()) {
    // The save reached the number checks: their old messages go.
    ew.errLead.clear();
    ew.errSnooze.clear();
    ew.lead->SetInvalid(false);
    ew.snooze->SetInvalid(false);
  }
  if (c.field != EditField::None) {
    Edit* box = nullptr;
    switch (c.field) {
      case EditField::Title: ew.errTitle = c.msg, box = ew.title; break;
      case EditField::Time: ew.errTime = c.msg, box = ew.time; break;
      case EditField::Lead: ew.errLead = c.msg, box = ew.lead; break;
      // Title, time and lead are handled above and None was excluded before the switch, so what
      // remains is the snooze box.
      default: ew.errSnooze = c.msg, box = ew.snooze; break;
    }
    traceShown("编辑", c.msg);
    box->SetInvalid(true);
    box->Focus();
    repaint();
    return;
  }
  const Host& h = host();
  Reminder out;
  // The checks prepared the patch, and Update fills `out`, whose ID and title go into the closing
  // message. An error keeps the dialog open; the inline form shows it in place of the bottom
  // hints.
  if (std::string e = h.store->Update(ew.id, c.patch, &out); !e.empty()) {
    if (sa()) return refuse(e);
    ew.errBottom = "保存失败：" + (h.errMsg ? h.errMsg(e) : e);
    traceShown("编辑", ew.errBottom);
    repaint();
    return;
  }
  closeEditWindow();
  reloadList();
  setHintColor(Format("已更新提醒 #%d：%s", out.ID, out.Title), false);
}

// These fixed coordinates form one layout with the standalone branch of createEditWindow: each
// label sits 33 pixels above its box, such as 51 and 84 for the title. Move both together.
void paintStandaloneEdit(HDC dc) {
  FillSolid(dc, BG, Rect(0, 0, kSaW, kSaH));
  DrawPanelTitle(dc, 24, 14, Format("编辑提醒 #%d", ew.id));
  DrawCard(dc, 20, 44, 480, 340, 10);
  DrawLabel(dc, 32, 51, "标题", MUTED);
  // Short enough for the card's width in every face: the rules themselves
  // are named by the repeat button beside the time box.
  DrawLabel(dc, 32, 128, "时间（HH:MM，点右侧「重复」选周期）", MUTED);
  DrawLabel(dc, 32, 205, "备注", MUTED);
  DrawLabel(dc, 32, 306, "提前提醒（分钟）", MUTED);
  DrawLabel(dc, 176, 306, "稍后提醒（分钟）", MUTED);
  DrawHint(dc, 24, 388, "提前 0-180（0=准点）；稍后 1-120；关闭后不再触发", MUTED);
}

void paintEditWin(HWND hwnd) {
  PaintPass p = BeginPaintB(hwnd);
  rectT cr = clientRect(hwnd);
  // The paint pass is ended on this way out too; otherwise the area would stay invalid and paint
  // messages would keep coming.
  if (!p.dc || cr.W() < 1 || cr.H() < 1) {
    EndPaintB(hwnd, p);
    return;
  }
  EditLayout l = computeEditLayout(cr.W());
  // Everything is drawn into memory and copied in one step, so no half-painted state is seen.
  MemDC mem = NewMemDC(p.dc, cr.W(), cr.H());
  HDC dc = mem.DC;
  if (sa()) {
    paintStandaloneEdit(dc);
    mem.BlitTo(p.dc, 0, 0);
    mem.Free();
    EndPaintB(hwnd, p);
    return;
  }
  FillSolid(dc, BG, Rect(0, 0, cr.W(), cr.H()));
  DrawPanelTitle(dc, l.pad, S(12), Format("提醒 #%d", ew.id));
  DrawCard(dc, l.cardX, l.cardY, l.cardW, l.cardH, 10);
  DrawLabel(dc, l.innerX, l.titleLabelY, "标题", MUTED);
  // A time message takes the place of the time label, right over its box;
  // the rule's line stays over the chips it names.
  if (!ew.errTime.empty()) drawErrText(dc, l.innerX, l.timeLabelY, l.innerW, ew.errTime);
  else DrawLabel(dc, l.innerX, l.timeLabelY, "时间（HH:MM，如 09:30）", MUTED);
  DrawLabel(dc, l.innerX, l.timeHint2Y, "周期：点下方选项切换（每天 / 每周 / 每月 / 指定日期）", MUTED);
  DrawLabel(dc, l.innerX, l.noteLabelY, "备注", MUTED);
  DrawLabel(dc, l.leadX, l.numLabelY, "提前提醒（分钟）", MUTED);
  DrawLabel(dc, l.snoozeX, l.numLabelY, "稍后提醒（分钟）", MUTED);
  // The title's message shares the line of its label: it starts after the label's width and a gap,
  // and ends at the card's inner right edge.
  int tx = l.innerX + TextWidth(FontSmall(), "标题") + l.gap8;
  drawErrText(dc, tx, l.titleLabelY, l.innerR - tx, ew.errTitle);
  // One line serves both numbers, and a lead message takes precedence over a snooze message.
  drawErrText(dc, l.innerX, l.errY, l.innerW, !ew.errLead.empty() ? ew.errLead : ew.errSnooze);
  int bw = cr.W() - 2 * l.pad;
  if (ew.errBottom.empty())
    drawHintBlock(dc, l.pad, l.hint1Y, bw, l.hintH, l.gap8, {"提前 0–180（0=准点）；稍后 1–120", "关闭后不再触发"},
                  MUTED);
  else drawHintBlock(dc, l.pad, l.hint1Y, bw, l.hintH, l.gap8, wrapTwoLines(ew.errBottom, FontUI(), bw), RED);
  mem.BlitTo(p.dc, 0, 0);
  mem.Free();
  EndPaintB(hwnd, p);
}

LRESULT CALLBACK editProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  // The standalone client has fixed pixels, so size limits and relayout are left to the system's
  // defaults.
  if (sa() && (msg == WM_SIZE || msg == WM_GETMINMAXINFO)) return DefWindowProcW(h, msg, wp, lp);
  switch (msg) {
    case WM_SIZE:
      if (wp != SIZE_MINIMIZED) {
        RECT wr, cr;
        GetWindowRect(h, &wr);
        GetClientRect(h, &cr);
        // A client smaller than the minimum is grown by what it lacks: 540 wide against 560 gives
        // dw = 20, and the outer width grows by 20. SetWindowPos sends WM_SIZE again before it
        // returns; that inner call normally finds nothing lacking, which ends the recursion.
        int dw = ew.winW - cr.right, dh = ew.winH - cr.bottom;
        if (dw > 0 || dh > 0)
          SetWindowPos(h, nullptr, 0, 0, wr.right - wr.left + (dw > 0 ? dw : 0), wr.bottom - wr.top + (dh > 0 ? dh : 0),
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        layoutEditWindow();
        repaint();
      }
      return 0;
    case WM_PAINT: paintEditWin(h); return 0;
    // Painting covers the whole client area, so erasing first would only flicker.
    case WM_ERASEBKGND: return 1;
    case WM_GETMINMAXINFO: minTrackFor(lp, ew.winW, ew.winH, kEditStyle); return 0;
    case WM_KEYDOWN:
      if (wp == VK_ESCAPE) closeEditWindow();
      return 0;
    // Not passed on to DefWindowProc, which would destroy the window; it is hidden and used again.
    case WM_CLOSE: closeEditWindow(); return 0;
  }
  return DefWindowProcW(h, msg, wp, lp);
}

}  // namespace

// Builds the window and its controls once, without showing them. If the class or the window cannot
// be made, the reason is logged and ew.hwnd stays null, which turns openEditWindow and
// closeEditWindow into no-ops.
void createEditWindow() {
  const Host& h = host();
  auto log = [&](const std::string& m) {
    if (h.log) h.log(m);
  };
  if (DWORD e = hx::registerWindowClass({L"HexiuRemindEdit", editProc, h.icon, h.icon}); e != 0)
    return log("注册编辑提醒窗口类失败: " + std::to_string(e));
  // Set before the window exists, because the WM_GETMINMAXINFO sent during creation already reads
  // the minimum size.
  ew.winW = sa() ? kSaW : S(560);
  EditLayout l = computeEditLayout(ew.winW);
  ew.winH = sa() ? kSaH : l.clientH;
  HWND w = hx::createSizedWindow(L"HexiuRemindEdit", "编辑提醒", kEditStyle | WS_CLIPCHILDREN, ew.winW, ew.winH,
                                 sa() ? nullptr : h.owner);
  if (!w) return log("创建编辑提醒窗口失败: " + std::to_string(GetLastError()));
  ew.hwnd = w;
  hx::enableDarkTitleBar(w);
  HINSTANCE inst = h.inst;
  auto edit = [&](const char* placeholder, int x, int y, int wd, int ht, bool multi, std::function<void()> fn) {
    EditOptions o;
    o.Placeholder = placeholder;
    o.Multiline = multi;
    o.OnChange = std::move(fn);
    return NewEdit(w, inst, x, y, wd, ht, o);
  };
  auto button = [&](const char* text, int variant, COLORREF surface, int x, int y, int wd, int ht,
                    std::function<void()> fn) {
    Button* b = NewButtonFit(w, inst, x, y, wd, ht, text, variant, std::move(fn));
    b->Surface = surface;
    return b;
  };
  // The boxes get no change callbacks here, since this form sets no error marks that typing would
  // have to clear. The early return also leaves out the chips and the main button.
  if (sa()) {
    SetClosesOnEsc(w, true);  // no owner: Esc from any of its boxes cancels all the same
    ew.title = edit("标题（必填）", 32, 84, 456, 36, false, nullptr);
    ew.time = edit("HH:MM", 32, 161, 180, 36, false, nullptr);
    ew.rep_ =
        button(repeatButtonText(ew.rep, today()).c_str(), BtnGhost, CARD, 224, 161, 180, 36, openEditRepeatPicker);
    ew.note = edit("备注（可空）", 32, 238, 456, 60, true, nullptr);
    ew.lead = edit("0", 32, 339, 120, 36, false, nullptr);
    ew.snooze = edit("10", 164, 339, 120, 36, false, nullptr);
    ew.on = button("启用：开", BtnGhost, CARD, 310, 339, 178, 36, editToggleEnabled);
    ew.save = button("保 存", BtnPrimary, BG, 240, 420, 140, 36, editSave);
    ew.cancel = button("取 消", BtnGhost, BG, 392, 420, 96, 36, closeEditWindow);
    return;
  }
  ew.title = edit("标题（必填）", l.innerX, l.titleEditY, l.innerW, S(36), false,
                  [] { clearEditFieldErr(&ew.errTitle, ew.title); });
  ew.time =
      edit("HH:MM", l.innerX, l.timeEditY, l.timeEditW, S(36), false, [] { clearEditFieldErr(&ew.errTime, ew.time); });
  ew.rep_ = button(repeatButtonText(ew.rep, today()).c_str(), BtnGhost, CARD, l.innerX + l.timeEditW + l.gap12,
                   l.timeEditY, l.repW, S(36), openEditRepeatPicker);
  ew.note = edit("备注（可空）", l.innerX, l.noteEditY, l.innerW, l.noteH, true, nullptr);
  ew.lead = edit("0", l.leadX, l.numEditY, l.leadW, S(36), false, clearEditNumErrs);
  ew.snooze = edit("10", l.snoozeX, l.numEditY, l.snoozeW, S(36), false, clearEditNumErrs);
  ew.on = button("启用：开", BtnGhost, CARD, l.onX, l.numEditY, l.onW, S(36), editToggleEnabled);
  // The daily rule needs no weekday, day or date and is written out; the other three chips build
  // theirs from the dialog's current rule and today's date at the moment of the click.
  std::vector<FlowItem> chips = {
      {"每天", true, BtnGhost,
       [] {
         editPickRepeat({"daily", -1, 0, ""});
       }},
      {"每周", true, BtnGhost, [] { editPickRepeat(defaultWeeklyRepeat(ew.rep, today())); }},
      {"每月", true, BtnGhost, [] { editPickRepeat(defaultMonthlyRepeat(ew.rep, today())); }},
      {"指定日期", true, BtnGhost, [] { editPickRepeat(defaultOnceRepeat(ew.rep, today())); }},
  };
  ew.chips = RowFlow(w, inst, l.innerX, l.chipsY, l.innerW, chips).buttons;
  for (Button* c : ew.chips) c->Surface = CARD;
  showChosenChip();
  ew.save = button("保 存", BtnPrimary, BG, l.saveX, l.btnY, l.saveW, l.btnH, editSave);
  ew.cancel = button("取 消", BtnGhost, BG, l.cancelX, l.btnY, l.cancelW, l.btnH, closeEditWindow);
  // The chosen repeat chip is drawn as a primary button too: Enter saves.
  SetMainButton(w, ew.save->Hwnd);
  // Size messages that came before ew.hwnd was stored placed nothing, so the layout is run once
  // here with every control made.
  layoutEditWindow();
}

// The one window still holds the previous reminder's values, so each field, the rule, the enabled
// state and the error texts are set anew before it is shown. A field added to the dialog has to be
// filled here too.
void openEditWindow(HWND owner, const Reminder& r) {
  if (!ew.hwnd) return;
  ew.id = r.ID;
  EditFill f = editFillFor(r);
  ew.title->SetText(r.Title);
  ew.time->SetText(f.time);
  // A Windows multi-line edit box breaks lines only at \r\n.
  ew.note->SetText(crlf(r.Note));
  ew.lead->SetText(f.lead);
  ew.snooze->SetText(f.snooze);
  ew.rep = f.rep;
  ew.enabled = r.Enabled;
  ew.rep_->SetText(repeatButtonText(ew.rep, today()));
  showChosenChip();
  ew.on->SetText(ew.enabled ? "启用：开" : "启用：关");
  ew.errTitle.clear(), ew.errTime.clear(), ew.errLead.clear(), ew.errSnooze.clear(), ew.errBottom.clear();
  // The note box is left out because no check ever marks it invalid.
  for (Edit* e : {ew.title, ew.time, ew.lead, ew.snooze}) e->SetInvalid(false);
  ew.owner = owner;
  // Disabling the owner is what makes the dialog modal, so each way of closing has to go through
  // closeEditWindow to give it back.
  if (owner) EnableWindow(owner, FALSE);
  if (sa()) {
    ShowWindow(ew.hwnd, SW_SHOW);
    SetForegroundWindow(ew.hwnd);
  } else {
    hx::showChild(ew.hwnd);
  }
  InvalidateRect(ew.hwnd, nullptr, FALSE);
  ew.title->Focus();
  auditFirstShow(ew.hwnd, &ew.audited);
}

// Does nothing before creation. The window is only hidden, so its controls remain for the next
// opening.
void closeEditWindow() {
  if (ew.hwnd) hideAndReturn(ew.hwnd, &ew.owner);
}

HWND editWindow() { return ew.hwnd; }

}  // namespace hx::remind::ui
