// The notes dialog: one hidden window made at start-up and shown in one of
// four forms (the open note's tags, a single-note export, a full export, an
// import), with the main window disabled while it shows. The import form
// starts the batch import on a worker that reports through the batch state
// and WM_APP + 1 to the main window.
#include <windows.h>

#include <memory>
#include <thread>

#include "batch.h"
#include "frame/log.h"
#include "frame/text.h"
#include "frame/win/win.h"
#include "hxui/button.h"
#include "hxui/canvas.h"
#include "hxui/edit.h"
#include "hxui/handover.h"
#include "hxui/layout_audit.h"
#include "hxui/panel.h"
#include "hxui/theme.h"
#include "store.h"
#include "winstate.h"

namespace hx::notes {
namespace {

constexpr wchar_t kClass[] = L"HexiuNotesDialog";
constexpr DWORD kStyle = WS_CAPTION | WS_SYSMENU;
constexpr int kW = 460, kTagsH = 200;
constexpr UINT kMsgBackupDone = WM_APP + 3;  // the wake-up of the dialog's hand-over

struct Row {
  std::vector<hxui::Button*> buttons;
  int height = 0;
};

struct Dialog {
  HWND hwnd = nullptr;
  HWND owner = nullptr;  // disabled while the dialog shows
  DialogMode mode = DialogMode::Tags;
  std::string title;
  std::function<void()> onOK;
  hxui::Edit* tagBox = nullptr;
  hxui::Button *ok = nullptr, *cancel = nullptr;
  Row exportRow, backupRow, importRow;
  bool backupBusy = false;
  hxui::UiHandover ui;  // the full export's result, run on the dialog's thread
};
// Process-wide: one dialog is open at a time; its window procedure, which the
// system calls without our context, reaches its state here.
Dialog d;

Row* rowOf(DialogMode m) {
  switch (m) {
    case DialogMode::Export: return &d.exportRow;
    case DialogMode::Backup: return &d.backupRow;
    case DialogMode::Import: return &d.importRow;
    default: return nullptr;
  }
}

void resizeDialogClient(int w, int h) {
  RECT r{0, 0, w, h};
  AdjustWindowRectEx(&r, kStyle, FALSE, 0);
  SetWindowPos(d.hwnd, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void dlgShow() {
  bool tags = d.mode == DialogMode::Tags;
  for (HWND h : {d.tagBox->Box, d.ok->Hwnd, d.cancel->Hwnd}) ShowWindow(h, tags ? SW_SHOW : SW_HIDE);
  for (DialogMode m : {DialogMode::Export, DialogMode::Backup, DialogMode::Import})
    for (hxui::Button* b : rowOf(m)->buttons) ShowWindow(b->Hwnd, m == d.mode ? SW_SHOW : SW_HIDE);
  SetWindowTextW(d.hwnd, Widen(d.title).c_str());
  int h = kTagsH;
  if (Row* r = rowOf(d.mode); r && r->height >= 1) h = r->height + 140;
  resizeDialogClient(kW, h);
  d.owner = mainWindow();
  EnableWindow(d.owner, FALSE);
  // Centred over the main window, so it opens where the user is looking.
  RECT o{}, me{};
  GetWindowRect(d.owner, &o);
  GetWindowRect(d.hwnd, &me);
  SetWindowPos(d.hwnd, nullptr, o.left + ((o.right - o.left) - (me.right - me.left)) / 2,
               o.top + ((o.bottom - o.top) - (me.bottom - me.top)) / 3, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  ShowWindow(d.hwnd, SW_SHOW);
  SetForegroundWindow(d.hwnd);
  InvalidateRect(d.hwnd, nullptr, FALSE);
  if (hxui::AuditEnabled()) hxui::auditHost(d.hwnd, false);
}

void dlgOnChoice(const char* format) {
  if (openNote().empty()) return closeDialog();
  std::string path;
  if (std::string e = exportNote(noteDir(), openNote(), format, &path); !e.empty()) return msgBox("导出失败: " + e);
  closeDialog();
  setStatusMsg("已导出: " + path);
}

struct BackupResult {
  std::string err, path;
};

void onBackupDone(hxui::Button* btn, const BackupResult& r) {
  d.backupBusy = false;
  btn->SetLoading(false, "");
  if (!r.err.empty()) return msgBox("导出失败: " + r.err);
  closeDialog();
  setStatusMsg("已导出: " + r.path);
}

// The full export reads every note: it runs on a worker while its button
// shows busy, and its result comes back through the dialog's hand-over.
void dlgOnBackup(const char* kind, hxui::Button* btn) {
  if (d.backupBusy) return;
  d.backupBusy = true;
  btn->SetLoading(true, "导出中…");
  std::string dir = noteDir(), k = kind;
  std::thread([dir, k, btn] {
    BackupResult r;
    r.err = k == "json" ? batchExportJSON(dir, &r.path) : batchExportMarkdownZip(dir, &r.path);
    d.ui.postToUi([btn, r] { onBackupDone(btn, r); });
  }).detach();
}

void startBatchImport(bool force) {
  std::vector<std::string> paths = pickImportFiles(d.hwnd);
  closeDialog();
  if (paths.empty()) return;
  if (!batchState().tryStartWith("准备导入…")) return msgBox("正在导入，请稍候…");
  logInfo("批量导入开始：%d 项，强制=%t", paths.size(), force);
  invalidateMain();
  std::string dir = noteDir();
  HWND main = mainWindow();
  std::thread([dir, paths, force, main] {
    BatchSummary s = batchImport(dir, paths, force, [](int64_t i, int64_t n, const std::string& label) {
      if (n < 1) return;
      batchState().setProgress(Format("导入中 %d/%d：%s", i, n, label));
    });
    batchState().finishWith(std::move(s));
    PostMessageW(main, kMsgBatchDone, 0, 0);
  }).detach();
}

void paintDialog(HWND hwnd) {
  hxui::PaintPass p = hxui::BeginPaintB(hwnd);
  hxui::rectT rc = hxui::clientRect(hwnd);
  if (p.dc && rc.W() > 0 && rc.H() > 0) {
    hxui::MemDC mem = hxui::NewMemDC(p.dc, rc.W(), rc.H());
    hxui::FillSolid(mem.DC, hxui::BG, hxui::Rect(0, 0, rc.W(), rc.H()));
    hxui::DrawPanelTitle(mem.DC, 24, 18, d.title);
    mem.BlitTo(p.dc, 0, 0);
    mem.Free();
  }
  hxui::EndPaintB(hwnd, p);
}

// Each button by id (notification code 0), as the main window's are.
void onCommand(WPARAM wp) {
  if (HIWORD(wp) != 0 || !IsWindowVisible(d.hwnd)) return;
  unsigned id = LOWORD(wp);
  if (d.mode == DialogMode::Tags) {
    if (id == kCmdDlgOK) d.ok->onClick();
    if (id == kCmdDlgCancel) closeDialog();
    return;
  }
  Row* r = rowOf(d.mode);
  if (id >= kCmdDlgChoice && id < kCmdDlgChoice + r->buttons.size()) r->buttons[id - kCmdDlgChoice]->onClick();
  if (id == kCmdDlgCancel) closeDialog();
}

LRESULT CALLBACK dlgWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT: paintDialog(hwnd); return 0;
    case WM_CLOSE: closeDialog(); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_COMMAND: onCommand(wp); return 0;
    case kMsgBackupDone: d.ui.drain(); return 0;
    case WM_DESTROY: d.ui.detach(); return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

Row makeRow(HINSTANCE inst, std::vector<hxui::FlowItem> items) {
  for (auto& it : items) it.Kind = hxui::BtnGhost;
  items.push_back({"取消", false, hxui::BtnGhost, closeDialog});
  hxui::RowFlowResult r = hxui::RowFlow(d.hwnd, inst, 28, 116, 404, items);
  for (hxui::Button* b : r.buttons) {
    b->Surface = hxui::BG;
    ShowWindow(b->Hwnd, SW_HIDE);
  }
  return {r.buttons, r.height};
}

}  // namespace

void createDialogWindow(HINSTANCE inst, HICON icon) {
  if (registerWindowClass({kClass, dlgWndProc, icon, icon, 0}) != 0) return;
  // Owned by the main window, so it stays above it and Esc closes it.
  d.hwnd = createSizedWindow(kClass, "", kStyle, kW, kTagsH, mainWindow());
  if (!d.hwnd) return;
  d.ui.attach(d.hwnd, kMsgBackupDone);
  hxui::EditOptions to;
  to.Placeholder = "多个标签用逗号分隔，如：工作,灵感";
  d.tagBox = hxui::NewEdit(d.hwnd, inst, 28, 56, 404, 34, to);
  d.ok = hxui::NewButton(d.hwnd, inst, 28, 116, 120, 0, "确定", hxui::BtnPrimary, [] {
    if (d.onOK) d.onOK();
  });
  d.cancel = hxui::NewButton(d.hwnd, inst, 156, 116, 100, 0, "取消", hxui::BtnGhost, closeDialog);
  d.ok->Surface = d.cancel->Surface = hxui::BG;
  d.exportRow = makeRow(inst, {{"导出 Markdown", false, 0, [] { dlgOnChoice("md"); }},
                               {"导出纯文本", false, 0, [] { dlgOnChoice("txt"); }},
                               {"导出网页", false, 0, [] { dlgOnChoice("html"); }}});
  d.backupRow = makeRow(inst, {{"Markdown ZIP", false, 0, nullptr}, {"JSON 完整备份", false, 0, nullptr}});
  hxui::Button* zip = d.backupRow.buttons[0];
  hxui::Button* json = d.backupRow.buttons[1];
  zip->onClick = [zip] { dlgOnBackup("zip", zip); };
  json->onClick = [json] { dlgOnBackup("json", json); };
  d.importRow = makeRow(inst, {{"导入（自动去重）", false, 0, [] { startBatchImport(false); }},
                               {"强制全部导入", false, 0, [] { startBatchImport(true); }}});
}

bool dialogExists() { return d.hwnd != nullptr; }

void closeDialog() {
  if (!d.hwnd) return;
  ShowWindow(d.hwnd, SW_HIDE);
  d.onOK = nullptr;
  if (d.owner) {
    EnableWindow(d.owner, TRUE);
    SetForegroundWindow(d.owner);
    d.owner = nullptr;
  }
  // The whole window, children included, where the dialog stood.
  if (HWND m = mainWindow()) RedrawWindow(m, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

void showChoiceDialog(DialogMode mode, const std::string& title) {
  if (!d.hwnd) return;
  d.mode = mode;
  d.title = title;
  dlgShow();
}

void openTagDialog(bool add) {
  if (!d.hwnd || openNote().empty()) return;
  d.mode = DialogMode::Tags;
  d.title = add ? "添加标签" : "编辑标签";
  std::string text;
  if (!add) {
    std::vector<std::string> tags = GetMeta(noteDir(), openNote()).tags;
    for (std::size_t i = 0; i < tags.size(); ++i) text += (i ? ", " : "") + tags[i];
  }
  d.tagBox->SetText(text);
  d.onOK = [] {
    if (std::string e = setNoteTags(noteDir(), openNote(), d.tagBox->Text()); !e.empty())
      return msgBox("保存标签失败: " + e);
    refreshList();
    closeDialog();
  };
  dlgShow();
  d.tagBox->Focus();
}

}  // namespace hx::notes
