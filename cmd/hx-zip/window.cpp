// The main window: two path boxes, pack / unpack / list, the format switch
// and the result list that doubles as the program's log. Every operation
// runs on a worker of its own; workers and the channel's threads hand their
// rows and the badge over to the window's thread and touch nothing else.
#include "window.h"

#include <windows.h>
#include <commdlg.h>

#include <thread>

#include "archive.h"
#include "channel.h"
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
#include "hxui/layout_audit.h"
#include "hxui/list.h"
#include "hxui/panel.h"
#include "hxui/text_measure.h"
#include "hxui/theme.h"
#include "hxui/toolwin.h"
#include "hxui/validate.h"

namespace hx::arch {
namespace {

// Builds one fixed-size window over the file-scope state mw and drives archive work from it. A
// button handler reads the path boxes on the window's thread, reports a missing path and otherwise
// starts a detached worker holding its own copies. Workers answer through uiLog, uiItem and
// setStat, which queue closures on mw.ui; drainResults then moves the queued rows into the list.
// When a path box shows or drops its message, makeRoom shifts the controls and paintMain draws the
// cards from the same two growth values, so both must use the same design numbers. runWindow sets
// all this up in a fixed order and returns when the message loop ends.
const wchar_t kClass[] = L"HexiuZipMainWnd";
// Design units: every use goes through S before it reaches the system.
constexpr int kClientW = 880, kClientH = 600;
constexpr int kListID = 1004, kMaxRows = 300;
constexpr UINT kTrayMsg = WM_APP + 1;
constexpr UINT kMenuOpen = 9001, kMenuQuit = 9003;

using hxui::S;

struct Main {
  HWND hwnd = nullptr;
  HINSTANCE inst = nullptr;
  hxui::UiHandover ui;                  // rows and the badge from any thread
  // Only closures run by mw.ui and drainResults touch this, both on the window's thread, so it has
  // no lock.
  std::vector<hxui::ListItem> arrived;  // rows handed over since the last refresh, oldest first
  std::string statBadge = "就绪";
  hxui::Edit *editSrc = nullptr, *editDest = nullptr;
  hxui::Button *btnFmtZip = nullptr, *btnFmtTgz = nullptr;
  hxui::List* resultList = nullptr;
  hxui::Form uiForm;
  std::vector<hxui::ListItem> resultItems;  // newest first
  // Either "zip" or "targz"; it goes to PackArchive as it stands and is compared as text in
  // several places here.
  std::string uiFormat = "zip";
  TrayIcon tray;
  // While a path box shows its message its card grows by what the message
  // needs past the card's own padding; what lies below moves down by the
  // growth above it (srcGrow for the target card, both for the rest).
  int srcGrow = 0, destGrow = 0;
  // The place a control has with no message showing, already scaled. makeRoom adds the shift to
  // these values and not to the current position, so repeated calls do not add up.
  struct Placed {
    HWND h;
    int x, y, w, hgt;
    int band;  // 0 source card, 1 target card, 2 under both
  };
  std::vector<Placed> placed;
};
// Process-wide: the process has one main window; its window procedure, which
// the system calls without our context, reaches its state here.
Main mw;

void uiItem(hxui::ListItem row) {
  mw.ui.postToUi([row = std::move(row)]() mutable { mw.arrived.push_back(std::move(row)); });
}

void setStat(const std::string& s) {
  // The text is captured by value because the closure runs later, when the worker's string may be
  // gone.
  mw.ui.postToUi([s] {
    mw.statBadge = s;
    if (mw.hwnd) InvalidateRect(mw.hwnd, nullptr, FALSE);
  });
}

// After each hand-over: the rows that arrived go on top of the list, newest first.
void drainResults() {
  std::vector<hxui::ListItem> taken;
  // Swapping empties the queue in one step, so each row is taken once and a hand-over that only
  // changed the badge returns at the next test.
  taken.swap(mw.arrived);
  if (taken.empty()) return;
  std::vector<hxui::ListItem> rows(taken.rbegin(), taken.rend());
  rows.insert(rows.end(), mw.resultItems.begin(), mw.resultItems.end());
  // The oldest rows stand at the end, so the cut drops those: 290 old rows plus 20 new ones make
  // 310, and the last 10 go.
  if (rows.size() > size_t(kMaxRows)) rows.resize(kMaxRows);
  mw.resultItems = std::move(rows);
  if (mw.resultList) mw.resultList->Reset(mw.resultItems);
  InvalidateRect(mw.hwnd, nullptr, FALSE);
}

void applyFormatUI() {
  // The dot that marks the chosen format needs both buttons, so nothing happens until
  // createControls has stored the two.
  if (!mw.btnFmtZip || !mw.btnFmtTgz) return;
  bool zip = mw.uiFormat == "zip";
  mw.btnFmtZip->Icon = zip ? "●" : "";
  mw.btnFmtTgz->Icon = zip ? "" : "●";
  mw.btnFmtZip->Invalidate();
  mw.btnFmtTgz->Invalidate();
}

void chooseFormat(const char* f) {
  if (mw.uiFormat == f) return;
  mw.uiFormat = f;
  applyFormatUI();
  InvalidateRect(mw.hwnd, nullptr, FALSE);
}

std::string browseFile(bool save, const wchar_t* title, const wchar_t* filter, const wchar_t* defExt) {
  // The dialog writes into this buffer, which starts as zeros so that no file name is preselected.
  // It also bounds the length of the path that can come back.
  std::wstring buf(32768, L'\0');
  OPENFILENAMEW o{};
  o.lStructSize = sizeof o;
  o.hwndOwner = mw.hwnd;
  o.lpstrFilter = filter;
  o.lpstrFile = buf.data();
  o.nMaxFile = DWORD(buf.size());
  o.lpstrTitle = title;
  o.lpstrDefExt = defExt;
  o.Flags = OFN_HIDEREADONLY | (save ? OFN_OVERWRITEPROMPT : OFN_FILEMUSTEXIST);
  // Cancel and a failed dialog look the same to the callers: an empty string, on which they leave
  // the box as it was.
  if (!(save ? GetSaveFileNameW(&o) : GetOpenFileNameW(&o))) return "";
  // Going through c_str() ends the text at the first null; converting buf itself would carry the
  // zeros that fill the rest.
  return Narrow(buf.c_str());
}

void uiBrowseSrc() {
  std::string p =
      browseFile(false, L"选择源文件或压缩包", L"压缩包/文件\0*.zip;*.tar.gz;*.tgz;*.*\0所有文件\0*.*\0", nullptr);
  if (!p.empty()) mw.editSrc->SetText(p);
}

void uiBrowseDest() {
  std::string p =
      mw.uiFormat == "targz"
          ? browseFile(true, L"选择输出压缩包", L"tar.gz 压缩包\0*.tar.gz;*.tgz\0所有文件\0*.*\0", L"tar.gz")
          : browseFile(true, L"选择输出压缩包", L"zip 压缩包\0*.zip\0所有文件\0*.*\0", L"zip");
  if (!p.empty()) mw.editDest->SetText(p);
}

void opPack() {
  auto paths = splitPaths(mw.editSrc->Text());
  std::string out(TrimSpace(mw.editDest->Text()));
  // The two checks return one after the other, so with both boxes empty only the source box is
  // marked.
  if (paths.empty()) {
    mw.uiForm.Fail(mw.editSrc, "请填写要打包的文件/目录（多个用 ; 分隔）");
    uiLog("【打包】未开始：缺少源路径");
    return;
  }
  if (out.empty()) {
    mw.uiForm.Fail(mw.editDest, "请填写输出压缩包路径，如 D:\\data.zip");
    uiLog("【打包】未开始：缺少目标压缩包路径");
    return;
  }
  mw.uiForm.ClearAll();
  std::string format = mw.uiFormat;
  uiLog(Format("【打包】开始：%d 个源 → %s（格式 %s）", int(paths.size()), out, format));
  // Box texts and format are copied before the thread starts: the worker must not touch the
  // controls, and later typing or a format switch does not change a running job.
  std::thread([paths, out, format] {
    packResult r;
    // The error text doubles as the result: empty means success, and only then are the fields of r
    // reported.
    if (std::string e = PackArchive(paths, out, format, "", &r); !e.empty()) {
      uiLog("【打包】失败: " + e);
      setStat("失败");
      return;
    }
    uiLog("【打包】完成 → " + r.Out);
    uiLog(Format("        压缩前 %s → 压缩后 %s，共 %d 个条目", humanSizeMB(r.Orig), humanSizeMB(r.Size), r.Count));
    setStat(Format("%d 个条目", r.Count));
  }).detach();
}

void opUnpack() {
  std::string src(TrimSpace(mw.editSrc->Text())), dest(TrimSpace(mw.editDest->Text()));
  // Both boxes are tested before returning, so that two missing paths are marked together, unlike
  // in opPack.
  if (src.empty() || dest.empty()) {
    if (src.empty()) mw.uiForm.Fail(mw.editSrc, "请填写压缩包路径");
    if (dest.empty()) mw.uiForm.Fail(mw.editDest, "请填写解压目标目录");
    uiLog("【解压】未开始：缺少源压缩包或目标目录");
    return;
  }
  mw.uiForm.ClearAll();
  uiLog(Format("【解压】开始：%s → %s", src, dest));
  std::thread([src, dest] {
    int count = 0;
    std::string dir;
    if (std::string e = UnpackArchive(src, dest, &count, &dir); !e.empty()) {
      uiLog("【解压】失败: " + e);
      setStat("失败");
      return;
    }
    uiLog(Format("【解压】完成：%d 个条目 → %s", count, dir));
    setStat(Format("解压 %d 条", count));
  }).detach();
}

void opList() {
  std::string src(TrimSpace(mw.editSrc->Text()));
  if (src.empty()) return uiLog("【清单】请先在源路径填写压缩包路径");
  uiLog("【清单】读取：" + src);
  std::thread([src] {
    std::string hint;
    std::vector<archEntry> es;
    if (std::string e = ListArchive(src, &hint, &es); !e.empty()) {
      uiLog("【清单】失败: " + e);
      setStat("失败");
      return;
    }
    uiLog(Format("【清单】共 %d 个条目，编码提示: %s", int(es.size()), hint));
    // Rows are queued in archive order and the list puts later arrivals on top, so the last entry
    // ends up first. kMaxRows limits how many stay.
    for (const archEntry& e : es) {
      hxui::ListItem r;
      r.Title = e.Name;
      r.Sub = Format("%s（压缩 %s）· %s · %s", humanSizeMB(e.Size), humanSizeMB(e.Compressed),
                     e.Modified.empty() ? "-" : e.Modified, e.Encoding);
      r.Badge = e.IsDir ? "目录" : "文件";
      r.BadgeColor = e.IsDir ? hxui::AMBER : hxui::GREEN;
      uiItem(std::move(r));
    }
    setStat(Format("清单 %d 条", int(es.size())));
  }).detach();
}

// The log shows whole rows: a row cut by the list's bottom edge cannot be
// read, so the list takes the rows that fit in its room.
int logHeight(int room) {
  int row = mw.resultList ? mw.resultList->ItemHeight() : 0;
  if (row <= 0) return room;
  // Integer division drops the cut row: with rows of 40 and a room of 150, 150 / 40 * 40 gives
  // 120. The max keeps one row when the room is smaller than a row.
  return std::max(row, room / row * row);
}

void makeRoom() {
  // The box's bottom to its card's bottom.
  const int pad = S(60 + 92) - S(105 + 36);
  mw.srcGrow = std::max(0, mw.uiForm.Room(mw.editSrc) + S(6) - pad);
  mw.destGrow = std::max(0, mw.uiForm.Room(mw.editDest) + S(6) - pad);
  for (const Main::Placed& p : mw.placed) {
    // Band 1 sits below the source card only, so it moves by that card's growth; band 2 lies under
    // both cards and moves by the sum.
    int dy = p.band == 1 ? mw.srcGrow : p.band == 2 ? mw.srcGrow + mw.destGrow : 0;
    MoveWindow(p.h, p.x, p.y + dy, p.w, p.hgt, TRUE);
  }
  int below = mw.srcGrow + mw.destGrow;
  // The list moves down and loses the same height, so its bottom stays inside the result card,
  // whose lower edge does not move.
  if (mw.resultList) MoveWindow(mw.resultList->Hwnd, S(30), S(382) + below, S(820), logHeight(S(150) - below), TRUE);
  InvalidateRect(mw.hwnd, nullptr, FALSE);
}

void paintMain(HWND hwnd) {
  hxui::ClientPaint paint(hwnd, hxui::BG);
  HDC dc = paint.dc();
  int w = paint.w();
  hxui::DrawPanelTitle(dc, S(20), S(16), kAppName);
  std::string stat = mw.statBadge, fmt = mw.uiFormat == "targz" ? "TAR.GZ" : "ZIP";
  int sw = hxui::TextWidth(hxui::FontSmall(), stat), fw = hxui::TextWidth(hxui::FontSmall(), fmt);
  hxui::DrawBadge(dc, w - sw - S(40), S(22), stat, hxui::GREEN);
  // Badges are set from the right edge inward, and this one leaves room for the status text, whose
  // width varies. With w 880, sw 30 and fw 24 at 100% scale, the status badge starts at 810 and
  // this one at 758.
  hxui::DrawBadge(dc, w - sw - fw - S(68), S(22), fmt, hxui::ACCENT);
  const int g1 = mw.srcGrow, g = mw.srcGrow + mw.destGrow;
  hxui::DrawCard(dc, S(20), S(60), S(840), S(92) + g1, 10);
  hxui::DrawLabel(dc, S(36), S(72), "源路径（打包=文件/目录，多个用 ; 分隔；解压/清单=压缩包路径）", hxui::MUTED);
  hxui::DrawCard(dc, S(20), S(160) + g1, S(840), S(92) + mw.destGrow, 10);
  hxui::DrawLabel(dc, S(36), S(172) + g1, "目标路径（打包=输出压缩包路径；解压=解压目标目录）", hxui::MUTED);
  hxui::DrawLabel(dc, S(600), S(260) + g, "压缩格式", hxui::MUTED);
  // The top goes down by g and the height shrinks by g, so the bottom stays at 337 + 205 = 542,
  // clear of the hint line at 550.
  hxui::DrawCard(dc, S(20), S(337) + g, S(840), S(205) - g, 10);
  hxui::DrawLabel(dc, S(36), S(349) + g, "结果 / 清单", hxui::MUTED);
  hxui::DrawHint(dc, S(20), S(550),
                 "关闭窗口隐藏到托盘 · 托盘右键退出 · HTTP AI 控制端口 127.0.0.1:9710（--no-http 关闭）", hxui::MUTED);
  // Drawn last so that the cards do not paint over the form's messages.
  mw.uiForm.Draw(dc);
}

LRESULT CALLBACK wndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // Messages already arrive while the window is being created, before mw.hwnd and the controls are
  // set, so what runs from here must cope with null members.
  const hxui::FrameRules rules = hxui::TrayToolRules(paintMain, {S(kClientW), S(kClientH)}, mw.ui, drainResults,
                                                     mw.tray, kTrayMsg, kMenuOpen, kMenuQuit);
  if (LRESULT r; hxui::FrameMessage(rules, hwnd, msg, wp, lp, &r)) return r;
  return DefWindowProcW(hwnd, msg, wp, lp);
}

// A button at design position (x, y), noted with its band so that it moves
// when a path box above it shows its message.
hxui::Button* button(int x, int y, int w, const char* text, int variant, std::function<void()> click,
                     COLORREF surface = hxui::BG) {
  hxui::Button* b = hxui::ToolButton(mw.hwnd, mw.inst,
                                     {.x = S(x),
                                      .y = S(y),
                                      .w = S(w),
                                      .text = text,
                                      .variant = variant,
                                      .onClick = std::move(click),
                                      .surface = surface});
  // The band follows from the unscaled y, with the card tops 160 and 260 as limits: 105 gives 0,
  // 205 gives 1 and 293 gives 2. A button at a new height must fit these limits or it will not
  // move with its card.
  mw.placed.push_back({b->Hwnd, S(x), S(y), S(w), S(36), y < 160 ? 0 : y < 260 ? 1 : 2});
  return b;
}

void createControls() {
  hxui::EditOptions eo;
  eo.Placeholder = "要打包的文件/目录（多个用 ; 分隔）；解压/清单时填压缩包路径";
  mw.editSrc = hxui::NewEdit(mw.hwnd, mw.inst, S(36), S(105), S(636), S(36), eo);
  mw.placed.push_back({mw.editSrc->Box, S(36), S(105), S(636), S(36), 0});
  button(688, 105, 140, "浏览源文件…", hxui::BtnGhost, uiBrowseSrc, hxui::CARD);
  eo.Placeholder = "打包=输出压缩包路径（如 D:\\data.zip）；解压=解压目标目录";
  mw.editDest = hxui::NewEdit(mw.hwnd, mw.inst, S(36), S(205), S(636), S(36), eo);
  mw.placed.push_back({mw.editDest->Box, S(36), S(205), S(636), S(36), 1});
  button(688, 205, 140, "浏览目标…", hxui::BtnGhost, uiBrowseDest, hxui::CARD);
  mw.uiForm = hxui::NewForm(mw.hwnd);
  mw.uiForm.Register(mw.editSrc, "源路径");
  mw.uiForm.Register(mw.editDest, "目标路径");
  // From here on a change in the form's messages lays the window out again; makeRoom uses both
  // boxes, which therefore have to exist first.
  mw.uiForm.OnChange = makeRoom;
  button(20, 293, 150, "打包", hxui::BtnPrimary, opPack);
  button(182, 293, 150, "解压", hxui::BtnPrimary, opUnpack);
  button(344, 293, 150, "查看清单", hxui::BtnGhost, opList);
  mw.btnFmtZip = button(600, 293, 104, "ZIP", hxui::BtnGhost, [] { chooseFormat("zip"); });
  mw.btnFmtTgz = button(716, 293, 124, "TAR.GZ", hxui::BtnGhost, [] { chooseFormat("targz"); });
  applyFormatUI();
  mw.resultList = hxui::NewList(mw.hwnd, mw.inst, S(30), S(382), S(820), S(150), kListID);
  // The row height can be asked only once the list exists, so it is created at full height and
  // then trimmed to whole rows.
  MoveWindow(mw.resultList->Hwnd, S(30), S(382), S(820), logHeight(S(150)), FALSE);
  if (hxui::AuditEnabled()) hxui::AuditHost(mw.hwnd);
}

}  // namespace

void uiLog(const std::string& line) {
  hxui::ListItem r;
  r.Title = line;
  uiItem(std::move(r));
}

void runWindow() {
  mw.inst = GetModuleHandleW(nullptr);
  // Must come before the first use of S below, which turns the design size into the window's real
  // one.
  hxui::InitDpiCompat();
  HICON fallback = LoadIconW(nullptr, IDI_APPLICATION);
  mw.hwnd = hxui::CreateToolWindow({.cls = kClass,
                                    .proc = wndProc,
                                    .title = kAppName,
                                    .clientW = S(kClientW),
                                    .clientH = S(kClientH),
                                    .icon = fallback})
                .hwnd;
  if (!mw.hwnd) return;
  // Comes before the controls and the first uiLog, as rows reach the window through this
  // hand-over.
  mw.ui.attach(mw.hwnd);
  createControls();
  mw.tray.add(mw.hwnd, kTrayMsg, fallback, "禾岫压缩 - 本地压缩解压工具");
  uiLog("提示：点右上角 × 不退出，仅隐藏到托盘；托盘图标右键可退出。");
  ShowWindow(mw.hwnd, SW_SHOW);
  UpdateWindow(mw.hwnd);
  runMessageLoop();
  // setStat tests this handle before it repaints, so it must not keep naming a destroyed window.
  mw.hwnd = nullptr;
}

}  // namespace hx::arch
