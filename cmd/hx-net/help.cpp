// The AI help window: a borderless popup over the main window with the text
// that tells scripts and agents how to drive hx-net, copyable from a
// read-only box. The main window is disabled while it shows.
#include "help.h"

#include <commctrl.h>

#include "api.h"
#include "frame/text.h"
#include "frame/win/win.h"
#include "hxui/button.h"
#include "hxui/canvas.h"
#include "hxui/dpi.h"
#include "hxui/edit.h"
#include "hxui/panel.h"
#include "hxui/theme.h"
#include "netsys.h"
#include "window.h"
#include "winlogic.h"

namespace hx::net {
namespace {

// Process-wide: the one help window, made on first open, hidden between opens;
// its window procedure, a system callback, reaches it here.
struct HelpWin {
  // Null until createAIHelp succeeds. openAIHelp tests it to decide whether to build the window,
  // so a failed attempt is tried again on the next open.
  HWND hwnd = nullptr;
  HWND owner = nullptr;  // disabled while the help shows
  hxui::Edit* box = nullptr;
};
HelpWin help;
// Used for both creating and centring the window. The child positions below are laid out for this
// size: the box and the button both end at x = 636, leaving the 24 px margin that the box has on
// its left.
constexpr int kHelpW = 660, kHelpH = 600;

// Shared by the button, Esc and WM_CLOSE. The owner is enabled before it is brought forward,
// because a disabled window takes no input, and forgetting it afterwards makes a second close
// leave it alone.
void closeAIHelp() {
  if (!help.hwnd) return;
  ShowWindow(help.hwnd, SW_HIDE);
  if (help.owner) {
    EnableWindow(help.owner, TRUE);
    SetForegroundWindow(help.owner);
    help.owner = nullptr;
  }
}

void paintAIHelp(HWND h) {
  hxui::PaintPass pass = hxui::BeginPaintB(h);
  hxui::rectT rc = hxui::clientRect(h);
  // With no area there is nothing to draw, but the paint pass must still be ended, or it would
  // stay open.
  if (rc.W() <= 0 || rc.H() <= 0) {
    hxui::EndPaintB(h, pass);
    return;
  }
  // Everything is drawn into memory and copied to the window in one step at the end, so no
  // half-drawn state shows.
  hxui::MemDC mem = hxui::NewMemDC(pass.dc, rc.W(), rc.H());
  HDC dc = mem.DC;
  hxui::FillSolid(dc, hxui::BG, hxui::Rect(0, 0, rc.W(), rc.H()));
  hxui::FillRounded(dc, hxui::CARD, 0, 0, rc.W(), rc.H(), hxui::Scale(10));
  hxui::StrokeRounded(dc, hxui::BORDER, hxui::Scale(1), 0, 0, rc.W(), rc.H(), hxui::Scale(10));
  // The title's line is as tall as its 28 px font draws (about 35 px), its
  // accent bar centred on it.
  hxui::FillRounded(dc, kNetAccent, 24, 22, 3, 16, 1);
  hxui::Text(dc, "AI 说明：一句话控制这台机器", hxui::rectT{36, 12, 516, 47}, 0x824, hxui::TEXT,
             hxui::FontAt(-28, 600, hxui::kFaceUI));
  // Read at each paint, so the hint names the port in the running settings.
  int port = currentConfig().APIPort;
  hxui::DrawHint(dc, 24, 48, Format("HTTP API 仅监听 %s:%d，不暴露局域网；日志只写文件", "127.0.0.1", port),
                 hxui::MUTED);
  hxui::DrawHint(dc, 24, 552, "按 Esc 或点「关闭」返回主界面；文本框内容可直接复制", hxui::MUTED);
  mem.BlitTo(pass.dc, 0, 0);
  mem.Free();
  hxui::EndPaintB(h, pass);
}

LRESULT CALLBACK helpWndProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT: paintAIHelp(h); return 0;
    // Claims the background as erased. The paint covers the whole client area, and a separate
    // erase before it would flicker.
    case WM_ERASEBKGND: return 1;
    case WM_KEYDOWN:
      // Reached when the window itself has the focus, as openAIHelp leaves it; keys typed in the
      // box go to boxEscHook instead.
      if (wp == VK_ESCAPE) closeAIHelp();
      return 0;
    // Must not fall through to DefWindowProcW, which would destroy the window and leave help.hwnd
    // pointing at nothing.
    case WM_CLOSE: closeAIHelp(); return 0;
  }
  return DefWindowProcW(h, msg, wp, lp);
}

// Esc inside the text box closes the help too (the box has the focus).
LRESULT CALLBACK boxEscHook(HWND h, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR) {
  if (msg == WM_KEYDOWN && wp == VK_ESCAPE) {
    closeAIHelp();
    return 0;
  }
  return DefSubclassProc(h, msg, wp, lp);
}

void createAIHelp(HWND owner, HINSTANCE inst) {
  static bool registered = false;
  // The program's own icon, as its main window wears it.
  auto [big, small] = winIconPair(createAppIcon(inst));
  // The class outlives a failed window creation, so it is registered once and a later attempt
  // skips straight to creating the window.
  if (!registered) {
    if (registerWindowClass({L"HxNetAIHelpWnd", helpWndProc, big, small, 0})) {
      logf("ERROR", "AI 说明窗类注册失败");
      return;
    }
    registered = true;
  }
  // Created without WS_VISIBLE, so it stays hidden until openAIHelp has filled and placed it.
  // Being owned keeps it above the main window, and the position given here is replaced by
  // centerHelpOnOwner.
  help.hwnd = CreateWindowExW(WS_EX_TOOLWINDOW, L"HxNetAIHelpWnd", L"AI 说明", WS_POPUP, CW_USEDEFAULT, CW_USEDEFAULT,
                              kHelpW, kHelpH, owner, nullptr, inst, nullptr);
  if (!help.hwnd) {
    logf("ERROR", "AI 说明窗创建失败：%s", cnErr(sysErr(GetLastError())));
    return;
  }
  winIconApply(help.hwnd, big, small);
  hxui::EditOptions o;
  o.Multiline = true;
  o.ReadOnly = true;
  help.box = hxui::NewEdit(help.hwnd, inst, 24, 76, 612, 448, o);
  if (help.box && help.box->HwndEdit()) SetWindowSubclass(help.box->HwndEdit(), boxEscHook, 1, 0);
  hxui::Button* close = hxui::NewButton(help.hwnd, inst, 524, 540, 112, 36, "关闭", hxui::BtnPrimary, closeAIHelp);
  close->Surface = hxui::CARD;
  MoveWindow(close->Hwnd, 524, 540, 112, 36, TRUE);
}

void centerHelpOnOwner(HWND owner) {
  RECT r;
  if (GetWindowRect(owner, &r)) {
    // An owner from x = 100 to 1300 puts the left edge at 100 + (1200 - 660) / 2 = 370. For an
    // owner smaller than the help the offset is negative, and the help overhangs it evenly.
    MoveWindow(help.hwnd, r.left + (r.right - r.left - kHelpW) / 2, r.top + (r.bottom - r.top - kHelpH) / 2, kHelpW,
               kHelpH, TRUE);
    return;
  }
  // Without the owner's rectangle the primary screen is used; a metric of 0 means the call failed,
  // and the window then stays where it is.
  int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
  if (sw && sh) MoveWindow(help.hwnd, (sw - kHelpW) / 2, (sh - kHelpH) / 2, kHelpW, kHelpH, TRUE);
}

}  // namespace

// The routes, status codes and exit codes below are literal text, so a change to the handlers or
// to runHeadless has to be repeated here.
std::string aiHelpText(int port) {
  const std::string host = kDefaultTarget;
  std::string t;
  // A multi-line Windows edit box breaks lines at CR LF, not at a lone line feed.
  auto line = [&](const std::string& s) { t += s + "\r\n"; };
  line("禾岫网络体检 · 本机 AI 控制接口");
  line("");
  line(Format("本工具启动后在本机 127.0.0.1:%d 提供 JSON 接口，只监听回环地址，局域网无法访问。", port));
  line("所有结果都来自本机实时探测，与窗口里看到的数据是同一份。");
  line("");
  line("一、接口与会话入口");
  line("1) GET /api/status");
  line("   确认服务在运行；返回版本、主机、是否管理员、数据目录与日志目录。");
  line("");
  line("2) GET /api/adapters");
  line("   网卡名称/类型/IPv4/IPv6/网关/MAC/速率、默认路由与 DNS。");
  line("");
  line("3) GET|POST /api/diag?target=" + host + "&ports=443,80,22");
  line("   依次做 DNS 解析、ICMP Ping（4 包）、TCP 端口可达性；");
  line("   失败会区分 DNS 解析失败 / 目标不可达 / 端口拒绝 / 超时，并给出中文归因与下一步建议。");
  line("");
  line("4) GET /api/ports?port=9630 或 ?port=all");
  line("   查询 TCP 监听 + UDP 绑定，返回端口、协议、本地地址、PID、进程名、exe 路径、是否可结束。");
  line("");
  line("5) POST /api/kill  {\"pid\":1234,\"confirm\":true}");
  line("   结束占用进程；缺少 confirm 返回 400，权限不足返回 403（提示以管理员身份重启）。");
  line("   请先查 /api/ports 拿到 PID，不要猜。");
  line("");
  line("6) GET|POST /api/config");
  line("   读取/更新测速地址、默认诊断端口、最近使用的目标与端口。");
  line("");
  line("二、常见问法 → 应调用哪个接口");
  line("· “我这台机器为什么连不上网”");
  line("  先 GET /api/adapters 看有没有已连接网卡、默认路由与 DNS；");
  line("  再 GET /api/diag?target=" + host + " 看是 DNS、Ping 还是 TCP 出了问题。");
  line("");
  line("· “9630 端口被谁占了”");
  line(Format("  GET http://127.0.0.1:%d/api/ports?port=9630", port));
  line("  返回 process（进程名）、pid、exe（程序路径），可直接回复用户。");
  line("");
  line("· “帮我结束占用 9630 的进程”");
  line("  1) GET /api/ports?port=9630 取 pid；");
  line("  2) POST /api/kill  {\"pid\":<pid>,\"confirm\":true}；");
  line("  3) 再次 GET /api/ports?port=9630 确认该记录消失，并把结果告诉用户。");
  line("");
  line("三、无头命令行（不启动窗口）");
  line("  hx-net -headless -diag " + host + " -out diag.json");
  line("  hx-net -headless -ports all -out ports.json");
  line("  hx-net -headless -kill 1234 -yes");
  line("  退出码：0 成功；1 参数或执行失败；2 诊断失败或危险操作被拒绝。");
  line("");
  line("四、数据与日志位置");
  line("  配置：%APPDATA%\\Hexiu\\HxNet\\config.json");
  line("  日志：%LOCALAPPDATA%\\Hexiu\\HxNet\\logs\\hxnet-YYYYMMDD.log");
  // Appended directly, so the text ends without an empty last line.
  t += "  程序不写 exe 所在目录，日志也不会输出到 stdout。";
  return t;
}

void openAIHelp(HWND owner, HINSTANCE inst) {
  if (!help.hwnd) createAIHelp(owner, inst);
  // Checked before the owner is disabled; otherwise a failed creation would leave the main window
  // locked with no help window to close.
  if (!help.hwnd) {
    setStatus("AI 说明窗创建失败", hxui::RED);
    return;
  }
  help.owner = owner;
  EnableWindow(owner, FALSE);
  // Set on each open, because the window is reused and the settings may have changed since.
  help.box->SetText(aiHelpText(currentConfig().APIPort));
  // Placed while still hidden, so the window does not visibly jump.
  centerHelpOnOwner(owner);
  ShowWindow(help.hwnd, SW_SHOW);
  SetForegroundWindow(help.hwnd);
  SetFocus(help.hwnd);
  InvalidateRect(help.hwnd, nullptr, FALSE);
}

}  // namespace hx::net
