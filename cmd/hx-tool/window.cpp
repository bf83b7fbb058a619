// The toolbox's main window: the tool list on the left, the parameter card,
// the input box with 执行 / 清空 / 复制, the output box and the status line.
// Everything runs on the main thread, the operations included.
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <thread>
#include <vector>

#include "channel.h"
#include "convert.h"
#include "frame/errmsg.h"
#include "frame/log.h"
#include "frame/program.h"
#include "frame/text.h"
#include "frame/tray.h"
#include "frame/win.h"
#include "hxui/button.h"
#include "hxui/canvas.h"
#include "hxui/check.h"
#include "hxui/dpi.h"
#include "hxui/edit.h"
#include "hxui/layout_audit.h"
#include "hxui/list.h"
#include "hxui/panel.h"
#include "hxui/scale_forced.h"
#include "hxui/select.h"
#include "hxui/text_measure.h"
#include "hxui/theme.h"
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

const char* const toolSubs[] = {"校验 · 格式化 · 压缩", "时间与时间戳互转", "Base64 / URL 编解码", "正则匹配测试",
                                "批量生成 UUID",        "MD5 · SHA1 · SHA256", "时间戳 · 进制 · 编码 · 命名 · 文本"};

// ---- window state (main thread only) ----
HWND hwndMain = nullptr;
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
hxui::Button* uiCopy = nullptr;

std::string opLabel = "操作";
std::string paramLabel;
std::string statusText;
std::string convHint;
COLORREF convHintCol = hxui::AMBER;
hxui::Form uiForm;  // marks the parameter box
bool showOpLbl = false, showParamLbl = false, showSubLbl = false, showHFileLbl = false;
int lblInY = 0, lblOutY = 0, lblStatusY = 0;  // screen pixels

int S(int n) { return hxui::Scale(n); }

void repaint() {
  if (hwndMain) InvalidateRect(hwndMain, nullptr, FALSE);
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

void clearMarks() { uiForm.ClearAll(); }

void setParam(std::string_view label, std::string_view def, bool shown) {
  show(editParam->Box, shown);
  showParamLbl = shown;
  if (!shown) return;
  paramLabel = label;
  editParam->SetText(def);
}

void auditAgain() {
  if (hxui::AuditEnabled() && hxui::ForcedScale() <= 1) hxui::AuditNow(hwndMain);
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

void switchTool(int i) {
  curTool = i;
  opLabel = "操作";
  show(uiSubSel->Hwnd, false);
  showSubLbl = false;
  show(uiCopy->Hwnd, i == 6);
  convHint.clear();

  static const std::vector<std::vector<std::string>> ops = {
      {"校验", "格式化", "压缩"}, {"时间→时间戳", "时间戳→时间", "现在"}, {"Base64 编码", "Base64 解码", "URL 编码", "URL 解码"}};
  if (i <= 2) {
    uiOpSel->SetItems(ops[size_t(i)], 0);
    show(uiOpSel->Hwnd, true);
    showOpLbl = true;
  } else if (i == 6) {
    opLabel = "类别";
    uiOpSel->SetItems(groupLabels(), 0);
    show(uiOpSel->Hwnd, true);
    showOpLbl = true;
    uiSubSel->SetItems(groupOps(0), 0);
    show(uiSubSel->Hwnd, true);
    showSubLbl = true;
  } else {
    show(uiOpSel->Hwnd, false);
    showOpLbl = false;
  }
  switch (i) {
    case 0: setParam("缩进", "2", true); break;
    case 1: setParam("时间值", "", true); break;
    case 3: setParam("正则", "", true); break;
    case 4: setParam("数量", "5", true); break;
    default: setParam("", "", false); break;
  }
  for (HWND h : {uiHMD5->Hwnd, uiHSHA1->Hwnd, uiHSHA256->Hwnd, editHFile->Box}) show(h, i == 5);
  showHFileLbl = i == 5;

  clearMarks();
  statusText = toolNames()[size_t(i)] + "：填好输入后点 [执行]";
  repaint();
  auditAgain();
}

void convGroupChanged(int g) {
  if (curTool != 6 || g < 0 || g >= int(convGroups().size())) return;
  uiSubSel->SetItems(groupOps(size_t(g)), 0);
  convHint.clear();
  statusText = std::string(convGroups()[size_t(g)].label) + "：选一项操作后点 [执行]";
  repaint();
}

void setOutput(const std::string& text, COLORREF color) {
  editOut->SetFg(color);
  editOut->SetText(text);
  InvalidateRect(editOut->HwndEdit(), nullptr, TRUE);
}

void runTool() {
  if (curTool == 6) {
    ConvOutput o = runConverter(uiOpSel->SelIndex(), uiSubSel->SelIndex(), editIn->Text(), clockText());
    convHint = o.hint;
    convHintCol = o.hintColor == HintColor::Amber ? hxui::AMBER : hxui::RED;
    setOutput(o.output, o.outputRed ? hxui::RED : hxui::TEXT);
    statusText = o.status;
    repaint();
    return;
  }
  ToolRequest r;
  r.tool = curTool;
  r.op = uiOpSel->SelIndex();
  r.param = editParam->Text();
  r.input = editIn->Text();
  r.file = editHFile->Text();
  r.md5 = uiHMD5->Checked();
  r.sha1 = uiHSHA1->Checked();
  r.sha256 = uiHSHA256->Checked();
  ToolOutput o = runToolText(r);
  if (!o.paramError.empty()) {
    uiForm.Fail(editParam, o.paramError);
    statusText = "未执行：缩进参数非法";
    repaint();
    return;
  }
  clearMarks();
  setOutput(o.text, o.failed ? hxui::RED : hxui::TEXT);
  statusText = toolStatus(o.failed, clockText());
  repaint();
}

void uiClear() {
  editIn->SetText("");
  setOutput("", hxui::TEXT);
  clearMarks();
  convHint.clear();
  statusText = "已清空";
  repaint();
}

void uiCopyOut() {
  if (TrimSpace(editOut->Text()).empty()) {
    convHint = "输出为空，没有可复制的内容";
    convHintCol = hxui::AMBER;
    statusText = "未复制：输出为空";
    repaint();
    return;
  }
  SendMessageW(editOut->HwndEdit(), EM_SETSEL, 0, -1);
  SendMessageW(editOut->HwndEdit(), WM_COPY, 0, 0);
  statusText = "已复制输出框内容到剪贴板";
  repaint();
}

void buildControls() {
  int labelGap = hxui::TextLineHeight(hxui::FontAt(-17, 400, hxui::kFaceUI)) + S(2) + S(8);

  listTool = hxui::NewList(hwndMain, inst, S(26), S(70) + labelGap, S(192), S(498) - labelGap, kListID);
  std::vector<hxui::ListItem> rows;
  for (size_t i = 0; i < toolNames().size(); ++i) {
    hxui::ListItem row;
    row.Title = toolNames()[i];
    row.Sub = toolSubs[i];
    rows.push_back(row);
  }
  listTool->Reset(rows);

  uiOpSel = hxui::NewSelect(hwndMain, inst, S(310), S(74), S(180), S(30), {}, 0, convGroupChanged);
  uiSubSel = hxui::NewSelect(hwndMain, inst, S(568), S(74), S(260), S(30), {}, 0, nullptr);
  editParam = hxui::NewEdit(hwndMain, inst, S(568), S(74), S(260), S(30), {});
  uiForm = hxui::NewForm(hwndMain);
  uiForm.Register(editParam, "参数");

  uiHMD5 = hxui::NewCheck(hwndMain, inst, S(260), S(114), S(64), S(22), "md5", true, nullptr);
  uiHSHA1 = hxui::NewCheck(hwndMain, inst, S(326), S(114), S(70), S(22), "sha1", true, nullptr);
  uiHSHA256 = hxui::NewCheck(hwndMain, inst, S(400), S(114), S(88), S(22), "sha256", true, nullptr);
  editHFile = hxui::NewEdit(hwndMain, inst, S(572), S(112), S(256), S(28), {});

  lblInY = S(204);
  int inY = lblInY + labelGap;
  hxui::EditOptions multi;
  multi.Multiline = true;
  editIn = hxui::NewEdit(hwndMain, inst, S(244), inY, S(600), S(148), multi);
  SendMessageW(editIn->HwndEdit(), EM_LIMITTEXT, 4194304, 0);

  int btnY = inY + S(8) + S(148);
  hxui::NewButton(hwndMain, inst, S(244), btnY, S(120), S(36), "执行", hxui::BtnPrimary, runTool);
  hxui::NewButton(hwndMain, inst, S(376), btnY, S(90), S(36), "清空", hxui::BtnGhost, uiClear);
  uiCopy = hxui::NewButton(hwndMain, inst, S(476), btnY, S(90), S(36), "复制", hxui::BtnGhost, uiCopyOut);

  lblOutY = inY + 2 * S(8) + S(184);
  int outY = lblOutY + labelGap;
  multi.ReadOnly = true;
  editOut = hxui::NewEdit(hwndMain, inst, S(244), outY, S(600), S(104), multi);
  lblStatusY = outY + S(8) + S(104);

  listTool->Select(0);
  switchTool(0);
  if (hxui::AuditEnabled()) hxui::AuditHost(hwndMain);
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

  hxui::DrawCard(dc, S(16), S(60), S(212), S(520), 10);
  hxui::DrawLabel(dc, S(32), S(70), "工具箱", hxui::MUTED);
  hxui::DrawCard(dc, S(244), S(60), S(600), S(132), 10);

  hxui::DrawLabel(dc, S(244), lblInY, "输入", hxui::MUTED);
  hxui::DrawLabel(dc, S(244), lblOutY, "输出", hxui::MUTED);
  if (showOpLbl) hxui::DrawLabel(dc, S(260), S(80), opLabel.empty() ? "操作" : opLabel, hxui::MUTED);
  if (showSubLbl) hxui::DrawLabel(dc, S(510), S(80), "操作", hxui::MUTED);
  if (showParamLbl && !paramLabel.empty()) hxui::DrawLabel(dc, S(510), S(80), paramLabel, hxui::MUTED);
  if (showHFileLbl) hxui::DrawLabel(dc, S(492), S(116), "文件(可选)", hxui::MUTED);

  if (!convHint.empty()) hxui::DrawHint(dc, S(290), S(202), convHint, convHintCol);
  hxui::DrawLabel(dc, S(244), lblStatusY, statusText, hxui::ACCENT);
  uiForm.Draw(dc);
  mem.BlitTo(pass.dc, 0, 0);
  mem.Free();
  hxui::EndPaintB(hwnd, pass);
}

void showMain() {
  // A minimised window would stay minimised under SW_SHOWNA.
  ShowWindow(hwndMain, IsIconic(hwndMain) ? SW_RESTORE : SW_SHOWNA);
  UpdateWindow(hwndMain);
  SetForegroundWindow(hwndMain);
}

void showTrayMenu() {
  UINT cmd = trayPopupMenu(hwndMain, {{kMenuOpen, "打开主窗口"}, {kMenuHelp, "AI 说明…"}, {}, {kMenuQuit, "退出"}});
  if (cmd == kMenuOpen) showMain();
  if (cmd == kMenuQuit) DestroyWindow(hwndMain);
  if (cmd == kMenuHelp) showHelp(httpPort);
}

LRESULT CALLBACK mainProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT:
      paintMain(hwnd);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_SIZE:
      hxui::ClampClientMin(hwnd, 860, 600);
      return 0;
    case WM_GETMINMAXINFO:
      hxui::SetMinTrack(lp, 860, 600);
      return 0;
    case WM_CLOSE:
      ShowWindow(hwnd, SW_HIDE);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    case WM_KEYDOWN:
      if (wp == VK_F1) {
        showHelp(httpPort);
        return 0;
      }
      break;
    case WM_COMMAND:
      if (LOWORD(wp) == kListID && HIWORD(wp) == 1) {
        if (listTool && listTool->sel >= 0) switchTool(listTool->sel);
        return 0;
      }
      break;
    case kTrayMsg:
      switch (LOWORD(lp)) {
        case WM_LBUTTONUP:
        case WM_LBUTTONDBLCLK: showMain(); break;
        case WM_RBUTTONUP: showTrayMenu(); break;
      }
      return 0;
    default:
      // The shell restarted: its notification area lost the icon.
      if (tray.readdOn(msg)) return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

// Whether the window is the main window or lies inside it (its edit boxes).
bool insideMain(HWND h) {
  return h && (h == hwndMain || GetAncestor(h, GA_ROOT) == hwndMain);
}

void retargetF1(MSG& m) {
  // F1 reaches the focused control, usually an edit box; the help belongs to
  // the whole window.
  if (m.message == WM_KEYDOWN && m.wParam == VK_F1 && m.hwnd != hwndMain && insideMain(m.hwnd)) m.hwnd = hwndMain;
}

void pumpMessages() {
  MessageLoop loop;
  loop.preTranslate = retargetF1;
  loop.firstIdle = [] {
    ShowWindow(hwndMain, SW_SHOWNOACTIVATE);
    UpdateWindow(hwndMain);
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
  return CreateIcon(inst, 16, 16, 1, 32, mask, px);
}

}  // namespace

void runUI(int port, bool httpOn) {
  httpPort = port;
  inst = GetModuleHandleW(nullptr);
  hxui::InitDpiCompat();

  trayIcon = createAppIcon();
  if (FindResourceW(inst, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14) /* RT_GROUP_ICON */)) {
    if (HICON h = static_cast<HICON>(LoadImageW(inst, MAKEINTRESOURCEW(1), IMAGE_ICON, 16, 16, 0))) trayIcon = h;
  }
  auto [big, small] = winIconPair(trayIcon);

  if (DWORD e = registerWindowClass({kMainClass, mainProc, big, small, CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS}); e != 0)
    fatal("注册窗口类失败: %v", SysErrText(e));
  hwndMain = createSizedWindow(kMainClass, "禾岫开发者工具", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                               S(860), S(620));
  if (!hwndMain) fatal("创建主窗口失败: %v", SysErrText(GetLastError()));

  winIconApply(hwndMain, big, small);
  buildControls();

  if (!tray.add(hwndMain, kTrayMsg, trayIcon, "禾岫开发者工具")) logInfo("托盘图标创建失败（功能不受影响）");

  if (httpOn) {
    std::thread([port] { startHTTP(port); }).detach();
    logInfo("HTTP 控制通道: http://127.0.0.1:%d", port);
  } else {
    logInfo("HTTP 控制通道已关闭（--no-http）");
  }
  logInfo("禾岫工具箱 v%s UI 就绪", kVersion);
  pumpMessages();
  tray.remove();
}

HWND mainWindow() { return hwndMain; }

}  // namespace hx::tool
