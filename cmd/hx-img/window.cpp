// hx-img's main window. The window thread owns every control; one batch at a
// time runs on a worker, which hands its lines, progress, summary and rows
// over to the window's thread.
#include "window.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "api.h"
#include "compress.h"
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
#include "winlogic.h"

namespace hx::img {

namespace {

// Taken from WM_APP upwards, the range Windows leaves to applications, so it cannot clash with a
// system message.
constexpr UINT kTrayMsg = WM_APP + 1;
constexpr UINT kMenuOpen = 2001, kMenuQuit = 2002;
constexpr int kListID = 1006;
// Design pixels, put through S() wherever they are used. The cards are 840 wide from x 20, which
// leaves 20 free on either side of 880.
constexpr int kClientW = 880, kClientH = 600;
// The bottom edge of the result card, in design pixels.
constexpr int kResultBottom = 558;

using hxui::S;

struct Layout {
  int label1Y, editSrcY, label2Y, editOutY, rowY, cardH, progY, resultY, resultLabelY, listY, resultH, listH, badgeY;
  CaptionedBox quality, width;  // the two number boxes and their captions
};

// computeLayout measures these captions and paintMain draws them. Both must use the same text, or
// a caption would run into its box.
constexpr char kQualityCaption[] = "质量", kWidthCaption[] = "最大宽（0=不缩放）";

struct Main {
  HWND hwnd = nullptr;
  HINSTANCE inst = nullptr;
  // What the worker and the channel hand over; it waits for the window
  // when it comes before it.
  hxui::UiHandover ui;
  // Plain fields without a lock: they are written only inside closures given to ui.postToUi and
  // read by paintMain, so both sides stay on the window's thread.
  std::string lastLog, progressLine;
  int sumTotal = 0, sumSkip = 0;
  std::string sumSaved;
  double sumPct = 0;
  // False until the first batch finishes; paintMain draws no summary badges before that.
  bool sumHas = false;
  std::vector<hxui::ListItem> resItems;
  // The batch's progress, counted by the worker and drawn by the badge.
  std::atomic<int> progOn{0}, progDone{0}, progTotal{0};
  HICON trayIcon = nullptr;
  hx::TrayIcon tray;
  hxui::Edit *editSrc = nullptr, *editOut = nullptr, *editQ = nullptr, *editMw = nullptr;
  hxui::Button *btnFormat = nullptr, *btnStart = nullptr;
  hxui::List* list = nullptr;
  hxui::Form form;
  std::string format = "jpeg";
  Layout lay{};
};
// Process-wide: the process has one main window; its window procedure, which
// the system calls without our context, reaches its state here.
Main m;

void uiSetProgress(const std::string& text) {
  m.ui.postToUi([text] { m.progressLine = text; });
}

// One closure sets all five fields, so a paint cannot mix the count of one batch with the
// percentage of another.
void uiSetSummary(int total, int skipped, const std::string& saved, double pct) {
  m.ui.postToUi([=] { m.sumTotal = total, m.sumSkip = skipped, m.sumSaved = saved, m.sumPct = pct, m.sumHas = true; });
}

// The closure is mutable so that it can move its rows out instead of copying them. It can
// therefore deliver them only once.
void uiSetResults(std::vector<hxui::ListItem> rows) {
  m.ui.postToUi([rows = std::move(rows)]() mutable { m.resItems = std::move(rows); });
}

COLORREF rowColour(RowColour c) {
  switch (c) {
    case RowColour::Green: return hxui::GREEN;
    case RowColour::Red: return hxui::RED;
    default: return hxui::MUTED;
  }
}

// Body of the worker thread. It reads its settings from its own copy o and touches no control;
// except for the two atomic counters, everything it reports goes through postToUi.
void compressTask(CompressOptions o) {
  // Its destructor frees the batch slot on each way out: success, reported error or caught
  // exception. Because it is declared outside the try block, it posts after the run's other
  // hand-overs. Without it opCompress would refuse every later start.
  struct Done {
    ~Done() {
      m.ui.postToUi([] { m.progOn = 0; });
    }
  } done;
  try {
    // The counters are stored directly and the text is posted. The hand-over's repaint then reads
    // the counters, so after image 3 of 40 both the badge and the status line show 3 / 40.
    auto res = RunCompress(o.Src, o.Out, o.Format, o.Quality, o.MaxWidth, o.Overwrite, [](int d, int t) {
      m.progDone = d, m.progTotal = t;
      uiSetProgress(Format("进度：%d / %d", d, t));
    });
    if (auto* e = std::get_if<CompressError>(&res)) {
      // paintMain prefers the progress line to the log line, so it has to be emptied for the
      // failure message to show.
      uiSetProgress("");
      uiLog("【压缩】失败: " + e->msg);
      return;
    }
    const CompressResult& r = std::get<CompressResult>(res);
    std::vector<hxui::ListItem> items;
    for (const ResultRow& row : resultRows(r)) {
      hxui::ListItem it;
      it.Title = row.title, it.Sub = row.sub, it.Badge = row.badge, it.BadgeColor = rowColour(row.colour);
      items.push_back(std::move(it));
    }
    uiSetResults(std::move(items));
    uiSetProgress(Format("完成：成功 %d 张，跳过 %d 个", r.Total, r.Skipped));
    uiSetSummary(r.Total, r.Skipped, humanSizeCompact(r.SavedBytes), r.SavedPct);
  } catch (const std::exception& e) {
    // Memory running out on a huge image ends this run, not the program.
    uiSetProgress("");
    uiLog(std::string("【压缩】失败: ") + e.what());
  }
}

// Runs on the window's thread, since it reads the edit boxes. It claims the single batch slot,
// copies all settings into o and leaves the work to compressTask.
void opCompress() {
  const std::string src(TrimSpace(m.editSrc->Text())), out(TrimSpace(m.editOut->Text()));
  int expected = 0;
  // Changes progOn from 0 to 1 in one step and fails if it is already 1, so a second start only
  // logs a line. From here on compressTask must run, because its Done object is what sets progOn
  // back to 0.
  if (!m.progOn.compare_exchange_strong(expected, 1)) {
    uiLog("【压缩】已有任务在执行中，请稍候");
    return;
  }
  // Text that is no number falls back: quality "abc" becomes 82, and an empty width box becomes 0,
  // which means no scaling.
  const int q = editToInt(m.editQ->Text(), 82), mw = editToInt(m.editMw->Text(), 0);
  uiLog(Format("【压缩】开始：%s → %s（格式 %s，质量 %d，最大宽 %d）", src, out, m.format, q, mw));
  CompressOptions o;
  o.Src = src, o.Out = out, o.Format = m.format, o.Quality = q, o.MaxWidth = mw, o.Overwrite = false;
  // Reset before the thread starts, or the badge would show the last batch's counts until the
  // first progress call, and a late reset could wipe the new ones.
  m.progDone = 0, m.progTotal = 0;
  std::thread(compressTask, std::move(o)).detach();
}

// m.format is the value a run uses and the button text only mirrors it. A batch already running
// keeps the format copied into its options.
void toggleFormat() {
  m.format = m.format == "jpeg" ? "png" : "jpeg";
  m.btnFormat->SetText(m.format == "png" ? "格式 PNG" : "格式 JPEG");
}

// After each hand-over.
void drainUI() {
  // With no rows the list is left alone, so its empty text stays until a batch delivers some. The
  // null checks let this run before the controls or the window handle are set.
  if (m.list && !m.resItems.empty()) m.list->Reset(m.resItems);
  if (m.hwnd) InvalidateRect(m.hwnd, nullptr, FALSE);
}

int labelLine() { return hxui::TextLineHeight(hxui::FontSmall()) + S(2); }

// Fills m.lay from top to bottom, each position built on the one before. The results are already
// scaled, so users must not pass them through S() again. Text heights are measured rather than
// fixed, so larger fonts push the rows down.
void computeLayout() {
  Layout& l = m.lay;
  const int L = labelLine();
  l.label1Y = S(72);
  l.editSrcY = l.label1Y + L + S(4);
  // Each path box keeps the line under it free for its form message, which
  // would otherwise cover the next label or the option row.
  const int msg = S(2) + hxui::FieldErrorHeight();
  l.label2Y = l.editSrcY + S(36) + msg + S(4);
  l.editOutY = l.label2Y + L + S(4);
  l.rowY = l.editOutY + S(36) + msg + S(8);
  // The card starts at S(56), so subtracting that turns the bottom edge, 8 below the buttons, into
  // a height.
  l.cardH = l.rowY + hxui::ButtonHeight() + S(8) - S(56);
  l.progY = S(56) + l.cardH + S(4);
  l.resultY = l.progY + hxui::TextLineHeight(hxui::FontUI()) + S(2) + S(4);
  l.resultLabelY = l.resultY + S(12);
  l.listY = l.resultLabelY + L + S(8);
  // The bottom edge is fixed, so whatever the rows above need comes off the result card and its
  // list, not off the badges below.
  l.resultH = S(kResultBottom) - l.resultY;
  l.listH = S(kResultBottom) - S(12) - l.listY;
  l.badgeY = S(kResultBottom) + S(6);
  // Each number box after its own caption, from one gap past the format
  // button (as wide as its label needs, at least 128).
  const int formatRight = S(32) + std::max(S(128), hxui::ButtonWidth("格式 JPEG", ""));
  std::vector<CaptionedBox> row = captionedBoxes(
      formatRight + S(16),
      {hxui::TextWidth(hxui::FontSmall(), kQualityCaption), hxui::TextWidth(hxui::FontSmall(), kWidthCaption)}, S(96),
      S(8), S(16));
  // captionedBoxes returns one entry per caption width in the order given, so 0 is quality and 1
  // is width.
  l.quality = row[0], l.width = row[1];
}

// Needs m.hwnd and a computed m.lay.
void createControls() {
  const HWND w = m.hwnd;
  // Here x and width are design pixels and get scaled, while y comes from m.lay and is scaled
  // already.
  auto edit = [&](int x, int y, int width, const char* placeholder) {
    hxui::EditOptions o;
    o.Placeholder = placeholder;
    return hxui::NewEdit(w, m.inst, S(x), y, S(width), S(36), o);
  };
  m.editSrc = edit(32, m.lay.editSrcY, 816, "D:\\imgs（图片文件或目录，目录递归；支持 png / jpeg / gif / bmp）");
  m.editOut = edit(32, m.lay.editOutY, 816, "D:\\imgs_out（统一输出到新目录，绝不覆盖原件）");
  m.form = hxui::NewForm(w);
  m.form.Register(m.editSrc, "输入路径");
  m.form.Register(m.editOut, "输出目录");
  m.btnFormat = hxui::NewButton(w, m.inst, S(32), m.lay.rowY, S(128), S(36), "格式 JPEG", hxui::BtnGhost, toggleFormat);
  m.btnFormat->Surface = hxui::CARD;
  // Unlike in edit above, x comes from captionedBoxes already scaled. Scaling it twice would move
  // the box away from its caption.
  auto numberBox = [&](int x, const char* text) {
    hxui::Edit* e = hxui::NewEdit(w, m.inst, x, m.lay.rowY, S(96), S(36), {});
    e->SetText(text);
    return e;
  };
  m.editQ = numberBox(m.lay.quality.boxX, "82");
  m.editMw = numberBox(m.lay.width.boxX, "0");
  // Only the two paths are checked for being empty; the number boxes need no check because
  // editToInt has a default for them.
  m.btnStart = hxui::NewButton(w, m.inst, S(712), m.lay.rowY, S(136), S(36), "开始压缩", hxui::BtnPrimary, [] {
    m.form.Submit(m.btnStart, "压缩中…", opCompress,
                  {hxui::CheckNotEmpty(m.editSrc, "输入路径"), hxui::CheckNotEmpty(m.editOut, "输出目录")});
    // The form's messages and the running badge are painted by paintMain, not by controls, so a
    // click needs a repaint to show them.
    if (m.hwnd) InvalidateRect(m.hwnd, nullptr, FALSE);
  });
  m.btnStart->Surface = hxui::CARD;
  m.list = hxui::NewList(w, m.inst, S(32), m.lay.listY, S(816), m.lay.listH, kListID);
  m.list->SetEmpty("暂无结果", "压缩完成后逐张列出（主行文件名 · 副行尺寸与大小）");
  hxui::SetMainButton(w, m.btnStart->Hwnd);
  if (hxui::AuditEnabled()) hxui::AuditHost(w);
}

// Draws what is not a control of its own: title, cards, captions, status line, badges and form
// messages. It runs on the window's thread and only reads m.
void paintMain(HWND hwnd) {
  hxui::ClientPaint paint(hwnd, hxui::BG);
  HDC dc = paint.dc();
  const int W = paint.w();
  const Layout& l = m.lay;
  hxui::DrawPanelTitle(dc, S(20), S(16), kAppName);
  if (m.progOn.load() == 1) {
    const std::string badge = Format("压缩中 %d / %d", m.progDone.load(), m.progTotal.load());
    // The badge is placed by its right side, so its width is measured first: text 90 wide in a
    // client area of 880 starts at 880 - 40 - 90 = 750 at 100% scale.
    const int tw = hxui::TextSize(dc, badge, hxui::FontSmall()).cx;
    hxui::DrawBadge(dc, W - S(40) - tw, S(22), badge, hxui::ACCENT);
  }
  hxui::DrawCard(dc, S(20), S(56), S(840), l.cardH, 10);
  hxui::DrawLabel(dc, S(36), l.label1Y, "输入路径（图片文件或目录，目录递归）", hxui::MUTED);
  hxui::DrawLabel(dc, S(36), l.label2Y, "输出目录（统一输出到新目录，绝不覆盖原件；输出内保持相对结构）", hxui::MUTED);
  // Each caption in front of its own box, centred on the row.
  const int capY = l.rowY + (S(36) - labelLine()) / 2;
  hxui::DrawLabel(dc, l.quality.captionX, capY, kQualityCaption, hxui::MUTED);
  hxui::DrawLabel(dc, l.width.captionX, capY, kWidthCaption, hxui::MUTED);

  const std::string &prog = m.progressLine, &log = m.lastLog;
  const bool has = m.sumHas;
  const int total = m.sumTotal, skip = m.sumSkip;
  const std::string& saved = m.sumSaved;
  const double pct = m.sumPct;
  const hxui::rectT statusRect{S(36), l.progY, W - S(36), l.progY + hxui::TextLineHeight(hxui::FontUI()) + S(2)};
  // DT_NOPREFIX keeps an ampersand in a path from being taken as an underline mark, and a line too
  // long for the window ends in an ellipsis.
  const UINT fmt = DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS;
  if (!prog.empty()) hxui::Text(dc, prog, statusRect, fmt, hxui::ACCENTLight, hxui::FontUI());
  else if (!log.empty()) hxui::Text(dc, log, statusRect, fmt, hxui::MUTED, hxui::FontUI());

  hxui::DrawCard(dc, S(20), l.resultY, S(840), l.resultH, 10);
  hxui::DrawLabel(dc, S(36), l.resultLabelY, "结果（主行文件名 · 副行 原尺寸大小 → 新尺寸大小）", hxui::MUTED);
  if (has) {
    int x = S(36);
    // x moves on by each drawn badge's width plus a gap, so the row closes up when nothing was
    // skipped.
    x += hxui::DrawBadge(dc, x, l.badgeY, Format("共 %d 张", total), hxui::ACCENT) + S(8);
    if (skip > 0) x += hxui::DrawBadge(dc, x, l.badgeY, Format("跳过 %d", skip), hxui::MUTED) + S(8);
    x += hxui::DrawBadge(dc, x, l.badgeY, "节省 " + saved, hxui::GREEN) + S(8);
    // The saving is shown as a change in size: 35.2 saved reads -35.2% in green, while -4 means
    // the output grew and reads +4.0% in red.
    hxui::DrawBadge(dc, x, l.badgeY, Format("%+.1f%%", -pct), pct < 0 ? hxui::RED : hxui::GREEN);
  }
  m.form.Draw(dc);
}

LRESULT CALLBACK wndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // Windows already sends messages while the window is being created, before runWindow has stored
  // m.hwnd, so the handle passed in is used here.
  const hxui::FrameRules rules =
      hxui::TrayToolRules(paintMain, {kClientW, kClientH}, m.ui, drainUI, m.tray, kTrayMsg, kMenuOpen, kMenuQuit);
  if (LRESULT r; hxui::FrameMessage(rules, hwnd, msg, wp, lp, &r)) return r;
  return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

void uiLog(const std::string& line) {
  m.ui.postToUi([line] { m.lastLog = line; });
}

void runWindow() {
  // Comes before the first S(), which sizes the window and the whole layout.
  hxui::InitDpiCompat();
  m.inst = GetModuleHandleW(nullptr);
  m.trayIcon = LoadIconW(nullptr, IDI_APPLICATION);
  const std::wstring cls = Widen(programByExe("hx-img")->windowClass);
  HWND h = hxui::CreateToolWindow({.cls = cls.c_str(),
                                   .proc = wndProc,
                                   .title = kAppName,
                                   .style = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                                   .clientW = S(kClientW),
                                   .clientH = S(kClientH),
                                   .icon = m.trayIcon})
               .hwnd;
  if (!h) {
    LogLine("主窗口创建失败（RegisterClass/CreateWindowExW）");
    return;
  }
  // The order matters: createControls uses both m.hwnd and the positions from computeLayout.
  m.hwnd = h;
  m.ui.attach(h);
  computeLayout();
  createControls();
  m.tray.add(h, kTrayMsg, m.trayIcon, "禾岫图片压缩 - 本地批量压缩缩放工具");
  // Lines posted before the window existed are taken over now, so the first paint already shows
  // them.
  m.ui.drain();
  drainUI();
  ShowWindow(h, SW_SHOW);
  runMessageLoop();
  // A hand-over that comes after the loop has ended then no longer invalidates a destroyed window.
  m.hwnd = nullptr;
}

}  // namespace hx::img
