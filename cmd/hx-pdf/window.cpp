// hx-pdf's main window. The window thread owns every control; the one
// operation that may run at a time works on a worker thread, which reports
// through the log queue and hands its status text and findings over to the
// window's thread.
#include "window.h"

#include <windows.h>
#include <commdlg.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <thread>

#include "api.h"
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
#include "hxui/labelgap.h"
#include "hxui/layout_audit.h"
#include "hxui/list.h"
#include "hxui/panel.h"
#include "hxui/text_measure.h"
#include "hxui/theme.h"
#include "hxui/toolwin.h"
#include "hxui/validate.h"
#include "pdfops.h"
#include "pdfwrite.h"
#include "winlogic.h"

namespace hx::pdf {

namespace {

constexpr UINT kTrayMsg = WM_APP + 1;
constexpr UINT kMenuOpen = 9001, kMenuQuit = 9002;
constexpr int kLogID = 2101;
constexpr int kClientW = 980, kClientH = 760, kMinClientH = 640;
constexpr size_t kMaxLogRows = 200;
constexpr char kMarginCaption[] = "边距";

struct InfoData {
  std::string version;
  int64_t pages = 0;
  bool est = false, enc = false;
  int64_t size = 0;
  double rect[4] = {};
  bool hasRect = false;
};

struct Main {
  HWND hwnd = nullptr;
  HINSTANCE inst = nullptr;
  // The worker's status text and findings reach the window through here.
  hxui::UiHandover ui;
  std::string statusText;
  std::shared_ptr<const InfoData> info;
  std::atomic<bool> execBusy{false};  // one operation at a time
  HICON appIcon = nullptr;
  hx::TrayIcon tray;
  hxui::Edit *editFiles = nullptr, *editMargin = nullptr, *editOutPdf = nullptr, *editInfo = nullptr,
             *editMulti = nullptr, *editOut2 = nullptr, *editRange = nullptr;
  hxui::Button *btnPage = nullptr, *btnGen = nullptr, *btnInfo = nullptr;
  hxui::List* logList = nullptr;
  hxui::Form form;
  MarginRow margin{};                // the margin box, its caption and the output box
  int marginY = 0;                   // top of their row
  bool pageA4 = true;                // the mode the page button names at start
  int statusY = 0, card4Bottom = 0;  // screen pixels
  // Room for the messages of the first card's boxes: the second row moves
  // down by row2Shift while the image box shows one, everything under the
  // first card by belowShift (which holds row2Shift and the room the output
  // box's message needs); the log gives the height up.
  int row2Shift = 0, belowShift = 0;
  struct Placed {
    HWND h;
    int x, y, w, hgt;
    int band;  // 0 first row, 1 second row, 2 under the first card
  };
  std::vector<Placed> placed;
  std::vector<hxui::ListItem> logIts;
};
// Process-wide: the process has one main window; its window procedure, which
// the system calls without our context, reaches its state here.
Main m;

using hxui::S;

void repaint() {
  if (m.hwnd) InvalidateRect(m.hwnd, nullptr, FALSE);
}

// Any thread.
void setStatus(std::string s) {
  m.ui.postToUi([s = std::move(s)]() mutable {
    m.statusText = std::move(s);
    repaint();
  });
}

std::string clockText() {
  SYSTEMTIME t;
  GetLocalTime(&t);
  return Format("%02d:%02d:%02d", int(t.wHour), int(t.wMinute), int(t.wSecond));
}

hxui::ListItem logItem(const std::string& line) {
  LogRow r = logRow(line);
  hxui::ListItem it;
  it.Title = r.title;
  it.Sub = clockText();
  it.Badge = r.tag;
  switch (r.colour) {
    case LogRow::Red: it.BadgeColor = hxui::RED; break;
    case LogRow::Green: it.BadgeColor = hxui::GREEN; break;
    case LogRow::Accent: it.BadgeColor = hxui::ACCENT; break;
    default: it.BadgeColor = hxui::MUTED;
  }
  return it;
}

void drainUI() {
  std::vector<std::string> lines = takeUiLog();
  if (!m.logList) {
    putBackUiLog(std::move(lines));
    return;
  }
  if (lines.empty()) return;
  for (const std::string& l : lines) m.logIts.push_back(logItem(l));
  keepNewest(m.logIts, kMaxLogRows);
  m.logList->Reset(m.logIts);
  // The newest rows are the last ones: keep them in view.
  m.logList->scrollY = m.logList->maxScroll();
  InvalidateRect(m.logList->Hwnd, nullptr, FALSE);
}

// Runs work on a worker; the busy flag is cleared on every way out, and a
// failure nobody expected (memory running out on a huge input) becomes the
// operation's red row instead of ending the program.
void startWorker(const char* name, std::function<void()> work) {
  std::thread([name, work = std::move(work)] {
    struct Clear {
      ~Clear() { m.execBusy = false; }
    } clear;
    try {
      work();
    } catch (const std::exception& e) {
      uiLog(Format("【%s】失败: %s", name, e.what()));
    }
  }).detach();
}

// ---- file dialogs ----

std::wstring utf16Chain(const std::vector<std::string>& parts) {
  std::wstring out;
  for (const std::string& p : parts) {
    out += Widen(p);
    out.push_back(L'\0');
  }
  out.push_back(L'\0');
  return out;
}

std::vector<std::string> splitBar(std::string_view s) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t bar = s.find('|', start);
    out.emplace_back(s.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start));
    if (bar == std::string_view::npos) return out;
    start = bar + 1;
  }
}

// What the open and the save dialog share; the filter, the title and the
// buffer stay with the caller for the dialog's time.
OPENFILENAMEW fileDialog(const std::wstring& filter, const std::wstring& title, std::vector<wchar_t>& buf) {
  OPENFILENAMEW o{};
  o.lStructSize = sizeof o;
  o.hwndOwner = m.hwnd;
  o.lpstrFilter = filter.c_str();
  o.nFilterIndex = 1;
  o.lpstrFile = buf.data();
  o.nMaxFile = DWORD(buf.size());
  o.lpstrTitle = title.c_str();
  return o;
}

std::vector<std::string> browseOpen(const std::string& title, const std::string& filter, bool multi) {
  std::wstring f = utf16Chain(splitBar(filter));
  std::wstring t = Widen(title);
  std::vector<wchar_t> buf(32768, 0);
  OPENFILENAMEW o = fileDialog(f, t, buf);
  o.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY | (multi ? OFN_ALLOWMULTISELECT : 0);
  if (!GetOpenFileNameW(&o)) return {};
  std::wstring first(buf.data());
  std::vector<std::string> out;
  const wchar_t* p = buf.data() + first.size() + 1;
  if (multi && *p) {
    for (; *p; p += wcslen(p) + 1) {
      std::wstring dir = first;
      if (!dir.empty() && dir.back() != L'\\') dir += L'\\';
      out.push_back(Narrow(dir + p));
    }
    return out;
  }
  return {Narrow(first)};
}

std::string browseSave(const std::string& title) {
  std::wstring f = utf16Chain(splitBar("PDF 文件 (*.pdf)|*.pdf|所有文件 (*.*)|*.*"));
  std::wstring t = Widen(title);
  std::vector<wchar_t> buf(32768, 0);
  OPENFILENAMEW o = fileDialog(f, t, buf);
  o.lpstrDefExt = L"pdf";
  o.Flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY;
  if (!GetSaveFileNameW(&o)) return "";
  return Narrow(buf.data());
}

const char kImageFilter[] =
    "图片文件 (*.jpg;*.jpeg;*.png;*.bmp;*.gif)|*.jpg;*.jpeg;*.png;*.bmp;*.gif|所有文件 (*.*)|*.*";
const char kPDFFilter[] = "PDF 文件 (*.pdf)|*.pdf|所有文件 (*.*)|*.*";

void opAddImages() {
  auto paths = browseOpen("选择图片（可多选）", kImageFilter, true);
  if (paths.empty()) return;
  m.editFiles->SetText(appendPaths(m.editFiles->Text(), paths));
  uiLog(Format("【选择】已添加 %d 个图片文件", paths.size()));
}

void opAddPDFs() {
  auto paths = browseOpen("选择 PDF 文件（可多选）", kPDFFilter, true);
  if (paths.empty()) return;
  m.editMulti->SetText(appendPaths(m.editMulti->Text(), paths));
  uiLog(Format("【选择】已添加 %d 个 PDF 文件", paths.size()));
}

void opBrowsePDF(hxui::Edit* e) {
  auto paths = browseOpen("选择 PDF 文件", kPDFFilter, false);
  if (!paths.empty()) e->SetText(paths[0]);
}

void opBrowseOut(hxui::Edit* e) {
  std::string p = browseSave("选择输出 PDF 路径");
  if (!p.empty()) e->SetText(p);
}

void cyclePageMode() {
  m.pageA4 = !m.pageA4;
  m.btnPage->SetText(m.pageA4 ? "页面：A4" : "页面：原图");
}

// ---- operations ----

// The checks every start shares: a failed one shows its status text or logs
// its line, and nothing starts.
bool accepted(const OpStart& s) {
  if (s.ok) return true;
  if (!s.logLine.empty()) uiLog(s.logLine);
  else setStatus(s.status);
  return false;
}

void opGenerate() {
  OpStart s = checkGenerate(m.editFiles->Text(), m.editOutPdf->Text(), m.editMargin->Text());
  if (!accepted(s)) return;
  const std::string mode = m.pageA4 ? "a4" : "auto";
  if (!beginOp(m.execBusy, "生成")) return;
  uiLog(Format("【生成】开始：%d 张图片 → %s（页面 %s，边距 %.0fpt）", s.paths.size(), s.out, mode, s.margin));
  setStatus(Format("生成中… %d 张图片 → %s", s.paths.size(), s.out));
  startWorker("生成", [s, mode] {
    auto r = runImages2PDF(s.paths, s.out, mode, s.margin);
    if (!r.ok()) {
      uiLog("【生成】失败: " + r.error().text());
      setStatus("生成失败：" + r.error().text());
      return;
    }
    uiLog(Format("【生成】完成：%d 页，%s", r->pages, humanSizeCompact(r->size)));
    setStatus(Format("生成完成：%d 页，%s", r->pages, humanSizeCompact(r->size)));
  });
}

void publishInfo(std::shared_ptr<const InfoData> d) {
  m.ui.postToUi([d = std::move(d)]() mutable {
    m.info = std::move(d);
    repaint();
  });
}

void opInfo() {
  OpStart s = checkInfo(m.editInfo->Text());
  if (!accepted(s)) return;
  if (!beginOp(m.execBusy, "信息")) return;
  uiLog("【信息】读取：" + s.out);
  setStatus("读取信息中… " + s.out);
  startWorker("信息", [path = s.out] {
    auto r = runInfo(path);
    if (!r.ok()) {
      publishInfo(nullptr);
      uiLog("【信息】失败: " + r.error().text());
      setStatus("读取失败：" + r.error().text());
      return;
    }
    auto d = std::make_shared<InfoData>();
    d->version = r->Version, d->pages = r->Pages, d->est = r->MaybeEstimated, d->enc = r->Encrypted, d->size = r->Size;
    if (r->PageSize.size() == 4) {
      for (int i = 0; i < 4; ++i) d->rect[i] = r->PageSize[size_t(i)];
      d->hasRect = true;
    }
    publishInfo(d);
    uiLog(Format("【信息】完成：PDF %s，%d 页，加密 %t，%s", r->Version, r->Pages, r->Encrypted,
                 humanSizeCompact(r->Size)));
    setStatus(Format("信息读取完成：PDF %s，%d 页（结果见徽章行）", r->Version, r->Pages));
  });
}

void opMerge() {
  OpStart s = checkMerge(m.editMulti->Text(), m.editOut2->Text());
  if (!accepted(s)) return;
  if (!beginOp(m.execBusy, "合并")) return;
  uiLog(Format("【合并】开始：%d 个文件 → %s", s.paths.size(), s.out));
  setStatus(Format("合并中… %d 个文件 → %s", s.paths.size(), s.out));
  startWorker("合并", [s] {
    auto r = runMerge(s.paths, s.out);
    if (!r.ok()) {
      uiLog("【合并】失败: " + r.error().text());
      setStatus("合并失败：" + r.error().text());
      return;
    }
    uiLog(Format("【合并】完成：%d 页，%s", r->pages, humanSizeCompact(r->size)));
    setStatus(Format("合并完成：%d 页，%s", r->pages, humanSizeCompact(r->size)));
  });
}

void opSplit() {
  OpStart s = checkSplit(m.editMulti->Text(), m.editOut2->Text(), m.editRange->Text());
  if (!accepted(s)) return;
  if (!beginOp(m.execBusy, "拆分")) return;
  uiLog(Format("【拆分】开始：%s（页范围 %q）→ %s", s.paths[0], s.ranges, s.out));
  setStatus(Format("拆分中… %s → %s", s.paths[0], s.out));
  startWorker("拆分", [s] {
    auto r = runSplit(s.paths[0], s.ranges, s.out);
    if (!r.ok()) {
      uiLog("【拆分】失败: " + r.error().text());
      setStatus("拆分失败：" + r.error().text());
      return;
    }
    uiLog(Format("【拆分】完成：输出 %d 个文件", r->size()));
    for (const std::string& f : *r) uiLog("【拆分】→ " + f);
    setStatus(Format("拆分完成：输出 %d 个文件", r->size()));
  });
}

// ---- layout and paint ----

void layoutMain(int w, int h) {
  if (h < S(200) || w < S(400)) return;
  m.statusY = h - S(28);
  m.card4Bottom = std::max(h - S(40), S(580));
  int logY = hxui::labelGapY(S(480)) + m.belowShift;
  int logH = std::max(m.card4Bottom - logY - S(16), S(40));
  if (m.logList) hxui::MoveControl(m.logList->Hwnd, S(40), logY, w - S(80), logH);
}

// Where the cards' controls stand without a message, read once they are made
// (before the window is shown, so in layout units), each with its band: the
// first card's first row, its second row, or under the first card. The log
// follows layoutMain.
void notePlaces() {
  const int y1 = hxui::labelGapY(S(56));
  for (HWND c = GetWindow(m.hwnd, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    if (m.logList && c == m.logList->Hwnd) continue;
    RECT r{};
    GetWindowRect(c, &r);
    MapWindowPoints(nullptr, m.hwnd, reinterpret_cast<POINT*>(&r), 2);
    int band = r.top < y1 + S(44) ? 0 : r.top < S(192) ? 1 : 2;
    m.placed.push_back({c, int(r.left), int(r.top), int(r.right - r.left), int(r.bottom - r.top), band});
  }
}

// The shifts the first card's messages need now, and every control put
// where they have it.
void makeRoom() {
  const int y1 = hxui::labelGapY(S(56));
  int files = m.form.Room(m.editFiles), out = m.form.Room(m.editOutPdf);
  m.row2Shift = files > 0 ? files + S(6) - S(8) : 0;
  // The second row's bottom to the card's bottom, without a message.
  int pad = S(180) - (y1 + S(44) + S(36));
  m.belowShift = m.row2Shift + (out > 0 ? std::max(0, out + S(6) - pad) : 0);
  for (const Main::Placed& p : m.placed) {
    int dy = p.band == 1 ? m.row2Shift : p.band == 2 ? m.belowShift : 0;
    MoveWindow(p.h, p.x, p.y + dy, p.w, p.hgt, TRUE);
  }
  SIZE c = hxui::ClientSize(m.hwnd);
  if (c.cx > 0) layoutMain(c.cx, c.cy);
}

void createControls() {
  HWND w = m.hwnd;
  HINSTANCE in = m.inst;
  const int y1 = hxui::labelGapY(S(56)), y2 = hxui::labelGapY(S(204)), y3 = hxui::labelGapY(S(332));
  auto editAt = [&](int x, int y, int width, const char* placeholder) {
    hxui::EditOptions o;
    o.Placeholder = placeholder;
    return hxui::NewEdit(w, in, x, y, width, S(36), o);
  };
  auto edit = [&](int x, int y, int width, const char* placeholder) { return editAt(S(x), y, S(width), placeholder); };
  auto button = [&](int x, int y, int width, const char* text, int variant, std::function<void()> f) {
    return hxui::ToolButton(w, in,
                            {.x = S(x),
                             .y = y,
                             .w = S(width),
                             .text = text,
                             .variant = variant,
                             .onClick = std::move(f),
                             .fitLabel = true});
  };
  m.editFiles = edit(40, y1, 672, "选择或输入图片路径（多个用 ; 分隔，顺序即页序）");
  button(728, y1, 180, "添加图片…", hxui::BtnGhost, opAddImages);
  m.btnPage = button(40, y1 + S(44), 128, "页面：A4", hxui::BtnGhost, cyclePageMode);
  // A bare "36" says nothing: the margin box stands after its caption, and
  // the output box gives up that room.
  m.marginY = y1 + S(44);
  m.margin = marginRow(S(40) + std::max(S(128), hxui::ButtonWidth("页面：A4", "")),
                       hxui::TextWidth(hxui::FontSmall(), kMarginCaption), S(72), S(644), S(16), S(8));
  m.editMargin = editAt(m.margin.marginX, m.marginY, S(72), "");
  m.editMargin->SetText("36");
  m.editOutPdf = editAt(m.margin.outX, m.marginY, m.margin.outW, "输出 PDF 路径");
  button(660, y1 + S(44), 90, "浏览…", hxui::BtnGhost, [] { opBrowseOut(m.editOutPdf); });
  m.form = hxui::NewForm(w);
  m.form.Register(m.editFiles, "图片文件");
  m.form.Register(m.editOutPdf, "输出 PDF 路径");
  m.form.OnChange = makeRoom;
  m.btnGen = button(766, y1 + S(44), 160, "生成 PDF", hxui::BtnPrimary, [] {
    m.form.Submit(m.btnGen, "生成中…", opGenerate,
                  {hxui::CheckNotEmpty(m.editFiles, "图片文件"), hxui::CheckNotEmpty(m.editOutPdf, "输出 PDF 路径")});
    repaint();
  });
  m.editInfo = edit(40, y2, 600, "PDF 文件路径");
  button(656, y2, 90, "浏览…", hxui::BtnGhost, [] { opBrowsePDF(m.editInfo); });
  m.btnInfo = button(762, y2, 160, "读取信息", hxui::BtnPrimary, opInfo);
  m.editMulti = edit(40, y3, 672, "输入 PDF 路径（合并 = 多个 ; 分隔；拆分 = 单个）");
  button(728, y3, 180, "添加 PDF…", hxui::BtnGhost, opAddPDFs);
  m.editOut2 = edit(40, y3 + S(44), 422, "输出（合并 = PDF 文件；拆分 = 目录）");
  m.editRange = edit(478, y3 + S(44), 130, "页范围 1-3,5");
  button(624, y3 + S(44), 140, "合并 PDF", hxui::BtnPrimary, opMerge);
  button(780, y3 + S(44), 140, "拆分 PDF", hxui::BtnGhost, opSplit);
  m.logList = hxui::NewList(w, in, S(40), hxui::labelGapY(S(480)), S(900), S(204), kLogID);
  m.logList->SetEmpty("暂无记录", "操作结果会显示在这里");
  hxui::SetMainButton(w, m.btnGen->Hwnd);
  notePlaces();
  SIZE c = hxui::ClientSize(w);
  if (c.cx > 0) layoutMain(c.cx, c.cy);
  if (hxui::AuditEnabled()) hxui::AuditHost(w);
}

// The badge row sits under the path box (the box's top follows the label
// font, so the row follows the box).
int badgeRowY() { return hxui::labelGapY(S(204)) + S(36) + S(6) + m.belowShift; }

void paintInfoBadges(HDC dc) {
  const std::shared_ptr<const InfoData>& d = m.info;
  if (!d) {
    hxui::DrawHint(dc, S(40), badgeRowY(), "尚未读取", hxui::MUTED);
    return;
  }
  int x = S(40);
  const int y = badgeRowY();
  x += hxui::DrawBadge(dc, x, y, "PDF " + (d->version.empty() ? std::string("?") : d->version), hxui::ACCENT);
  x += hxui::DrawBadge(dc, x, y, Format("%d 页", d->pages) + (d->est ? "（估算）" : ""), hxui::TEXT);
  x += hxui::DrawBadge(dc, x, y, d->enc ? "已加密" : "未加密", d->enc ? hxui::AMBER : hxui::GREEN);
  x += hxui::DrawBadge(dc, x, y, humanSizeCompact(d->size), hxui::TEXT);
  if (d->hasRect)
    hxui::DrawBadge(dc, x, y, Format("首页 %.0f × %.0f pt", d->rect[2] - d->rect[0], d->rect[3] - d->rect[1]),
                    hxui::MUTED);
}

void paintMain(HWND hwnd) {
  hxui::ClientPaint paint(hwnd, hxui::BG);
  HDC dc = paint.dc();
  hxui::DrawPanelTitle(dc, S(24), S(14), "禾岫PDF");
  const int d = m.belowShift;
  hxui::DrawCard(dc, S(24), S(44), S(932), S(136) + d, 10);
  hxui::DrawLabel(dc, S(40), S(56),
                  "图片转 PDF（图片文件多个用英文分号 ; 分隔，顺序即页序 · JPEG 直嵌 / PNG·BMP·GIF 转码）",
                  hxui::MUTED);
  const int labelH = hxui::TextLineHeight(hxui::FontSmall()) + S(2);
  // The margin caption moves with its row while the image box shows a message.
  hxui::DrawLabel(dc, m.margin.captionX, m.marginY + m.row2Shift + (S(36) - labelH) / 2, kMarginCaption, hxui::MUTED);
  hxui::DrawCard(dc, S(24), S(192) + d, S(932), S(116), 10);
  hxui::DrawLabel(dc, S(40), S(204) + d, "PDF 信息（版本 / 页数 / 加密 / 大小 / 首页尺寸）", hxui::MUTED);
  paintInfoBadges(dc);
  hxui::DrawCard(dc, S(24), S(320) + d, S(932), S(136), 10);
  hxui::DrawLabel(dc, S(40), S(332) + d,
                  "合并 / 拆分（合并 = 多个 PDF 用 ; 分隔；拆分 = 单个 PDF + 页范围 · 仅经典未加密、无对象流 PDF）",
                  hxui::MUTED);
  hxui::DrawCard(dc, S(24), S(468) + d, S(932), m.card4Bottom - S(468) - d, 10);
  hxui::DrawLabel(dc, S(40), S(480) + d, "结果 / 日志（成功 = 绿 · 失败 = 红 · 进行中 = 紫 · 提示 = 灰）", hxui::MUTED);
  hxui::DrawHint(dc, S(24), m.statusY, m.statusText, hxui::MUTED);
  m.form.Draw(dc);
}

LRESULT CALLBACK wndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  const hxui::FrameRules rules{.paint = paintMain,
                               .minW = kClientW,
                               .minH = kMinClientH,
                               .clampW = kClientW,
                               .layout = layoutMain,
                               .hideOnClose = true,
                               .handover = &m.ui,
                               .tray = &m.tray,
                               .trayMsg = kTrayMsg,
                               .trayOpen = kMenuOpen,
                               .trayQuit = kMenuQuit};
  if (LRESULT r; hxui::FrameMessage(rules, hwnd, msg, wp, lp, &r)) return r;
  return DefWindowProcW(hwnd, msg, wp, lp);
}

// Enter presses the button of the card whose box has the focus: 生成 PDF for
// the first card, 读取信息 for the second; in the third, where merge and split
// share the boxes, it presses nothing.
void enterByCard(MSG& msg) {
  if (msg.message != WM_KEYDOWN || msg.wParam != VK_RETURN || !m.hwnd) return;
  HWND f = GetFocus();
  auto in = [f](std::initializer_list<hxui::Edit*> boxes) {
    for (hxui::Edit* e : boxes)
      if (e && (f == e->HwndEdit() || f == e->Box)) return true;
    return false;
  };
  if (in({m.editInfo})) hxui::SetMainButton(m.hwnd, m.btnInfo->Hwnd);
  else if (in({m.editMulti, m.editOut2, m.editRange})) hxui::SetMainButton(m.hwnd, nullptr);
  else hxui::SetMainButton(m.hwnd, m.btnGen->Hwnd);
}

// 32 x 32: a violet square with corners rounded at 7.2 pixels and three
// white bars like lines of text.
HICON makeAppIcon() {
  std::vector<uint8_t> px(32 * 32 * 4, 0);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      double dx = std::max(std::abs(x - 15.5) - 7, 0.0), dy = std::max(std::abs(y - 15.5) - 7, 0.0);
      if (dx * dx + dy * dy > 51.84) continue;
      uint8_t* p = &px[size_t(y * 32 + x) * 4];
      bool bar = x >= 8 && x <= 23 && ((y >= 9 && y <= 11) || (y >= 15 && y <= 17) || (y >= 21 && y <= 23));
      p[0] = bar ? 255 : 255, p[1] = bar ? 255 : 92, p[2] = bar ? 255 : 124, p[3] = 255;
    }
  return hxui::DrawnIcon(px);
}

// The window is fixed in size, and one the work area cuts keeps its height
// and scrolls: opened higher than the room (1366 x 768), its status line lay
// under the window's edge. The layout reflows to any height from
// kMinClientH, so it opens at most as high as the work area leaves.
int openingClientH(DWORD style) {
  const RECT wa = workArea();
  if (wa.bottom <= wa.top) return S(kClientH);
  RECT frame{0, 0, 0, 0};
  AdjustWindowRect(&frame, style, FALSE);
  const int room = int(wa.bottom - wa.top) - int(frame.bottom - frame.top) - 1;
  return std::min(S(kClientH), std::max(room, S(kMinClientH)));
}

}  // namespace

int runWindow() {
  m.inst = GetModuleHandleW(nullptr);
  hxui::InitDpiCompat();
  m.appIcon = makeAppIcon();
  const std::wstring cls = Widen(ids::hxPdf.windowClass);
  const hxui::ToolWindowArgs args;
  m.hwnd = hxui::CreateToolWindow({.cls = cls.c_str(),
                                   .proc = wndProc,
                                   .title = kAppName,
                                   .clientW = S(kClientW),
                                   .clientH = openingClientH(args.style),
                                   .icon = m.appIcon})
               .hwnd;
  if (!m.hwnd) {
    LogLine("主窗口创建失败（RegisterClass/CreateWindowExW）");
    return 1;
  }
  m.ui.attach(m.hwnd);
  createControls();
  m.tray.add(m.hwnd, kTrayMsg, m.appIcon, "禾岫PDF - 轻量 PDF 工具");
  // The log's lines wait in their own queue; each new one has the window
  // take what is there.
  setUiLogNotify([] { m.ui.postToUi(drainUI); });
  uiLog("【提示】图片转 PDF 支持 JPEG 直嵌（不重编码）与 PNG/BMP/GIF 转码；合并/拆分仅支持经典未加密、无对象流 PDF");
  drainUI();
  ShowWindow(m.hwnd, SW_SHOW);
  SetForegroundWindow(m.hwnd);
  MessageLoop loop;
  loop.preTranslate = enterByCard;
  runMessageLoop(loop);
  setUiLogNotify(nullptr);
  return 0;
}

}  // namespace hx::pdf
