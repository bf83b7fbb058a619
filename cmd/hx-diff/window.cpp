// The main window. Comparisons and file reads run on worker threads that
// hand their rows, counts, texts and notices over to the main thread, which
// owns every window and control.
#include "window.h"

#include <windows.h>
#include <commdlg.h>

#include <thread>

#include "api.h"
#include "codec.h"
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
#include "hxui/panel.h"
#include "hxui/scale_forced.h"
#include "hxui/text_measure.h"
#include "hxui/theme.h"
#include "hxui/toolwin.h"
#include "hxui/validate.h"

namespace hx::diff {

namespace {

const std::wstring kClassName = Widen(ids::hxDiff.windowClass);
const wchar_t* const kClass = kClassName.c_str();
constexpr int kClientW = 980, kClientH = 690;
// The result pane takes what the window has below the compare row; the
// window starts as tall as the screen allows, up to this.
constexpr int kStartClientH = 940;
constexpr int kListID = 1005, kRowH = 26;
constexpr UINT kTrayMsg = WM_APP + 1;
// The tray menu's choices.
constexpr UINT kTrayOpen = 2001, kTrayQuit = 2002;

using hxui::S;

// A file read on a worker, waiting for its text box.
struct Loaded {
  int side = 0;
  std::string path;
  textFile file;
  std::wstring shown;  // the text as the box takes it, readied on the worker
  std::string whole;   // the same in UTF-8, for a compare while the box fills
  bool ok = false;     // false: the box stays as it was
};

// Main-thread state.
struct Main {
  HWND hwnd = nullptr;
  HINSTANCE inst = nullptr;
  // From the workers; what they hand over waits here for the next refresh.
  hxui::UiHandover ui;
  std::vector<std::string> notices;
  std::vector<DiffRow> newRows;
  bool rowsNew = false;
  std::vector<Loaded> loaded;
  DiffStat stat;
  bool statOn = false;
  hxui::Edit* path[2] = {};
  hxui::Edit* text[2] = {};
  hxui::Button* compare = nullptr;
  hxui::Button* load[2] = {};
  HWND list = nullptr;
  hxui::Form form;
  std::vector<DiffRow> dispRows;
  std::string statusText;
  bool chkIgnoreWS = false;
  RECT chkRect{};
  TrayIcon tray;
  HICON trayIcon = nullptr;
  int running = 0;  // comparisons on workers
  // The whole text of a box still being filled (read-only until then), for
  // a compare pressed meanwhile.
  std::string filling[2];
};
// Process-wide: the process has one main window; its window procedure, which
// the system calls without our context, reaches its state here.
Main mw;

void uiNotice(std::string text) {
  mw.ui.postToUi([text = std::move(text)]() mutable { mw.notices.push_back(std::move(text)); });
}

void setUIRows(std::vector<DiffRow> rows) {
  mw.ui.postToUi([rows = std::move(rows)]() mutable {
    mw.newRows = std::move(rows);
    mw.rowsNew = true;
  });
}

void setUIStat(const DiffStat& s) {
  mw.ui.postToUi([s] {
    mw.stat = s;
    mw.statOn = true;
    InvalidateRect(mw.hwnd, nullptr, FALSE);
  });
}

void uiLoaded(Loaded l) {
  mw.ui.postToUi([l = std::move(l)]() mutable { mw.loaded.push_back(std::move(l)); });
}

DiffRow infoRow(std::string text) {
  DiffRow r;
  r.Type = "info";
  r.LText = std::move(text);
  return r;
}

// A box's text for a comparison: a loaded file's whole text while the box
// is still taking it in pieces.
std::string boxText(int side) { return mw.text[side]->Feeding() ? mw.filling[side] : mw.text[side]->Text(); }

// After each hand-over: what arrived goes to the boxes, the status line and
// the list.
void drainUI() {
  if (!mw.list) return;
  std::vector<std::string> pending;
  std::vector<Loaded> loaded;
  bool fresh = false;
  pending.swap(mw.notices);
  loaded.swap(mw.loaded);
  if (mw.rowsNew) {
    mw.dispRows = std::move(mw.newRows);
    mw.rowsNew = false;
    fresh = true;
  }
  for (Loaded& l : loaded) {
    mw.load[l.side]->SetLoading(false, "");
    if (!l.ok) continue;
    mw.filling[l.side] = std::move(l.whole);
    mw.text[l.side]->FeedText(std::move(l.shown), [side = l.side] { mw.filling[side].clear(); });
    mw.form.ClearError(mw.path[l.side]);
  }
  if (!pending.empty()) mw.statusText = pending.back();
  if (fresh && mw.running > 0 && --mw.running == 0) mw.compare->SetLoading(false, "");
  SendMessageW(mw.list, WM_SETREDRAW, FALSE, 0);
  SendMessageW(mw.list, LB_RESETCONTENT, 0, 0);
  SendMessageW(mw.list, LB_SETCOUNT, mw.dispRows.size(), 0);
  SendMessageW(mw.list, WM_SETREDRAW, TRUE, 0);
  SendMessageW(mw.list, LB_SETTOPINDEX, 0, 0);
  InvalidateRect(mw.list, nullptr, TRUE);
  InvalidateRect(mw.hwnd, nullptr, FALSE);
}

std::string openFileDialog() {
  std::wstring buf(32768, L'\0');
  static const wchar_t filter[] =
      L"文本文件\0*.txt;*.log;*.md;*.csv;*.json;*.xml;*.ini;*.bat;*.ps1;*.go\0所有文件\0*.*\0";
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = mw.hwnd;
  ofn.lpstrFilter = filter;
  ofn.lpstrFile = buf.data();
  ofn.nMaxFile = DWORD(buf.size());
  ofn.lpstrTitle = L"选择文件";
  ofn.Flags = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
  if (!GetOpenFileNameW(&ofn)) return {};
  return Narrow(buf.c_str());
}

// The file is read and decoded on a worker (a large file takes a while);
// the text box is filled when it hands the text over.
void opLoad(int side) {
  std::string path(TrimSpace(mw.path[side]->Text()));
  if (path.empty()) {
    path = openFileDialog();
    if (path.empty()) return;
    mw.path[side]->SetText(path);
  }
  mw.load[side]->SetLoading(true, "载入中…");
  std::thread([side, path] {
    Loaded l{side, path, {}, {}, {}, false};
    std::string err;
    l.ok = readTextFile(path, &l.file, &err);
    if (!l.ok) {
      uiLoaded(std::move(l));
      uiNotice("载入失败：" + err);
      return;
    }
    l.whole = hxui::crlf(l.file.Text);
    l.shown = Widen(l.whole);
    std::string notice = Format("已载入%s侧：%s（%s 编码，%d 行）", side == 0 ? "左" : "右", path, l.file.Encoding,
                                int64_t(SplitLines(l.file.Text).size()));
    uiLoaded(std::move(l));
    uiNotice(std::move(notice));
  }).detach();
}

void opDiff() {
  std::string a = boxText(0), b = boxText(1);
  if (a.empty() && b.empty()) {
    uiNotice("请先在两侧粘贴文本，或填写文件路径后点「载入左 / 载入右」");
    return;
  }
  uiNotice("比对中…");
  ++mw.running;
  bool ws = mw.chkIgnoreWS;
  std::thread([a = std::move(a), b = std::move(b), ws] {
    DiffResult res;
    std::string err;
    bool ok = DiffText(a, b, {ws, false}, &res, &err, kShownRows);
    DiffStat stat = res.stat;
    Shown s = shownRows(ok, std::move(res), err);
    setUIRows(std::move(s.rows));
    if (ok) setUIStat(stat);
    uiNotice(std::move(s.notice));
  }).detach();
}

hxui::RuleResult sideRule(int side) {
  const char* name = side == 0 ? "左侧文件" : "右侧文件";
  if (!TrimSpace(mw.path[side]->Text()).empty() || !TrimSpace(mw.text[side]->Text()).empty()) return {};
  return {false, mw.path[side], std::string("请先载入") + name + "或直接粘贴" + name + "文本"};
}

// A side's "请先载入…" goes as soon as the side has a path, a loaded file or
// pasted text: it told what was missing, and nothing is missing any more.
// Only a side that shows its message is read (a file fed into the box in
// pieces changes it many times).
void sideFilled(int side) {
  const hxui::Field* f = mw.form.find(mw.path[side]);
  if (f && !f->msg.empty() && sideRule(side).ok) mw.form.ClearError(mw.path[side]);
}

void onCompare() {
  mw.form.Submit(mw.compare, "比对中…", opDiff, {[] { return sideRule(0); }, [] { return sideRule(1); }});
  // The button stays busy until the last comparison delivers.
  if (mw.running > 0) mw.compare->SetLoading(true, "比对中…");
}

// ---- painting ----

void drawCheck(HDC dc) {
  const RECT& r = mw.chkRect;
  int cy = (r.top + r.bottom) / 2;
  hxui::FillRounded(dc, hxui::CARD, r.left + S(2), cy - S(9), S(18), S(18), 5);
  hxui::StrokeRounded(dc, hxui::BORDER, 1, r.left + S(2), cy - S(9), S(18), S(18), 5);
  if (mw.chkIgnoreWS) {
    hxui::StrokeRounded(dc, hxui::ACCENT, 1, r.left + S(2), cy - S(9), S(18), S(18), 5);
    hxui::Text(dc, "✓", hxui::rectT{r.left - S(2), r.top, r.left + S(24), r.bottom},
               hxui::DTCenter | hxui::DTVCenter | hxui::DTSingle, hxui::ACCENT, hxui::FontUI());
  }
  hxui::Text(dc, "忽略行尾空白", hxui::rectT{r.left + S(30), r.top, r.right, r.bottom},
             hxui::DTLeft | hxui::DTVCenter | hxui::DTSingle, hxui::TEXT, hxui::FontUI());
}

void paintMain(HWND hwnd) {
  hxui::ClientPaint paint(hwnd, hxui::BG);
  HDC dc = paint.dc();
  int w = paint.w(), h = paint.h();
  hxui::DrawPanelTitle(dc, S(20), S(14), kAppName);

  const DiffStat& st = mw.stat;
  if (mw.statOn) {
    int r = w - S(20);
    struct B {
      std::string label;
      COLORREF color;
    } badges[] = {
        {Format("~%d", st.Mod), hxui::AMBER}, {Format("-%d", st.Del), hxui::RED}, {Format("+%d", st.Add), hxui::GREEN}};
    for (const B& b : badges) {
      int tw = hxui::TextWidth(hxui::FontSmall(), b.label);
      hxui::DrawBadge(dc, r - tw - S(20), S(20), b.label, b.color);
      r -= tw + S(28);
    }
  }

  hxui::DrawCard(dc, S(20), S(56), S(940), S(330), 10);
  hxui::DrawLabel(dc, S(36), S(72), "左文件（或直接在下方粘贴文本）", hxui::MUTED);
  hxui::DrawLabel(dc, S(508), S(72), "右文件（或直接在下方粘贴文本）", hxui::MUTED);
  mw.chkRect = RECT{S(172), S(400), S(322), S(436)};
  drawCheck(dc);
  // The result card and the status line follow the window's size.
  hxui::DrawCard(dc, S(20), S(452), w - S(40), h - S(42) - S(452), 10);
  hxui::DrawLabel(dc, S(36), S(468), "对照结果（相等=白 · 删除=红 · 新增=绿 · 修改=琥珀；行号为原文行号）",
                  hxui::MUTED);
  hxui::DrawHint(dc, S(20), h - S(30), mw.statusText, hxui::MUTED);
  mw.form.Draw(dc);
}

void drawDiffRow(const DRAWITEMSTRUCT& d) {
  HDC dc = d.hDC;
  const RECT& rc = d.rcItem;
  int L = rc.left, T = rc.top, R = rc.right, B = rc.bottom;
  hxui::rectT all{L, T, R, B};
  if (d.itemID == UINT(-1) || d.itemID >= mw.dispRows.size()) {
    hxui::FillSolid(dc, hxui::CARD, all);
    return;
  }
  const DiffRow& row = mw.dispRows[d.itemID];
  COLORREF bg = hxui::CARD, fg = hxui::TEXT;
  if (row.Type == "add") bg = hxui::Mix(hxui::CARD, hxui::GREEN, 0.13), fg = hxui::GREEN;
  else if (row.Type == "del" || row.Type == "err") bg = hxui::Mix(hxui::CARD, hxui::RED, 0.15), fg = hxui::RED;
  else if (row.Type == "mod") bg = hxui::Mix(hxui::CARD, hxui::AMBER, 0.15), fg = hxui::AMBER;
  else if (row.Type == "info") fg = hxui::MUTED;
  hxui::FillSolid(dc, bg, all);
  HFONT mono = hxui::FontMono();
  const UINT textFmt = hxui::DTSingle | hxui::DTVCenter | hxui::DTNoPrefix | hxui::DTEllipsis;
  if (row.Type == "err" || row.Type == "info") {
    hxui::Text(dc, drawableRowText(row.LText), hxui::rectT{L + S(10), T, R, B}, textFmt, fg, mono);
    return;
  }
  int cw = (R - L - S(128)) / 2;
  if (cw < S(20)) return;
  bool left = row.Type != "add", right = row.Type != "del";
  std::string lt = drawableRowText(row.LText), rt = drawableRowText(row.RText);
  // A modified row longer than its column starts where the two sides part,
  // so the change is what the row shows.
  if (row.Type == "mod") {
    size_t change = firstDifference(lt, rt);
    auto widthOf = [mono](std::string_view s) { return hxui::TextWidth(mono, s); };
    lt = textFromChange(lt, change, cw - S(2), widthOf);
    rt = textFromChange(rt, change, cw - S(2), widthOf);
  }
  if (row.Type == "eq" || row.Type == "mod")
    hxui::FillSolid(dc, hxui::BORDER, hxui::rectT{L + cw + S(59), T + 3, L + cw + S(60), B - 3});
  const UINT numFmt = hxui::DTRight | hxui::DTVCenter | hxui::DTSingle;
  if (left) {
    if (row.LNo > 0)
      hxui::Text(dc, std::to_string(row.LNo), hxui::rectT{L + S(6), T, L + S(58), B}, numFmt, hxui::MUTED, mono);
    hxui::Text(dc, lt, hxui::rectT{L + S(60), T, L + cw + S(58), B}, textFmt, fg, mono);
  }
  if (right) {
    if (row.RNo > 0)
      hxui::Text(dc, std::to_string(row.RNo), hxui::rectT{L + cw + S(64), T, L + cw + S(116), B}, numFmt, hxui::MUTED,
                 mono);
    hxui::Text(dc, rt, hxui::rectT{L + cw + S(118), T, L + 2 * cw + S(116), B}, textFmt, fg, mono);
  }
}

// The result list fills its card, which takes the window's free height and
// width below the fixed upper part.
void layoutResult(int w, int h) {
  if (!mw.list) return;
  int listY = hxui::TextLineHeight(hxui::FontSmall()) + S(2) + S(8) + S(468);
  int bottom = h - S(42) - S(10);
  MoveWindow(mw.list, S(36), listY, std::max(w - S(72), S(100)), std::max(bottom - listY, S(kRowH)), TRUE);
}

LRESULT CALLBACK wndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // The toolkit scales the minimum itself.
  hxui::FrameRules rules =
      hxui::TrayToolRules(paintMain, {kClientW, kClientH}, mw.ui, drainUI, mw.tray, kTrayMsg, kTrayOpen, kTrayQuit);
  rules.layout = layoutResult;  // the result list follows the window's size
  if (LRESULT r; hxui::FrameMessage(rules, hwnd, msg, wp, lp, &r)) return r;
  switch (msg) {
    case WM_DRAWITEM: {
      DRAWITEMSTRUCT d = *reinterpret_cast<const DRAWITEMSTRUCT*>(lp);
      if (d.CtlID != kListID) return 0;
      drawDiffRow(d);
      return TRUE;
    }
    case WM_CTLCOLORLISTBOX:
      SetTextColor(reinterpret_cast<HDC>(wp), hxui::TEXT);
      SetBkMode(reinterpret_cast<HDC>(wp), TRANSPARENT);
      return reinterpret_cast<LRESULT>(hxui::SolidBrush(hxui::CARD));
    case WM_LBUTTONDOWN: {
      POINT p{short(LOWORD(lp)), short(HIWORD(lp))};
      const RECT& r = mw.chkRect;
      if (p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom) {
        mw.chkIgnoreWS = !mw.chkIgnoreWS;
        InvalidateRect(hwnd, nullptr, FALSE);
      }
      return 0;
    }
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

int pathRowY() { return hxui::TextLineHeight(hxui::FontSmall()) + S(2) + S(8) + S(72); }

// The text boxes start under the path row, lower while a path box shows its
// message, and end where they always do, above the compare row.
void placeTextBoxes() {
  int room = std::max(mw.form.Room(mw.path[0]), mw.form.Room(mw.path[1]));
  int top = pathRowY() + hxui::InputHeight() + (room > 0 ? room + S(6) : S(8));
  int bottom = pathRowY() + hxui::InputHeight() + S(8) + S(230);
  MoveWindow(mw.text[0]->Box, S(36), top, S(436), bottom - top, TRUE);
  MoveWindow(mw.text[1]->Box, S(508), top, S(436), bottom - top, TRUE);
}

void buildControls() {
  HWND w = mw.hwnd;
  HINSTANCE inst = mw.inst;
  int H = hxui::TextLineHeight(hxui::FontSmall());
  int rowY = pathRowY();
  int bodyY = rowY + hxui::InputHeight() + S(8);
  int listY = H + S(2) + S(8) + S(468);

  hxui::EditOptions pathOpt;
  pathOpt.Placeholder = "左文件路径（可留空直接粘贴）";
  pathOpt.OnChange = [] { sideFilled(0); };
  mw.path[0] = hxui::NewEdit(w, inst, S(36), rowY, S(320), S(32), pathOpt);
  auto loadBtn = [&](int x, const char* text, int side) {
    mw.load[side] = hxui::ToolButton(
        w, inst, {.x = S(x), .y = rowY, .w = S(108), .text = text, .onClick = [side] { opLoad(side); }});
  };
  loadBtn(364, "载入左", 0);
  pathOpt.Placeholder = "右文件路径（可留空直接粘贴）";
  pathOpt.OnChange = [] { sideFilled(1); };
  mw.path[1] = hxui::NewEdit(w, inst, S(508), rowY, S(320), S(32), pathOpt);
  loadBtn(836, "载入右", 1);

  hxui::EditOptions body;
  body.Multiline = true;
  body.Scroll = true;
  body.OnChange = [] { sideFilled(0); };
  mw.text[0] = hxui::NewEdit(w, inst, S(36), bodyY, S(436), S(230), body);
  body.OnChange = [] { sideFilled(1); };
  mw.text[1] = hxui::NewEdit(w, inst, S(508), bodyY, S(436), S(230), body);
  for (hxui::Edit* e : mw.text) SendMessageW(e->HwndEdit(), EM_LIMITTEXT, 0, 0);

  mw.form = hxui::NewForm(w);
  mw.form.Register(mw.path[0], "左文件路径");
  mw.form.Register(mw.path[1], "右文件路径");
  mw.form.OnChange = placeTextBoxes;
  // A side's message is longer than its path box: it takes the room under
  // the box and its load button.
  for (hxui::Edit* e : mw.path) mw.form.SetMessageWidth(e, S(320 + 8 + 108));

  mw.compare = hxui::ToolButton(w, inst,
                                {.x = S(36),
                                 .y = S(400),
                                 .w = S(120),
                                 .text = "比  对",
                                 .variant = hxui::BtnPrimary,
                                 .onClick = onCompare,
                                 .fitLabel = true});
  hxui::SetMainButton(w, mw.compare->Hwnd);

  mw.list = CreateWindowExW(0, L"LISTBOX", nullptr,
                            WS_CHILD | WS_VISIBLE | WS_VSCROLL | LBS_OWNERDRAWFIXED | LBS_NOINTEGRALHEIGHT | LBS_NODATA,
                            S(36), listY, S(908), S(140), w, reinterpret_cast<HMENU>(INT_PTR(kListID)), inst, nullptr);
  SendMessageW(mw.list, LB_SETITEMHEIGHT, 0, S(kRowH));
  if (hxui::AuditEnabled()) hxui::AuditHost(w);
}

}  // namespace

void runWindow() {
  mw.inst = GetModuleHandleW(nullptr);
  hxui::InitDpiCompat();
  mw.trayIcon = LoadIconW(nullptr, IDI_APPLICATION);
  // As tall as the screen's work area allows (never below the minimum), so
  // the result pane shows as many rows as it can; resizable beyond that.
  const DWORD style = WS_OVERLAPPEDWINDOW;
  int startH = S(kStartClientH);
  if (SIZE wa = hxui::WorkArea(); wa.cy > 0) {
    RECT fr{0, 0, 100, 100};
    AdjustWindowRect(&fr, style, FALSE);
    startH = std::min(startH, int(wa.cy) - int(fr.bottom - fr.top - 100));
  }
  mw.hwnd = hxui::CreateToolWindow({.cls = kClass,
                                    .proc = wndProc,
                                    .title = kAppName,
                                    .style = style,
                                    .clientW = S(kClientW),
                                    .clientH = std::max(startH, S(kClientH)),
                                    .icon = mw.trayIcon})
                .hwnd;
  if (!mw.hwnd) return;
  buildControls();
  {
    RECT rc{};
    GetClientRect(mw.hwnd, &rc);
    layoutResult(rc.right, rc.bottom);
  }
  mw.dispRows = {infoRow("对照结果将逐行显示在这里：相等=白 · 删除=红 · 新增=绿 · 修改=琥珀")};
  mw.tray.add(mw.hwnd, kTrayMsg, mw.trayIcon, "禾岫文本比对 - 行级文本对照比较");
  mw.ui.attach(mw.hwnd);
  uiNotice(Format("禾岫文本比对 v%s 就绪 · %s · 点 × 隐藏到托盘", kVersion, getHTTPInfo()));
  mw.ui.drain();
  drainUI();
  ShowWindow(mw.hwnd, SW_SHOW);
  UpdateWindow(mw.hwnd);
  runMessageLoop();
  mw.hwnd = nullptr;
}

}  // namespace hx::diff
