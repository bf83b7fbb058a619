// The right-hand pane of hx-pass's main window: the selected entry's detail
// view with its copy, show and open buttons, and the form that adds or edits
// an entry. Runs on the window's thread, like the rest of the window.
#include <windows.h>
#include <shellapi.h>

#include <optional>
#include <string>
#include <vector>

#include "clip.h"
#include "frame/text.h"
#include "hxui/confirm.h"
#include "hxui/dpi.h"
#include "hxui/panel.h"
#include "hxui/text_measure.h"
#include "mainwin.h"
#include "trashwin.h"

namespace hx::pass::mainwin {

// The list's highlight follows selectedID: with no entry shown on the right
// no row stays highlighted, so a click on any row selects it again.
void clearListHighlight() {
  // A negative sel means no row is highlighted, so there is nothing to repaint.
  if (!m.entryList || m.entryList->sel < 0) return;
  m.entryList->sel = -1;
  InvalidateRect(m.entryList->Hwnd, nullptr, FALSE);
}

void hideViewPass() {
  if (!m.viewPassShown) return;
  m.viewPassShown = false;
  if (m.btnShowPass) m.btnShowPass->SetText("显示");
  invalidate();
}

// editTitle stands for the whole form: while it is null the controls have not been created yet.
// Masking the password here as well keeps a reveal from carrying over to whatever the pane shows
// next.
void clearDetailForm() {
  if (!m.editTitle) return;
  for (Edit* e : {m.editTitle, m.editUser, m.editPass, m.editURL, m.editCat, m.editNote}) e->SetText("");
  hideViewPass();
}

// Dereferences every control, so it may only run once all of them exist; updateDetailState checks
// btnEmptyAdd before it gets here.
std::vector<HWND> formGroup() {
  return {m.editTitle->Box, m.editUser->Box, m.editPass->Box,      m.editURL->Box,
          m.editCat->Box,   m.editNote->Box, m.btnSaveEntry->Hwnd, m.btnCancelEntry->Hwnd};
}

std::vector<HWND> viewGroup() {
  return {m.btnEditEntry->Hwnd, m.btnDelEntry->Hwnd, m.btnCopyUser->Hwnd, m.btnShowPass->Hwnd,
          m.btnCopyPass->Hwnd,  m.btnOpenURL->Hwnd,  m.btnCopyURL->Hwnd};
}

// Works out which controls are visible from detailMode, selectedID and the lock state, so callers
// change those first and then call this. Mode 1 shows the form; otherwise a selected entry shows
// the view buttons. The add button appears only when nothing is selected and the unlocked vault
// has no entries.
void updateDetailState() {
  if (!m.btnEmptyAdd) return;
  bool unlocked = V().Unlocked();
  bool has = m.selectedID != 0 && unlocked;
  for (HWND h : formGroup()) show(h, m.detailMode == 1);
  bool view = m.detailMode != 1 && has;
  for (HWND h : viewGroup()) show(h, view);
  show(m.btnEmptyAdd->Hwnd, m.detailMode != 1 && !has && m.uiVaultCount == 0 && unlocked);
  if (view) {
    // The id can outlive its entry. The buttons then stay visible but disabled, while
    // drawEntryDetail paints a notice in place of the fields.
    std::optional<Entry> e = V().FindEntry(m.selectedID);
    m.btnCopyUser->SetEnabled(e && !e->Username.empty());
    m.btnShowPass->SetEnabled(e && !e->Password.empty());
    m.btnCopyPass->SetEnabled(e && !e->Password.empty());
    m.btnOpenURL->SetEnabled(e && !e->URL.empty());
    m.btnCopyURL->SetEnabled(e && !e->URL.empty());
    m.btnShowPass->SetText(m.viewPassShown ? "隐藏" : "显示");
  }
}

void startNewEntry() {
  if (!V().Unlocked()) return;
  m.detailMode = 1;
  // A zero id is what makes doSaveEntry add an entry instead of updating one.
  m.selectedID = 0;
  clearListHighlight();
  clearDetailForm();
  updateDetailState();
  invalidate();
  setVaultStatus("新条目：填写后点「保存」入库，点「取消」放弃");
  m.editTitle->Focus();
  auditState();
}

// Leaves selectedID as it is, which sends doSaveEntry down its update branch. The form is filled
// from a fresh lookup, and nothing in the vault changes until the save.
void startEditEntry() {
  if (m.selectedID == 0) return setVaultStatus("请先在列表中选择条目");
  std::optional<Entry> e = V().FindEntry(m.selectedID);
  if (!e) return setVaultStatus("条目已不存在，请重新选择");
  m.detailMode = 1;
  m.editTitle->SetText(e->Title);
  m.editUser->SetText(e->Username);
  m.editPass->SetText(e->Password);
  m.editURL->SetText(e->URL);
  m.editCat->SetText(e->Category);
  m.editNote->SetText(e->Note);
  updateDetailState();
  invalidate();
  setVaultStatus(Format("正在编辑 #%d「%s」· 保存后生效，取消则放弃修改", e->ID, e->Title));
  m.editTitle->Focus();
}

// selectedID is not touched: cancelling an edit returns to that entry's detail view, while
// cancelling a new entry, whose id is 0, leaves the pane without a selection. The status text
// tells the two apart in the same way.
void cancelEdit() {
  m.detailMode = 0;
  clearDetailForm();
  updateDetailState();
  // The focus was in the form just hidden (Esc, or Enter on 取消): on to the search box.
  HWND f = GetFocus();
  // Relies on updateDetailState having hidden the form already, since a focused control that is no
  // longer visible is how the lost focus is recognised. Focus on a control that is still visible
  // stays where it is.
  if (IsWindowVisible(m.hwnd) && (!f || f == m.hwnd || !IsWindowVisible(f))) m.editSearch->Focus();
  invalidate();
  setVaultStatus(m.selectedID ? Format("已取消编辑 #%d", m.selectedID) : std::string("已取消新增"));
}

void doSaveEntry() {
  // Only the title and the category are trimmed. User name, password, URL and note are passed on
  // exactly as typed, so a password may begin or end with a space.
  std::string title(TrimSpace(m.editTitle->Text()));
  if (title.empty()) {
    setVaultStatus("名称不能为空");
    m.editTitle->Focus();
    return;
  }
  Entry in;
  in.Title = title;
  in.Username = m.editUser->Text();
  in.URL = m.editURL->Text();
  in.Note = m.editNote->Text();
  in.Category = std::string(TrimSpace(m.editCat->Text()));
  Entry out;
  if (m.selectedID != 0) {
    std::optional<Entry> old = V().FindEntry(m.selectedID);
    if (!old) return setVaultStatus("条目已不存在，请重新选择");
    std::string pass = m.editPass->Text();
    // The password travels apart from the other fields: unset means it was not changed. A box the
    // user emptied differs from the stored password, so it is passed as an empty string and not as
    // unset.
    std::optional<std::string> newPass;
    if (pass != old->Password) newPass = pass;
    // A Status tests true on failure. Returning here leaves detailMode at 1, so the form stays
    // open with what was typed.
    if (Status s = V().UpdateEntry(m.selectedID, newPass, in, &out)) return setVaultStatus("保存失败：" + s.msg);
    m.detailMode = 0;
    refreshCategoryFilter();
    refreshList();
    setVaultStatus(Format("已保存 #%d「%s」", out.ID, out.Title));
    return;
  }
  in.Password = m.editPass->Text();
  if (Status s = V().AddEntry(in, &out)) return setVaultStatus("新增失败：" + s.msg);
  m.detailMode = 0;
  // Selects the entry just added, so the pane moves from the form to its detail view.
  m.selectedID = out.ID;
  refreshCategoryFilter();
  refreshList();
  setVaultStatus(Format("已新增 #%d「%s」", out.ID, out.Title));
}

void doDeleteEntry() {
  if (m.selectedID == 0) return setVaultStatus("请先在列表中选择条目");
  std::optional<Entry> e = V().FindEntry(m.selectedID);
  if (!e) return setVaultStatus("条目已不存在，请重新选择");
  hxui::ConfirmOptions o;
  o.Title = "删除条目";
  o.Message = Format("确定删除「%s」吗？", e->Title);
  o.Detail = "删除后可点「撤销删除」或打开「最近删除」找回，保留 7 天。";
  o.Confirm = "删除";
  o.Danger = true;
  // The callback takes the id by value, so it deletes the entry named in the prompt whatever is
  // selected by the time the user confirms.
  int64_t id = e->ID;
  hxui::Confirm(m.hwnd, o, [id] {
    TrashRecord rec;
    Entry removed;
    int position = 0;
    if (Status s = V().SoftDelete(id, "ui", &rec, &removed, &position)) return setVaultStatus("删除失败：" + s.msg);
    m.selectedID = 0;
    m.detailMode = 0;
    clearDetailForm();
    refreshCategoryFilter();
    refreshList();
    // rec.Index counts from zero, so index 2 is reported as position 3.
    setVaultStatus(Format("已删除 #%d「%s」（原第 %d 位），可在「最近删除」中恢复，保留 7 天", removed.ID,
                          removed.Title, rec.Index + 1));
  });
}

void doUndoDelete() {
  if (!V().Unlocked()) return setVaultStatus("密码库未解锁，无法撤销删除");
  bool toEnd = false;
  Entry e;
  if (Status s = V().UndoDelete(&toEnd, &e)) return setVaultStatus("撤销失败：" + s.msg);
  refreshCategoryFilter();
  refreshList();
  setVaultStatus(toEnd ? Format("原位置已被占用，已恢复到列表末尾：「%s」", e.Title)
                       : Format("已撤销删除，恢复「%s」", e.Title));
}

namespace {

std::optional<Entry> selectedEntry() {
  if (m.selectedID == 0) return std::nullopt;
  return V().FindEntry(m.selectedID);
}

// wipe has two effects: it is writeText's secret flag, which asks clipboard histories to skip the
// text, and it starts the timed clear. The clear is scheduled only after a successful write, so a
// failed copy leaves no timer behind.
void copyEntryText(const std::string& what, const std::string& value, bool wipe) {
  std::string err = systemClipboard().writeText(value, wipe);
  if (!err.empty()) return setVaultStatus("复制失败：" + err);
  if (wipe) {
    scheduleClipboardWipe(systemClipboard(), value);
    setVaultStatus(Format("已复制%s，%d 秒内未覆盖将自动清空剪贴板", what, kWipeSeconds));
  } else {
    setVaultStatus("已复制" + what);
  }
}

}  // namespace

// The member pointer picks the field, so one function serves several copy buttons. A missing entry
// or an empty field returns without touching the clipboard or the status line.
void doCopy(std::string Entry::*field, const char* what, bool wipe) {
  std::optional<Entry> e = selectedEntry();
  if (!e || ((*e).*field).empty()) return;
  copyEntryText(what, (*e).*field, wipe);
}

void doTogglePass() {
  std::optional<Entry> e = selectedEntry();
  if (!e || e->Password.empty()) return;
  m.viewPassShown = !m.viewPassShown;
  if (m.viewPassShown) {
    // Setting a timer with the same window and id replaces the pending one, so each reveal gets
    // its full 10 seconds.
    SetTimer(m.hwnd, kTimerReveal, 10000, nullptr);
    setVaultStatus("密码已显示，10 秒后自动隐藏");
  } else {
    KillTimer(m.hwnd, kTimerReveal);
    setVaultStatus("密码已隐藏");
  }
  m.btnShowPass->SetText(m.viewPassShown ? "隐藏" : "显示");
  invalidate();
}

void doOpenURL() {
  std::optional<Entry> e = selectedEntry();
  if (!e) return;
  // An empty result means there is nothing to open, and the status line is left alone.
  std::string u = urlToOpen(e->URL);
  if (u.empty()) return;
  ShellExecuteW(nullptr, L"open", Widen(u).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  setVaultStatus("已在默认浏览器打开网址");
}

namespace {

// The value starts 64 to the right of the label and is valW wide. In a pane too narrow to leave it
// any room, only the label is drawn.
void drawDetailRow(HDC dc, const PassLayout& L, std::string_view label, std::string_view value, int y, int valW,
                   COLORREF colour) {
  hxui::DrawLabel(dc, L.fieldX, y + 10, label, hxui::MUTED);
  if (valW <= 0) return;
  int bodyH = hxui::TextLineHeight(hxui::FontUI()) + hxui::Scale(2);
  textIn(dc, value, L.fieldX + 64, y + 5, L.fieldX + 64 + valW, y + 5 + bodyH, kOneLine | hxui::DTVCenter, colour,
         hxui::FontUI());
}

// Blank text counts as not filled in, but other text is returned untrimmed, so the pane shows what
// is stored.
std::string orDash(const std::string& s) { return TrimSpace(s).empty() ? std::string("（未填写）") : s; }

}  // namespace

// Looks the entry up on each paint instead of keeping a copy, so an entry that has gone since it
// was selected ends in the notice below.
void drawEntryDetail(HDC dc, const PassLayout& L) {
  std::optional<Entry> e = V().FindEntry(m.selectedID);
  if (!e) {
    textIn(dc, "条目已不存在，请重新选择", L.rightX + 16, L.emptyBtnY - 28, L.rightX + L.rightW - 16,
           L.emptyBtnY - 28 + L.lineH, hxui::DTCenter | kOneLine, hxui::AMBER, hxui::FontSmall());
    return;
  }
  textIn(dc, e->Title, L.fieldX, L.viewNameY, L.fieldX + L.fieldW, L.viewNameY + L.titleBoxH,
         kOneLine | hxui::DTVCenter, hxui::TEXT, hxui::FontTitle());
  std::string badge = catBadge(e->Category);
  int bw = hxui::TextWidth(hxui::FontSmall(), badge);
  hxui::DrawBadge(dc, L.rightX + L.rightW - bw - 36, L.viewNameY + 4, badge,
                  e->Category.empty() ? hxui::MUTED : catColor(e->Category));
  textIn(dc, updatedLine(e->UpdatedAt, V().clock()), L.fieldX, L.viewMetaY, L.fieldX + L.fieldW, L.viewMetaY + L.lineH,
         kOneLine, hxui::MUTED, hxui::FontSmall());
  hxui::FillSolid(dc, hxui::BORDER, hxui::rectT{L.fieldX, L.viewLineY, L.fieldX + L.fieldW, L.viewLineY + 1});
  // The 76 is the 64 label offset plus a gap of 12 before the button: with the button 300 right of
  // fieldX, the value is 224 wide and ends at 288.
  drawDetailRow(dc, L, "用户名", orDash(e->Username), L.viewUserY, L.userCopyX - L.fieldX - 76, hxui::TEXT);
  int passW = L.passShowX - L.fieldX - 76;
  if (e->Password.empty()) {
    drawDetailRow(dc, L, "密码", "（未设置密码）", L.viewPassY, passW, hxui::MUTED);
  } else if (m.viewPassShown) {
    hxui::DrawLabel(dc, L.fieldX, L.viewPassY + 10, "密码", hxui::MUTED);
    int monoH = hxui::TextLineHeight(hxui::FontMono()) + hxui::Scale(2);
    textIn(dc, e->Password, L.fieldX + 64, L.viewPassY + 5, L.passShowX - 12, L.viewPassY + 5 + monoH,
           kOneLine | hxui::DTVCenter, hxui::TEXT, hxui::FontMono());
  } else {
    // The mask is a fixed string, so it does not give away the length of the password.
    drawDetailRow(dc, L, "密码", "●●●●●●●●●●", L.viewPassY, passW, hxui::TEXT);
  }
  drawDetailRow(dc, L, "网址", orDash(e->URL), L.viewUrlY, L.urlOpenX - L.fieldX - 76, hxui::TEXT);
  hxui::DrawLabel(dc, L.fieldX, L.viewNoteLabelY, "备注", hxui::MUTED);
  bool noNote = TrimSpace(e->Note).empty();
  textIn(dc, noNote ? std::string("（无备注）") : e->Note, L.fieldX, L.viewNoteY, L.fieldX + L.fieldW,
         L.viewNoteY + L.viewNoteH, hxui::DTWordBreak | hxui::DTEllipsis | hxui::DTNoPrefix,
         noNote ? hxui::MUTED : hxui::TEXT, hxui::FontSmall());
}

}  // namespace hx::pass::mainwin
