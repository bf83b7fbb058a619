// hx-dl's main window and tray. The window thread owns every control; the
// manager's operations (which write the store, wait for a worker or move
// files to the recycle bin) run on short worker threads that post their
// outcome back, so the window keeps painting meanwhile.
#include "window.h"

#include <atomic>
#include <mutex>
#include <thread>

#include "frame/log.h"
#include "frame/program.h"
#include "frame/text.h"
#include "frame/win/tray.h"
#include "frame/win/win.h"
#include "hxui/button.h"
#include "hxui/canvas.h"
#include "hxui/dpi.h"
#include "hxui/edit.h"
#include "hxui/frame_proc.h"
#include "hxui/handover.h"
#include "hxui/keys.h"
#include "hxui/layout_audit.h"
#include "hxui/list.h"
#include "hxui/panel.h"
#include "hxui/theme.h"
#include "hxui/toolwin.h"
#include "hxui/validate.h"
#include "winlogic.h"

namespace hx::dl {

namespace {

constexpr UINT kTrayMsg = WM_USER + 1, kOpDoneMsg = WM_APP + 7, kShowMsg = WM_APP + 8, kChangedMsg = WM_APP + 9;
constexpr UINT kMenuOpen = 4001, kMenuQuit = 4002;
constexpr int kClientW = 760, kClientH = 590, kListID = 2103;

struct Main {
  HWND hwnd = nullptr;
  HINSTANCE inst = nullptr;
  HICON small = nullptr;
  Manager* mgr = nullptr;
  hx::TrayIcon tray;
  hxui::Edit *link = nullptr, *folder = nullptr;
  hxui::Button *add = nullptr, *toggle = nullptr, *pause = nullptr, *resume = nullptr, *del = nullptr;
  hxui::List* list = nullptr;
  hxui::Form form;
  std::string status;
  std::vector<int64_t> ids;
  std::string rowsKey;  // the rows the list shows
  bool deleteFiles = false;
  bool busy = false;
  hxui::UiHandover ui;              // operations finished on workers report here
  bool moving = false;              // a task runs or waits: its row changes without telling
  bool ticking = false;             // timer 1 is on
  std::atomic<HWND> live{nullptr};  // for tasksChanged on other threads
  std::atomic<bool> changePosted{false};
};
// Process-wide: the process has one main window; its window procedure, which
// the system calls without our context, reaches its state here.
Main w;

using hxui::S;

HFONT bodyFont(int h) { return hxui::FontAt(h, 400, L"Microsoft YaHei UI"); }

int textRowH(HFONT f) {
  HDC dc = GetDC(w.hwnd);
  SIZE s = hxui::TextSize(dc, "国Ag（", f);
  ReleaseDC(w.hwnd, dc);
  return s.cy + S(2);
}

struct LayoutY {
  int y0, y1, y2, y3, h1, y5, y6, h2, y8, h3, y10;
};
LayoutY dlLayoutY() {
  int row = textRowH(bodyFont(-17));
  LayoutY l{};
  l.y0 = 72;
  l.y1 = 72 + row + S(8);
  l.y2 = l.y1 + S(36) + S(16) + S(2) + S(8);
  l.y3 = l.y2 + row + S(8);
  l.h1 = l.y3 + S(36) + S(16) + S(2) + S(8) - 56;
  l.y5 = l.y3 + S(36) + S(16) + S(2) + 2 * S(8);
  l.y6 = l.y5 + S(12);
  l.h2 = 516 - l.y5;
  l.y8 = l.y6 + row + S(8);
  l.h3 = 516 - row - l.y6 - 2 * S(8);
  l.y10 = 562;
  return l;
}

void repaint() {
  if (w.hwnd) InvalidateRect(w.hwnd, nullptr, FALSE);
}

void setStatus(std::string s) {
  w.status = std::move(s);
  repaint();
}

COLORREF toneColor(BadgeTone t) {
  switch (t) {
    case BadgeTone::Red: return hxui::RED;
    case BadgeTone::Accent: return hxui::ACCENT;
    case BadgeTone::Amber: return hxui::AMBER;
    case BadgeTone::Green: return hxui::GREEN;
    default: return hxui::MUTED;
  }
}

// The rows as shown, to tell whether a refresh changes anything.
std::string rowsKey(const std::vector<hxui::ListItem>& rows, const std::vector<int64_t>& ids, int sel) {
  std::string k = std::to_string(sel);
  for (size_t i = 0; i < rows.size(); i++) {
    const hxui::ListItem& r = rows[i];
    k += Format("\x1f%d\x1e%s\x1e%s\x1e%s\x1e%d\x1e%d\x1e%.6f", ids[i], r.Title, r.Sub, r.Badge, int64_t(r.SubColor),
                int64_t(r.BadgeColor), r.Progress);
  }
  return k;
}

// The selected row's task id, or 0.
int64_t selectedID() {
  int s = w.list->Selected();
  if (s < 0 || s >= int(w.ids.size())) return 0;
  return w.ids[size_t(s)];
}

// Pausing, resuming and deleting need a chosen task: without one (and so
// before the first task) the buttons are greyed and take no press, and they
// come back the moment a row is chosen.
void syncTaskButtons() {
  bool on = selectedID() != 0;
  for (hxui::Button* b : {w.pause, w.resume, w.del})
    if (b) b->SetEnabled(on);
}

void paceRefresh(bool visible);
bool inView() { return IsWindowVisible(w.hwnd) && !IsIconic(w.hwnd); }

void refreshList() {
  std::vector<TaskView> views = w.mgr->List();
  std::vector<hxui::ListItem> rows;
  std::vector<int64_t> ids;
  w.moving = false;
  for (const auto& v : views) {
    if (v.t.Status == kRunning || v.t.Status == kWaiting) w.moving = true;
    RowText r = rowFor(v);
    hxui::ListItem it;
    it.Title = r.title;
    it.Sub = r.sub;
    it.Badge = r.badge;
    it.BadgeColor = toneColor(r.tone);
    it.Progress = r.progress;
    rows.push_back(std::move(it));
    ids.push_back(v.t.ID);
  }
  paceRefresh(inView());
  int sel = keepSelection(w.ids, w.list->Selected(), ids);
  // Unchanged rows are left as they are: an idle list costs no painting.
  std::string key = rowsKey(rows, ids, sel);
  if (key == w.rowsKey) return;
  w.rowsKey = std::move(key);
  w.list->ResetKeep(rows, sel);
  w.ids = std::move(ids);
  syncTaskButtons();
  repaint();
}

// Every change of a task's state reaches the window through tasksChanged;
// only a download's bytes and speed (and a waiting row's part file) move
// without a word, so the one-second refresh runs only while a task runs or
// waits and the window can be seen. Coming back into view refreshes at once.
void paceRefresh(bool visible) {
  bool want = w.moving && visible;
  if (want == w.ticking) return;
  if (want) w.ticking = SetTimer(w.hwnd, 1, 1000, nullptr) != 0;
  else {
    KillTimer(w.hwnd, 1);
    w.ticking = false;
  }
}
void stopRefresh() {
  KillTimer(w.hwnd, 1);
  w.ticking = false;
}

// Runs an operation off the window thread; its status line comes back
// through the window's hand-over.
void runOp(std::function<std::string()> op) {
  w.busy = true;
  std::thread([op = std::move(op)] {
    std::string line;
    try {
      line = op();
    } catch (const std::exception& e) {
      line = std::string("操作失败：") + e.what();
    }
    w.ui.postToUi([line = std::move(line)] {
      w.busy = false;
      refreshList();
      setStatus(line);
    });
  }).detach();
}

void uiAdd() {
  std::string link(TrimSpace(w.link->Text())), dir(TrimSpace(w.folder->Text()));
  if (link.empty()) {
    w.form.Fail(w.link, "请填写下载地址");
    return setStatus("未添加任务：缺少下载地址");
  }
  w.form.ClearAll();
  w.link->SetText("");
  Manager* m = w.mgr;
  runOp([m, link, dir] {
    auto r = m->Add(link, dir);
    if (auto* e = std::get_if<OpError>(&r)) return "添加失败：" + e->msg;
    auto& a = std::get<Manager::Added>(r);
    return Format("已添加任务 %d：%s", a.id, a.name);
  });
}

void uiPauseResume(bool pause) {
  int64_t id = selectedID();
  if (!id) return setStatus("请先在列表中选中一个任务");
  Manager* m = w.mgr;
  runOp([m, id, pause] {
    if (auto e = pause ? m->Pause(id) : m->Resume(id)) return (pause ? "暂停失败：" : "继续失败：") + e->msg;
    return Format(pause ? "任务 %d 已请求暂停" : "任务 %d 已继续", id);
  });
}

void uiDelete() {
  int64_t id = selectedID();
  if (!id) return setStatus("请先在列表中选中一个任务");
  Manager* m = w.mgr;
  bool files = w.deleteFiles;
  runOp([m, id, files] {
    if (auto e = m->Remove(id, files)) return "删除失败：" + e->msg;
    return Format(files ? "任务 %d 已删除（含文件与 .part）" : "任务 %d 已删除（文件保留）", id);
  });
}

void flipToggle() {
  w.deleteFiles = !w.deleteFiles;
  w.toggle->SetText(w.deleteFiles ? "同时删除文件：开" : "同时删除文件：关");
  w.status.clear();
  repaint();
}

void createControls() {
  LayoutY l = dlLayoutY();
  HWND h = w.hwnd;
  hxui::EditOptions lo;
  lo.Placeholder = "例如 https://dl.example.com/file.zip";  // an example, never a link the box holds
  w.link = hxui::NewEdit(h, w.inst, 36, l.y1, 520, 30, lo);
  hxui::EditOptions fo;
  fo.Placeholder = "保存目录（可手输）";
  w.folder = hxui::NewEdit(h, w.inst, 36, l.y3, 520, 30, fo);
  w.folder->SetText(w.mgr->DefaultDir());
  w.form = hxui::NewForm(h);
  w.form.Register(w.link, "下载地址");
  w.add = hxui::NewButton(h, w.inst, 600, l.y1, 120, 44, "添加任务", hxui::BtnPrimary, uiAdd);
  w.list = hxui::NewList(h, w.inst, 32, l.y8, 696, l.h3, kListID);
  w.list->SetEmpty("暂无任务", "在上方填写下载地址后点击「添加任务」");
  // Gaps of 9, not 8: each edge is scaled and rounded on its own, and at the
  // hub's larger sizes an 8-pixel gap came out a pixel short of the 8 a row
  // keeps. (删除任务 is as wide as a button's least width.)
  w.pause = hxui::NewButton(h, w.inst, 20, 516, 95, 34, "暂停", hxui::BtnGhost, [] { uiPauseResume(true); });
  w.resume = hxui::NewButton(h, w.inst, 124, 516, 95, 34, "继续", hxui::BtnGhost, [] { uiPauseResume(false); });
  w.del = hxui::NewButton(h, w.inst, 228, 516, 120, 34, "删除任务", hxui::BtnDanger, uiDelete);
  syncTaskButtons();
  w.toggle = hxui::NewButton(h, w.inst, 357, 516, 168, 34, "同时删除文件：关", hxui::BtnGhost, flipToggle);
  hxui::SetMainButton(h, w.add->Hwnd);  // Enter adds
  if (hxui::AuditEnabled()) hxui::auditHost(h, true);
}

void paintMain(HWND hwnd) {
  PAINTSTRUCT ps;
  HDC pdc = BeginPaint(hwnd, &ps);
  RECT rc;
  GetClientRect(hwnd, &rc);
  int cw = rc.right, ch = rc.bottom;
  hxui::MemDC mem = hxui::NewMemDC(pdc, cw, ch);
  HDC dc = mem.DC;
  LayoutY l = dlLayoutY();
  hxui::FillSolid(dc, hxui::BG, hxui::Rect(0, 0, cw, ch));
  hxui::DrawPanelTitle(dc, 20, 16, "禾岫下载器");
  std::string badge = Format("共 %d 个任务", w.ids.size());
  int tw = hxui::TextSize(dc, badge, bodyFont(-17)).cx;
  hxui::DrawBadge(dc, cw - tw - 40, 22, badge, hxui::ACCENT);
  hxui::DrawCard(dc, 20, 56, 720, l.h1, 10);
  hxui::DrawLabel(dc, 36, l.y0, "下载地址", hxui::MUTED);
  hxui::DrawLabel(dc, 36, l.y2, "保存到", hxui::MUTED);
  hxui::DrawCard(dc, 20, l.y5, 720, l.h2, 10);
  hxui::DrawLabel(dc, 36, l.y6, "任务列表（点击行选中后可暂停/继续/删除）", hxui::MUTED);
  if (!w.status.empty()) {
    HFONT f = bodyFont(-19);
    hxui::Text(dc, w.status, hxui::Rect(36, l.y10, cw - 72, textRowH(f)),
               DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX, hxui::MUTED, f);
  }
  w.form.Draw(dc);
  mem.BlitTo(pdc, 0, 0);
  mem.Free();
  EndPaint(hwnd, &ps);
}

void showMain() {
  refreshList();
  ShowWindow(w.hwnd, SW_SHOW);
  SetForegroundWindow(w.hwnd);
}

void showMenu() {
  unsigned c = trayPopupMenu(w.hwnd, {{kMenuOpen, "打开主窗口"}, {0, ""}, {kMenuQuit, "退出"}});
  if (c == kMenuOpen) showMain();
  else if (c == kMenuQuit) DestroyWindow(w.hwnd);
}

LRESULT handle(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (w.tray.readdOn(msg)) return 0;
  // Hidden or minimised, nothing of the list can be seen.
  // WM_SHOWWINDOW comes before the window is visible.
  if (msg == WM_SHOWWINDOW) {
    if (wp) paceRefresh(!IsIconic(hwnd));
    else stopRefresh();
  } else if (msg == WM_SIZE && wp == SIZE_MINIMIZED) {
    stopRefresh();
  } else if (msg == WM_SIZE && IsWindowVisible(hwnd)) {
    refreshList();
  }
  const hxui::FrameRules rules{.paint = paintMain,
                               .minW = kClientW,
                               .minH = kClientH,
                               .clampW = kClientW,
                               .clampH = kClientH,
                               .hideOnClose = true,
                               .handover = &w.ui};
  if (LRESULT r; hxui::FrameMessage(rules, hwnd, msg, wp, lp, &r)) return r;
  switch (msg) {
    case WM_TIMER:
      if (wp == 1) {
        if (IsIconic(hwnd) || !IsWindowVisible(hwnd)) stopRefresh();
        else refreshList();
        return 0;
      }
      return DefWindowProcW(hwnd, msg, wp, lp);

    case kChangedMsg:
      w.changePosted = false;
      // Out of sight the list waits: coming back into view refreshes it.
      if (inView()) refreshList();
      return 0;

    case kTrayMsg:
      switch (LOWORD(lp)) {
        case WM_LBUTTONUP:
        case WM_LBUTTONDBLCLK: showMain(); break;
        case WM_RBUTTONUP: showMenu(); break;
      }
      return 0;
    case kShowMsg: showMain(); return 0;
    case WM_COMMAND:
      if (LOWORD(wp) == kListID && HIWORD(wp) == hxui::ListSelChanged) syncTaskButtons();
      return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

LRESULT CALLBACK mainProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  try {
    return handle(hwnd, msg, wp, lp);
  } catch (const std::exception& e) {
    logInfo("UI: 消息处理 panic(0x%x): %s\n%s", int(msg), e.what(), "");
    return 0;
  }
}

}  // namespace

void tasksChanged() {
  HWND h = w.live.load();
  if (h && !w.changePosted.exchange(true)) PostMessageW(h, kChangedMsg, 0, 0);
}

int runUI(Manager& m, int port, bool channelOn, HANDLE showEvent) {
  (void)port;
  w.mgr = &m;
  w.inst = GetModuleHandleW(nullptr);
  hxui::InitDpiCompat();
  w.small = createAppIcon(w.inst);
  auto [big, small] = winIconPair(w.small);
  static const std::wstring cls = L"HexiuDlMain";
  if (DWORD e = registerWindowClass({cls.c_str(), mainProc, big, small, CS_HREDRAW | CS_VREDRAW})) {
    logInfo("注册主窗口类失败: %d", int(e));
    return 1;
  }
  w.hwnd = createSizedWindow(cls.c_str(), "禾岫下载器", WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, kClientW, kClientH);
  if (!w.hwnd) {
    logInfo("创建主窗口失败: %d", int(GetLastError()));
    return 1;
  }
  w.ui.attach(w.hwnd, kOpDoneMsg);
  enableDarkTitleBar(w.hwnd);
  winIconApply(w.hwnd, big, small);
  createControls();
  w.live.store(w.hwnd);
  w.tray.add(w.hwnd, kTrayMsg, w.small, "禾岫下载器");
  if (showEvent) watchShowEvent(showEvent, w.hwnd, kShowMsg);
  // Shown active, so the address box has the caret for the first key.
  ShowWindow(w.hwnd, SW_SHOW);
  UpdateWindow(w.hwnd);
  refreshList();
  setStatus(Format("已就绪 · 并发上限 %d · AI 通道 %s", m.Jobs(), channelOn ? "开" : "关"));
  runMessageLoop();
  LogLine("UI: 消息循环退出");
  w.live.store(nullptr);
  KillTimer(w.hwnd, 1);
  w.tray.remove();
  m.Shutdown();
  return 0;
}

}  // namespace hx::dl
