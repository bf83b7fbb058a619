// hx-disk's main window: the drive chooser and path box with their scan flow
// (start, cancel, a 200 ms poll of the running task with live rows), the
// three views (folder ranking, treemap, cleanup candidates), the folder and
// file dialogs with the two exports, and the capability dialog. The window
// is resizable; every control's place comes from the layout arithmetic and
// the surface is painted by paint.cpp; the clean view is cleanview.cpp. Scans
// and exports run on workers that leave their outcome in a guarded
// slot and post a message; the main thread owns every control.
#include "window.h"

#include <windows.h>
#include <commdlg.h>
#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "actions.h"
#include "api.h"
#include "cleanview.h"
#include "listdlg.h"
#include "export.h"
#include "frame/ai.h"
#include "frame/entry.h"
#include "frame/localtime.h"
#include "frame/text.h"
#include "frame/win/win.h"
#include "hxui/adopt.h"
#include "hxui/button.h"
#include "hxui/canvas.h"
#include "hxui/check.h"
#include "hxui/dpi.h"
#include "hxui/frame_proc.h"
#include "hxui/edit.h"
#include "hxui/keys.h"
#include "hxui/layout_audit.h"
#include "hxui/list.h"
#include "hxui/panel.h"
#include "hxui/scale_forced.h"
#include "hxui/select.h"
#include "hxui/theme.h"
#include "hxui/validate.h"
#include "layout.h"
#include "paint.h"
#include "settings.h"

namespace hx::disk {
namespace {

constexpr wchar_t kClass[] = L"HexiuDiskMainWnd";
constexpr int kListID = 7001;
constexpr UINT kExportMsg = WM_APP + 15, kVolumeMsg = WM_APP + 16;
constexpr UINT_PTR kPollTimer = 1;

// The volume facts the overview shows, read on a worker and kept for a few
// seconds; until the first answer for a path the card shows "—".
struct volumeSlot {
  std::mutex mu;
  std::string path;
  VolumeInfo info;
  bool known = false, pending = false;
  int64_t at = 0;
};

// Process-wide: the main window's state (one window of the process; its window
// procedure, a system callback, reaches it here).
struct Main {
  HWND hwnd = nullptr;
  HINSTANCE inst = nullptr;
  int port = 0;  // the control channel's port, shown in the capability dialog
  hxui::Select* drive = nullptr;
  std::vector<std::string> drives;  // the roots behind the drive chooser's entries 1..n
  hxui::Edit* path = nullptr;
  hxui::Button *browse = nullptr, *scan = nullptr, *stop = nullptr, *ai = nullptr, *tabRank = nullptr,
               *tabMap = nullptr, *tabClean = nullptr, *csv = nullptr, *md = nullptr;
  hxui::List* list = nullptr;
  hxui::Form form;
  bool uiReady = false;
  topLayout top;
  std::string view = "rank";
  std::string status = "选择盘符或目录，点「开始扫描」";
  std::string pathText;  // the path box's text, trimmed
  std::shared_ptr<ScanTask> task;
  bool scanHandled = true, scanAudited = false;
  std::string scanPathText;
  int64_t scanPathAt = 0, scanRowAt = 0;
  std::vector<std::string> rowPaths;               // rank view: the folder of each row
  std::vector<std::shared_ptr<DirNode>> rowNodes;  // rank view: the folder of each row
  std::set<std::string> expandDir;                 // folders whose subfolders the ranking shows
  int statusMin = 0, statusMax = 0;                // client x between the bottom button groups
  volumeSlot vol;
  // The export running on a worker: its button, loading meanwhile, and the
  // finished export's status text, left under exportMu.
  hxui::Button* exportBtn = nullptr;
  std::mutex exportMu;
  std::string exportDone;
};
Main mw;

int64_t unixMS() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

void setStatus(const std::string& s) {
  mw.status = s;
  if (mw.hwnd) InvalidateRect(mw.hwnd, nullptr, FALSE);
  logf("状态：%s", s);
}

void auditBeforeRowsChange(HWND hwnd) {
  if (hwnd && hxui::AuditEnabled()) hxui::AuditNow(hwnd);
}

namespace {

bool scanRunning() { return mw.task && taskState(*mw.task) == "running"; }

std::optional<VolumeInfo> volumeFor(const std::string& path) {
  std::lock_guard<std::mutex> lk(mw.vol.mu);
  bool mine = mw.vol.known && mw.vol.path == path;
  if ((!mine || unixMS() - mw.vol.at >= 5000) && !mw.vol.pending) {
    mw.vol.pending = true;
    std::thread([path] {
      VolumeInfo v = volumeOf(path);
      {
        std::lock_guard<std::mutex> lk(mw.vol.mu);
        mw.vol.path = path;
        mw.vol.info = v;
        mw.vol.known = true;
        mw.vol.pending = false;
        mw.vol.at = unixMS();
      }
      if (mw.hwnd) PostMessageW(mw.hwnd, kVolumeMsg, 0, 0);
    }).detach();
  }
  if (mine) return mw.vol.info;
  return std::nullopt;
}

paintView currentView() {
  return {mw.uiReady,        mw.view,  mw.task,      mw.status,    mw.pathText, mw.scanPathText,
          mw.top.contentTop, &mw.form, mw.statusMin, mw.statusMax, volumeFor};
}

// The overview card's band, the only part that changes on a poll tick. The
// painter's units are the window's own; the band is asked for in the
// screen's pixels, which an enlarged window has more of (a band in the
// painter's units left the right of the card unpainted: a volume's free
// space that arrived after the first paint showed as its first digit
// beside the rest of the "—" before it).
void invalidateCard() {
  RECT rc{};
  GetClientRect(mw.hwnd, &rc);
  const double f = std::max(hxui::forcedScaleOf(mw.hwnd), 1.0);
  const int top = int(56 * f), bottom = int(std::ceil((overviewCardHeight(currentView()) + 56) * f));
  RECT band{0, top, rc.right, bottom};
  InvalidateRect(mw.hwnd, &band, FALSE);
}

// Rows of the ranking: a folder's subfolders depth first, an expanded
// folder's own subfolders right below it. Sizes are read as they stand.
// Sorted (a finished scan), each level also has a row for the files lying
// directly in its folder, so that each row's share is its part of the total.
struct treeRows {
  std::vector<hxui::ListItem> rows;
  std::vector<std::string> paths;
  std::vector<std::shared_ptr<DirNode>> nodes;
};

treeRows treeItems(const std::shared_ptr<DirNode>& root, bool sortBySize) {
  treeRows out;
  if (!root) return out;
  int64_t total = root->Size.load();
  std::function<void(const DirNode&, int)> walk = [&](const DirNode& n, int depth) {
    std::vector<ShareEntry> entries;
    if (sortBySize) {
      entries = shareEntries(n);
    } else {
      for (const auto& k : n.children()) entries.push_back({k->Name, k->Size.load(), k->Files.load(), k});
    }
    for (const ShareEntry& e : entries) {
      const std::shared_ptr<DirNode>& k = e.Node;
      bool hasKids = k && !k->children().empty(), open = k && mw.expandDir.count(k->Path) != 0;
      std::string indent;
      for (int i = 0; i < depth; ++i) indent += "\u3000";
      hxui::ListItem it;
      it.Title = indent + (hasKids ? (open ? "▾" : "▸") : " ") + " " + e.Name;
      it.Sub = humanSize(e.Size) + " · " + humanCount(e.Files) + " 个文件 · " + (k ? k->Path : n.Path);
      it.Badge = total > 0 ? Format("%.1f%%", double(e.Size) / double(total) * 100) : "0.0%";
      it.BadgeColor = colCyan;
      it.Progress = total > 0 ? double(e.Size) / double(total) : 0;
      out.rows.push_back(it);
      out.paths.push_back(k ? k->Path : n.Path + "\\" + kOwnFilesName);
      out.nodes.push_back(k);
      if (open) walk(*k, depth + 1);
    }
  };
  walk(*root, 0);
  return out;
}

// The placeholder bars while a scan has no rows yet, on or off.
void showSkeleton(bool on) {
  if (mw.list->skeleton == on) return;
  auditBeforeRowsChange(mw.hwnd);
  mw.list->SetSkeleton(on);
}

void rebuildTree() {
  auditBeforeRowsChange(mw.hwnd);
  mw.rowPaths.clear();
  mw.rowNodes.clear();
  mw.list->SetMulti(false);
  std::shared_ptr<DirNode> root = mw.task ? mw.task->SC->Root() : nullptr;
  if (!root) {
    mw.list->SetEmpty("暂无扫描结果", "选择盘符或目录后点「开始扫描」");
    mw.list->Reset({});
    return;
  }
  treeRows t = treeItems(root, true);
  if (t.rows.empty()) {
    if (scanRunning()) mw.list->SetEmpty("正在扫描…", "子目录出现后会自动刷新");
    else mw.list->SetEmpty("该目录没有子目录", "可把扫描层数设为不限制后重新扫描");
    mw.list->Reset({});
    return;
  }
  mw.rowPaths = t.paths;
  mw.rowNodes = t.nodes;
  mw.list->ResetKeep(t.rows, -1);
}

// While a scan runs rows are only appended or updated in place, so the list
// does not jump while sizes grow.
void appendScanRows() {
  std::shared_ptr<DirNode> root = mw.task->SC->Root();
  if (!root) return;
  treeRows t = treeItems(root, false);
  if (t.rows.empty()) {
    showSkeleton(true);
    return;
  }
  size_t n = mw.rowPaths.size();
  if (n < t.paths.size() && std::equal(mw.rowPaths.begin(), mw.rowPaths.end(), t.paths.begin())) {
    if (n == 0) auditBeforeRowsChange(mw.hwnd);  // the skeleton gives way to rows
    mw.list->UpdateTexts(std::vector<hxui::ListItem>(t.rows.begin(), t.rows.begin() + long(n)));
    mw.list->Append(std::vector<hxui::ListItem>(t.rows.begin() + long(n), t.rows.end()));
    mw.rowPaths = t.paths;
    mw.rowNodes = t.nodes;
    showSkeleton(false);
  } else if (t.paths == mw.rowPaths) {
    mw.list->UpdateTexts(t.rows);
  }
}

// By value: the rebuild below replaces the row list the caller's node may come from.
void toggleExpand(std::shared_ptr<DirNode> node) {
  if (!node || node->children().empty()) return setStatus("该目录没有子目录，无法展开");
  bool open = !mw.expandDir.erase(node->Path);
  if (open) mw.expandDir.insert(node->Path);
  rebuildTree();
  setStatus((open ? "已展开 " : "已收起 ") + node->Name);
}

void setView(const std::string& v) {
  mw.view = v;
  ShowWindow(mw.list->Hwnd, v == "rank" ? SW_SHOW : SW_HIDE);
  mw.tabRank->SetVariant(v == "rank" ? hxui::BtnPrimary : hxui::BtnGhost);
  mw.tabMap->SetVariant(v == "map" ? hxui::BtnPrimary : hxui::BtnGhost);
  mw.tabClean->SetVariant(v == "clean" ? hxui::BtnPrimary : hxui::BtnGhost);
  showCleanView(v == "clean");
  if (v == "rank") rebuildTree();
  else if (v == "map") setStatus("占比图：按一级子目录大小铺满矩形，面积即占比");
  if (mw.hwnd) {
    if (hxui::AuditEnabled()) hxui::AuditNow(mw.hwnd);
    InvalidateRect(mw.hwnd, nullptr, FALSE);
  }
}

void uiStartScan() {
  if (cleanRunning()) return setStatus("清理进行中，请稍候再扫描");
  if (scanRunning()) return setStatus("已有扫描任务在运行，可点「停止」后重试");
  std::string p(TrimSpace(mw.path->Text()));
  mw.form.ClearAll();
  if (p.empty()) {
    mw.form.Fail(mw.path, "请填写或选择要扫描的目录");
    mw.path->Focus();
    return setStatus("扫描目录为空：请先选择盘符或输入目录");
  }
  const Config cfg = getConfig();
  std::string err;
  auto t = StartScanTask({p, cfg.DefaultDepth, cfg.IncludeSystem}, &err);
  if (!t) {
    mw.form.Fail(mw.path, err);
    return setStatus("无法开始扫描：" + err);
  }
  mw.task = t;
  mw.pathText = mw.scanPathText = t->Opt.Path;
  mw.expandDir.clear();
  mw.scanHandled = mw.scanAudited = false;
  mw.scanPathAt = mw.scanRowAt = 0;
  mw.scan->SetLoading(true, "扫描中");
  mw.stop->SetEnabled(true);
  mw.csv->SetEnabled(false);
  mw.md->SetEnabled(false);
  mw.tabClean->SetEnabled(false);
  cleanViewScanPhase(true);
  setView("rank");
  showSkeleton(true);
  setStatus("正在扫描，可随时取消");
  // The poll runs only while a scan does: an idle window sleeps.
  SetTimer(mw.hwnd, kPollTimer, 200, nullptr);
  logf("开始扫描：%s（深度 %d，含系统目录 %v，任务 %s）", t->Opt.Path, t->Opt.Depth, t->Opt.IncludeSystem, t->ID);
  rememberScanPath(t->Opt.Path);
}

void uiStopScan() {
  if (!scanRunning()) return setStatus("当前没有正在运行的扫描");
  mw.task->SC->Abort();
  logf("扫描中止请求：%s", mw.task->Opt.Path);
  setStatus("正在取消，已扫结果会保留");
}

void finishScan() {
  KillTimer(mw.hwnd, kPollTimer);
  mw.scanHandled = true;
  mw.scan->SetLoading(false, "");
  mw.stop->SetEnabled(false);
  std::string state = taskState(*mw.task);
  ScanProgress p = mw.task->SC->Progress();
  std::shared_ptr<DirNode> root = mw.task->SC->Root();
  if (state == "aborted") {
    setStatus("已取消 · 已扫描 " + humanCount(p.Files) + " 项");
  } else if (state == "failed") {
    setStatus("扫描失败：" + mw.task->err());
  } else {
    std::string size = humanSize(root ? root->Size.load() : 0), el = fmtElapsed(p.ElapsedMS);
    setStatus("完成 " + size + " · " + humanCount(p.Files) + " 文件 · " + el);
    logf("扫描完成：%s · %s 文件 / %s 目录 · 用时 %s · 无法访问 %d", size, humanCount(p.Files), humanCount(p.Dirs), el,
         p.Denied);
  }
  bool exportable = root && state == "done";
  mw.csv->SetEnabled(exportable);
  mw.md->SetEnabled(exportable);
  mw.tabClean->SetEnabled(true);
  cleanViewScanPhase(false);
  showSkeleton(false);
  rebuildTree();
  setView("rank");
  InvalidateRect(mw.hwnd, nullptr, FALSE);
}

void pollScan() {
  if (!mw.task) return;
  if (!scanRunning()) {
    if (!mw.scanHandled) finishScan();
    return;
  }
  ScanProgress p = mw.task->SC->Progress();
  int64_t now = unixMS();
  if (now - mw.scanPathAt >= 500 && !p.Current.empty() && p.Current != mw.scanPathText) {
    mw.scanPathText = p.Current;
    mw.scanPathAt = now;
  }
  if (now - mw.scanRowAt >= 600) {
    mw.scanRowAt = now;
    appendScanRows();
  }
  if (hxui::AuditEnabled() && !mw.scanAudited && p.ElapsedMS > 800) {
    mw.scanAudited = true;
    hxui::AuditNow(mw.hwnd);
  }
  invalidateCard();
}

void choosePath(const std::string& p, const std::string& status) {
  mw.pathText = p;
  mw.path->SetText(p);
  mw.form.ClearError(mw.path);
  setStatus(status);
}

void onDrive(int i) {
  if (i <= 0 || size_t(i) > mw.drives.size()) return;
  const std::string& d = mw.drives[size_t(i) - 1];
  choosePath(d, "已选择盘符 " + d + "，点「开始扫描」");
}

void uiBrowse() {
  wchar_t display[260] = {};
  BROWSEINFOW bi{};
  bi.hwndOwner = mw.hwnd;
  bi.pszDisplayName = display;
  bi.lpszTitle = L"选择要扫描的目录";
  bi.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  PIDLIST_ABSOLUTE pidl = SHBrowseForFolderW(&bi);
  if (!pidl) return setStatus("未选择目录");
  wchar_t buf[520] = {};
  BOOL ok = SHGetPathFromIDListW(pidl, buf);
  CoTaskMemFree(pidl);
  if (!ok) return setStatus("无法解析所选目录路径");
  std::string p = Narrow(buf);
  if (p.empty()) return setStatus("所选目录路径为空");
  choosePath(p, "已选择目录：" + p + "，点「开始扫描」");
}

// Each part, then one more zero unit: the form of a file dialog's filter.
std::wstring utf16Filter(const std::vector<std::string>& parts) {
  std::wstring out;
  for (const auto& p : parts) {
    out += Widen(p);
    out.push_back(L'\0');
  }
  out.push_back(L'\0');
  return out;
}

bool saveFileDialog(const std::string& title, const std::string& label, const std::string& ext,
                    const std::string& defName, std::string* out) {
  std::vector<wchar_t> buf(1024, 0);
  std::wstring name = Widen(defName).substr(0, 1023);
  std::copy(name.begin(), name.end(), buf.begin());
  std::wstring filter = utf16Filter({label + " (*." + ext + ")", "*." + ext, "所有文件 (*.*)", "*.*"});
  std::wstring wtitle = Widen(title), wext = Widen(ext);
  OPENFILENAMEW o{};
  o.lStructSize = OPENFILENAME_SIZE_VERSION_400W;
  o.hwndOwner = mw.hwnd;
  o.lpstrFilter = filter.c_str();
  o.nFilterIndex = 1;
  o.lpstrFile = buf.data();
  o.nMaxFile = DWORD(buf.size());
  o.lpstrTitle = wtitle.c_str();
  o.lpstrDefExt = wext.c_str();
  o.Flags = OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_OVERWRITEPROMPT;
  if (!GetSaveFileNameW(&o)) return false;
  *out = Narrow(buf.data());
  return true;
}

// The export is written on a worker so the window keeps answering; its
// button stays in its loading state until the outcome comes back.
void uiExport(bool md) {
  auto t = mw.task;
  if (!t || !t->SC->Root() || taskState(*t) != "done") return setStatus("还没有可导出的完整扫描结果，请先完成一次扫描");
  if (mw.exportBtn) return setStatus("正在导出，请稍候…");
  std::string ext = md ? "md" : "csv", label = md ? "Markdown 报告" : "CSV 清单";
  std::string day = localTimeText(std::time(nullptr), "%Y%m%d");
  std::string file;
  if (!saveFileDialog(md ? "导出 Markdown 报告" : "导出 CSV 清单", label, ext, "disk-report-" + day + "." + ext,
                      &file) ||
      file.empty())
    return setStatus("已取消导出");
  mw.exportBtn = md ? mw.md : mw.csv;
  mw.exportBtn->SetLoading(true, "导出中…");
  std::thread([t, file, md, label] {
    std::string err = md ? exportMarkdown(*t, file, 20000) : exportCSV(*t, file, 20000);
    {
      std::lock_guard<std::mutex> lk(mw.exportMu);
      mw.exportDone = err.empty() ? "已导出 " + label + "：" + file : "导出失败：" + err;
    }
    if (mw.hwnd) PostMessageW(mw.hwnd, kExportMsg, 0, 0);
  }).detach();
}

void uiShowAI() {
  json::Value doc = aiSchema(mw.port);
  dialogOptions o;
  o.Title = "AI 说明";
  o.Hint = "清理必须 confirm:true；删除一律送系统回收站；系统目录与回收站条目默认不可勾选";
  auto sep = [&](const char* text) {
    hxui::ListItem it;
    it.Sep = text;
    o.Items.push_back(it);
  };
  auto row = [&](std::string title, std::string sub, const char* badge, COLORREF color) {
    hxui::ListItem it;
    it.Title = std::move(title);
    it.Sub = std::move(sub);
    it.Badge = badge;
    it.BadgeColor = color;
    o.Items.push_back(it);
  };
  auto text = [](const json::Value& v, const char* key) {
    return v.contains(key) && v[key].is_string() ? v[key].get<std::string>() : std::string();
  };
  sep("HTTP 接口（仅本机 127.0.0.1）");
  for (const auto& e : doc["endpoints"])
    row(text(e, "method") + " " + text(e, "path"), text(e, "desc"), "接口", colCyan);
  sep("无头命令");
  for (const auto& c : doc["cli"]) row(text(c, "cmd"), text(c, "desc"), "CLI", hxui::AMBER);
  sep("常见问法（可直接发给 AI）");
  for (const auto& q : doc["example_questions"])
    row(q.get<std::string>(), "示例问法：AI 调 /api/scan + /api/candidates 完成", "问法", hxui::GREEN);
  showDialog(mw.hwnd, o);
}

int designPx(int px) {
  int k = hxui::Scale(1000);
  return k > 0 ? int(int64_t(px) * 1000 / k) : px;
}

// A button's label width in design pixels, rounded up.
int wantedWidth(const hxui::Button* b) {
  int k = hxui::Scale(1000), px = b ? hxui::ButtonWidth(b->Text(), "") : 0;
  return k > 0 ? int((int64_t(px) * 1000 + k - 1) / k) : px;
}

// A button at its place, widened to its label when that is wider.
void placeButton(hxui::Button* b, const box& r) {
  if (!b || !b->Hwnd) return;
  int w = std::max(hxui::Scale(r.W), hxui::ButtonWidth(b->Text(), ""));
  MoveWindow(b->Hwnd, hxui::Scale(r.X), hxui::Scale(r.Y), w, hxui::Scale(r.H), TRUE);
}

void placeSelect(hxui::Select* s, const box& r) {
  if (!s || !s->Hwnd) return;
  s->Collapse();
  s->x = hxui::Scale(r.X), s->y = hxui::Scale(r.Y), s->w = hxui::Scale(r.W), s->h = hxui::Scale(r.H);
  MoveWindow(s->Hwnd, s->x, s->y, s->w, s->h, TRUE);
}

int clientEdge(hxui::Button* b, bool right) {
  RECT r{};
  if (!b || !b->Hwnd || !GetWindowRect(b->Hwnd, &r)) return 0;
  MapWindowPoints(nullptr, mw.hwnd, reinterpret_cast<POINT*>(&r), 2);
  return right ? r.right : r.left;
}

// Labels wider than the table's widths (another font, a larger scale) move
// their neighbours instead of covering them.
void layoutAll() {
  try {
    SIZE cs = hxui::ClientSize(mw.hwnd);
    if (cs.cx <= 0 || cs.cy <= 0) return;
    // Client pixels back to design pixels: MoveControl scales once more.
    int w = designPx(cs.cx), h = designPx(cs.cy);
    mainLayout l = layoutFor(w, h, mw.top);
    fitRow({&l.browse, &l.scan, &l.stop, &l.ai},
           {wantedWidth(mw.browse), wantedWidth(mw.scan), wantedWidth(mw.stop), wantedWidth(mw.ai)}, true, 8);
    l.path.W = std::max(std::min(l.path.W, l.browse.X - 8 - l.path.X), 120);
    fitRow({&l.tabRank, &l.tabMap, &l.tabClean},
           {wantedWidth(mw.tabRank), wantedWidth(mw.tabMap), wantedWidth(mw.tabClean)}, false, 8);
    fitRow({&l.md, &l.csv}, {wantedWidth(mw.md), wantedWidth(mw.csv)}, true, 8);
    placeSelect(mw.drive, l.drive);
    hxui::MoveControl(mw.path->Hwnd, l.path.X, l.path.Y, l.path.W, l.path.H);
    placeButton(mw.browse, l.browse);
    placeButton(mw.scan, l.scan);
    placeButton(mw.stop, l.stop);
    placeButton(mw.ai, l.ai);
    placeButton(mw.tabRank, l.tabRank);
    placeButton(mw.tabMap, l.tabMap);
    placeButton(mw.tabClean, l.tabClean);
    hxui::MoveControl(mw.list->Hwnd, l.list.X, l.list.Y, l.list.W, l.list.H);
    layoutCleanView(l);
    placeButton(mw.csv, l.csv);
    placeButton(mw.md, l.md);
    mw.statusMin = clientEdge(cleanViewLastButton(), true) + hxui::Scale(8);
    mw.statusMax = clientEdge(mw.md, false) - hxui::Scale(8);
  } catch (const std::exception& e) {
    logf("布局异常：%v\n%s", std::string(e.what()), stackFrames());
  }
}

// The least client height in design pixels: kMinClientH, or on a screen
// whose work area holds less at the enlarged scale, what it holds, down to
// the layout's own floor. The window then fits the screen whole.
int minClientH(HWND hwnd) {
  double f = hxui::FactorFor(hwnd);  // the window's own: it may hold less than the one asked for
  RECT wa = hxui::WorkAreaOf(hwnd);
  if (f <= 1 || wa.bottom <= wa.top) return kMinClientH;
  RECT frame{0, 0, 0, 0};
  AdjustWindowRectEx(&frame, DWORD(GetWindowLongPtrW(hwnd, GWL_STYLE)), FALSE,
                     DWORD(GetWindowLongPtrW(hwnd, GWL_EXSTYLE)));
  int fits = int(double(wa.bottom - wa.top - (frame.bottom - frame.top)) / f) - 1;
  return std::clamp(fits, kFitClientH, kMinClientH);
}

LRESULT handle(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  const hxui::FrameRules rules{.paint = [](HWND h) { paintMain(h, currentView()); },
                               .onDestroy = [] { KillTimer(mw.hwnd, kPollTimer); }};
  if (LRESULT r; hxui::FrameMessage(rules, hwnd, msg, wp, lp, &r)) return r;
  switch (msg) {
    case WM_SIZE:
      if (mw.uiReady) layoutAll();
      if (hxui::AuditEnabled()) {
        auto issues = hxui::AuditNow(hwnd);
        logf("AuditNow issues=%d（客户区 %d×%d）", int(issues.size()), int(LOWORD(lp)), int(HIWORD(lp)));
      }
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case WM_GETMINMAXINFO: hxui::SetMinTrack(lp, kMinClientW, minClientH(hwnd)); return 0;
    case WM_TIMER:
      if (wp == kPollTimer) pollScan();
      else hxui::HandleTimer(hwnd, msg, wp, lp);
      return 0;
    case WM_DPICHANGED:
      hxui::HandleDpiChanged(hwnd, msg, wp, lp);
      layoutAll();
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case kVolumeMsg:
      // The answer may belong to a path no longer shown: the repaint asks again.
      invalidateCard();
      return 0;
    case kExportMsg: {
      std::string s;
      {
        std::lock_guard<std::mutex> lk(mw.exportMu);
        s = mw.exportDone;
      }
      if (mw.exportBtn) mw.exportBtn->SetLoading(false, "");
      mw.exportBtn = nullptr;
      setStatus(s);
      return 0;
    }
    case WM_COMMAND:
      if (cleanViewMessage(hwnd, msg, wp, lp)) return 0;
      if (LOWORD(wp) == kListID && HIWORD(wp) == hxui::ListDblClick && mw.view == "rank") {
        int i = mw.list->Selected();
        if (i >= 0 && size_t(i) < mw.rowNodes.size()) toggleExpand(mw.rowNodes[size_t(i)]);
      }
      return 0;
    default:
      if (cleanViewMessage(hwnd, msg, wp, lp)) return 0;
      break;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

LRESULT CALLBACK wndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  try {
    return handle(hwnd, msg, wp, lp);
  } catch (const std::exception& e) {
    logf("窗口过程异常 msg=0x%X：%v\n%s", int64_t(msg), std::string(e.what()), stackFrames());
    return 0;
  }
}

void createControls(HWND w) {
  HINSTANCE inst = mw.inst;
  mw.top = computeTopLayout(overviewLayout().h, [](int n) { return hxui::Scale(n); });
  const Config cfg = getConfig();
  mw.form = hxui::NewForm(w);
  int ty = mw.top.toolbarY, by = kDesignH - 56;
  std::vector<std::string> entries{"选择盘符…"};
  mw.drives = driveList();
  entries.insert(entries.end(), mw.drives.begin(), mw.drives.end());
  mw.drive = hxui::NewSelect(w, inst, 20, ty, 140, 36, entries, 0, onDrive);
  // Above the box lies the overview card's text: the list drops over the
  // tabs and the content instead, which it hides while open.
  mw.drive->preferBelow = true;
  hxui::EditOptions o;
  o.Placeholder = "例如 C:\\Windows 或 D:\\";
  o.OnChange = [] {
    mw.pathText = std::string(TrimSpace(mw.path->Text()));
    mw.form.ClearError(mw.path);
  };
  mw.path = hxui::NewEdit(w, inst, 168, ty, kDesignW - 638, 36, o);
  mw.browse = hxui::NewButton(w, inst, kDesignW - 462, ty, 110, 36, "选择目录…", hxui::BtnGhost, uiBrowse);
  mw.scan = hxui::NewButton(w, inst, kDesignW - 344, ty, 112, 36, "开始扫描", hxui::BtnPrimary, uiStartScan);
  mw.stop = hxui::NewButton(w, inst, kDesignW - 224, ty, 96, 36, "取消", hxui::BtnGhost, uiStopScan);
  mw.ai = hxui::NewButton(w, inst, kDesignW - 120, ty, 100, 36, "AI 说明", hxui::BtnGhost, uiShowAI);
  mw.tabRank =
      hxui::NewButton(w, inst, 20, mw.top.tabsY, 104, 36, "大小排行", hxui::BtnPrimary, [] { setView("rank"); });
  mw.tabMap = hxui::NewButton(w, inst, 132, mw.top.tabsY, 92, 36, "占比图", hxui::BtnGhost, [] { setView("map"); });
  mw.tabClean =
      hxui::NewButton(w, inst, 232, mw.top.tabsY, 112, 36, "清理候选", hxui::BtnGhost, [] { setView("clean"); });
  mw.list = hxui::NewList(w, inst, 20, mw.top.contentTop, 1040, 380, kListID);
  mw.list->SetItemHeight(68);
  mw.list->SetEmpty("暂无扫描结果", "选择盘符或目录后点「开始扫描」");
  createCleanView(w);
  mw.csv = hxui::NewButton(w, inst, kDesignW - 124, by, 104, 36, "导出 CSV", hxui::BtnGhost, [] { uiExport(false); });
  mw.md =
      hxui::NewButton(w, inst, kDesignW - 288, by, 156, 36, "导出 Markdown", hxui::BtnGhost, [] { uiExport(true); });
  mw.form.Register(mw.path, "扫描目录");
  // The drive select stands before it in its row; the folder box is the
  // window's first field.
  hxui::SetInitialFocus(w, mw.path->Box);
  mw.pathText = cfg.DefaultPath;
  if (mw.pathText.empty()) mw.pathText = envOr("SystemDrive", "") + "\\";
  mw.path->SetText(mw.pathText);
  mw.stop->SetEnabled(false);
  mw.csv->SetEnabled(false);
  mw.md->SetEnabled(false);
  mw.uiReady = true;
  layoutAll();
}

}  // namespace

void runWindow(bool hidden, int port) {
  hxui::InitDpiCompat();
  mw.inst = GetModuleHandleW(nullptr);
  mw.port = port;
  auto [big, small] = winIconPair(nullptr);
  registerWindowClass({kClass, wndProc, nullptr, nullptr, CS_HREDRAW | CS_VREDRAW});
  logf("窗口类已注册：%s", Narrow(kClass));
  HWND hwnd = createSizedWindow(kClass, kAppName, WS_OVERLAPPEDWINDOW, kDesignW, kDesignH);
  if (!hwnd) {
    logf("主窗口创建失败：%d", int64_t(GetLastError()));
    return;
  }
  mw.hwnd = hwnd;
  enableDarkTitleBar(hwnd);
  winIconApply(hwnd, big, small);
  createControls(hwnd);
  SIZE fit = hxui::FitWindowToWorkArea(hwnd);
  if (fit.cx > 0) logf("窗口适配工作区：客户区 %dx%d → %dx%d", kDesignW, kDesignH, int64_t(fit.cx), int64_t(fit.cy));
  if (hxui::ClampToWorkArea(hwnd).clamped) logf("窗口已移入工作区");
  ShowWindow(hwnd, hidden ? SW_HIDE : SW_SHOWNORMAL);
  UpdateWindow(hwnd);
  if (hxui::AuditEnabled()) hxui::AuditHost(hwnd);
  logf("主窗口已显示（hidden=%v，客户端 %dx%d 设计稿）", hidden, kDesignW, kDesignH);
  runMessageLoop();
  mw.hwnd = nullptr;
  logf("消息循环结束，进程退出");
}

}  // namespace hx::disk
