// hx-dup's main window: the scan form, the group list, the clean buttons, a
// status line and a six-line log. Scans and cleanups run on workers that hand
// their texts over to the main thread, which owns every window and control.
#include "window.h"

#include <windows.h>
#include <shlobj.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "api.h"
#include "files.h"
#include "frame/text.h"
#include "frame/win/tray.h"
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

namespace hx::dup {
namespace {

constexpr wchar_t kClass[] = L"HexiuDupMainWnd";
// The two client sizes fix the design area, and kButtonRow anchors its lower half: the list ends
// above that row and the log card starts below it, whatever the text above measures.
constexpr int kClientW = 880, kClientH = 648, kListID = 1004, kButtonRow = 488;
constexpr UINT kTrayMsg = WM_APP + 1;
constexpr UINT kTrayOpen = 2001, kTrayQuit = 2002;

using hxui::S;

// Apart from scanning and the handover, the fields carry no lock. Workers reach them by posting to
// ui, so a new writer on another thread has to take the same route.
struct Main {
  HWND hwnd = nullptr;
  HINSTANCE inst = nullptr;
  // The log's lines and the status text come from any thread through here;
  // what arrives before the window exists waits for it.
  hxui::UiHandover ui;
  std::vector<std::string> logLines;  // the newest six
  std::string statusText;
  // Set on the main thread before a scan's worker starts and cleared by that worker, hence atomic.
  std::atomic<bool> scanning{false};
  HICON trayIcon = nullptr;
  hxui::Edit *dirEdit = nullptr, *minEdit = nullptr, *extEdit = nullptr;
  hxui::Button *scanButton = nullptr, *previewButton = nullptr, *recycleButton = nullptr, *hardButton = nullptr;
  hxui::List* groupList = nullptr;
  hxui::Form form;
  // Runs parallel to the list's rows: entry i is the group ID behind row i. Member rows repeat
  // their group's ID, and 0 marks a row that belongs to no group.
  std::vector<int64_t> rowGroup;
  TrayIcon tray;
};
// Process-wide: the process has one main window; its window procedure, which
// the system calls without our context, reaches its state here.
Main mw;

struct Layout {
  int lh, lb, y0, y1, y2, y3, formH, statusY, statusH, g, listTop, listBottom, c, logBottom, firstLog, linePitch;
};

// Works downwards from measured text heights, so a taller font pushes the form, status line and
// list top down while the button row stays put. With a 17-font height of 23 and S leaving values
// unchanged, lh is 25, lb 33, y1 105, y2 167 and y3 200. Painting and control creation both call
// this, which keeps labels beside their fields.
Layout dupLayoutY() {
  Layout l{};
  int l17 = hxui::TextLineHeight(hxui::FontAt(-17, 400, hxui::kFaceUI));
  int l19 = hxui::TextLineHeight(hxui::FontAt(-19, 400, hxui::kFaceUI));
  l.lh = l17 + S(2);
  l.lb = l.lh + S(8);
  l.y0 = 72;
  l.y1 = l.y0 + l.lb;
  l.y2 = l.y1 + S(36) + S(16) + S(2) + S(8);
  l.y3 = l.y2 + l.lb;
  // The form card's top is at 56, so subtracting it turns the bottom edge into a height: 200 + 62
  // - 56 = 206 in the example above.
  l.formH = l.y3 + S(36) + S(16) + S(2) + S(8) - 56;
  l.statusY = 56 + l.formH + S(8);
  l.statusH = l19 + S(2);
  l.g = l.statusY + l.statusH + S(8);
  l.listTop = l.g + S(12) + l.lb;
  l.listBottom = kButtonRow - S(16);
  l.c = kButtonRow + 36 + S(10);
  l.logBottom = kClientH - S(16);
  l.firstLog = l.c + S(8) + l.lh + S(8);
  l.linePitch = l17 + S(2) + S(2);
  return l;
}

// No background erase is requested because paintMain fills the whole client area itself. Before
// the window handle is stored, this does nothing.
void repaint() {
  if (mw.hwnd) InvalidateRect(mw.hwnd, nullptr, FALSE);
}

// ---- the group list ----

int64_t selectedGroup() {
  if (!mw.groupList) return 0;
  int i = mw.groupList->Selected();
  // The result 0 covers no list, no selection and a row without an entry, so callers need just one
  // test. The hint row's stored 0 gives the same answer.
  if (i < 0 || size_t(i) >= mw.rowGroup.size()) return 0;
  return mw.rowGroup[size_t(i)];
}

// The preview and both clean buttons wait for a chosen group that still has
// copies to delete (none before a scan): until then they are greyed and take
// no press.
void syncGroupButtons() {
  int64_t id = selectedGroup();
  std::optional<dupGroup> g = id ? store().findGroup(id) : std::nullopt;
  plan p;
  // planDeletion reports success with an empty string and fills p, so p.Delete counts only after
  // that test. A group with nothing left to delete keeps the buttons off.
  bool on = g && planDeletion(*g, "", &p).empty() && !p.Delete.empty();
  for (hxui::Button* b : {mw.previewButton, mw.recycleButton, mw.hardButton})
    if (b) b->SetEnabled(on);
}

// Rebuilds rows and rowGroup from the stored scan, pushing to both in step; a push to one alone
// would make later clicks act on the wrong group. It touches controls, so workers post it instead
// of calling it.
void renderGroups() {
  if (!mw.groupList) return;
  mw.rowGroup.clear();
  std::vector<hxui::ListItem> rows;
  auto scan = store().getScan();
  if (!scan) {
    hxui::ListItem hint{};
    hint.Title = "尚无扫描结果，请填写根目录后点「开始扫描」";
    hint.Sub = "扫描按三级哈希检测：大小分组 → 首尾 4KB 抽样 → 全量 SHA-256";
    rows.push_back(hint);
    mw.rowGroup.push_back(0);
  } else {
    const std::string blanks = "      ";
    for (const dupGroup& g : scan->Groups) {
      hxui::ListItem head{};
      head.Title = Format("组%d · %d 个重复 · 浪费 %s", g.ID, int64_t(g.Files.size()), humanSize(g.Wasted));
      head.Sub = Format("单份 %s · 组内 %d 个文件", humanSize(g.Size), int64_t(g.Files.size()));
      head.Badge = g.Cleaned ? "已清理" : "待清理";
      head.BadgeColor = g.Cleaned ? hxui::GREEN : hxui::ACCENT;
      rows.push_back(head);
      mw.rowGroup.push_back(g.ID);
      std::string keeper;
      plan p;
      // Plans with the same empty second argument as the preview and cleanup, so the marked row is
      // the file they would keep. A cleaned group or a failed plan leaves keeper empty and marks
      // none.
      if (!g.Cleaned && planDeletion(g, "", &p).empty()) keeper = p.Kept;
      for (const dupFile& f : g.Files) {
        // Accepts either slash: D:\a\b.jpg is titled b.jpg. A path without a separator is shown
        // whole.
        size_t cut = f.Path.find_last_of("\\/");
        hxui::ListItem m{};
        m.Title = blanks + (cut == std::string::npos ? f.Path : f.Path.substr(cut + 1));
        m.Sub = blanks + Format("%s · %s · %s", f.Path, humanSize(f.Size), f.ModTime);
        if (f.Deleted) {
          m.Sub += " · 已删除";
        } else if (!keeper.empty() && f.Path == keeper) {
          m.Sub += " · 默认保留";
        }
        rows.push_back(m);
        mw.rowGroup.push_back(g.ID);
      }
    }
  }
  mw.groupList->Reset(rows);
  // Must follow Reset, since it reads the current selection against the new rowGroup.
  syncGroupButtons();
}

// ---- operations ----

void opBrowse() {
  BROWSEINFOW bi{};
  bi.hwndOwner = mw.hwnd;
  bi.lpszTitle = L"选择扫描根目录";
  bi.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  PIDLIST_ABSOLUTE pidl = SHBrowseForFolderW(&bi);
  // Null means no folder was chosen, for instance on cancel; the field keeps its text.
  if (!pidl) return;
  wchar_t buf[MAX_PATH] = {};
  if (SHGetPathFromIDListW(pidl, buf) && buf[0]) mw.dirEdit->SetText(Narrow(buf));
  // The shell allocated the ID list and the caller has to free it, also when it has no file system
  // path.
  CoTaskMemFree(pidl);
}

// Two entries .jpg and .png give [.jpg .png]; an empty list gives [].
std::string listText(const std::vector<std::string>& v) {
  std::string s = "[";
  for (size_t i = 0; i < v.size(); ++i) s += (i ? " " : "") + v[i];
  return s + "]";
}

void opScan() {
  if (mw.scanning.load()) {
    uiLog("【扫描】已有扫描任务在进行中，请稍候");
    return;
  }
  std::string root(TrimSpace(mw.dirEdit->Text()));
  if (root.empty()) {
    mw.form.Fail(mw.dirEdit, "请先选择或填写扫描目录");
    uiLog("【扫描】未开始：缺少扫描目录");
    return;
  }
  if (!isDir(root)) {
    mw.form.Fail(mw.dirEdit, "目录不存在，请重新选择");
    uiLog("【扫描】未开始：目录不存在或不是目录");
    return;
  }
  mw.form.ClearAll();
  double mb = 1;
  std::string ms(TrimSpace(mw.minEdit->Text()));
  if (!ms.empty()) {
    char* end = nullptr;
    double v = std::strtod(ms.c_str(), &end);
    // The whole text must parse, so 5x is refused, and so are nan and inf by the two comparisons.
    // The upper bound keeps the byte count below about 1.05e18, which fits int64_t. A refused
    // value is logged and the scan goes on with 1.
    if (end == ms.c_str() + ms.size() && v >= 0 && v < 1e12) {
      mb = v;
    } else {
      uiLog("【扫描】最小大小需为非负数字（MB），当前值无效已按 1 处理");
    }
  }
  std::vector<std::string> exts;
  std::string extText = mw.extEdit->Text();
  // Splits at semicolons, trimming parts and dropping empty ones. For ".jpg; .png" (length 10), a
  // goes 0, 5, 11 and the loop ends. The step past b also ends the pass when no semicolon remains,
  // and a never exceeds the length inside the body, as substr requires.
  for (size_t a = 0; a <= extText.size();) {
    size_t b = extText.find(';', a);
    if (b == std::string::npos) b = extText.size();
    std::string p(TrimSpace(std::string_view(extText).substr(a, b - a)));
    if (!p.empty()) exts.push_back(p);
    a = b + 1;
  }
  int64_t minSize = int64_t(mb * 1024 * 1024);
  // Raised before the thread exists, so a second press cannot slip in ahead of the worker.
  mw.scanning = true;
  uiProgress(Format("扫描中：准备遍历 %s ...", root));
  uiLog(Format("【扫描】开始：%s（最小 %s，扩展名 %v）", root, humanSize(minSize), listText(exts)));
  // Everything is captured by value because the detached worker outlives this call.
  std::thread([root, minSize, exts] {
    scanResult res;
    std::string err = findDuplicates(
        root, true, minSize, exts, true,
        [](const std::string& stage, int64_t n, int64_t c) {
          uiProgress(c <= 0 ? Format("%s：已收集 %d 个文件 ...", stage, n)
                            : Format("%s：候选 %d / %d ...", stage, n, c));
        },
        &res);
    // Cleared ahead of the error branch, so a failed scan also lets the next one start.
    mw.scanning = false;
    if (!err.empty()) {
      uiProgress("扫描失败。");
      uiLog("【扫描】失败: " + err);
      return;
    }
    // The result has to be stored before renderGroups is posted, because that reads it back from
    // the store.
    store().setScan(res);
    uiProgress(Format("扫描完成：%d 个文件，发现 %d 个重复组，可释放 %s。", res.Files, int64_t(res.Groups.size()),
                      humanSize(res.Wasted)));
    uiLog(Format("【扫描】完成：%d 个文件，%d 个重复组，浪费 %s", res.Files, int64_t(res.Groups.size()),
                 humanSize(res.Wasted)));
    mw.ui.postToUi(renderGroups);
  }).detach();
}

void opPreview() {
  int64_t id = selectedGroup();
  if (!id) return uiLog("【预览】请先在结果列表中点击选中一个组");
  auto g = store().findGroup(id);
  if (!g) return uiLog(Format("【预览】组 %d 不存在", id));
  plan p;
  if (std::string e = planDeletion(*g, "", &p); !e.empty()) return uiLog(Format("【预览】组 %d: %v", id, e));
  uiLog(Format("【预览】组 %d（dry-run）保留: %s", id, p.Kept));
  for (const dupFile& f : p.Delete) uiLog(Format("    待删: %s（%s）", f.Path, humanSize(f.Size)));
}

// Plans and asks on the main thread, then deletes on a worker. The plan here only feeds the
// question: execClean receives the group's ID and mode, not this plan.
void opClean(const std::string& mode) {
  int64_t id = selectedGroup();
  if (!id) return uiLog("【清理】请先在结果列表中点击选中一个组");
  auto g = store().findGroup(id);
  if (!g) return uiLog(Format("【清理】组 %d 不存在", id));
  plan p;
  if (std::string e = planDeletion(*g, "", &p); !e.empty()) return uiLog(Format("【清理】组 %d: %v", id, e));
  std::string modeText = mode == "hard" ? "直接删除（不可恢复）" : "移入回收站";
  // The space to free is one copy's size times the number to delete: 3 copies of 5 MB give 15 MB.
  std::string ask = Format("对组 %d 执行清理（%s）？\n\n保留：%s\n待删 %d 个文件，可释放 %s。", id, modeText, p.Kept,
                           int64_t(p.Delete.size()), humanSize(g->Size * int64_t(p.Delete.size())));
  // The box runs its own message loop, so posted updates can still rebuild the list meanwhile. The
  // ID was taken beforehand, so the answer applies to the group named in the question.
  int answer = MessageBoxW(mw.hwnd, Widen(ask).c_str(), L"禾岫查重", MB_YESNO | MB_ICONWARNING);
  // Anything but Yes cancels, including a box that could not be shown.
  if (answer != IDYES) return uiLog(Format("【清理】组 %d 已取消", id));
  uiLog(Format("【清理】组 %d 开始（%s）...", id, modeText));
  std::thread([id, mode] {
    cleanResult r;
    if (std::string e = execClean(store(), id, "", mode, &r); !e.empty())
      return uiLog(Format("【清理】组 %d 失败: %v", id, e));
    uiLog(Format("【清理】组 %d 完成：删除 %d 个，失败 %d 个，保留 %s", id, int64_t(r.Deleted.size()),
                 int64_t(r.Failed.size()), r.Kept));
    for (const cleanFailure& f : r.Failed) uiLog(Format("    失败: %s（%s）", f.Path, f.Err));
    // Also reached when some files failed, so the rows show what was really deleted.
    mw.ui.postToUi(renderGroups);
  }).detach();
}

// ---- painting ----

void paintMain(HWND hwnd) {
  hxui::ClientPaint paint(hwnd);
  HDC dc = paint.dc();
  int w = paint.w(), h = paint.h();
  Layout l = dupLayoutY();
  HFONT f17 = hxui::FontAt(-17, 400, hxui::kFaceUI), f19 = hxui::FontAt(-19, 400, hxui::kFaceUI);
  hxui::FillSolid(dc, hxui::BG, hxui::Rect(0, 0, w, h));
  hxui::DrawPanelTitle(dc, 20, 16, "禾岫查重");
  if (auto scan = store().getScan()) {
    std::string t1 = "浪费 " + humanSize(scan->Wasted), t2 = Format("组数 %d", int64_t(scan->Groups.size()));
    int w1 = hxui::TextWidth(f17, t1), w2 = hxui::TextWidth(f17, t2);
    // Both badges are placed from the right edge: with w 880, w1 100 and w2 60 they start at x 740
    // and 648.
    hxui::DrawBadge(dc, w - w1 - 40, 22, t1, hxui::GREEN);
    hxui::DrawBadge(dc, w - w1 - w2 - 72, 22, t2, hxui::ACCENT);
  }
  hxui::DrawCard(dc, 20, 56, 840, l.formH, 10);
  hxui::DrawLabel(dc, 36, l.y0, "扫描目录", hxui::MUTED);
  hxui::DrawLabel(dc, 612, l.y0, "最小大小(MB)", hxui::MUTED);
  hxui::DrawLabel(dc, 36, l.y2, "扩展名过滤", hxui::MUTED);
  std::string status = mw.statusText;
  if (status.empty()) status = "就绪。填写根目录后点「开始扫描」。";
  hxui::Text(dc, status, hxui::rectT{36, l.statusY, w - 36, l.statusY + l.statusH},
             hxui::DTSingle | hxui::DTVCenter | hxui::DTNoPrefix | hxui::DTEllipsis, hxui::ACCENTLight, f19);
  hxui::DrawCard(dc, 20, l.g, 840, l.listBottom + S(8) - l.g, 10);
  hxui::DrawLabel(dc, 36, l.g + S(12), "重复文件组（点击组头或成员行选中所在组）", hxui::MUTED);
  hxui::DrawCard(dc, 20, l.c, 840, l.logBottom - l.c, 8);
  hxui::DrawLabel(dc, 36, l.c + S(8), "日志", hxui::MUTED);
  {
    const std::vector<std::string>& logLines = mw.logLines;
    int y = l.firstLog;
    int lineH = l.lh;
    // The card holds fewer lines than the six kept: the newest ones are shown,
    // so a scan's or a cleanup's outcome is never below the card's edge.
    size_t fit = l.logBottom - y < lineH ? 0 : size_t((l.logBottom - y - lineH) / l.linePitch + 1);
    // Skips the oldest lines. With firstLog 575, logBottom 632, line height 25 and pitch 27, fit
    // is 32 / 27 + 1 = 2, so six lines start at index 4 and are drawn at y 575 and 602.
    size_t from = logLines.size() > fit ? logLines.size() - fit : 0;
    for (size_t i = from; i < logLines.size(); ++i) {
      const std::string& line = logLines[i];
      if (y + lineH > l.logBottom) break;
      hxui::Text(dc, line, hxui::rectT{36, y, 844, y + lineH},
                 hxui::DTSingle | hxui::DTVCenter | hxui::DTNoPrefix | hxui::DTEllipsis, hxui::MUTED, f17);
      y += l.linePitch;
    }
  }
  mw.form.Draw(dc);
}

LRESULT CALLBACK wndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  const hxui::FrameRules rules =
      hxui::TrayToolRules(paintMain, {kClientW, kClientH}, mw.ui, repaint, mw.tray, kTrayMsg, kTrayOpen, kTrayQuit);
  // The list's choice first: the frame takes every other command for the tray menu.
  if (msg == WM_COMMAND && LOWORD(wp) == kListID && HIWORD(wp) == hxui::ListSelChanged) {
    syncGroupButtons();
    return 0;
  }
  // r is valid only when FrameMessage returns true; everything else goes to the system's default
  // handling.
  if (LRESULT r; hxui::FrameMessage(rules, hwnd, msg, wp, lp, &r)) return r;
  return DefWindowProcW(hwnd, msg, wp, lp);
}

void createControls(HWND w) {
  Layout l = dupLayoutY();
  HINSTANCE inst = mw.inst;
  hxui::EditOptions o;
  o.Placeholder = "D:\\some\\folder（可点「浏览...」选择）";
  mw.dirEdit = hxui::NewEdit(w, inst, 32, l.y1, 456, 36, o);
  hxui::EditOptions m;
  mw.minEdit = hxui::NewEdit(w, inst, 608, l.y1, 120, 36, m);
  mw.minEdit->SetText("1");
  hxui::EditOptions e;
  e.Placeholder = ".jpg;.png（可空=不过滤）";
  mw.extEdit = hxui::NewEdit(w, inst, 32, l.y3, 456, 36, e);
  hxui::NewButton(w, inst, 496, l.y1, 96, 36, "浏览...", hxui::BtnGhost, opBrowse)->Surface = hxui::CARD;
  mw.scanButton = hxui::NewButton(w, inst, 496, l.y3, 128, 36, "开始扫描", hxui::BtnPrimary, opScan);
  mw.groupList = hxui::NewList(w, inst, 32, l.listTop, 816, l.listBottom - l.listTop, kListID);
  mw.previewButton =
      hxui::NewButton(w, inst, 32, kButtonRow, 200, 36, "预览待删 (dry-run)", hxui::BtnPrimary, opPreview);
  mw.recycleButton =
      hxui::NewButton(w, inst, 248, kButtonRow, 200, 36, "清理（回收站）", hxui::BtnGhost, [] { opClean("recycle"); });
  mw.hardButton =
      hxui::NewButton(w, inst, 464, kButtonRow, 140, 36, "直接删除", hxui::BtnDanger, [] { opClean("hard"); });
  // No rows are mapped yet, so this greys all three buttons until renderGroups runs.
  syncGroupButtons();
  mw.form = hxui::NewForm(w);
  mw.form.Register(mw.dirEdit, "扫描目录");
  // A scan kept from the last run is listed at once: the form names its
  // folder and the status line says whose groups these are, so they never
  // stand under an empty form that asks for a folder.
  if (auto scan = store().getScan()) {
    mw.dirEdit->SetText(scan->Dir);
    // Keeps date, hour and minute: YYYY-MM-DDTHH:MM:SS becomes YYYY-MM-DD HH:MM. The length test
    // protects the index when the stored text is short.
    std::string when = scan->ScannedAt.substr(0, 16);
    if (when.size() > 10 && when[10] == 'T') when[10] = ' ';
    mw.statusText = Format("已载入上次的扫描结果（%s 扫描）：%d 个文件，%d 个重复组。", when, scan->Files,
                           int64_t(scan->Groups.size()));
  }
  if (hxui::AuditEnabled()) hxui::AuditHost(w);
}

}  // namespace

void uiLog(const std::string& line) {
  // The line is copied into the closure, since the caller's string may be gone when it runs.
  mw.ui.postToUi([line] {
    mw.logLines.push_back(line);
    // The size test is needed: with fewer than six lines, end() - 6 would point before the first.
    if (mw.logLines.size() > 6) mw.logLines.erase(mw.logLines.begin(), mw.logLines.end() - 6);
  });
}

// An empty text keeps the status line as it is.
void uiProgress(const std::string& text) {
  if (text.empty()) return;
  mw.ui.postToUi([text] { mw.statusText = text; });
}

void runWindow() {
  hxui::InitDpiCompat();
  mw.inst = GetModuleHandleW(nullptr);
  mw.trayIcon = LoadIconW(nullptr, IDI_APPLICATION);
  HWND hwnd = hxui::CreateToolWindow({.cls = kClass,
                                      .proc = wndProc,
                                      .title = "禾岫查重",
                                      .clientW = kClientW,
                                      .clientH = kClientH,
                                      .icon = mw.trayIcon})
                  .hwnd;
  if (!hwnd) return;
  mw.hwnd = hwnd;
  // Attached before the controls are made; texts queued earlier run at drain(), after
  // createControls, so a waiting status text replaces the one set there.
  mw.ui.attach(hwnd);
  createControls(hwnd);
  mw.tray.add(hwnd, kTrayMsg, mw.trayIcon, "禾岫查重 - 重复文件查找清理工具");
  mw.ui.drain();
  repaint();
  renderGroups();
  ShowWindow(hwnd, SW_SHOW);
  runMessageLoop();
  mw.hwnd = nullptr;
}

}  // namespace hx::dup
