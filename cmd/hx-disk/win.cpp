// hx-disk's main window: the path box and its scan flow (start, cancel, a
// 200 ms poll of the current task), the folder ranking and the two exports;
// the clean view is cleanview.cpp. Scans and exports run on workers that
// leave their outcome in a guarded slot and post a message; the main thread
// owns every control.
#include "win.h"

#include <windows.h>
#include <commdlg.h>
#include <shlobj.h>

#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "api.h"
#include "cleanview.h"
#include "export.h"
#include "frame/text.h"
#include "frame/win.h"
#include "hxui/button.h"
#include "hxui/canvas.h"
#include "hxui/dpi.h"
#include "hxui/edit.h"
#include "hxui/layout_audit.h"
#include "hxui/list.h"
#include "hxui/panel.h"
#include "hxui/text_measure.h"
#include "hxui/theme.h"
#include "hxui/validate.h"
#include "settings.h"

namespace hx::disk {
namespace {

// List command id, status message and timer id share wndProc's dispatch: WM_COMMAND is matched on
// kListID, WM_TIMER on kPollTimer, and whatever matches none of them is offered to another
// handler. Sizes and positions are design units at 100% scale.
constexpr wchar_t kClass[] = L"HexiuDiskMainWnd";
constexpr int kClientW = 1100, kClientH = 720, kListID = 7001;
constexpr int kToolbarY = 64, kTabsY = 116, kContentTop = 164;
constexpr UINT kStatusMsg = WM_APP + 14;
constexpr UINT_PTR kPollTimer = 1;

// State of the one main window, reached by wndProc and by the button callbacks, which carry no
// context of their own. The control pointers stay null until createControls has run.
struct Main {
  HWND hwnd = nullptr;
  HINSTANCE inst = nullptr;
  hxui::Edit* path = nullptr;
  hxui::Button *scan = nullptr, *stop = nullptr, *tabRank = nullptr, *tabClean = nullptr, *csv = nullptr,
               *md = nullptr;
  hxui::List* list = nullptr;
  hxui::Form form;
  std::string view = "rank";
  std::string status = "选择盘符或目录，点「开始扫描」";
  std::shared_ptr<ScanTask> task;
  // True when no scan outcome is waiting to be shown. uiStartScan clears it and the first poll
  // after the scan's end sets it, so the finishing steps run once per scan.
  bool scanHandled = true;
  std::vector<std::shared_ptr<DirNode>> rowNodes;  // rank view: the folder of each row (null for others)
  std::set<std::string> expandDir;                 // folders whose subfolders the ranking shows
};
Main mw;

// Outcomes handed over by workers.
std::mutex slotMu;
// One text, not a queue: if two exports end before the first message is handled, both messages
// show the later text.
std::string workerStatus;

}  // namespace

void setStatus(const std::string& s) {
  mw.status = s;
  if (mw.hwnd) InvalidateRect(mw.hwnd, nullptr, FALSE);
}

namespace {

// A worker's way to the status line. The text is stored before the message is posted, so the
// handler of kStatusMsg finds it in place, and the lock is released before posting.
void postStatus(const std::string& s) {
  {
    std::lock_guard<std::mutex> lk(slotMu);
    workerStatus = s;
  }
  if (mw.hwnd) PostMessageW(mw.hwnd, kStatusMsg, 0, 0);
}

std::string progressText(const ScanProgress& p) {
  return Format("扫描中：%s 文件 / %s 目录 / %s · %.1f 秒", humanCount(p.Files), humanCount(p.Dirs), humanSize(p.Bytes),
                double(p.ElapsedMS) / 1000.0);
}

// Rebuilds every row from the task's current tree, during a scan as well as after it. rowNodes
// grows in step with rows, one entry per row, because the double click looks up a folder by row
// index.
void renderRank() {
  std::vector<hxui::ListItem> rows;
  mw.rowNodes.clear();
  if (mw.task) {
    if (auto root = mw.task->SC->Root()) {
      // Every share is measured against the scanned root, not the parent folder, and a total of 0
      // gives a share of 0. With 1000 bytes in the root, a 250-byte folder shows a bar of 0.25 and
      // "25.0%" at any depth.
      int64_t total = root->Size.load();
      // Folders by size; a double click shows or hides a folder's own ranking.
      std::function<void(const DirNode&, int)> add = [&](const DirNode& n, int depth) {
        for (const auto& d : topDirsSorted(n)) {
          hxui::ListItem it;
          std::string indent(size_t(depth) * 4, ' ');
          bool open = mw.expandDir.count(d->Path) != 0;
          // A folder without subfolders gets no arrow. Depth 2 indents by 8 spaces.
          it.Title = indent + (d->children().empty() ? "" : open ? "▾ " : "▸ ") + d->Name;
          it.Sub = indent + Format("%s · %s 个文件 · %s", humanSize(d->Size.load()), humanCount(d->Files.load()), d->Path);
          it.Progress = total > 0 ? double(d->Size.load()) / double(total) : 0;
          it.Badge = total > 0 ? Format("%.1f%%", double(d->Size.load()) * 100.0 / double(total)) : "0.0%";
          rows.push_back(it);
          mw.rowNodes.push_back(d);
          // Recursing right after the folder's own row puts its subfolders directly below it, one
          // level deeper.
          if (open) add(*d, depth + 1);
        }
      };
      add(*root, 0);
      auto top = mw.task->SC->TopFiles();
      if (!top.empty()) {
        hxui::ListItem sep;
        sep.Sep = "最大的文件";
        rows.push_back(sep);
        // Null entries mark the separator and the file rows, so a double click on them does
        // nothing.
        mw.rowNodes.push_back(nullptr);
        for (const FileHit& h : top) {
          mw.rowNodes.push_back(nullptr);
          hxui::ListItem it;
          size_t cut = h.Path.find_last_of("\\/");
          it.Title = cut == std::string::npos ? h.Path : h.Path.substr(cut + 1);
          it.Sub = humanSize(h.Size) + " · " + h.Path;
          rows.push_back(it);
        }
      }
    }
  }
  // The selection is kept by row number, not by folder. With row 5 selected and only 5 rows left,
  // the index is out of range and the selection is dropped with -1.
  int keep = mw.list->Selected();
  mw.list->SetEmpty("暂无扫描结果", "选择盘符或目录后点「开始扫描」");
  mw.list->ResetKeep(rows, keep < int(rows.size()) ? keep : -1);
}

// Switches between "rank" and "clean": the list and the clean view share the same area, so one is
// hidden as the other is shown. The ranking is rebuilt on return because polls skip it while it is
// hidden.
void setView(const std::string& v) {
  mw.view = v;
  mw.tabRank->SetVariant(v == "rank" ? hxui::BtnPrimary : hxui::BtnGhost);
  mw.tabClean->SetVariant(v == "clean" ? hxui::BtnPrimary : hxui::BtnGhost);
  ShowWindow(mw.list->Hwnd, v == "clean" ? SW_HIDE : SW_SHOW);
  showCleanView(v == "clean");
  if (v == "rank") renderRank();
  InvalidateRect(mw.hwnd, nullptr, FALSE);
}

// Checks first, then changes state: a refused or failed start leaves the previous task, its rows
// and the buttons as they were. After a successful start, pollScan carries the scan to its end.
void uiStartScan() {
  if (cleanRunning()) return setStatus("清理进行中，请稍候再扫描");
  if (mw.task && taskState(*mw.task) == "running") return setStatus("已有扫描在进行，请先取消或等待完成");
  std::string p(TrimSpace(mw.path->Text()));
  if (p.empty()) {
    mw.form.Fail(mw.path, "请先选择盘符或填写目录");
    return;
  }
  mw.form.ClearAll();
  std::string err;
  auto t = StartScanTask({p, getConfig().DefaultDepth, getConfig().IncludeSystem}, &err);
  if (!t) return setStatus("无法开始扫描：" + err);
  rememberScanPath(t->Opt.Path);
  // Replacing the pointer drops only this window's hold on the old task; an export still running
  // keeps its own.
  mw.task = t;
  mw.scanHandled = false;
  // Expanded folders are remembered by path, so they would otherwise carry over to a new scan of
  // the same place.
  mw.expandDir.clear();
  mw.stop->SetEnabled(true);
  mw.scan->SetEnabled(false);
  mw.csv->SetEnabled(false);
  mw.md->SetEnabled(false);
  cleanViewScanPhase(true);
  setStatus("扫描中：" + t->Opt.Path);
  SetTimer(mw.hwnd, kPollTimer, 200, nullptr);
  if (mw.view != "rank") setView("rank");
}

// Runs on each timer tick. While the task is running it refreshes the status and the visible
// ranking; on the first tick after that it restores the buttons, stops the timer and shows the
// outcome.
void pollScan() {
  if (!mw.task) return;
  std::string state = taskState(*mw.task);
  ScanProgress p = mw.task->SC->Progress();
  if (state == "running") {
    setStatus(progressText(p));
    if (mw.view == "rank") renderRank();
    return;
  }
  // KillTimer does not remove a WM_TIMER already queued, so a late tick can still arrive and must
  // not repeat the steps below.
  if (mw.scanHandled) return;
  mw.scanHandled = true;
  KillTimer(mw.hwnd, kPollTimer);
  mw.stop->SetEnabled(false);
  mw.scan->SetEnabled(true);
  cleanViewScanPhase(false);
  bool done = state == "done";
  // Only a finished scan enables the exports; a cancelled one keeps its partial rows on view with
  // both buttons disabled.
  mw.csv->SetEnabled(done);
  mw.md->SetEnabled(done);
  if (state == "failed") setStatus("扫描失败：" + mw.task->err());
  else if (state == "aborted") setStatus(Format("扫描已取消：已扫 %s 文件 / %s", humanCount(p.Files), humanSize(p.Bytes)));
  else
    setStatus(Format("扫描完成：%s 文件 / %s 目录 / %s · 拒绝访问 %d · 耗时 %.1f 秒", humanCount(p.Files),
                     humanCount(p.Dirs), humanSize(p.Bytes), p.Denied, double(p.ElapsedMS) / 1000.0));
  if (mw.view == "rank") renderRank();
}

void uiBrowse() {
  BROWSEINFOW bi{};
  bi.hwndOwner = mw.hwnd;
  bi.lpszTitle = L"选择要扫描的目录";
  bi.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  PIDLIST_ABSOLUTE pidl = SHBrowseForFolderW(&bi);
  if (!pidl) return;
  wchar_t buf[MAX_PATH] = {};
  // A shell item without a file-system path yields no text, and the path box then keeps what it
  // had.
  if (SHGetPathFromIDListW(pidl, buf) && buf[0]) mw.path->SetText(Narrow(buf));
  // The shell allocates the item list and the caller has to free it, whether or not a path came
  // out of it.
  CoTaskMemFree(pidl);
}

void uiExport(bool csv) {
  if (!mw.task || !mw.task->SC->Root()) return;
  // The dialog reads the suggested name from this buffer and writes the chosen path back into it;
  // the zero fill terminates the name.
  std::vector<wchar_t> buf(32768, 0);
  std::wstring name = csv ? L"hx-disk-report.csv" : L"hx-disk-report.md";
  std::copy(name.begin(), name.end(), buf.begin());
  OPENFILENAMEW o{};
  o.lStructSize = sizeof o;
  o.hwndOwner = mw.hwnd;
  // The filter must end in two zero characters: one is written out, the other is the literal's own
  // terminator.
  o.lpstrFilter = csv ? L"CSV 文件 (*.csv)\0*.csv\0" : L"Markdown 文件 (*.md)\0*.md\0";
  o.lpstrFile = buf.data();
  o.nMaxFile = DWORD(buf.size());
  o.lpstrDefExt = csv ? L"csv" : L"md";
  o.Flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY;
  if (!GetSaveFileNameW(&o)) return;
  std::string file = Narrow(buf.data());
  auto t = mw.task;
  // The thread holds its own shared pointer to the task, so the tree outlives a new scan that
  // replaces mw.task. It touches no control and reports through postStatus.
  std::thread([t, file, csv] {
    std::string err = csv ? exportCSV(*t, file, 20000) : exportMarkdown(*t, file, 20000);
    postStatus(err.empty() ? "已导出：" + file : "导出失败：" + err);
  }).detach();
}

// Draws the whole client area into a memory bitmap and copies it over in one step, which avoids
// flicker.
void paintMain(HWND hwnd) {
  hxui::PaintPass pass = hxui::BeginPaintB(hwnd);
  hxui::rectT rc = hxui::clientRect(hwnd);
  int w = rc.W(), h = rc.H();
  hxui::MemDC mem = hxui::NewMemDC(pass.dc, w, h);
  HDC dc = mem.DC;
  hxui::FillSolid(dc, hxui::BG, hxui::Rect(0, 0, w, h));
  hxui::DrawPanelTitle(dc, 20, 16, "禾岫空间管家");
  HFONT f17 = hxui::FontAt(-17, 400, hxui::kFaceUI);
  int lh = hxui::TextLineHeight(f17) + hxui::Scale(4);
  // The status line starts 8 units below the list's bottom edge: at 100% and a height of 720 the
  // list ends at 636 and the text begins at 644.
  int sy = h - hxui::Scale(84) + hxui::Scale(8);
  hxui::Text(dc, mw.status, hxui::rectT{hxui::Scale(20), sy, w - hxui::Scale(20), sy + lh},
             hxui::DTSingle | hxui::DTVCenter | hxui::DTNoPrefix | hxui::DTEllipsis, hxui::ACCENTLight, f17);
  mw.form.Draw(dc);
  mem.BlitTo(pass.dc, 0, 0);
  mem.Free();
  hxui::EndPaintB(hwnd, pass);
}

LRESULT CALLBACK wndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    case WM_PAINT:
      paintMain(hwnd);
      return 0;
    case WM_ERASEBKGND:
      // Claims the background as erased, since paintMain fills the full area itself.
      return 1;
    case WM_TIMER:
      if (wp == kPollTimer) {
        pollScan();
        return 0;
      }
      // Timers other than the poll's belong to the controls; one they don't take goes to the
      // default procedure, not to the clean view.
      if (hxui::HandleTimer(hwnd, msg, wp, lp)) return 0;
      break;
    case kStatusMsg: {
      std::string s;
      {
        std::lock_guard<std::mutex> lk(slotMu);
        // Copied out so that the lock is not held while the status is set.
        s = workerStatus;
      }
      setStatus(s);
      return 0;
    }
    case WM_COMMAND:
      if (LOWORD(wp) == kListID && HIWORD(wp) == hxui::ListDblClick && mw.view == "rank") {
        int i = mw.list->Selected();
        if (i >= 0 && size_t(i) < mw.rowNodes.size() && mw.rowNodes[size_t(i)]) {
          const std::string& p = mw.rowNodes[size_t(i)]->Path;
          // erase returns 0 when the folder was not expanded, and it is then inserted: one
          // statement pair serves both directions.
          if (!mw.expandDir.erase(p)) mw.expandDir.insert(p);
          renderRank();
        }
        return 0;
      }
      if (cleanViewMessage(hwnd, msg, wp, lp)) return 0;
      break;
    default:
      if (cleanViewMessage(hwnd, msg, wp, lp)) return 0;
      break;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

// Builds the controls at their fixed places, in the state that fits an idle window on the "rank"
// view: cancel and both exports disabled.
void createControls(HWND w) {
  HINSTANCE inst = mw.inst;
  hxui::EditOptions o;
  o.Placeholder = "例如 C:\\Windows 或 D:\\";
  mw.path = hxui::NewEdit(w, inst, 20, kToolbarY, kClientW - 500, 36, o);
  mw.path->SetText(getConfig().DefaultPath);
  // The toolbar runs from the right edge: bx is 628, so the path box, ending at 620, leaves a gap
  // of 8.
  int bx = kClientW - 472;
  hxui::NewButton(w, inst, bx, kToolbarY, 110, 36, "选择目录…", hxui::BtnGhost, uiBrowse);
  mw.scan = hxui::NewButton(w, inst, bx + 136, kToolbarY, 112, 36, "开始扫描", hxui::BtnPrimary, uiStartScan);
  mw.stop = hxui::NewButton(w, inst, bx + 260, kToolbarY, 96, 36, "取消", hxui::BtnGhost, [] {
    // Abort only asks the scan to stop; the buttons change when a later poll finds the task no
    // longer running.
    if (mw.task) mw.task->SC->Abort();
  });
  mw.stop->SetEnabled(false);
  mw.tabRank = hxui::NewButton(w, inst, 20, kTabsY, 104, 36, "大小排行", hxui::BtnPrimary, [] { setView("rank"); });
  mw.tabClean = hxui::NewButton(w, inst, 152, kTabsY, 112, 36, "清理候选", hxui::BtnGhost, [] { setView("clean"); });
  createCleanView(w);
  // The height is 720 - 164 - 84 = 472, which leaves the bottom 84 units to the status line and
  // the export buttons. The clean view gets the same rectangle below.
  mw.list = hxui::NewList(w, inst, 20, kContentTop, kClientW - 40, kClientH - kContentTop - 84, kListID);
  mw.list->SetItemHeight(68);
  layoutCleanView(w, RECT{20, kContentTop, kClientW - 20, kClientH - 84});
  int by = kClientH - 56 + 8;
  mw.md = hxui::NewButton(w, inst, kClientW - 316, by, 156, 36, "导出 Markdown", hxui::BtnGhost, [] { uiExport(false); });
  mw.csv = hxui::NewButton(w, inst, kClientW - 134, by, 104, 36, "导出 CSV", hxui::BtnGhost, [] { uiExport(true); });
  mw.md->SetEnabled(false);
  mw.csv->SetEnabled(false);
  mw.form = hxui::NewForm(w);
  mw.form.Register(mw.path, "扫描目录");
  // Comes last, when all the controls exist.
  if (hxui::AuditEnabled()) hxui::AuditHost(w);
}

}  // namespace

void runWindow(bool hidden) {
  hxui::InitDpiCompat();
  mw.inst = GetModuleHandleW(nullptr);
  HICON icon = LoadIconW(nullptr, IDI_APPLICATION);
  auto [big, small] = winIconPair(icon);
  if (registerWindowClass({kClass, wndProc, big, small, CS_HREDRAW | CS_VREDRAW}) != 0) return;
  HWND hwnd = createSizedWindow(kClass, kAppName, WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, kClientW, kClientH);
  if (!hwnd) return;
  // Set before createControls, because setStatus, the timer and the dialogs reach the window
  // through it.
  mw.hwnd = hwnd;
  enableDarkTitleBar(hwnd);
  winIconApply(hwnd, big, small);
  createControls(hwnd);
  renderRank();
  // A hidden window still runs its message loop, so timers and posted messages are handled as
  // usual.
  if (!hidden) ShowWindow(hwnd, SW_SHOW);
  runMessageLoop();
  // From here on setStatus and postStatus only store their text and no longer address the
  // destroyed window.
  mw.hwnd = nullptr;
}

}  // namespace hx::disk
