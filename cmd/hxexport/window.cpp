// The exporter's main window: the source box, four formats, the output
// folder and the history of exports, which run one after another on a
// worker. The worker hands results back through a queue that timer 2002
// drains on the UI thread.
#include "window.h"

#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "channel.h"
#include "frame/errmsg.h"
#include "frame/file.h"
#include "frame/http/api.h"
#include "frame/log.h"
#include "frame/program.h"
#include "frame/text.h"
#include "frame/win/win.h"
#include "hxui/button.h"
#include "hxui/canvas.h"
#include "hxui/dpi.h"
#include "hxui/edit.h"
#include "hxui/frame_proc.h"
#include "hxui/handover.h"
#include "hxui/layout_audit.h"
#include "hxui/list.h"
#include "hxui/panel.h"
#include "hxui/text_measure.h"
#include "hxui/theme.h"
#include "hxui/toolwin.h"
#include "hxui/validate.h"
#include "md.h"
#include "naming.h"
#include "service.h"

namespace hx::xport {
namespace {

const std::wstring kClassName = Widen(ids::hxexport.windowClass);
constexpr int kListID = 2001;
// Differs from the hand-over's timer 2002, as messages of both arrive at the same window.
constexpr UINT_PTR kTimerBusy = 2003;
constexpr int kClientW = 900, kClientH = 640;

// label goes on the button, mode to exportTo and hint beside the buttons. ext is appended to the
// file name and is empty for the clipboard, which writes no file.
struct FormatRow {
  const char *label, *mode, *hint, *ext;
};
// The row's position is also the button's index and the value of W->fmt. The button array and the
// loops over it use a fixed 4, so a new row means changing those too.
const FormatRow kFormats[] = {
    {"HTML", "html", "自包含网页", ".html"},
    {"PDF", "pdf", "PDF 文档", ".pdf"},
    {"长图", "png", "800px 长图", ".png"},
    {"公众号", "wx", "复制到剪贴板", ""},
};

// Serves both as a history entry and as the worker's input. The worker gets its own copy; the
// entry in the history is changed on the UI thread.
struct expTask {
  std::string Mode, Src, MD, Name, Dir, Status, Out;
  std::string Path;  // a source file the worker reads; "" for pasted text
  int64_t Size = 0;
  // The failure, or on a successful picture the cut-image warning.
  std::string Err;
  SYSTEMTIME At{};
};
// idx is the entry's position in the history. It stays valid while jobs wait because the history
// is only ever appended to.
struct exportJob {
  size_t idx;
  expTask t;
};
struct exportDone {
  size_t idx;
  std::string out;
  int64_t size;
  std::string err;
};

// A queue that holds at most cap entries: Put waits while it is full.
template <typename T>
class Queue {
 public:
  explicit Queue(size_t cap) : cap_(cap) {}
  // Producers and takers wait on one condition variable, so both sides wake all waiters; waking
  // just one could pick a waiter whose condition still does not hold.
  void Put(T v) {
    std::unique_lock<std::mutex> lk(mu_);
    cv_.wait(lk, [&] { return q_.size() < cap_; });
    q_.push_back(std::move(v));
    cv_.notify_all();
  }
  // Blocks until an entry arrives. There is no way to close the queue, so a thread looping on Take
  // does not end by itself.
  T Take() {
    std::unique_lock<std::mutex> lk(mu_);
    cv_.wait(lk, [&] { return !q_.empty(); });
    T v = std::move(q_.front());
    q_.pop_front();
    cv_.notify_all();
    return v;
  }

 private:
  size_t cap_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<T> q_;
};

// Vertical positions in client pixels, except cardH and histH, which are heights, and h17 and h19,
// the line heights of the two fonts. Painting and control placement both read it, which keeps
// labels and controls aligned.
struct Layout {
  int h17 = 0, h19 = 0, srcTop = 0, fmtTop = 0, busyHintTop = 0, barTop = 0, cardH = 0, folderTop = 0, histTop = 0,
      histLabelTop = 0, listTop = 0, histH = 0;
};

struct ExportWindow {
  HWND hwnd = nullptr;
  int port = 9500;
  Layout L;
  hxui::Edit* src = nullptr;
  hxui::Edit* folder = nullptr;
  hxui::Button* fmtBtn[4] = {};
  hxui::Button* startBtn = nullptr;
  hxui::Button* openBtn = nullptr;
  hxui::List* list = nullptr;
  hxui::Form form;
  int fmt = 0;
  std::vector<expTask> history;
  // Maps a list row to its history index, as the list shows the newest first: three entries give
  // 2, 1, 0.
  std::vector<size_t> rowMap;
  std::atomic<int> pending{0};
  // Position of the busy bar's slider, from 0 at the left end to 1 at the right.
  double phase = 0;
  // The start button only adds to the jobs, so the window never waits on a
  // full queue; each finished export comes back through the hand-over.
  Queue<exportJob> jobs{SIZE_MAX};
  hxui::UiHandover ui;
  bool timersOn = false;  // the busy bar's
};
// Process-wide: the process has one main window; its window procedure, which
// the system calls without our context, reaches its state here.
// Made once and never freed: the export worker may still wait on its jobs
// while the process ends.
ExportWindow* W = nullptr;

using hxui::S;
HFONT font17() { return hxui::FontAt(-17, 400, hxui::kFaceUI); }
HFONT font19() { return hxui::FontAt(-19, 400, hxui::kFaceUI); }

// room: what the source box's message needs under the box while it shows;
// the rows below move down by it, and the history card gives it up.
Layout computeExportLayout(int room) {
  // Each row is placed from the one above it, so the order of these assignments matters.
  Layout l;
  l.h17 = hxui::TextLineHeight(font17());
  l.h19 = hxui::TextLineHeight(font19());
  l.srcTop = 68 + l.h17 + S(2) + S(8);
  l.fmtTop = l.srcTop + 92 + (room > 0 ? room + S(6) : S(8));
  l.busyHintTop = l.fmtTop + S(36) + S(8);
  l.barTop = l.busyHintTop + l.h19 + S(2) + S(4);
  // The card begins at 56, so its height is its bottom edge less 56.
  l.cardH = l.barTop + 2 * S(8) - 56;
  l.folderTop = l.barTop + 3 * S(8);
  l.histTop = l.folderTop + S(36) + S(8);
  l.histLabelTop = l.histTop + S(12);
  l.listTop = l.histLabelTop + l.h17 + S(2) + S(8);
  // The card reaches down to 600, above the footer line at 610, but keeps at least 120: a histTop
  // of 400 gives 200.
  l.histH = std::max(120, 600 - l.histTop);
  return l;
}

// No background erase is asked for, since paintExport covers the whole client area itself and an
// erase would flicker.
void repaint() { InvalidateRect(W->hwnd, nullptr, FALSE); }

void updateFmtButtons() {
  for (int i = 0; i < 4; i++)
    W->fmtBtn[i]->SetText(i == W->fmt ? std::string("● ") + kFormats[i].label : kFormats[i].label);
  repaint();
}

// An unknown mode falls back to row 0, HTML, so the result can always index kFormats.
int fmtIndex(std::string_view mode) {
  for (int i = 0; i < 4; i++)
    if (mode == kFormats[i].mode) return i;
  return 0;
}

void refreshHistory() {
  std::vector<hxui::ListItem> rows;
  W->rowMap.clear();
  // The test runs before the decrement, so index 0 is included and an empty history skips the loop
  // without the unsigned counter causing harm.
  for (size_t k = W->history.size(); k-- > 0;) {
    const expTask& t = W->history[k];
    hxui::ListItem it;
    it.Title = (t.Src == "粘贴文本" ? t.Src : baseName(t.Src)) + " → " + kFormats[fmtIndex(t.Mode)].label;
    std::string out = t.Out.empty() ? "—" : t.Out == "(系统剪贴板)" ? "剪贴板" : baseName(t.Out);
    it.Sub = "输出 " + out + " · " +
             Format("%02d-%02d %02d:%02d", int(t.At.wMonth), int(t.At.wDay), int(t.At.wHour), int(t.At.wMinute));
    // Clipboard exports and unfinished ones have size 0 and show none; 1536 bytes show as 1.5 KB.
    if (t.Size >= 1) it.Sub += Format(" · %.1f KB", double(t.Size) / 1024);
    if (!t.Err.empty() && t.Status == "成功") it.Sub += " · " + t.Err;
    it.Badge = t.Status;
    it.BadgeColor = t.Status == "失败" ? hxui::RED : t.Status == "进行中" ? hxui::AMBER : hxui::GREEN;
    rows.push_back(it);
    // Pushed in step with rows, so that a selected row leads back to its own entry.
    W->rowMap.push_back(k);
  }
  W->list->Reset(rows);
  repaint();
}

void msgBox(const std::string& text) {
  MessageBoxW(W->hwnd, Widen(text).c_str(), Widen(kAppName).c_str(), MB_OK | MB_ICONWARNING);
}

// Runs on the worker thread, so it works from its arguments and the shared dependencies and leaves
// W alone. Its result goes back by value for applyDone to store.
exportDone runExport(size_t idx, const expTask& t) {
  const ExportDeps& d = realDeps();
  std::string md = t.MD;
  if (!t.Path.empty()) {
    std::string err;
    if (!ReadFileBytes(t.Path, &md, &err)) return {idx, "", 0, "无法读取文件: " + err};
    // Recorded after the read has succeeded, so an unreadable path does not enter the recent list.
    d.recent->push(t.Path);
  }
  std::string base = isDir(t.Dir) ? fileURL(t.Dir) : "";
  std::string frag = MDToHTML(md, base);
  const FormatRow& f = kFormats[fmtIndex(t.Mode)];
  std::string dir = t.Dir;
  if (!dir.empty() && dir.back() != '\\' && dir.back() != '/') dir += '\\';
  // The name is cleaned for the file only; the page title below keeps the original. A name of
  // a/b:c. gives a_b_c.html.
  std::string out = dir + sanitizeName(t.Name) + f.ext;
  std::string mode = t.Mode == "html" || t.Mode == "pdf" || t.Mode == "png" ? t.Mode : "wx";
  Outcome o = exportTo(d, mode, frag, t.Name, out, "hxexport-ai-");
  // There is no file to name, so a fixed marker stands in for the path. refreshHistory and
  // openSelectedOut compare against this exact text, so the three have to change together.
  if (mode == "wx") return {idx, o.ok() ? "(系统剪贴板)" : "", 0, o.ok() ? "" : "写入剪贴板失败: " + o.err};
  if (!o.ok()) return {idx, "", 0, o.err};
  // A warning travels in the err field together with a path; applyDone tells it from a failure.
  return {idx, out, o.size, o.warning};
}

// The busy bar (33 ms) runs only while an export is pending: with none the
// bar is not drawn, so the idle window sleeps.
void startExportTimers() {
  if (W->timersOn) return;
  W->timersOn = true;
  SetTimer(W->hwnd, kTimerBusy, 33, nullptr);
}

void stopExportTimers() {
  if (!W->timersOn) return;
  W->timersOn = false;
  KillTimer(W->hwnd, kTimerBusy);
}

void applyDone(const exportDone& r);

void exportWorker() {
  for (;;) {
    exportJob j = W->jobs.Take();
    // The export runs in the capture's initializer, on this thread, before anything is posted.
    // Only the lambda's body runs on the UI thread, which is why it may touch the window's state.
    W->ui.postToUi([r = runExport(j.idx, j.t)] {
      applyDone(r);
      // Checked after applyDone has lowered the count, so the last result stops the timer.
      if (W->pending <= 0) stopExportTimers();
    });
  }
}

// Runs on the UI thread and moves the entry from pending to its final status. The reference into
// the history holds because nothing is appended in here.
void applyDone(const exportDone& r) {
  if (r.idx >= W->history.size()) return;
  expTask& t = W->history[r.idx];
  t.Out = r.out;
  t.Size = r.size;
  if (r.err.empty()) {
    t.Status = "成功";
  } else {
    t.Err = r.err;
    // A picture with both a message and a file was cut but is usable, so it counts as a success
    // and keeps the warning. t.Out has to be set before this test.
    t.Status = t.Mode == "png" && isFile(t.Out) ? "成功" : "失败";
  }
  W->pending--;
  refreshHistory();
}

// Checks the input and queues one export. A refusal returns before the history, the queue or the
// count has changed, so there is nothing to undo.
void uiExport() {
  std::string text(TrimSpace(W->src->Text()));
  if (text.empty()) return msgBox("请先粘贴 Markdown 内容，或输入 .md/.txt 文件完整路径");
  expTask t;
  t.Src = "粘贴文本";
  t.Name = "导出文档";
  t.MD = text;
  // Text that does not look like a path is taken as the Markdown itself.
  if (isPathLike(text)) {
    // Only the file's status is asked here; the worker reads it, so the
    // window never waits on a large or slow file.
    std::string err;
    int64_t size = fileSize(text, &err);
    if (!err.empty()) return msgBox("无法读取文件: " + err);
    // A file of exactly 10485760 bytes still passes.
    if (size > kMaxSource) return msgBox("文件超过 10MB");
    t.MD.clear();
    t.Path = text;
    t.Name = titleOf(text);
    t.Src = text;
  }
  std::string dir(TrimSpace(W->folder->Text()));
  // An empty box takes the default folder and shows it, so the user sees where the file goes.
  if (dir.empty()) {
    dir = defaultOutDir();
    W->folder->SetText(dir);
  }
  if (!isDir(dir)) return msgBox("输出目录不存在: " + dir);
  t.Mode = kFormats[W->fmt].mode;
  t.Dir = dir;
  t.Status = "进行中";
  GetLocalTime(&t.At);
  W->history.push_back(t);
  // The index is read after the append, so the first job gets 0. The job carries a copy, because
  // the history may move its entries when it grows.
  W->jobs.Put({W->history.size() - 1, t});
  // Raising the count after queueing is in order: the result is applied on this same thread, so it
  // cannot arrive before this function returns.
  W->pending++;
  startExportTimers();
  refreshHistory();
}

void shellOpen(const std::string& path) {
  Utf16Ptr p(path);
  if (!p.get()) return;
  ShellExecuteW(nullptr, L"open", p, nullptr, nullptr, SW_SHOWNORMAL);
}

void openSelectedOut() {
  int sel = W->list->Selected();
  if (sel < 0 || size_t(sel) >= W->rowMap.size()) return;
  const expTask& t = W->history[W->rowMap[size_t(sel)]];
  // Pending, failed and clipboard entries have nothing to open, and a file may have been deleted
  // since its export.
  if (t.Out.empty() || t.Out == "(系统剪贴板)" || !isFile(t.Out)) return;
  shellOpen(t.Out);
}

void uiOpenDir() {
  std::string dir(TrimSpace(W->folder->Text()));
  if (!isDir(dir)) return msgBox("输出目录不存在: " + dir);
  shellOpen(dir);
}

void paintExport(HWND hwnd) {
  using namespace hxui;
  // Everything is drawn into a memory bitmap and copied in one step, so no half-drawn frame shows.
  PaintPass pass = BeginPaintB(hwnd);
  SIZE cs = ClientSize(hwnd);
  MemDC mem = NewMemDC(pass.dc, cs.cx, cs.cy);
  HDC dc = mem.DC;
  const Layout& l = W->L;
  FillSolid(dc, BG, Rect(0, 0, cs.cx, cs.cy));
  DrawPanelTitle(dc, 20, 14, kAppName);
  DrawBadge(dc, cs.cx - TextSize(dc, "v2.0.0", font17()).cx - 40, 20, "v2.0.0", ACCENT);
  DrawCard(dc, 20, 56, 860, l.cardH, 10);
  DrawLabel(dc, 36, 68, "Markdown 源（粘贴文本，或 .md/.markdown/.txt 文件完整路径，≤10MB）", MUTED);
  DrawLabel(dc, 36, l.fmtTop + (S(36) - l.h17 - S(2)) / 2, "导出格式", MUTED);
  DrawHint(dc, 516, l.fmtTop + (S(36) - l.h19 - S(2)) / 2, kFormats[W->fmt].hint, ACCENT);
  if (W->pending > 0) {
    FillRounded(dc, Mix(CARD, ACCENT, 0.15), 36, l.barTop, 828, 8, 4);
    // The slider is 200 wide on a track of 828, which leaves 628 to travel: phase 0.5 puts it at
    // 350, and phase 1 ends it at 864, the track's right edge.
    FillRounded(dc, ACCENT, 36 + int(628 * W->phase), l.barTop, 200, 8, 4);
    DrawHint(dc, 36, l.busyHintTop, "导出进行中…", AMBER);
  }
  DrawHint(dc, 20, l.folderTop + 4, "输出目录", MUTED);
  DrawCard(dc, 20, l.histTop, 860, l.histH, 10);
  DrawLabel(dc, 36, l.histLabelTop, Format("导出历史（%d）· 双击条目打开产物", int(W->history.size())), MUTED);
  DrawHint(dc, 20, 610,
           Format("HTTP AI 通道: http://127.0.0.1:%d · CLI: hxexport ai html --in a.md --out a.html", W->port), MUTED);
  W->form.Draw(dc);
  mem.BlitTo(pass.dc, 0, 0);
  mem.Free();
  EndPaintB(hwnd, pass);
}

// The shared frame handling goes first and an answer from it is final. The rules take the address
// of W->ui, so W has to exist before the window receives its first message.
LRESULT CALLBACK exportWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  const hxui::FrameRules rules{.paint = paintExport,
                               .minW = kClientW,
                               .minH = kClientH,
                               .clampW = kClientW,
                               .clampH = kClientH,
                               .handover = &W->ui};
  if (LRESULT r; hxui::FrameMessage(rules, hwnd, msg, wp, lp, &r)) return r;
  switch (msg) {
    case WM_COMMAND:
      if (LOWORD(wp) == kListID && HIWORD(wp) == hxui::ListDblClick) openSelectedOut();
      return 0;
    case WM_TIMER:
      if (wp == kTimerBusy) {
        if (W->pending > 0) {
          // At 33 ms a tick, 40 ticks make one pass, about 1.3 seconds. Subtracting 1 instead of
          // resetting keeps the remainder.
          W->phase += 0.025;
          if (W->phase > 1) W->phase -= 1;
          repaint();
        }
        return 0;
      }
      break;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

// Puts the rows under the source box where the layout has them now.
void placeRows() {
  // These positions and sizes repeat those in buildControls, so a control moved there has to be
  // moved here as well.
  const Layout& l = W->L;
  for (int i = 0; i < 4; i++) MoveWindow(W->fmtBtn[i]->Hwnd, 110 + 96 * i, l.fmtTop, 88, S(36), TRUE);
  MoveWindow(W->startBtn->Hwnd, 700, l.fmtTop, 164, S(36), TRUE);
  MoveWindow(W->folder->Box, 100, l.folderTop, 632, hxui::InputHeight(), TRUE);
  MoveWindow(W->openBtn->Hwnd, 744, l.folderTop, 136, S(36), TRUE);
  // The list ends S(12) above the card's bottom, so its height is that edge less its own top.
  MoveWindow(W->list->Hwnd, 28, l.listTop, 844, l.histTop + l.histH - S(12) - l.listTop, TRUE);
}

// Needs W->hwnd and W->L to be set. The source box is made before the form that registers it, and
// the four format buttons before updateFmtButtons marks the chosen one.
void buildControls(HINSTANCE inst) {
  HWND h = W->hwnd;
  const Layout& l = W->L;
  hxui::EditOptions so;
  so.Multiline = true;
  so.Placeholder = "粘贴 Markdown 文本，或输入 .md / .txt 文件完整路径后点「开始导出」";
  W->src = hxui::NewEdit(h, inst, 36, l.srcTop, 828, 92, so);
  for (int i = 0; i < 4; i++) {
    W->fmtBtn[i] = hxui::NewButton(h, inst, 110 + 96 * i, l.fmtTop, 88, S(36), kFormats[i].label, hxui::BtnGhost, [i] {
      W->fmt = i;
      updateFmtButtons();
    });
    W->fmtBtn[i]->Surface = hxui::CARD;
  }
  W->form = hxui::NewForm(h);
  W->form.Register(W->src, "Markdown 内容");
  W->form.OnChange = [] {
    // The new layout has to be stored first, because placeRows and the next paint read it from
    // W->L.
    W->L = computeExportLayout(W->form.Room(W->src));
    placeRows();
  };
  W->startBtn = hxui::NewButton(h, inst, 700, l.fmtTop, 164, S(36), "开始导出", hxui::BtnPrimary, [] {
    // uiExport is handed over as the action, with the not-empty check on the source box beside it.
    W->form.Submit(W->startBtn, "导出中…", uiExport, {hxui::CheckNotEmpty(W->src, "Markdown 内容")});
    repaint();
  });
  W->startBtn->Surface = hxui::CARD;
  W->folder = hxui::NewEdit(h, inst, 100, l.folderTop, 632, 32, hxui::EditOptions{});
  W->folder->SetText(defaultOutDir());
  W->openBtn = hxui::NewButton(h, inst, 744, l.folderTop, 136, S(36), "打开目录", hxui::BtnGhost, uiOpenDir);
  // The list ends inside the history card, clear of the footer line.
  W->list = hxui::NewList(h, inst, 28, l.listTop, 844, l.histTop + l.histH - S(12) - l.listTop, kListID);
  updateFmtButtons();
}

}  // namespace

Error runUI(int port, const std::function<bool()>& serve, const std::string& open) {
  hxui::InitDpiCompat();
  HINSTANCE inst = GetModuleHandleW(nullptr);
  auto [big, small] = winIconPair(LoadIconW(nullptr, IDI_APPLICATION));
  if (DWORD e = registerWindowClass({kClassName.c_str(), exportWndProc, big, small, CS_HREDRAW | CS_VREDRAW}))
    return "RegisterClassExW 失败: " + SysErrText(e);
  // Set before the window is created, since creation already sends messages to exportWndProc,
  // which dereferences W.
  W = new ExportWindow;
  W->port = port;
  W->hwnd =
      createSizedWindow(kClassName.c_str(), kAppName, WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, kClientW, kClientH);
  if (!W->hwnd) return "CreateWindowExW 失败: " + SysErrText(GetLastError());
  // Attached before the worker starts, so its first result has a window to go to.
  W->ui.attach(W->hwnd);
  winIconApply(W->hwnd, big, small);
  // No message shows yet, so the room is 0. buildControls reads this layout.
  W->L = computeExportLayout(0);
  buildControls(inst);
  if (hxui::AuditEnabled()) hxui::AuditHost(W->hwnd);
  if (!open.empty()) {
    // Made absolute because the recent list outlives the process and a relative path would depend
    // on its current folder. A path that does not exist is left out of both the list and the box.
    std::string abs = systemFullPath(open);
    if (!abs.empty() && GetFileAttributesW(Widen(abs).c_str()) != INVALID_FILE_ATTRIBUTES) {
      realDeps().recent->push(abs);
      W->src->SetText(abs);
    }
  }
  // Started once the window and controls stand. The loop has no exit, so the thread is detached
  // rather than joined.
  std::thread(exportWorker).detach();
  // The result is not looked at: the window opens whether or not serving began.
  serve();
  ShowWindow(W->hwnd, SW_SHOW);
  UpdateWindow(W->hwnd);
  runMessageLoop();
  return "";
}

}  // namespace hx::xport
