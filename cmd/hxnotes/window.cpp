// The notes main window: top bar, the left panel with search, view chips,
// tag filter chips and the list, the right panel with the title box, the
// open note's tag chips, the formatting toolbar and the editor, over a
// status bar. Everything here runs on the window's thread; the channel runs
// beside it, the batch import only posts its end (WM_APP + 1) and a note is
// read on a worker that posts WM_APP + 2 when it is ready for the editor.
#include "window.h"

#include <windows.h>
#include <commdlg.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <mutex>
#include <thread>
#include <tuple>

#include "batch.h"
#include "channel.h"
#include "frame/errmsg.h"
#include "frame/log.h"
#include "frame/program.h"
#include "frame/text.h"
#include "frame/win/win.h"
#include "hxui/button.h"
#include "hxui/canvas.h"
#include "hxui/dpi.h"
#include "hxui/frame_proc.h"
#include "hxui/edit.h"
#include "hxui/handover.h"
#include "hxui/keys.h"
#include "hxui/layout_audit.h"
#include "hxui/list.h"
#include "hxui/panel.h"
#include "hxui/scale_forced.h"
#include "hxui/text_measure.h"
#include "hxui/theme.h"
#include "hxui/validate.h"
#include "hxui/view.h"
#include "mdkeys_win.h"
#include "store.h"
#include "winlogic.h"
#include "winstate.h"

namespace hx::notes {
namespace {

constexpr UINT_PTR kTimerTick = 2000;
// The wake-up of the window's hand-over: a note read and prepared on a
// worker is ready for the editor.
constexpr UINT kMsgNoteRead = WM_APP + 2;
constexpr int kListID = 2001;
constexpr int64_t kAutosaveMs = 1500, kStatusMs = 8000;

using hxui::Button;
using hxui::Edit;
using hxui::List;
using Clock = std::chrono::steady_clock;

int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

struct UIChip {
  RECT r{};
  std::string tag, label;
};

struct MdTool {
  const char* label;
  md::Action action;  // None: the help chip
};

const MdTool kTools[] = {
    {"B", md::Action::Bold},      {"I", md::Action::Italic},    {"S", md::Action::Strike},
    {"‹›", md::Action::Code},     {"H1", md::Action::Heading1}, {"H2", md::Action::Heading2},
    {"H3", md::Action::Heading3}, {"引用", md::Action::Quote},  {"列表", md::Action::List},
    {"1.", md::Action::Order},    {"任务", md::Action::Task},   {"链接", md::Action::Link},
    {"图片", md::Action::Image},  {"表格", md::Action::Table},  {"代码块", md::Action::CodeBlock},
    {"——", md::Action::Rule},     {"日期", md::Action::Date},   {"帮助", md::Action::Help},
};

// A note read on a worker, handed to the UI thread through State::ui.
struct NoteRead {
  uint64_t seq = 0;
  std::string stored;
  std::wstring shown;
  int64_t chars = 0, lines = 0;
};

struct State {
  HWND hwnd = nullptr;
  HINSTANCE inst = nullptr;
  HICON icon = nullptr;
  UIStart start;
  NotesDialogs dialogs;

  std::string openName;
  View view = View::Notes;
  int trashCount = 0;
  std::string tagFilter, search, hint;
  std::string status;
  int64_t statusAt = 0;
  std::string lastSaved;
  bool dirty = false, loading = false;
  // The open note's bytes as opened or last saved: a save writes only what
  // the user changed, in the note's own line ends.
  std::string stored;
  // Each open of a note has its number; a read that comes back after another
  // note was opened is dropped.
  uint64_t loadSeq = 0;
  // A failed save is not tried again by the timer before the next edit, so
  // its message box does not come back every half second.
  bool autosaveHeld = false;
  int64_t lastEditMs = 0;
  // The half-second tick runs only while an autosave or a status message is
  // waiting for it; with neither the window sleeps.
  bool ticking = false;
  int64_t chars = 0, lines = 0;

  std::vector<NoteRow> allNotes, trashRows, shown;
  std::vector<int> toShown;
  std::vector<std::string> tags;
  // The open note's tags as of the last refresh: painting reads no file.
  std::vector<std::string> openTags;
  std::vector<UIChip> filterChips, noteChips;

  Button *btnNew = nullptr, *btnSave = nullptr, *btnPin = nullptr, *btnExport = nullptr, *btnDelete = nullptr,
         *btnBackup = nullptr, *btnImport = nullptr, *btnRestore = nullptr, *btnPurge = nullptr;
  Button *chipNotes = nullptr, *chipTrash = nullptr, *chipTagAdd = nullptr, *chipTagEdit = nullptr;
  std::vector<Button*> tools;
  Edit *searchBox = nullptr, *titleBox = nullptr, *editor = nullptr;
  // The title box's own procedure, and whether its Tab went on to the text
  // (the character that follows is then swallowed).
  WNDPROC titleProcKept = nullptr;
  bool titleTabDown = false;
  List* list = nullptr;
  NotesLayout layout;

  hxui::UiHandover ui;  // reads finished on workers, run on the UI thread
};
// Process-wide: the process has one main window; its window procedure, which
// the system calls without our context, reaches its state here.
State g;

HFONT font17() { return hxui::FontAt(-17, 400, hxui::kFaceUI); }

void invalidate() {
  if (g.hwnd) InvalidateRect(g.hwnd, nullptr, FALSE);
}

void auditState() {
  if (g.hwnd && hxui::AuditEnabled() && IsWindowVisible(g.hwnd)) hxui::auditHost(g.hwnd, false);
}

// ---- dialogs behind the seam ----

int systemMessageBox(void* owner, const std::string& text, const std::string& caption, unsigned flags) {
  return MessageBoxW(HWND(owner), Widen(text).c_str(), Widen(caption).c_str(), flags);
}

std::vector<std::string> systemOpenFiles(void* owner) {
  std::vector<wchar_t> buf(65536, 0);
  static const wchar_t filter[] =
      L"笔记与备份 (*.md;*.txt;*.json;*.zip;*.docx;*.enex)\0*.md;*.txt;*.json;*.zip;*.docx;*.enex\0"
      L"所有文件 (*.*)\0*.*\0";
  OPENFILENAMEW o{};
  o.lStructSize = sizeof o;
  o.hwndOwner = HWND(owner);
  o.lpstrFilter = filter;
  o.nFilterIndex = 1;
  o.lpstrFile = buf.data();
  o.nMaxFile = DWORD(buf.size());
  o.lpstrTitle = L"选择要导入的文件（可多选）";
  o.Flags =
      OFN_EXPLORER | OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
  if (!GetOpenFileNameW(&o)) return {};
  std::vector<std::string> out;
  for (const std::wstring& p : openDialogPaths(std::wstring(buf.begin(), buf.end()))) out.push_back(Narrow(p));
  return out;
}

// ---- hint, status, counts ----

// The hint is drawn under the toolbar's buttons; while it shows, the toolbar
// card grows to hold it and the panels move down, clear of it.
int hintRoom() {
  if (g.hint.empty() || g.view != View::Notes) return 0;
  int bottom = 106 - hxui::Scale(2) + hxui::MessageRoom();
  return std::max(0, bottom + hxui::Scale(6) - (58 + 56));
}

void relayout();

// Lays the window out again when the hint's room changed; true when it did.
bool fitHint() {
  if (g.layout.top == hintRoom()) return false;
  relayout();
  return true;
}

void setHint(const std::string& text) {
  g.hint = text;
  bool moved = fitHint();
  invalidate();
  if (moved) auditState();
}

void hintFor(const char* button) { setHint(Format("请先在左侧选择一篇笔记，再点「%s」", button)); }

void recount() {
  auto [c, l] = countStats(g.editor ? g.editor->Text() : std::string());
  g.chars = c;
  g.lines = l;
}

std::string clockHM() {
  std::time_t t = std::time(nullptr);
  std::tm lt{};
  localtime_s(&lt, &t);
  return Format("%02d:%02d", lt.tm_hour, lt.tm_min);
}

// ---- showing controls ----

void show(HWND h, bool on) {
  if (h) ShowWindow(h, on ? SW_SHOW : SW_HIDE);
}

void setEditorVisible(bool on) {
  show(g.titleBox->Box, on);
  show(g.editor->Box, on);
  show(g.chipTagAdd->Hwnd, on);
  show(g.chipTagEdit->Hwnd, on);
  for (Button* b : g.tools) show(b->Hwnd, on);
  show(g.btnPin->Hwnd, on);
  show(g.btnExport->Hwnd, on);
  show(g.btnDelete->Hwnd, on);
  show(g.btnRestore->Hwnd, !on);
  show(g.btnPurge->Hwnd, !on);
}

void updateViewButtons() {
  bool trash = g.view == View::Trash;
  auto look = [](Button* b, int v) {
    if (b->variant != v) {
      b->SetVariant(v);
      b->Invalidate();
    }
  };
  look(g.chipTrash, trash ? hxui::BtnPrimary : hxui::BtnGhost);
  look(g.chipNotes, trash ? hxui::BtnGhost : hxui::BtnPrimary);
}

// "保存" has something to write once a note is open or a title or a text
// has been typed for a new one (and never in the recycle bin's view, whose
// boxes are hidden).
void syncSaveBtn() {
  if (!g.btnSave || !g.titleBox || !g.editor) return;
  bool some = !g.openName.empty() || !g.titleBox->Text().empty() || GetWindowTextLengthW(g.editor->HwndEdit()) > 0;
  g.btnSave->SetEnabled(g.view == View::Notes && some);
}

void updatePinBtn() {
  bool open = !g.openName.empty();
  bool pinned = open && GetMeta(g.start.noteDir, g.openName).pinned;
  g.btnPin->SetText(pinned ? "取消置顶" : "置顶");
  g.btnPin->Invalidate();
  // "置顶", "导出", the tag chips and "删除" act on the open note, which
  // changes wherever the pin's label does: with none open they are greyed
  // and take no press.
  for (Button* b : {g.btnPin, g.btnExport, g.btnDelete, g.chipTagAdd, g.chipTagEdit}) b->SetEnabled(open);
  syncSaveBtn();
}

// Tab from the title goes on to the note's text, which is what follows the
// title; the sidebar is reached with Shift+Tab.

LRESULT CALLBACK titleEditProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_KEYDOWN && wp == VK_TAB && GetKeyState(VK_SHIFT) >= 0 && GetKeyState(VK_CONTROL) >= 0 && g.editor &&
      IsWindowVisible(g.editor->Box)) {
    g.titleTabDown = true;
    hxui::FocusControl(g.editor->Box);
    return 0;
  }
  if (msg == WM_CHAR && wp == '\t' && g.titleTabDown) {
    g.titleTabDown = false;
    return 0;
  }
  if (msg == WM_KEYDOWN) g.titleTabDown = false;
  return CallWindowProcW(g.titleProcKept, hwnd, msg, wp, lp);
}

void hookTitleTab(HWND edit) {
  if (edit && !g.titleProcKept)
    g.titleProcKept = WNDPROC(SetWindowLongPtrW(edit, GWLP_WNDPROC, LONG_PTR(titleEditProc)));
}

// ---- layout ----

// A control's width in the layout's units: an enlarged window's controls are
// wider on the screen by its factor, and laying them out again at that width
// would widen them at every pass.
int widthOf(HWND h) {
  RECT r{};
  GetWindowRect(h, &r);
  double f = hxui::forcedScaleOf(h);
  return f > 1 ? hxui::RoundHalfAway((r.right - r.left) / f) : int(r.right - r.left);
}

NotesLayout layoutFor(int W, int H) {
  NotesMetrics m;
  m.lineH17 = hxui::TextLineHeight(font17());
  m.badgeH17 = hxui::BadgeHeight(font17());
  m.scale = hxui::Scale;
  for (Button* b : g.tools) m.toolW.push_back(widthOf(b->Hwnd));
  m.tagAddW = std::max(100, hxui::ChipWidth("＋ 标签"));
  m.tagEditW = std::max(116, hxui::ChipWidth("编辑标签"));
  m.top = hintRoom();
  return computeNotesLayout(W, H, m);
}

void place(HWND h, const Place& p) {
  if (h && p.w > 0 && p.h > 0) MoveWindow(h, p.x, p.y, p.w, p.h, TRUE);
}

void layoutUI(int W, int H) {
  if (!g.list || W <= 0 || H <= 0) return;
  NotesLayout L = layoutFor(W, H);
  g.layout = L;
  // The top bar flows from the left, each button as wide as its label needs;
  // "恢复" and "彻底删除" take the places of "置顶" and "导出".
  int x = 36, bh = hxui::Scale(36);
  Button* row[] = {g.btnNew, g.btnSave, g.btnPin, g.btnExport, g.btnDelete, g.btnBackup, g.btnImport};
  for (Button* b : row) {
    int w = widthOf(b->Hwnd);
    place(b->Hwnd, {x, 68, w, bh});
    if (b == g.btnPin) place(g.btnRestore->Hwnd, {x, 68, widthOf(g.btnRestore->Hwnd), bh});
    if (b == g.btnExport) place(g.btnPurge->Hwnd, {x, 68, widthOf(g.btnPurge->Hwnd), bh});
    x += w + 8;
  }
  place(g.searchBox->Box, L.search);
  place(g.titleBox->Box, L.title);
  place(g.chipNotes->Hwnd,
        {L.notesChip.x, L.notesChip.y, std::max(L.notesChip.w, widthOf(g.chipNotes->Hwnd)), L.notesChip.h});
  place(g.chipTrash->Hwnd,
        {L.trashChip.x, L.trashChip.y, std::max(L.trashChip.w, hxui::ChipWidth(g.chipTrash->Text())), L.trashChip.h});
  place(g.chipTagAdd->Hwnd, L.tagAdd);
  place(g.chipTagEdit->Hwnd, L.tagEdit);
  for (std::size_t i = 0; i < g.tools.size() && i < L.tools.size(); ++i) place(g.tools[i]->Hwnd, L.tools[i]);
  place(g.list->Hwnd, L.list);
  place(g.editor->Box, L.editor);
}

void relayout() {
  if (!g.hwnd) return;
  hxui::rectT r = hxui::clientRect(g.hwnd);  // logical: the layout is in design units
  layoutUI(r.W(), r.H());
}

// ---- list ----

void refreshListImpl() {
  const std::string& dir = g.start.noteDir;
  std::vector<NoteRow> trash;
  if (listTrash(dir, &trash).empty()) g.trashRows = std::move(trash);
  g.trashCount = int(g.trashRows.size());
  std::string trashLabel = Format("回收站(%d)", g.trashCount);
  if (g.chipTrash->Text() != trashLabel) {
    g.chipTrash->SetText(trashLabel);
    relayout();
  }
  g.tags = allTags(dir);
  g.openTags = g.openName.empty() ? std::vector<std::string>() : GetMeta(dir, g.openName).tags;
  if (g.view == View::Trash) {
    g.shown = g.trashRows;
  } else {
    std::vector<NoteRow> all;
    if (listNotes(dir, &all).empty()) g.allNotes = std::move(all);
    g.shown = filterNotes(g.allNotes, g.tagFilter, g.search);
  }
  ShownList sl = buildRows(g.view, g.shown);
  g.toShown = sl.toShown;
  std::vector<hxui::ListItem> items;
  int sel = -1;
  for (std::size_t i = 0; i < sl.rows.size(); ++i) {
    const RowText& t = sl.rows[i];
    hxui::ListItem it;
    it.Title = t.title;
    it.Sub = t.sub;
    it.Sep = t.sep;
    if (t.trashBadge) {
      it.Badge = "回收站";
      it.BadgeColor = hxui::RED;
    }
    int k = sl.toShown[i];
    if (g.view == View::Notes && k >= 0 && sel < 0 && g.shown[std::size_t(k)].name == g.openName) sel = int(i);
    items.push_back(std::move(it));
  }
  g.list->Reset(items);
  g.list->sel = -1;
  if (sel >= 0) g.list->Select(sel);
  if (items.empty()) {
    if (g.view == View::Trash) g.list->SetEmpty("回收站是空的", "删除的笔记会先放在这里");
    else if (!g.tagFilter.empty() || !TrimSpace(g.search).empty())
      g.list->SetEmpty("没有匹配的笔记", "换个关键词或标签");
    else g.list->SetEmpty("还没有笔记", "点「新建」写下第一篇");
  }
  invalidate();
}

// ---- status ----

// Started when there is something for it to do; an armed tick is left
// alone, so steady typing does not hold back a status message's end.
void armTick() {
  if (g.ticking || !g.hwnd) return;
  g.ticking = SetTimer(g.hwnd, kTimerTick, 500, nullptr) != 0;
}

void setStatusImpl(const std::string& text) {
  logInfo("状态栏：%s", text);
  g.status = text;
  g.statusAt = nowMs();
  invalidate();
  if (!g.status.empty()) armTick();
}

bool msgBoxYesNo(const std::string& text) { return notesMessageBox(g.hwnd, text, MB_YESNO | MB_ICONQUESTION) == IDYES; }

// ---- open, save ----

// The note is read and readied on a worker and fed into the editor in
// pieces, so a note of megabytes never holds the window; until the last
// piece the editor is read-only and nothing of it is saved.
void onNoteRead(NoteRead& r);

void loadNoteIntoEditor(const std::string& name) {
  g.loading = true;
  uint64_t seq = ++g.loadSeq;
  g.openName = name;
  g.stored.clear();
  g.titleBox->SetText(name);
  g.editor->SetText("");
  SendMessageW(g.editor->HwndEdit(), EM_SETREADONLY, TRUE, 0);
  g.dirty = false;
  g.autosaveHeld = false;
  g.chars = g.lines = 0;
  updatePinBtn();
  invalidate();
  std::thread([seq, dir = g.start.noteDir, name] {
    auto r = std::make_shared<NoteRead>();
    r->seq = seq;
    int64_t mt = 0;
    if (!readNote(dir, name, &r->stored, &mt).empty()) r->stored.clear();
    std::string shown = hxui::crlf(r->stored);
    std::tie(r->chars, r->lines) = countStats(shown);
    r->shown = Widen(shown);
    g.ui.postToUi([r] { onNoteRead(*r); });
  }).detach();
}

void onNoteRead(NoteRead& r) {
  if (r.seq != g.loadSeq || !g.loading) return;
  g.stored = std::move(r.stored);
  int64_t chars = r.chars, lines = r.lines;
  uint64_t seq = r.seq;
  g.editor->FeedText(std::move(r.shown), [seq, chars, lines] {
    if (seq != g.loadSeq) return;
    SendMessageW(g.editor->HwndEdit(), EM_SETREADONLY, FALSE, 0);
    g.loading = false;
    g.chars = chars;
    g.lines = lines;
    invalidate();
  });
}

bool doSave(const std::string& title, const std::string& text) {
  std::string saved, written;
  const std::string* stored = g.openName.empty() ? nullptr : &g.stored;
  if (Error e = saveFromEditor(g.start.noteDir, g.openName, title, text, &saved, stored, &written)) {
    g.autosaveHeld = true;
    msgBox(e);
    return false;
  }
  g.openName = saved;
  g.stored = std::move(written);
  g.dirty = false;
  g.autosaveHeld = false;
  g.lastSaved = clockHM();
  updatePinBtn();
  refreshList();
  return true;
}

// False when unsaved changes could not be written: the action that asked
// stops, so nothing typed is dropped.
bool flushSave() {
  if (!g.dirty || g.openName.empty()) return true;
  return doSave(g.titleBox->Text(), g.editor->Text());
}

// Ends a note's opening too: a read still under way is dropped.
void endOpening() {
  ++g.loadSeq;
  if (!g.loading) return;
  g.loading = false;
  if (g.editor->Feeding()) g.editor->SetText("");
  SendMessageW(g.editor->HwndEdit(), EM_SETREADONLY, FALSE, 0);
}

void closeNote(bool clearBoxes) {
  endOpening();
  g.loading = true;
  g.openName.clear();
  g.stored.clear();
  if (clearBoxes) {
    g.titleBox->SetText("");
    g.editor->SetText("");
  }
  g.dirty = false;
  g.chars = g.lines = 0;
  updatePinBtn();
  g.loading = false;
}

void onListSel() {
  int pos = g.list->Selected();
  if (pos < 0 || pos >= int(g.toShown.size()) || g.toShown[std::size_t(pos)] < 0) return;
  const NoteRow& r = g.shown[std::size_t(g.toShown[std::size_t(pos)])];
  if (g.view == View::Trash) return invalidate();
  if (r.name == g.openName) return;
  std::string name = r.name;
  if (!flushSave()) return;
  loadNoteIntoEditor(name);
  refreshList();
}

void onTick() {
  if (g.dirty && !g.loading && !g.autosaveHeld && !g.openName.empty() && nowMs() - g.lastEditMs >= kAutosaveMs)
    doSave(g.titleBox->Text(), g.editor->Text());
  if (!g.status.empty() && nowMs() - g.statusAt >= kStatusMs) {
    g.status.clear();
    invalidate();
  }
  const bool savePending = g.dirty && !g.autosaveHeld && !g.openName.empty();
  if (!savePending && g.status.empty()) {
    KillTimer(g.hwnd, kTimerTick);
    g.ticking = false;
  }
}

void onEditorChange() {
  syncSaveBtn();
  if (g.loading) return;
  g.dirty = true;
  g.autosaveHeld = false;
  g.lastEditMs = nowMs();
  recount();
  invalidate();
  armTick();
}

// ---- actions ----

// While a note is still coming into the editor there is nothing to save.
void uiSave() {
  if (!g.loading) doSave(g.titleBox->Text(), g.editor->Text());
}

void uiNew() {
  if (!flushSave()) return;
  const std::string& dir = g.start.noteDir;
  std::string name = untitledName([&](const std::string& n) { return fileExists(joinPath(dir, n)); });
  std::string norm;
  if (std::string e = saveNote(dir, name, "", &norm); !e.empty()) return msgBox("新建失败: " + e);
  endOpening();
  g.loading = true;
  g.openName = norm;
  g.stored.clear();
  g.titleBox->SetText(norm);
  g.editor->SetText("");
  g.dirty = false;
  g.chars = g.lines = 0;
  updatePinBtn();
  g.loading = false;
  refreshList();
  // The name is chosen, its extension kept: typing names the new note.
  g.titleBox->Focus();
  SendMessageW(g.titleBox->HwndEdit(), EM_SETSEL, 0, LPARAM(Widen(noteTitle(norm)).size()));
}

void uiDelete() {
  if (g.openName.empty()) return hintFor("删除");
  setHint("");
  std::string title = noteTitle(g.openName);
  if (!msgBoxYesNo(Format("将「%s」移入回收站吗？\n（可在回收站视图恢复；远端副本不会被删除）", title))) return;
  if (std::string e = deleteNote(g.start.noteDir, g.openName); !e.empty()) return msgBox("删除失败: " + e);
  closeNote(true);
  setStatusImpl("已移入回收站: " + title);
  refreshList();
}

const NoteRow* selectedTrashRow() {
  int pos = g.list->Selected();
  if (g.view != View::Trash || pos < 0 || pos >= int(g.toShown.size()) || g.toShown[std::size_t(pos)] < 0)
    return nullptr;
  return &g.shown[std::size_t(g.toShown[std::size_t(pos)])];
}

void uiRestore() {
  if (g.view != View::Trash) return;
  const NoteRow* r = selectedTrashRow();
  if (!r) return msgBox("请先选中要恢复的笔记");
  std::string restored;
  if (std::string e = restoreNote(g.start.noteDir, r->name, &restored); !e.empty()) return msgBox("恢复失败: " + e);
  setStatusImpl("已恢复: " + noteTitle(restored));
  refreshList();
}

void uiPurge() {
  if (g.view != View::Trash) return;
  const NoteRow* r = selectedTrashRow();
  if (!r) return msgBox("请先选中要彻底删除的笔记");
  std::string name = r->name, title = noteTitle(r->name);
  if (!msgBoxYesNo(Format("彻底删除「%s」吗？\n此操作不可恢复！", title))) return;
  if (std::string e = purgeNote(g.start.noteDir, name); !e.empty()) return msgBox("删除失败: " + e);
  setStatusImpl("已彻底删除: " + title);
  refreshList();
}

void uiTogglePin() {
  if (g.openName.empty()) return hintFor("置顶");
  setHint("");
  if (std::string e = togglePin(g.start.noteDir, g.openName); !e.empty()) return msgBox("置顶失败: " + e);
  updatePinBtn();
  refreshList();
}

void uiTag(bool add) {
  if (g.openName.empty()) return hintFor(add ? "＋ 标签" : "编辑标签");
  setHint("");
  openTagDialog(add);
}

void uiViewNotes() {
  if (g.view == View::Notes) return;
  g.view = View::Notes;
  g.tagFilter.clear();
  setEditorVisible(true);
  updateViewButtons();
  syncSaveBtn();
  refreshList();
  fitHint();
  auditState();
}

void uiViewTrash() {
  if (g.view == View::Trash) return;
  if (!flushSave()) return;
  endOpening();
  g.view = View::Trash;
  g.openName.clear();
  g.stored.clear();
  g.dirty = false;
  updatePinBtn();
  setEditorVisible(false);
  updateViewButtons();
  refreshList();
  fitHint();
  auditState();
}

void uiExport() {
  if (g.openName.empty()) return hintFor("导出");
  setHint("");
  if (dialogExists()) showChoiceDialog(DialogMode::Export, "导出笔记");
}

void uiBackup() {
  if (batchState().running()) return msgBox("正在导入，请稍候再导出");
  setHint("");
  if (dialogExists()) showChoiceDialog(DialogMode::Backup, "批量导出");
}

void uiImport() {
  if (batchState().running()) return msgBox("正在导入，请稍候…");
  setHint("");
  if (dialogExists()) showChoiceDialog(DialogMode::Import, "批量导入");
}

void runTool(std::size_t i) {
  if (kTools[i].action == md::Action::Help) return mdShowHelp(g.hwnd);
  if (g.loading) return;
  runMdAction(g.editor->HwndEdit(), kTools[i].action);
  SetFocus(g.editor->HwndEdit());
}

// ---- painting ----

constexpr UINT kOneLine = hxui::DTSingle | hxui::DTVCenter | hxui::DTNoPrefix | hxui::DTEllipsis;

int drawChip(HDC dc, std::vector<UIChip>& list, int x, int y, int right, const std::string& tag,
             const std::string& label, bool active) {
  int w = hxui::TextSize(dc, label, font17()).cx + 20;
  if (x + w > right) return 0;
  hxui::drawBadgeFont(dc, x, y, label, active ? hxui::ACCENT : hxui::MUTED, font17());
  list.push_back({RECT{x, y, x + w, y + hxui::BadgeHeight(font17())}, tag, label});
  return w;
}

void paintFilterChips(HDC dc) {
  g.filterChips.clear();
  if (g.view == View::Trash) return;
  std::vector<std::string> labels = {"全部"};
  labels.insert(labels.end(), g.tags.begin(), g.tags.end());
  std::vector<int> widths;
  for (const std::string& l : labels) widths.push_back(hxui::TextSize(dc, l, font17()).cx + 20);
  std::vector<Place> at = flowChips(widths, 36, g.layout.row3, 304, 8, 24, hxui::BadgeHeight(font17()), 2);
  for (std::size_t i = 0; i < at.size(); ++i) {
    std::string tag = i == 0 ? std::string() : labels[i];
    drawChip(dc, g.filterChips, at[i].x, at[i].y, 304, tag, labels[i], tag == g.tagFilter);
  }
}

void paintNoteChips(HDC dc) {
  g.noteChips.clear();
  if (g.view == View::Trash || g.openName.empty()) return;
  const Place& p = g.layout.noteChips;
  int x = p.x, right = p.x + p.w;
  for (const std::string& t : g.openTags) {
    int w = drawChip(dc, g.noteChips, x, p.y, right, t, "#" + t, t == g.tagFilter);
    if (w == 0) break;
    x += w + 8;
  }
}

void paintStatusBar(HDC dc, int W, int H) {
  hxui::FillSolid(dc, hxui::BG2, hxui::Rect(0, H - 26, W, 26));
  hxui::FillSolid(dc, hxui::BORDER, hxui::Rect(0, H - 26, W, 1));
  std::string left;
  if (batchState().running()) left = batchState().progress();
  else if (!g.status.empty()) left = g.status;
  else if (g.view == View::Trash) left = Format("回收站共 %d 项 · 选中条目后可恢复或彻底删除", g.trashCount);
  else if (!g.openName.empty() && g.loading) left = "正在打开笔记…";
  else if (!g.openName.empty()) left = Format("%d 字 · %d 行", g.chars, g.lines);
  else left = Format("共 %d 篇笔记 · 目录: %s", g.allNotes.size(), g.start.noteDir);
  hxui::Text(dc, left, hxui::rectT{20, H - 26, W - 300, H}, kOneLine, hxui::MUTED, font17());
  const std::string badge = "本地模式 · 数据仅存本机";
  int bw = hxui::TextSize(dc, badge, font17()).cx;
  int bh = hxui::BadgeHeight(font17());
  int bx = W - bw - 40;
  hxui::drawBadgeFont(dc, bx, H - 26 + (26 - bh) / 2, badge, hxui::MUTED, font17());
  if (!g.lastSaved.empty()) {
    std::string t = "已保存 " + g.lastSaved;
    int tw = hxui::TextSize(dc, t, font17()).cx;
    hxui::Text(dc, t, hxui::rectT{bx - 16 - tw, H - 26, bx - 16, H}, kOneLine, hxui::MUTED, font17());
  }
}

void paintNotes(HWND hwnd) {
  hxui::PaintPass pass = hxui::BeginPaintB(hwnd);
  hxui::rectT rc = hxui::clientRect(hwnd);
  int W = rc.W(), H = rc.H();
  if (W > 0 && H > 0 && pass.dc) {
    hxui::MemDC mem = hxui::NewMemDC(pass.dc, W, H);
    HDC dc = mem.DC;
    hxui::FillSolid(dc, hxui::BG, hxui::Rect(0, 0, W, H));
    hxui::DrawPanelTitle(dc, 20, 14, kTitle);
    std::string ver = std::string("v") + kVersion;
    hxui::drawBadgeFont(dc, W - hxui::TextSize(dc, ver, font17()).cx - 40, 20, ver, hxui::ACCENT, font17());
    const int top = g.layout.top;
    hxui::DrawCard(dc, 20, 58, W - 40, 56 + top, 10);
    hxui::DrawCard(dc, 20, 126 + top, 300, H - 162 - top, 10);
    std::string label;
    if (g.view == View::Trash) label = Format("回收站（%d 项）", g.trashCount);
    else if (!g.tagFilter.empty() || !TrimSpace(g.search).empty())
      label = Format("笔记库（%d/%d）", g.shown.size(), g.allNotes.size());
    else label = Format("笔记库（%d 篇）", g.allNotes.size());
    hxui::DrawLabel(dc, 36, 138 + top, label, hxui::MUTED);
    paintFilterChips(dc);
    hxui::DrawCard(dc, 332, 126 + top, W - 352, H - 162 - top, 10);
    if (g.view == View::Trash) hxui::DrawHint(dc, 352, 138 + top, "回收站视图不提供编辑", hxui::MUTED);
    else hxui::DrawLabel(dc, 352, 138 + top, "标题（文件名，保存时自动补 .md）", hxui::MUTED);
    paintNoteChips(dc);
    if (!g.hint.empty() && g.view == View::Notes) hxui::DrawFieldError(dc, 132, 106, 460, g.hint);
    paintStatusBar(dc, W, H);
    mem.BlitTo(pass.dc, 0, 0);
    mem.Free();
  }
  hxui::EndPaintB(hwnd, pass);
}

bool chipClick(int x, int y) {
  for (const std::vector<UIChip>* list : {&g.filterChips, &g.noteChips})
    for (const UIChip& c : *list) {
      if (x < c.r.left || x >= c.r.right || y < c.r.top || y >= c.r.bottom) continue;
      g.tagFilter = c.tag == g.tagFilter ? std::string() : c.tag;
      refreshList();
      return true;
    }
  return false;
}

// ---- controls ----

void buildControls(HINSTANCE inst) {
  HWND w = g.hwnd;
  auto button = [&](int x, int width, const char* text, int look, std::function<void()> f) {
    Button* b = hxui::NewButton(w, inst, x, 68, width, 0, text, look, std::move(f));
    b->Surface = hxui::CARD;
    return b;
  };
  auto chip = [&](int x, int y, const char* text, std::function<void()> f) {
    Button* b = hxui::NewChip(w, inst, x, y, text, std::move(f));
    b->Surface = hxui::CARD;
    return b;
  };
  constexpr int P = hxui::BtnPrimary, G = hxui::BtnGhost, D = hxui::BtnDanger;
  int pinW = std::max({88, hxui::ButtonWidth("置顶", ""), hxui::ButtonWidth("取消置顶", "")});
  g.btnNew = button(36, 88, "新建", P, uiNew);
  g.btnSave = button(132, 88, "保存", P, uiSave);
  g.btnPin = button(228, pinW, "置顶", G, uiTogglePin);
  g.btnExport = button(324, 88, "导出", G, uiExport);
  g.btnDelete = button(420, 88, "删除", D, uiDelete);
  g.btnBackup = button(516, 88, "备份", G, uiBackup);
  g.btnImport = button(612, 88, "导入", G, uiImport);
  g.btnRestore = button(228, 88, "恢复", P, uiRestore);
  g.btnPurge = button(324, 110, "彻底删除", D, uiPurge);
  g.chipNotes = chip(36, 215, "笔记", uiViewNotes);
  g.chipTrash = chip(104, 215, "回收站(0)", uiViewTrash);
  hxui::EditOptions so;
  so.Placeholder = "搜索标题与内容…";
  so.OnChange = [] {
    g.search = g.searchBox->Text();
    refreshList();
  };
  g.searchBox = hxui::NewEdit(w, inst, 36, 171, 268, 36, so);
  // The first field, after the row of buttons: a window opened to find a
  // note takes the keys there.
  hxui::SetInitialFocus(w, g.searchBox->Box);
  g.list = hxui::NewList(w, inst, 28, 308, 284, 350, kListID);
  g.list->SetEmpty("还没有笔记", "点「新建」写下第一篇");
  hxui::EditOptions to;
  to.OnChange = syncSaveBtn;
  g.titleBox = hxui::NewEdit(w, inst, 352, 171, 888, 36, to);
  g.chipTagAdd = chip(1060, 215, "＋ 标签", [] { uiTag(true); });
  g.chipTagEdit = chip(1151, 215, "编辑标签", [] { uiTag(false); });
  int x = 352, y = 253;
  for (std::size_t i = 0; i < std::size(kTools); ++i) {
    int cw = hxui::ChipWidth(kTools[i].label);
    if (x != 352 && x + cw > 1232) {
      x = 352;
      y += 38;
    }
    g.tools.push_back(chip(x, y, kTools[i].label, [i] { runTool(i); }));
    x += cw + 8;
  }
  hxui::EditOptions eo;
  eo.Multiline = true;
  // The UI face, not the monospace one: Consolas links no CJK face on every
  // system, and a note's Chinese must never show as empty boxes.
  eo.OnChange = onEditorChange;
  g.editor = hxui::NewEdit(w, inst, 352, 330, 888, 312, eo);
  hookMarkdownKeys(g.editor->HwndEdit());
  hookTitleTab(g.titleBox->HwndEdit());
  setEditorVisible(true);
  updateViewButtons();
  updatePinBtn();
  relayout();
}

void onCommand(WPARAM wp) {
  WORD id = LOWORD(wp), code = HIWORD(wp);
  if (id == kListID && code == hxui::ListSelChanged) return onListSel();
  if (code != 0) return;
  struct Act {
    unsigned id;
    Button* State::*btn;
    void (*fn)();
  };
  static const Act acts[] = {
      {kCmdNew, &State::btnNew, uiNew},
      {kCmdSave, &State::btnSave, uiSave},
      {kCmdPin, &State::btnPin, uiTogglePin},
      {kCmdExport, &State::btnExport, uiExport},
      {kCmdDelete, &State::btnDelete, uiDelete},
      {kCmdBackup, &State::btnBackup, uiBackup},
      {kCmdImport, &State::btnImport, uiImport},
      {kCmdRestore, &State::btnRestore, uiRestore},
      {kCmdPurge, &State::btnPurge, uiPurge},
      {kCmdViewNotes, &State::chipNotes, uiViewNotes},
      {kCmdViewTrash, &State::chipTrash, uiViewTrash},
      {kCmdTagAdd, &State::chipTagAdd, [] { uiTag(true); }},
      {kCmdTagEdit, &State::chipTagEdit, [] { uiTag(false); }},
  };
  for (const Act& a : acts) {
    Button* b = g.*(a.btn);
    if (a.id == id && b && IsWindowVisible(b->Hwnd) && b->isEnabled() && IsWindowEnabled(g.hwnd)) return a.fn();
  }
  if (id >= kCmdTool && id < kCmdTool + std::size(kTools) && IsWindowVisible(g.tools[id - kCmdTool]->Hwnd))
    runTool(id - kCmdTool);
}

void onBatchDone() {
  std::optional<BatchSummary> s = batchState().takeFinished();
  if (!s) return;
  refreshList();
  msgBox(summaryText(*s));
}

LRESULT CALLBACK notesWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  const hxui::FrameRules rules{.paint = paintNotes, .minW = kMinClientW, .minH = kMinClientH, .handover = &g.ui};
  if (LRESULT r; hxui::FrameMessage(rules, hwnd, msg, wp, lp, &r)) return r;
  switch (msg) {
    case WM_SIZE: {
      if (wp == SIZE_MINIMIZED) break;
      int w = LOWORD(lp), h = HIWORD(lp);
      if (w > 0 && (w < hxui::Scale(kMinClientW) || h < hxui::Scale(kMinClientH)))
        hxui::ClampClientMin(hwnd, kMinClientW, kMinClientH);
      hxui::rectT r = hxui::clientRect(hwnd);  // logical: the layout is in design units
      layoutUI(r.W(), r.H());
      InvalidateRect(hwnd, nullptr, FALSE);
      break;
    }
    case WM_COMMAND: onCommand(wp); return 0;
    case WM_TIMER:
      if (wp == kTimerTick) {
        onTick();
        return 0;
      }
      break;
    case WM_LBUTTONDOWN:
      if (chipClick(short(LOWORD(lp)), short(HIWORD(lp)))) return 0;
      break;
    case kMsgBatchDone: onBatchDone(); return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

HICON appIcon() {
  if (HICON own = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1))) return own;
  if (HICON app = LoadIconW(nullptr, IDI_APPLICATION)) return app;
  return LoadIconW(nullptr, IDI_INFORMATION);
}

}  // namespace

// ---- shared with the dialog and the keys ----

HWND mainWindow() { return g.hwnd; }
const std::string& noteDir() { return g.start.noteDir; }
const std::string& openNote() { return g.openName; }
void refreshList() {
  if (g.list) refreshListImpl();
}
void setStatusMsg(const std::string& text) { setStatusImpl(text); }
void invalidateMain() { invalidate(); }

int notesMessageBox(HWND owner, const std::string& text, unsigned flags) {
  logInfo("提示框：%s", text);
  if (!g.dialogs.messageBox) setNotesDialogs({});
  return g.dialogs.messageBox(owner, text, kTitle, flags);
}

void msgBox(const std::string& text) { notesMessageBox(g.hwnd, text, MB_OK | MB_ICONWARNING); }

std::vector<std::string> pickImportFiles(HWND owner) {
  if (!g.dialogs.openFiles) setNotesDialogs({});
  return g.dialogs.openFiles(owner);
}

void setNotesDialogs(NotesDialogs d) {
  g.dialogs.messageBox = d.messageBox ? d.messageBox : systemMessageBox;
  g.dialogs.openFiles = d.openFiles ? d.openFiles : systemOpenFiles;
}

Error runUI(const UIStart& s) {
  g.start = s;
  hxui::InitDpiCompat();
  g.inst = GetModuleHandleW(nullptr);
  g.icon = appIcon();
  auto [big, small] = winIconPair(g.icon);
  static const std::wstring cls = Widen(ids::hxnotes.windowClass);
  if (DWORD e = registerWindowClass({cls.c_str(), notesWndProc, big, small, CS_HREDRAW | CS_VREDRAW}))
    return "RegisterClassExW 失败: " + SysErrText(e);
  g.hwnd = createSizedWindow(cls.c_str(), kTitle, WS_OVERLAPPEDWINDOW, kStartClientW, kStartClientH);
  if (!g.hwnd) return "CreateWindowExW 失败: " + SysErrText(GetLastError());
  // The layout reflows down to the window's least size: a work area lower
  // than the opening size (1366 x 768) then lays it out at the room it has,
  // instead of keeping the opening height and leaving the status bar under
  // the window's edge.
  hxui::noteMinimum(g.hwnd, hxui::Scale(kMinClientW), hxui::Scale(kMinClientH));
  g.ui.attach(g.hwnd, kMsgNoteRead);
  winIconApply(g.hwnd, big, small);
  batchState().setListener([hwnd = g.hwnd] { InvalidateRect(hwnd, nullptr, FALSE); });
  buildControls(g.inst);
  createDialogWindow(g.inst, big);
  refreshList();
  if (!s.openName.empty()) {
    std::string norm;
    if (validNoteName(s.openName, &norm).empty() && fileExists(joinPath(s.noteDir, norm))) {
      loadNoteIntoEditor(norm);
      refreshList();
    }
  }
  // A message set while the window was being made still has to go away.
  if (!g.status.empty()) armTick();
  s.serve();
  if (!s.hidden) {
    ShowWindow(g.hwnd, SW_SHOW);
    UpdateWindow(g.hwnd);
  }
  if (hxui::AuditEnabled()) hxui::auditHost(g.hwnd, true);
  runMessageLoop();
  return "";
}

}  // namespace hx::notes
