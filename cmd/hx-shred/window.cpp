// The main window: the path box, preview, the passes switch, shred with a
// confirmation, the target list and the shred log. A shred runs on a worker
// that hands its progress and summary over to the main thread, which owns
// every control.
#include "window.h"

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "channel.h"
#include "engine.h"
#include "frame/log.h"
#include "frame/program.h"
#include "frame/text.h"
#include "frame/win/tray.h"
#include "frame/win/win.h"
#include "hxui/button.h"
#include "hxui/canvas.h"
#include "hxui/dpi.h"
#include "hxui/edit.h"
#include "hxui/keys.h"
#include "hxui/layout_audit.h"
#include "hxui/list.h"
#include "hxui/panel.h"
#include "hxui/text_measure.h"
#include "hxui/theme.h"
#include "hxui/toolwin.h"
#include "hxui/validate.h"
#include "hxui/frame_proc.h"
#include "hxui/handover.h"

namespace hx::shred {
namespace {

const wchar_t kClass[] = L"HXSHRED_MAIN";
constexpr int kClientW = 980, kClientH = 700, kMinClientH = 640;
constexpr int kFileListID = 1001, kLogListID = 1002;
constexpr UINT kTrayMsg = WM_APP + 3;
constexpr UINT kMenuOpen = 9001, kMenuQuit = 9003;
const char kNeedPath[] = "请先在「目标路径」输入要粉碎的文件或目录路径（多个用英文分号 ; 分隔）";
const char kBusy[] = "粉碎任务执行中，请稍候";
const char kEmptyTitle[] = "输入路径后点「预 览」", kEmptySub[] = "待粉碎的文件与目录会列在这里";

using hxui::S;

struct Main {
  HWND hwnd = nullptr;
  HINSTANCE inst = nullptr;
  hxui::UiHandover ui;  // a shred's progress and summary from its worker
  hxui::Edit* editPath = nullptr;
  hxui::Button *btnPass = nullptr, *btnPv = nullptr, *btnSh = nullptr;
  hxui::List *fileList = nullptr, *logList = nullptr;
  hxui::Form shredForm;
  TrayIcon tray;
  HICON appIcon = nullptr;
  int passCount = kDefaultPasses;
  bool execBusy = false;
  // Every target of the last shred is gone and the list is empty: "粉 碎"
  // has nothing left to act on until the box or a preview names more.
  bool spent = false;
  std::string statusText;
  int L = 0;  // the room a card's label takes
  int logCardBottom = 662, logListH = 194, statusY = 674;
  int grow = 0;  // the path card's growth while the path box shows its message; the cards below move down by it
};
// Process-wide: the process has one main window; its window procedure, which
// the system calls without our context, reaches its state here.
Main mw;

void setStatus(std::string s) {
  mw.statusText = std::move(s);
  if (mw.hwnd) InvalidateRect(mw.hwnd, nullptr, FALSE);
}

std::string joinMsgs(const std::vector<std::string>& msgs) {
  std::string out;
  for (size_t i = 0; i < msgs.size(); ++i) out += (i ? "；" : "") + msgs[i];
  return out;
}

hxui::ListItem targetRow(const shredItem& it) {
  hxui::ListItem r;
  r.Title = it.Path;
  if (it.IsDir) {
    r.Sub = Format("目录 · 内含 %d 个文件", it.Files);
    r.Badge = "目录";
    r.BadgeColor = hxui::AMBER;
  } else if (it.IsLink) {
    r.Sub = "链接 · 只删除链接本身，不触及它指向的内容";
    r.Badge = "链接";
    r.BadgeColor = hxui::MUTED;
  } else {
    r.Sub = "文件 · " + humanSize(it.Size, kSizes);
    r.Badge = "文件";
    r.BadgeColor = hxui::MUTED;
  }
  return r;
}

struct Count {
  int files = 0, dirs = 0;
  int64_t size = 0;
};
Count countOf(const std::vector<shredItem>& items) {
  Count c;
  for (const auto& it : items) {
    if (it.IsDir) ++c.dirs;
    else ++c.files, c.size += it.Size;
  }
  return c;
}

void loadLogUI() {
  std::vector<hxui::ListItem> rows;
  for (const logEntry& e : tailEntries(100)) {
    hxui::ListItem r;
    r.Title = e.Path;
    const char* kind = e.IsDir ? "目录" : "文件";
    if (e.OK) {
      r.Sub = Format("%s · %s · 覆写 %d 遍", e.Time, kind, e.Passes);
      r.Badge = "成功";
      r.BadgeColor = hxui::GREEN;
    } else {
      r.Sub = Format("%s · %s · %s", e.Time, kind, e.Error);
      r.Badge = "失败";
      r.BadgeColor = hxui::RED;
    }
    rows.push_back(std::move(r));
  }
  mw.logList->Reset(rows);
}

// "粉 碎" needs a path to act on: with none in the box (blank, or only
// separators) it is greyed and takes no press; it is off during a job too,
// and after a shred that left nothing in the list.
void syncShredButton() {
  if (mw.btnSh) mw.btnSh->SetEnabled(!mw.execBusy && !mw.spent && !SplitPaths(mw.editPath->Text()).empty());
}

void onPathEdited() {
  mw.spent = false;
  syncShredButton();
}

// A target the shred could not destroy stays in the list with its reason.
hxui::ListItem failedRow(const shredItem& it, const ShredResult& r) {
  hxui::ListItem row;
  row.Title = it.Path;
  row.Sub = Format("%s · %s", it.IsDir ? "目录" : "文件", r.Error);
  row.Badge = "失败";
  row.BadgeColor = hxui::RED;
  return row;
}

void doPreview() {
  if (mw.execBusy) return setStatus(kBusy);
  auto paths = SplitPaths(mw.editPath->Text());
  if (paths.empty()) return setStatus(kNeedPath);
  Expansion x = expandItems(paths);
  mw.spent = false;
  syncShredButton();
  mw.fileList->SetEmpty(kEmptyTitle, kEmptySub);
  std::vector<hxui::ListItem> rows;
  for (const std::string& m : x.errors) {
    hxui::ListItem r;
    r.Title = m;
    r.Badge = "无效";
    r.BadgeColor = hxui::RED;
    rows.push_back(std::move(r));
  }
  for (const shredItem& it : x.items) rows.push_back(targetRow(it));
  mw.fileList->Reset(rows);
  if (x.items.empty()) return setStatus("没有可粉碎的目标：" + joinMsgs(x.errors));
  Count c = countOf(x.items);
  setStatus(Format("预览完成：文件 %d 个、目录 %d 个，共 %s；核对后点「粉 碎」（会再次弹窗确认）", c.files, c.dirs,
                   humanSize(c.size, kSizes)));
}

void onShredDone(const std::string& text, const std::vector<shredItem>& items, const std::vector<ShredResult>& results);

void doShred() {
  if (mw.execBusy) return setStatus(kBusy);
  auto paths = SplitPaths(mw.editPath->Text());
  if (paths.empty()) return setStatus(kNeedPath);
  Expansion x = expandItems(paths);
  if (!x.errors.empty()) return setStatus("存在无法粉碎的路径，已中止：" + joinMsgs(x.errors));
  if (x.items.empty()) return setStatus("没有可粉碎的目标");
  Count c = countOf(x.items);
  std::string ask = Format("将不可恢复地粉碎：文件 %d 个、目录 %d 个，共 %s。\n粉碎后无法用任何软件恢复，确定继续？",
                           c.files, c.dirs, humanSize(c.size, kSizes));
  if (MessageBoxW(mw.hwnd, Widen(ask).c_str(), L"粉碎确认", MB_YESNO | MB_ICONWARNING) != IDYES)
    return setStatus("已取消，未执行粉碎");
  mw.execBusy = true;
  mw.btnSh->SetEnabled(false);
  mw.btnPv->SetEnabled(false);
  std::vector<hxui::ListItem> rows;
  for (const shredItem& it : x.items) rows.push_back(targetRow(it));
  mw.fileList->Reset(rows);
  setStatus(Format("粉碎中… 0/%d", int(x.items.size())));
  std::thread([items = std::move(x.items), passes = mw.passCount]() mutable {
    auto results = execItems(items, passes, [](int done, int total) {
      mw.ui.postToUi([done, total] { setStatus(Format("粉碎中… %d/%d", done, total)); });
    });
    int ok = 0, failed = 0;
    for (const auto& r : results) (r.OK ? ok : failed)++;
    std::string text = Format("粉碎完成：成功 %d 项，失败 %d 项", ok, failed);
    if (failed > 0 && ok == 0) text += "（失败详情见日志区）";
    mw.ui.postToUi(
        [text, items = std::move(items), results = std::move(results)] { onShredDone(text, items, results); });
  }).detach();
}

void onShredDone(const std::string& text, const std::vector<shredItem>& items,
                 const std::vector<ShredResult>& results) {
  mw.execBusy = false;
  // The list keeps what is still there: the targets that failed, each with
  // its reason. A job the engine turned away (one result for many targets)
  // touched nothing, so the list stays as it was.
  if (results.size() == items.size()) {
    std::vector<hxui::ListItem> rows;
    for (size_t i = 0; i < items.size(); ++i)
      if (!results[i].OK) rows.push_back(failedRow(items[i], results[i]));
    mw.spent = rows.empty();
    if (mw.spent) mw.fileList->SetEmpty("清单中的目标已全部粉碎", "输入新的路径后点「预 览」");
    mw.fileList->Reset(rows);
  }
  syncShredButton();
  mw.btnPv->SetEnabled(true);
  loadLogUI();
  setStatus(text + "（已同步到日志区）");
}

void cyclePasses() {
  mw.passCount = mw.passCount == 1 ? 3 : mw.passCount == 3 ? 7 : 1;
  mw.btnPass->SetText(Format("覆写遍数：%d", mw.passCount));
}

std::vector<hxui::Rule> pathRules() {
  return {[]() -> hxui::RuleResult {
    if (!TrimSpace(mw.editPath->Text()).empty()) return {};
    return {false, mw.editPath, "请填写目标路径"};
  }};
}

void layoutMain(int w, int h) {
  if (h < S(240) || w < S(500)) return;
  mw.statusY = h - S(26);
  mw.logCardBottom = std::max(h - S(38), S(520));
  mw.logListH = std::max(mw.logCardBottom - mw.L - S(450) - mw.grow, S(40));
  if (mw.fileList && mw.fileList->Hwnd)
    MoveWindow(mw.fileList->Hwnd, S(40), mw.L + S(226) + mw.grow, S(900), S(176) - mw.L, TRUE);
  if (mw.logList && mw.logList->Hwnd)
    MoveWindow(mw.logList->Hwnd, S(40), mw.L + S(434) + mw.grow, w - S(80), mw.logListH, TRUE);
}

// The path card holds the path box's message: it grows by what the message
// needs past the card's padding under the box.
void makeRoom() {
  int pad = S(106 + 96) - (mw.L + S(118 + 36));
  mw.grow = std::max(0, mw.shredForm.Room(mw.editPath) + S(6) - pad);
  hxui::rectT rc = hxui::clientRect(mw.hwnd);
  layoutMain(rc.W(), rc.H());
  InvalidateRect(mw.hwnd, nullptr, FALSE);
}

void paintMain(HWND hwnd) {
  hxui::ClientPaint paint(hwnd, hxui::BG);
  HDC dc = paint.dc();
  hxui::DrawPanelTitle(dc, S(24), S(14), kAppName);
  hxui::FillRounded(dc, hxui::Mix(hxui::CARD, hxui::AMBER, 0.16), S(24), S(50), S(932), S(44), 8);
  hxui::StrokeRounded(dc, hxui::Mix(hxui::CARD, hxui::AMBER, 0.45), 1, S(24), S(50), S(932), S(44), 8);
  hxui::Text(dc, "⚠  粉碎后的文件无法恢复，请谨慎操作", hxui::rectT{S(24), S(50), S(956), S(94)},
             hxui::DTCenter | hxui::DTVCenter | hxui::DTSingle, hxui::AMBER, hxui::FontUI());
  const int g = mw.grow;
  hxui::DrawCard(dc, S(24), S(106), S(932), S(96) + g, 10);
  hxui::DrawLabel(dc, S(40), S(118), "目标路径（文件或目录，多个用英文分号 ; 分隔）", hxui::MUTED);
  hxui::DrawCard(dc, S(24), S(214) + g, S(932), S(196), 10);
  hxui::DrawLabel(dc, S(40), S(226) + g, "待粉碎清单（先「预 览」核对，再「粉 碎」· 目录=琥珀 · 文件=灰 · 无效=红）",
                  hxui::MUTED);
  hxui::DrawCard(dc, S(24), S(422) + g, S(932), mw.logCardBottom - S(422) - g, 10);
  hxui::DrawLabel(dc, S(40), S(434) + g, "粉碎日志（与 shred_log.jsonl 同步 · 成功=绿 · 失败=红）", hxui::MUTED);
  hxui::DrawHint(dc, S(24), mw.statusY, mw.statusText, hxui::MUTED);
  mw.shredForm.Draw(dc);
}

LRESULT CALLBACK wndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  const hxui::FrameRules rules{.paint = paintMain,
                               .minW = S(kClientW),
                               .minH = S(kMinClientH),
                               .clampW = S(kClientW),
                               .layout = layoutMain,
                               .hideOnClose = true,
                               .handover = &mw.ui,
                               .tray = &mw.tray,
                               .trayMsg = kTrayMsg,
                               .trayOpen = kMenuOpen,
                               .trayQuit = kMenuQuit};
  if (LRESULT r; hxui::FrameMessage(rules, hwnd, msg, wp, lp, &r)) return r;
  return DefWindowProcW(hwnd, msg, wp, lp);
}

// x and w in design pixels, y in window pixels (the row follows the label font).
hxui::Button* button(int x, int y, int w, const char* text, int variant, std::function<void()> click) {
  return hxui::ToolButton(
      mw.hwnd, mw.inst, {.x = S(x), .y = y, .w = S(w), .text = text, .variant = variant, .onClick = std::move(click)});
}

void createControls() {
  mw.L = hxui::TextLineHeight(hxui::FontSmall()) + S(2) + S(8);
  int L = mw.L;
  hxui::EditOptions eo;
  eo.Placeholder = "例如 D:\\data\\secret.txt;D:\\data\\old（多个用 ; 分隔）";
  eo.OnChange = onPathEdited;
  mw.editPath = hxui::NewEdit(mw.hwnd, mw.inst, S(40), L + S(118), S(548), S(36), eo);
  mw.shredForm = hxui::NewForm(mw.hwnd);
  mw.shredForm.Register(mw.editPath, "目标路径");
  mw.shredForm.OnChange = makeRoom;
  mw.btnPass = button(596, L + S(118), 140, "覆写遍数：3", hxui::BtnGhost, cyclePasses);
  mw.btnPv = button(748, L + S(118), 98, "预 览", hxui::BtnPrimary,
                    [] { mw.shredForm.Submit(mw.btnPv, "扫描中…", doPreview, pathRules()); });
  mw.btnSh = button(858, L + S(118), 84, "粉 碎", hxui::BtnDanger,
                    [] { mw.shredForm.Submit(mw.btnSh, "粉碎中…", doShred, pathRules()); });
  syncShredButton();
  mw.fileList = hxui::NewList(mw.hwnd, mw.inst, S(40), L + S(226), S(900), S(176) - L, kFileListID);
  mw.fileList->SetEmpty(kEmptyTitle, kEmptySub);
  mw.logList = hxui::NewList(mw.hwnd, mw.inst, S(40), L + S(434), S(900), S(194), kLogListID);
  mw.logList->SetEmpty("暂无粉碎记录", "每次粉碎的结果都会记在 shred_log.jsonl");
  hxui::rectT rc = hxui::clientRect(mw.hwnd);
  layoutMain(rc.W(), rc.H());
  if (hxui::AuditEnabled()) hxui::AuditHost(mw.hwnd);
}

// A violet rounded square with a white diagonal cross, drawn so the tray
// never depends on the resource icon.
HICON makeAppIcon() {
  std::vector<uint8_t> px(32 * 32 * 4, 0);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      double dx = std::max(0.0, std::abs(x - 15.5) - 7), dy = std::max(0.0, std::abs(y - 15.5) - 7);
      uint32_t v = 0;
      if (dx * dx + dy * dy <= 51.84) {
        bool cross = std::abs(x - y) <= 2.2 || std::abs(x + y - 31) <= 2.2;
        v = cross ? 0xFFFFFFFFu : (0xFFu << 24) | (124u << 16) | (92u << 8) | 255u;
      }
      memcpy(&px[size_t(y * 32 + x) * 4], &v, 4);
    }
  return hxui::DrawnIcon(px);
}

}  // namespace

void runWindow(int port, bool noHTTP) {
  mw.inst = GetModuleHandleW(nullptr);
  hxui::InitDpiCompat();
  mw.appIcon = makeAppIcon();
  mw.hwnd = hxui::CreateToolWindow({.cls = kClass,
                                    .proc = wndProc,
                                    .title = kAppName,
                                    .clientW = S(kClientW),
                                    .clientH = S(kClientH),
                                    .icon = mw.appIcon})
                .hwnd;
  if (!mw.hwnd) {
    LogLine("主窗口创建失败（RegisterClass/CreateWindowExW）");
    ExitProcess(1);
  }
  mw.ui.attach(mw.hwnd);
  createControls();
  mw.tray.add(mw.hwnd, kTrayMsg, mw.appIcon, kAppName);
  loadLogUI();
  mw.statusText =
      noHTTP ? "已启动（HTTP AI 控制通道已关闭 --no-http）"
             : Format("已启动，HTTP AI 控制通道: http://127.0.0.1:%d ｜ 输入路径（分号分隔）后先「预 览」再「粉 碎」",
                      port);
  ShowWindow(mw.hwnd, SW_SHOW);
  UpdateWindow(mw.hwnd);
  SetForegroundWindow(mw.hwnd);
  runMessageLoop();
  mw.hwnd = nullptr;
}

}  // namespace hx::shred
