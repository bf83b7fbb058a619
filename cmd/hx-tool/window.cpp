// The toolbox's main window: the tool list on the left, the parameter card,
// the input box with 执行 / 清空 / 复制, the output box and the status line.
// The window lives on the main thread; the operations run on a worker.
#include <windows.h>
#include <shellapi.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "channel.h"
#include "convert.h"
#include "frame/errmsg.h"
#include "frame/log.h"
#include "frame/program.h"
#include "frame/text.h"
#include "frame/win/tray.h"
#include "frame/win/win.h"
#include "hxui/button.h"
#include "hxui/canvas.h"
#include "hxui/check.h"
#include "hxui/handover.h"
#include "hxui/dpi.h"
#include "hxui/edit.h"
#include "hxui/keys.h"
#include "hxui/layout_audit.h"
#include "hxui/list.h"
#include "hxui/panel.h"
#include "hxui/scale_forced.h"
#include "hxui/select.h"
#include "hxui/text_measure.h"
#include "hxui/theme.h"
#include "hxui/toolwin.h"
#include "hxui/validate.h"
#include "runtool.h"
#include "window.h"

namespace hx::tool {

namespace {

const std::wstring kMainClassName = Widen(ids::hxTool.windowClass);
const wchar_t* const kMainClass = kMainClassName.c_str();
constexpr UINT kTrayMsg = WM_USER + 1;
constexpr int kListID = 1001;
constexpr UINT kMenuOpen = 5001, kMenuQuit = 5002, kMenuHelp = 5003;

const char* const toolSubs[] = {"校验 · 格式化 · 压缩",
                                "时间与时间戳互转",
                                "Base64 / URL 编解码",
                                "正则匹配测试",
                                "批量生成 UUID",
                                "MD5 · SHA1 · SHA256",
                                "时间戳 · 进制 · 编码 · 命名 · 文本"};

// Process-wide: the main window's state, one record; the UI thread owns it. Tool runs
// happen on a worker that hands its result back with kRunDone.
struct MainWindow {
  HWND hwnd = nullptr;
  HINSTANCE inst = nullptr;
  int httpPort = kDefaultPort;
  HICON trayIcon = nullptr;
  hx::TrayIcon tray;
  int curTool = 0;

  hxui::List* listTool = nullptr;
  hxui::Select* uiOpSel = nullptr;
  hxui::Select* uiSubSel = nullptr;
  hxui::Edit* editParam = nullptr;
  hxui::Check* uiHMD5 = nullptr;
  hxui::Check* uiHSHA1 = nullptr;
  hxui::Check* uiHSHA256 = nullptr;
  hxui::Edit* editHFile = nullptr;
  hxui::Edit* editIn = nullptr;
  hxui::Edit* editOut = nullptr;
  hxui::Button* uiRun = nullptr;
  hxui::Button* uiClear = nullptr;
  hxui::Button* uiCopy = nullptr;

  std::string opLabel = "操作";
  std::string paramLabel;
  std::string statusText;
  COLORREF statusColor = hxui::ACCENT;  // the error colour while it tells of a failed run
  std::string convHint;
  COLORREF convHintCol = hxui::AMBER;
  hxui::Form uiForm;  // marks the parameter box
  bool showOpLbl = false, showParamLbl = false, showSubLbl = false, showHFileLbl = false;
  IoLayout io;       // the card, the boxes and the lines around them, screen pixels
  int hashLblY = 0;  // screen pixels
  int fileLblX = 0;

  std::string feed;  // output still to go into the box (CR LF lines)
  size_t feedAt = 0;
  bool running = false;           // a tool run is on the worker
  std::function<void()> endBusy;  // ends the 执行 button's busy look
  hxui::UiHandover ui;            // a finished run, handed back by the worker
};
MainWindow mw;

// The wake-up of the window's hand-over.
constexpr UINT kRunDone = WM_APP + 11;
constexpr UINT kFeedMore = WM_APP + 12;
struct RunResult {
  int tool = 0;
  ToolOutput out;   // tools 0-5
  ConvOutput conv;  // tool 6
  std::string clock;
};
void runDone(std::shared_ptr<const RunResult> res);

// Design layout: the left card holds the tool list wide enough for its
// sub-lines; the right column starts after it.
constexpr int kClientW = 964, kClientH = 648;
constexpr int kLeftCardW = 316, kRightX = 348, kRightW = 600;
constexpr int kRowY = 74, kRowH = 36;  // the parameter row: drop-downs and the box alike
constexpr int kHashY = kRowY;          // the hash tool's row, alone in the card like every tool's

using hxui::S;

std::string crlfText(std::string_view s) { return hxui::crlf(s); }

void repaint() {
  if (mw.hwnd) InvalidateRect(mw.hwnd, nullptr, FALSE);
}

void show(HWND h, bool on) {
  if (h) ShowWindow(h, on ? SW_SHOW : SW_HIDE);
}

// The time of day for status lines.
std::string clockText() {
  SYSTEMTIME t;
  GetLocalTime(&t);
  return Format("%02d:%02d:%02d", int(t.wHour), int(t.wMinute), int(t.wSecond));
}

void clearMarks() { mw.uiForm.ClearAll(); }

// The status line; a failure is told in the error colour.
void setStatus(std::string text, COLORREF color = hxui::ACCENT) {
  mw.statusText = std::move(text);
  mw.statusColor = color;
}

void setParam(std::string_view label, std::string_view def, bool shown) {
  show(mw.editParam->Box, shown);
  mw.showParamLbl = shown;
  if (!shown) return;
  mw.paramLabel = label;
  mw.editParam->SetText(def);
}

void auditAgain() {
  if (hxui::AuditEnabled() && hxui::ForcedScale() <= 1) hxui::AuditNow(mw.hwnd);
}

std::vector<std::string> groupLabels() {
  std::vector<std::string> out;
  for (const ConvGroup& g : convGroups()) out.emplace_back(g.label);
  return out;
}

std::vector<std::string> groupOps(size_t g) {
  std::vector<std::string> out;
  for (std::string_view op : convGroups()[g].ops) out.emplace_back(op);
  return out;
}

int labelGap() { return hxui::TextLineHeight(hxui::FontAt(-17, 400, hxui::kFaceUI)) + S(2) + S(8); }

// The boxes take the height the window has below the parameter card.
void placeIo() {
  if (!mw.editIn || !mw.editOut) return;
  int statusH = hxui::TextLineHeight(hxui::FontAt(-17, 400, hxui::kFaceUI)) + S(2);
  mw.io = ioLayout(hxui::clientRect(mw.hwnd).H(), labelGap(), statusH, [](int n) { return S(n); });
  const IoLayout& l = mw.io;
  int x = S(kRightX);
  MoveWindow(mw.editIn->Box, x, l.inY, S(kRightW), l.inH, TRUE);
  MoveWindow(mw.uiRun->Hwnd, x, l.btnY, S(120), S(36), TRUE);
  MoveWindow(mw.uiClear->Hwnd, S(kRightX + 132), l.btnY, S(90), S(36), TRUE);
  MoveWindow(mw.uiCopy->Hwnd, S(kRightX + 232), l.btnY, S(90), S(36), TRUE);
  MoveWindow(mw.editOut->Box, x, l.outY, S(kRightW), l.outH, TRUE);
}

void switchTool(int i) {
  mw.curTool = i;
  mw.opLabel = "操作";
  show(mw.uiSubSel->Hwnd, false);
  mw.showSubLbl = false;
  show(mw.uiCopy->Hwnd, i == 6);
  mw.convHint.clear();

  static const std::vector<std::vector<std::string>> ops = {{"校验", "格式化", "压缩"},
                                                            {"时间→时间戳", "时间戳→时间", "现在"},
                                                            {"Base64 编码", "Base64 解码", "URL 编码", "URL 解码"}};
  if (i <= 2) {
    mw.uiOpSel->SetItems(ops[size_t(i)], 0);
    show(mw.uiOpSel->Hwnd, true);
    mw.showOpLbl = true;
  } else if (i == 6) {
    mw.opLabel = "类别";
    mw.uiOpSel->SetItems(groupLabels(), 0);
    show(mw.uiOpSel->Hwnd, true);
    mw.showOpLbl = true;
    mw.uiSubSel->SetItems(groupOps(0), 0);
    show(mw.uiSubSel->Hwnd, true);
    mw.showSubLbl = true;
  } else {
    show(mw.uiOpSel->Hwnd, false);
    mw.showOpLbl = false;
  }
  switch (i) {
    case 0: setParam("缩进", "2", true); break;
    case 1: setParam("时间值", "", true); break;
    case 3: setParam("正则", "", true); break;
    case 4: setParam("数量", "5", true); break;
    default: setParam("", "", false); break;
  }
  for (HWND h : {mw.uiHMD5->Hwnd, mw.uiHSHA1->Hwnd, mw.uiHSHA256->Hwnd, mw.editHFile->Box}) show(h, i == 5);
  mw.showHFileLbl = i == 5;

  placeIo();
  clearMarks();
  if (!mw.running) setStatus(toolNames()[size_t(i)] + "：填好输入后点 [执行]");
  repaint();
  auditAgain();
}

void convGroupChanged(int g) {
  if (mw.curTool != 6 || g < 0 || g >= int(convGroups().size())) return;
  mw.uiSubSel->SetItems(groupOps(size_t(g)), 0);
  mw.convHint.clear();
  setStatus(std::string(convGroups()[size_t(g)].label) + "：选一项操作后点 [执行]");
  repaint();
}

// A large result goes into the output box in pieces, one per message, so
// the box's own line layout (tens of microseconds a line) never holds the
// window for long: a few thousand lines at a time, then the queue again.
constexpr size_t kFeedBytes = 48 * 1024;

void feedOutput() {
  if (mw.feedAt >= mw.feed.size()) return;
  size_t end = std::min(mw.feed.size(), mw.feedAt + kFeedBytes);
  if (end < mw.feed.size()) {
    size_t nl = mw.feed.rfind('\n', end);
    if (nl != std::string::npos && nl > mw.feedAt) end = nl + 1;
  }
  HWND e = mw.editOut->HwndEdit();
  std::wstring piece = Widen(std::string_view(mw.feed).substr(mw.feedAt, end - mw.feedAt));
  SendMessageW(e, EM_SETSEL, WPARAM(-2), LPARAM(-2));
  SendMessageW(e, EM_SETSEL, 0x7FFFFFFF, 0x7FFFFFFF);
  SendMessageW(e, EM_REPLACESEL, FALSE, LPARAM(piece.c_str()));
  mw.feedAt = end;
  if (mw.feedAt < mw.feed.size()) {
    PostMessageW(mw.hwnd, kFeedMore, 0, 0);
    return;
  }
  mw.feed.clear();
  mw.feedAt = 0;
  SendMessageW(e, EM_SETSEL, 0, 0);
  SendMessageW(e, EM_SCROLLCARET, 0, 0);
}

void setOutput(const std::string& text, COLORREF color) {
  mw.editOut->SetFg(color);
  std::string t = crlfText(text);
  if (t.size() <= kFeedBytes) {
    mw.feed.clear();
    mw.feedAt = 0;
    mw.editOut->SetText(t);
  } else {
    mw.editOut->SetText("");
    mw.feed = std::move(t);
    mw.feedAt = 0;
    feedOutput();
  }
  InvalidateRect(mw.editOut->HwndEdit(), nullptr, TRUE);
}

// A failure's line broken to the output box's width: the box scrolls
// sideways for data and never wraps, and a message must be read whole.
std::string shownFailure(const std::string& text) {
  if (text.size() > 8192 || text.rfind(kFailMark, 0) != 0) return text;
  HWND e = mw.editOut->HwndEdit();
  RECT rc{};
  GetClientRect(e, &rc);  // inside the scroll bars
  DWORD margins = DWORD(SendMessageW(e, EM_GETMARGINS, 0, 0));
  int width = rc.right - LOWORD(margins) - HIWORD(margins) - 4;
  if (width <= 0) return text;
  HDC dc = GetDC(e);
  HGDIOBJ old = SelectObject(dc, HFONT(SendMessageW(e, WM_GETFONT, 0, 0)));
  std::string out = wrapToWidth(text, width, [dc](std::string_view piece) {
    std::wstring w = Widen(piece);
    SIZE size{};
    GetTextExtentPoint32W(dc, w.c_str(), int(w.size()), &size);
    return int(size.cx);
  });
  SelectObject(dc, old);
  ReleaseDC(e, dc);
  return out;
}

// 执行: the texts are read here, the tool runs on a worker (a large input or a
// large file takes seconds) and the window keeps answering; the button shows
// busy and ignores presses until the result is back.
void runTool() {
  if (mw.running) return;
  int tool = mw.curTool;
  int op = mw.uiOpSel->SelIndex(), sub = mw.uiSubSel->SelIndex();
  ToolRequest r;
  r.tool = tool;
  r.op = op;
  r.param = mw.editParam->Text();
  r.input = mw.editIn->Text();
  r.file = mw.editHFile->Text();
  r.md5 = mw.uiHMD5->Checked();
  r.sha1 = mw.uiHSHA1->Checked();
  r.sha256 = mw.uiHSHA256->Checked();
  mw.running = true;
  mw.endBusy = mw.uiRun->Busy("执行中…");
  setStatus("执行中…");
  repaint();
  std::thread([tool, op, sub, r = std::move(r)] {
    auto res = std::make_shared<RunResult>();
    res->tool = tool;
    if (tool == 6) res->conv = runConverter(op, sub, r.input, clockText());
    else res->out = runToolText(r);
    res->clock = clockText();
    mw.ui.postToUi([res] { runDone(res); });
  }).detach();
}

void runDone(std::shared_ptr<const RunResult> res) {
  mw.running = false;
  if (mw.endBusy) std::exchange(mw.endBusy, nullptr)();
  if (res->tool != mw.curTool) {  // the user moved on to another tool meanwhile
    setStatus(toolNames()[size_t(mw.curTool)] + "：填好输入后点 [执行]");
    repaint();
    return;
  }
  if (res->tool == 6) {
    const ConvOutput& o = res->conv;
    mw.convHint = o.hint;
    mw.convHintCol = o.hintColor == HintColor::Amber ? hxui::AMBER : hxui::RED;
    bool oneFailure = o.outputRed && o.output.find('\n') == std::string::npos;
    setOutput(oneFailure ? shownFailure(o.output) : o.output, o.outputRed ? hxui::RED : hxui::TEXT);
    setStatus(o.status, o.statusFailed ? hxui::RED : hxui::ACCENT);
    repaint();
    return;
  }
  const ToolOutput& o = res->out;
  if (!o.paramError.empty()) {
    mw.uiForm.Fail(mw.editParam, o.paramError);
    setStatus("未执行：缩进参数非法", hxui::RED);
    repaint();
    return;
  }
  clearMarks();
  setOutput(o.failed ? shownFailure(o.text) : o.text, o.failed ? hxui::RED : hxui::TEXT);
  setStatus(toolStatus(o.failed, res->clock), o.failed ? hxui::RED : hxui::ACCENT);
  repaint();
}

void uiClear() {
  mw.editIn->SetText("");
  setOutput("", hxui::TEXT);
  clearMarks();
  mw.convHint.clear();
  setStatus("已清空");
  repaint();
}

void uiCopyOut() {
  if (TrimSpace(mw.editOut->Text()).empty()) {
    mw.convHint = "输出为空，没有可复制的内容";
    mw.convHintCol = hxui::AMBER;
    setStatus("未复制：输出为空");
    repaint();
    return;
  }
  SendMessageW(mw.editOut->HwndEdit(), EM_SETSEL, 0, -1);
  SendMessageW(mw.editOut->HwndEdit(), WM_COPY, 0, 0);
  setStatus("已复制输出框内容到剪贴板");
  repaint();
}

void buildControls() {
  HWND w = mw.hwnd;
  HINSTANCE inst = mw.inst;
  HFONT labelFont = hxui::FontAt(-17, 400, hxui::kFaceUI);
  int lineH = hxui::TextLineHeight(labelFont);
  int gap = labelGap();

  mw.listTool = hxui::NewList(w, inst, S(26), S(70) + gap, S(kLeftCardW - 20), S(kClientH - 122) - gap, kListID);
  std::vector<hxui::ListItem> rows;
  for (size_t i = 0; i < toolNames().size(); ++i) {
    hxui::ListItem row;
    row.Title = toolNames()[i];
    row.Sub = toolSubs[i];
    rows.push_back(row);
  }
  mw.listTool->Reset(rows);

  // One row: label, drop-down, label, drop-down or box, all kRowH high.
  int x = kRightX;
  mw.uiOpSel = hxui::NewSelect(w, inst, S(x + 60), S(kRowY), S(180), S(kRowH), {}, 0, convGroupChanged);
  mw.uiSubSel = hxui::NewSelect(w, inst, S(x + 320), S(kRowY), S(264), S(kRowH), {}, 0, nullptr);
  mw.editParam = hxui::NewEdit(w, inst, S(x + 320), S(kRowY), S(264), S(kRowH), {});
  mw.uiForm = hxui::NewForm(w);
  mw.uiForm.Register(mw.editParam, "参数");

  // The hash row: three check boxes, then the file label and its box, with
  // the label measured so it never touches the box.
  int checkY = kHashY + (kRowH - 22) / 2;
  mw.uiHMD5 = hxui::NewCheck(w, inst, S(x + 16), S(checkY), S(66), S(22), "md5", true, nullptr);
  mw.uiHSHA1 = hxui::NewCheck(w, inst, S(x + 94), S(checkY), S(70), S(22), "sha1", true, nullptr);
  mw.uiHSHA256 = hxui::NewCheck(w, inst, S(x + 176), S(checkY), S(88), S(22), "sha256", true, nullptr);
  mw.fileLblX = S(x + 280);
  int fileX = mw.fileLblX + hxui::TextWidth(labelFont, "文件(可选)") + S(12);
  mw.editHFile = hxui::NewEdit(w, inst, fileX, S(kHashY), S(x + kRightW - 16) - fileX, S(kRowH), {});
  mw.hashLblY = S(kHashY) + (S(kRowH) - lineH) / 2;

  // Made at a first place; placeIo (through switchTool) sizes them.
  hxui::EditOptions multi;
  multi.Multiline = true;
  multi.Scroll = true;
  mw.editIn = hxui::NewEdit(w, inst, S(x), S(240), S(kRightW), S(120), multi);
  SendMessageW(mw.editIn->HwndEdit(), EM_LIMITTEXT, 4194304, 0);

  mw.uiRun = hxui::NewButton(w, inst, S(x), S(368), S(120), S(36), "执行", hxui::BtnPrimary, runTool);
  mw.uiClear = hxui::NewButton(w, inst, S(x + 132), S(368), S(90), S(36), "清空", hxui::BtnGhost, uiClear);
  mw.uiCopy = hxui::NewButton(w, inst, S(x + 232), S(368), S(90), S(36), "复制", hxui::BtnGhost, uiCopyOut);
  hxui::SetMainButton(w, mw.uiRun->Hwnd);

  multi.ReadOnly = true;
  mw.editOut = hxui::NewEdit(w, inst, S(x), S(440), S(kRightW), S(150), multi);
  SendMessageW(mw.editOut->HwndEdit(), EM_LIMITTEXT, 0, 0);  // results are fed in pieces, past the typing limit
  // The input is what the window is opened for; the parameter box before it
  // keeps its default.
  hxui::SetInitialFocus(w, mw.editIn->Box);

  mw.listTool->Select(0);
  switchTool(0);
  if (hxui::AuditEnabled()) hxui::AuditHost(w);
}

void paintMain(HWND hwnd) {
  hxui::PaintPass pass = hxui::BeginPaintB(hwnd);
  hxui::rectT rc = hxui::clientRect(hwnd);
  hxui::MemDC mem = hxui::NewMemDC(pass.dc, rc.W(), rc.H());
  HDC dc = mem.DC;
  hxui::FillSolid(dc, hxui::BG, hxui::Rect(0, 0, rc.W(), rc.H()));
  hxui::DrawPanelTitle(dc, S(16), S(14), "禾岫开发者工具");
  const char* badge = "v1.1.0";
  hxui::DrawBadge(dc, rc.W() - hxui::TextWidth(hxui::FontAt(-17, 400, hxui::kFaceUI), badge) - S(36), S(20), badge,
                  hxui::ACCENT);

  hxui::DrawCard(dc, S(16), S(60), S(kLeftCardW), S(kClientH - 100), 10);
  hxui::DrawLabel(dc, S(32), S(70), "工具箱", hxui::MUTED);
  hxui::DrawCard(dc, S(kRightX), S(60), S(kRightW), mw.io.cardH, 10);

  int x = kRightX;
  hxui::DrawLabel(dc, S(x), mw.io.lblInY, "输入", hxui::MUTED);
  hxui::DrawLabel(dc, S(x), mw.io.lblOutY, "输出", hxui::MUTED);
  if (mw.showOpLbl) hxui::DrawLabel(dc, S(x + 16), S(80), mw.opLabel.empty() ? "操作" : mw.opLabel, hxui::MUTED);
  if (mw.showSubLbl) hxui::DrawLabel(dc, S(x + 256), S(80), "操作", hxui::MUTED);
  if (mw.showParamLbl && !mw.paramLabel.empty()) hxui::DrawLabel(dc, S(x + 256), S(80), mw.paramLabel, hxui::MUTED);
  if (mw.showHFileLbl) hxui::DrawLabel(dc, mw.fileLblX, mw.hashLblY, "文件(可选)", hxui::MUTED);

  if (!mw.convHint.empty()) hxui::DrawHint(dc, S(x + 46), mw.io.lblInY - S(2), mw.convHint, mw.convHintCol);
  hxui::DrawLabel(dc, S(x), mw.io.lblStatusY, mw.statusText, mw.statusColor);
  mw.uiForm.Draw(dc);
  mem.BlitTo(pass.dc, 0, 0);
  mem.Free();
  hxui::EndPaintB(hwnd, pass);
}

void showMain() {
  // A minimised window would stay minimised under SW_SHOWNA.
  ShowWindow(mw.hwnd, IsIconic(mw.hwnd) ? SW_RESTORE : SW_SHOWNA);
  UpdateWindow(mw.hwnd);
  SetForegroundWindow(mw.hwnd);
}

void showTrayMenu() {
  UINT cmd = trayPopupMenu(mw.hwnd, {{kMenuOpen, "打开主窗口"}, {kMenuHelp, "AI 说明…"}, {}, {kMenuQuit, "退出"}});
  if (cmd == kMenuOpen) showMain();
  if (cmd == kMenuQuit) DestroyWindow(mw.hwnd);
  if (cmd == kMenuHelp) showHelp(mw.httpPort);
}

LRESULT CALLBACK mainProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT: paintMain(hwnd); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_SIZE:
      hxui::ClampClientMin(hwnd, kClientW, 600);
      placeIo();
      return 0;
    case WM_GETMINMAXINFO: hxui::SetMinTrack(lp, kClientW, 600); return 0;
    case WM_CLOSE: ShowWindow(hwnd, SW_HIDE); return 0;
    case WM_DESTROY:
      mw.ui.detach();
      PostQuitMessage(0);
      return 0;
    case WM_KEYDOWN:
      if (wp == VK_F1) {
        showHelp(mw.httpPort);
        return 0;
      }
      break;
    case WM_COMMAND:
      if (LOWORD(wp) == kListID && HIWORD(wp) == 1) {
        if (mw.listTool && mw.listTool->sel >= 0) switchTool(mw.listTool->sel);
        return 0;
      }
      break;
    case kFeedMore: feedOutput(); return 0;
    case kRunDone: mw.ui.drain(); return 0;
    case kTrayMsg:
      switch (LOWORD(lp)) {
        case WM_LBUTTONUP:
        case WM_LBUTTONDBLCLK: showMain(); break;
        case WM_RBUTTONUP: showTrayMenu(); break;
      }
      return 0;
    default:
      // The shell restarted: its notification area lost the icon.
      if (mw.tray.readdOn(msg)) return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

// Whether the window is the main window or lies inside it (its edit boxes).
bool insideMain(HWND h) { return h && (h == mw.hwnd || GetAncestor(h, GA_ROOT) == mw.hwnd); }

void retargetF1(MSG& m) {
  // F1 reaches the focused control, usually an edit box; the help belongs to
  // the whole window.
  if (m.message == WM_KEYDOWN && m.wParam == VK_F1 && m.hwnd != mw.hwnd && insideMain(m.hwnd)) m.hwnd = mw.hwnd;
}

void pumpMessages() {
  MessageLoop loop;
  loop.preTranslate = retargetF1;
  loop.firstIdle = [] {
    // Shown active, so the input box has the caret for the first key.
    ShowWindow(mw.hwnd, SW_SHOW);
    UpdateWindow(mw.hwnd);
    logInfo("UI: 主窗口已显示");
  };
  runMessageLoop(loop);
}

// 16 x 16: a transparent one-pixel ring, the accent square, a white centre.
HICON createAppIcon() {
  BYTE px[16 * 16 * 4] = {};
  for (int y = 1; y <= 14; ++y)
    for (int x = 1; x <= 14; ++x) {
      BYTE* p = px + (y * 16 + x) * 4;
      bool centre = x >= 5 && x <= 10 && y >= 5 && y <= 10;
      p[0] = 255;                 // blue
      p[1] = centre ? 255 : 92;   // green
      p[2] = centre ? 255 : 124;  // red
      p[3] = 255;
    }
  BYTE mask[16 * 16 / 8];
  memset(mask, 0xFF, sizeof mask);
  return CreateIcon(mw.inst, 16, 16, 1, 32, mask, px);
}

}  // namespace

void runUI(int port, bool httpOn, const std::function<void()>& serve) {
  mw.httpPort = port;
  mw.inst = GetModuleHandleW(nullptr);
  HINSTANCE inst = mw.inst;
  hxui::InitDpiCompat();

  mw.trayIcon = createAppIcon();
  if (FindResourceW(inst, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14) /* RT_GROUP_ICON */)) {
    if (HICON h = static_cast<HICON>(LoadImageW(inst, MAKEINTRESOURCEW(1), IMAGE_ICON, 16, 16, 0))) mw.trayIcon = h;
  }
  auto [big, small] = winIconPair(mw.trayIcon);

  if (DWORD e = registerWindowClass({kMainClass, mainProc, big, small, CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS}); e != 0)
    fatal("注册窗口类失败: %v", SysErrText(e));
  mw.hwnd = createSizedWindow(kMainClass, "禾岫开发者工具", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                              S(kClientW), S(kClientH));
  if (!mw.hwnd) fatal("创建主窗口失败: %v", SysErrText(GetLastError()));
  mw.ui.attach(mw.hwnd, kRunDone);

  winIconApply(mw.hwnd, big, small);
  buildControls();

  if (!mw.tray.add(mw.hwnd, kTrayMsg, mw.trayIcon, "禾岫开发者工具")) logInfo("托盘图标创建失败（功能不受影响）");

  if (httpOn) {
    std::thread(serve).detach();
    logInfo("HTTP 控制通道: http://127.0.0.1:%d", port);
  } else {
    logInfo("HTTP 控制通道已关闭（--no-http）");
  }
  logInfo("禾岫工具箱 v%s UI 就绪", kVersion);
  pumpMessages();
  mw.tray.remove();
}

HWND mainWindow() { return mw.hwnd; }

}  // namespace hx::tool
