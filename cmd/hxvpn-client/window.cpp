// The main window and the settings window with saved profiles. Neither
// touches the network: start and stop run on a task of their own and post
// WM_APP + 1 when done; every refresh reads the shared status, the
// configuration in force and the log ring.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "window.h"

#include <iphlpapi.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "client.h"
#include "frame/errmsg.h"
#include "frame/log.h"
#include "frame/text.h"
#include "frame/win/win.h"
#include "hxui/button.h"
#include "hxui/canvas.h"
#include "hxui/dpi.h"
#include "hxui/edit.h"
#include "hxui/keys.h"
#include "hxui/layout_audit.h"
#include "hxui/list.h"
#include "hxui/panel.h"
#include "hxui/theme.h"
#include "internal/vpnui/mainwin.h"
#include "internal/vpnui/settingswin.h"
#include "internal/vpnui/widgets.h"
#include "sysproxy.h"
#include "winlogic.h"

namespace hx::vpn {

using namespace hxui;

namespace {

// The main window's state; only its handle is read off the UI thread.
struct MainWin {
  std::atomic<HWND> hwnd{nullptr};
  HINSTANCE inst = nullptr;
  List* nodes = nullptr;
  List* logs = nullptr;
  Button* toggle = nullptr;
  Button* settingsBtn = nullptr;
  // What the toggle, the node row and the log last showed: a tick redraws
  // only what changed.
  std::string btnKey, nodeKey, logKey;
  std::string toggleError;   // the start check's message, until the next toggle
  std::string painted;       // paintInputs() as of the last paint
  Client* client = nullptr;  // the program's, set once before the window is made
};
// Process-wide: the process has one main window; its window procedure, which
// the system calls without our context, reaches its state here.
MainWin mainw;

Client& cl() { return *mainw.client; }

void moveWin(HWND h, int x, int y, int w, int hh) {
  if (h && w > 0 && hh > 0) MoveWindow(h, x, y, w, hh, TRUE);
}

using vpnui::bodyFont;
using vpnui::drawBigBadge;
using vpnui::frameFor;
using vpnui::kLine;
using vpnui::lineH;
using vpnui::valueFont;

std::vector<std::string> readLocalIPs() {
  std::vector<std::string> out;
  ULONG size = 16 * 1024;
  std::vector<char> buf(size);
  auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buf.data());
  ULONG rc = GetAdaptersAddresses(AF_UNSPEC, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST, nullptr, a, &size);
  if (rc == ERROR_BUFFER_OVERFLOW) {
    buf.resize(size);
    a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buf.data());
    rc = GetAdaptersAddresses(AF_UNSPEC, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST, nullptr, a, &size);
  }
  if (rc != NO_ERROR) return out;
  for (; a; a = a->Next) {
    if (a->OperStatus != IfOperStatusUp || a->IfType == IF_TYPE_SOFTWARE_LOOPBACK) continue;
    for (auto* u = a->FirstUnicastAddress; u; u = u->Next) {
      const sockaddr* sa = u->Address.lpSockaddr;
      const unsigned char* b = nullptr;
      if (sa->sa_family == AF_INET) {
        b = reinterpret_cast<const unsigned char*>(&reinterpret_cast<const sockaddr_in*>(sa)->sin_addr);
      } else if (sa->sa_family == AF_INET6) {
        const unsigned char* v6 = reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr.s6_addr;
        static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
        if (memcmp(v6, mapped, 12) == 0) b = v6 + 12;
      }
      if (!b || b[0] == 127) continue;
      out.push_back(Format("%d.%d.%d.%d", int64_t(b[0]), int64_t(b[1]), int64_t(b[2]), int64_t(b[3])));
    }
  }
  return out;
}

// The machine's addresses change rarely, and reading them is a round of
// system queries (under Wine several requests to a driver), so the window
// does not read them on every tick: it keeps what it read and reads again
// when the system reports a changed address or interface, and each time it
// is shown. Read and kept on the window's thread; the system's notices only
// mark the list stale and ask for a tick.
struct Addresses {
  std::vector<std::string> ips;
  std::atomic<bool> stale{true};
  HANDLE addrNotice = nullptr, ifNotice = nullptr;
};
// Process-wide: the machine has one list of addresses; the system's change
// notices mark it stale here.
Addresses addresses;

void WINAPI addressesChanged(void*, MIB_UNICASTIPADDRESS_ROW*, MIB_NOTIFICATION_TYPE) {
  addresses.stale = true;
  notifyWindow();
}

void WINAPI interfacesChanged(void*, MIB_IPINTERFACE_ROW*, MIB_NOTIFICATION_TYPE) {
  addresses.stale = true;
  notifyWindow();
}

void watchAddresses() {
  if (!addresses.addrNotice)
    NotifyUnicastIpAddressChange(AF_UNSPEC, addressesChanged, nullptr, FALSE, &addresses.addrNotice);
  if (!addresses.ifNotice) NotifyIpInterfaceChange(AF_UNSPEC, interfacesChanged, nullptr, FALSE, &addresses.ifNotice);
}

const std::vector<std::string>& localIPs() {
  if (addresses.stale.exchange(false)) addresses.ips = readLocalIPs();
  return addresses.ips;
}

void syncToggleButton() {
  ProxyStats& s = cl().stats();
  bool running = s.running.load() != 0, connecting = s.connecting.load() != 0;
  std::string key = Format("%v|%v", running, connecting);
  if (key == mainw.btnKey || !mainw.toggle) return;
  mainw.btnKey = key;
  if (connecting) {
    mainw.toggle->SetText("连接中…");
    mainw.toggle->SetVariant(BtnGhost);
    mainw.toggle->SetEnabled(false);
  } else if (running) {
    mainw.toggle->SetText("断开连接");
    mainw.toggle->SetVariant(BtnDanger);
    mainw.toggle->SetEnabled(true);
  } else {
    mainw.toggle->SetText("启动连接");
    mainw.toggle->SetVariant(BtnPrimary);
    mainw.toggle->SetEnabled(true);
  }
}

void refreshNodeList() {
  auto c = cl().currentConfig();
  int64_t ms = cl().stats().probeMs.load();
  std::string key = Format("%s:%d|%d", c->server, int64_t(c->port), ms);
  if (key == mainw.nodeKey || !mainw.nodes) return;
  mainw.nodeKey = key;
  ListItem it;
  it.Title =
      "默认节点 · " + (c->server.empty() ? std::string("未配置服务端") : Format("%s:%d", c->server, int64_t(c->port)));
  it.Sub = "TLS 加密隧道 · 密码认证";
  if (ms > 0) {
    it.Badge = Format("%d ms", ms);
    it.BadgeColor = ms < 300 ? GREEN : ms < 800 ? AMBER : RED;
  }
  mainw.nodes->Reset({it});
  mainw.nodes->Select(0);
}

void refreshLogList() { vpnui::refreshLogList(mainw.logs, &mainw.logKey); }

// Everything paintMain draws that can change between two paints (the status
// record, the configuration, the start check's message, the local addresses
// and the system proxy switch): a tick repaints only when it differs from
// what the last paint drew.
std::string paintInputs() {
  ProxyStats& s = cl().stats();
  auto cfg = cl().currentConfig();
  bool running = s.running.load() != 0;
  std::string key = std::string(s.connecting.load() ? "C" : "c") + (running ? "R" : "r") + "|" + s.LastError() + "|" +
                    cfg->mode + "|" + cfg->server + "|" + std::to_string(cfg->port) + "|" +
                    (cfg->autoProxy ? "A" : "a") + "|" + std::to_string(cfg->uiPort) + "|" +
                    std::to_string(cfg->localPort) + "|" + mainw.toggleError;
  if (running)
    for (int64_t v :
         {s.startedAt.load(), int64_t(std::time(nullptr)), s.connsLive.load(), s.bytesUp.load(), s.bytesDown.load()})
      key += "|" + std::to_string(v);
  for (const std::string& ip : localIPs()) key += "|" + ip;
  std::string en;
  key += regQuery("ProxyEnable", &en) && en == "1" ? "|S" : "|s";
  return key;
}

void uiTick() {
  vpnui::uiTick(mainw.hwnd.load(), {syncToggleButton, refreshNodeList, refreshLogList},
                [] { return paintInputs() != mainw.painted; });
}

void layoutVpn() {
  HWND w = mainw.hwnd.load();
  if (!w) return;
  SIZE sz = ClientSize(w);
  if (sz.cx < 1 || sz.cy < 1) return;
  VpnLayout l = computeVpnLayout(sz.cx, sz.cy);
  moveWin(mainw.toggle->Hwnd, l.button.x, l.button.y, l.button.w, l.button.h);
  moveWin(mainw.nodes->Hwnd, l.nodeList.x, l.nodeList.y, l.nodeList.w, l.nodeList.h);
  moveWin(mainw.logs->Hwnd, l.logList.x, l.logList.y, l.logList.w, l.logList.h);
  moveWin(mainw.settingsBtn->Hwnd, sz.cx - 120, 14, 96, 36);
}

void onStart() {
  if (cl().stats().running.load()) return;
  std::thread([] {
    (void)cl().doConnect();  // a failure is logged and shown as the last error
    notifyWindow();
  }).detach();
}

void onStop() {
  if (!cl().stats().running.load()) return;
  std::thread([] {
    cl().doDisconnect(false);
    notifyWindow();
  }).detach();
}

void onToggle() {
  if (cl().stats().connecting.load()) return;
  if (!cl().stats().running.load()) {
    std::string e = validateConfig(*cl().currentConfig());
    if (!e.empty()) {
      mainw.toggleError = e;
      notifyWindow();
      return;
    }
  }
  mainw.toggleError.clear();
  if (cl().stats().running.load()) {
    onStop();
  } else {
    onStart();
  }
}

// What every step of a main-window paint reads: the surface, the layout and
// one reading of the status, the configuration and the registry switch.
struct MainPaint {
  HDC dc;
  int W, H;
  VpnLayout l;
  ProxyStats& s;
  bool running, connecting;
  std::shared_ptr<const Config> cfg;
  HFONT body;
  int bodyH, valueH;
  bool sys;  // the system proxy switch, for the line under the button and the footer
};

void paintHeader(const MainPaint& p) {
  DrawPanelTitle(p.dc, 24, 14, "禾岫VPN");
  Text(p.dc, "TLS 加密隧道 · 本地 SOCKS5/HTTP 混合代理 · AI 可控", rectT{24, 46, p.W - 144, 46 + p.bodyH}, kLine, MUTED,
       p.body);
  std::string ver = std::string("v") + kVersion;
  DrawBadge(p.dc, p.W - TextSize(p.dc, ver, p.body).cx - 152, 18, ver, ACCENT);
}

// The status card's big badge and the line under it.
struct StatusLine {
  std::string badge, line;
  COLORREF badgeC, lineC;
};

StatusLine statusLine(const MainPaint& p) {
  std::string lastErr = p.s.LastError();
  if (p.connecting) return {"连接中", "正在与服务端握手，请稍候…", AMBER, AMBER};
  if (p.running) {
    int64_t since =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count() -
        p.s.startedAt.load() * 1000000000;
    return {"已连接",
            Format("已运行 %s · 活跃连接 %d · ↑%s ↓%s", fmtDur(since), p.s.connsLive.load(),
                   fmtBytes(p.s.bytesUp.load()), fmtBytes(p.s.bytesDown.load())),
            GREEN, MUTED};
  }
  if (lastErr.empty()) return {"已断开", "未启动 · 点击右侧「启动连接」建立 TLS 隧道", MUTED, MUTED};
  return {"已断开", "最近错误：" + lastErr, MUTED, RED};
}

void paintStatusCard(const MainPaint& p) {
  HDC dc = p.dc;
  const Box& c = p.l.status;
  DrawCard(dc, c.x, c.y, c.w, c.h, 12);
  StatusLine st = statusLine(p);
  int bw = drawBigBadge(dc, c.x + 20, c.y + 16, st.badge, st.badgeC);
  if (p.cfg->mode == "whitelist") {
    DrawBadge(dc, c.x + 28 + bw, c.y + 19, "白名单分流", ACCENT);
  } else {
    DrawBadge(dc, c.x + 28 + bw, c.y + 19, "全局代理", MUTED);
  }
  DrawLabel(dc, c.x + 20, c.y + 58, "服务端", MUTED);
  std::string srv = p.cfg->server.empty() ? std::string("未配置（点右上角「设置」填写）")
                                          : Format("%s:%d", p.cfg->server, int64_t(p.cfg->port));
  Text(dc, srv, rectT{c.x + 80, c.y + 56, p.l.button.x - 20, c.y + 56 + p.valueH}, kLine, TEXT, valueFont());
  rectT lineR{c.x + 20, c.y + 86, p.l.button.x - 20, c.y + 86 + p.bodyH};
  if (!mainw.toggleError.empty()) {
    // The field-error painter's fixed 16-pixel line cuts this font; the
    // message takes the body line's height instead.
    Text(dc, "！" + mainw.toggleError, lineR, kLine, RED, p.body);
  } else {
    Text(dc, st.line, lineR, kLine, st.lineC, p.body);
  }
  int by = p.l.button.y + p.l.button.h + 6;
  SysProxyLine spl = sysProxyLine(p.sys, p.cfg->autoProxy, p.running);
  // Centred under the button, over its width and half the gaps beside it.
  Text(dc, spl.text, rectT{p.l.button.x - 10, by, p.l.button.x + p.l.button.w + 10, by + p.bodyH}, kLine | DT_CENTER,
       spl.warn ? AMBER : MUTED, p.body);
}

void paintListenCard(const MainPaint& p) {
  HDC dc = p.dc;
  DrawLabel(dc, 24, p.l.listenLabelY, "监听信息", MUTED);
  const Box& lc = p.l.listenCard;
  DrawCard(dc, lc.x, lc.y, lc.w, lc.h, 10);
  int uw = DrawBadge(dc, lc.x + 16, lc.y + 14, Format("HTTP AI 127.0.0.1:%d", int64_t(p.cfg->uiPort)), ACCENT);
  if (p.running) {
    DrawBadge(dc, lc.x + 16 + uw + 26, lc.y + 14,
              Format("本地代理 127.0.0.1:%d · SOCKS5/HTTP", int64_t(p.cfg->localPort)), GREEN);
  } else {
    DrawBadge(dc, lc.x + 16 + uw + 26, lc.y + 14, Format("本地代理 127.0.0.1:%d · 未监听", int64_t(p.cfg->localPort)),
              MUTED);
  }
  DrawLabel(dc, lc.x + 16, lc.y + 52, "本机 IP", MUTED);
  const std::vector<std::string>& ips = localIPs();
  std::string ipText;
  for (size_t i = 0; i < ips.size(); ++i) ipText += (i ? "  ·  " : "") + ips[i];
  if (ipText.empty()) ipText = "（未检测到局域网 IPv4）";
  Text(dc, ipText, rectT{lc.x + 80, lc.y + 50, lc.x + lc.w - 16, lc.y + 50 + p.valueH}, kLine, TEXT, valueFont());
}

void paintFooter(const MainPaint& p) {
  HDC dc = p.dc;
  std::string right = p.sys ? "系统代理已接管" : "系统代理未接管";
  int rw = TextSize(dc, right, p.body).cx;
  int fh = Scale(36);
  Text(dc, right, rectT{p.W - 24 - rw, p.l.footerY, p.W - 24, p.l.footerY + fh}, kLine | DT_RIGHT | DT_VCENTER,
       p.sys ? GREEN : MUTED, p.body);
  std::string left = p.connecting ? "连接中 · 正在与服务端握手…"
                     : p.running  ? "已连接 · TLS 加密隧道生效 · 日志实时记录"
                                  : "已断开 · 点击「启动连接」建立 TLS 隧道";
  Text(dc, left, rectT{24, p.l.footerY, p.W - rw - 40, p.l.footerY + fh}, kLine | DT_VCENTER,
       p.connecting ? AMBER
       : p.running  ? GREEN
                    : MUTED,
       p.body);
}

void paintMain(HWND hwnd) {
  mainw.painted = paintInputs();
  ClientPaint paint(hwnd, BG);
  int W = paint.w(), H = paint.h();
  if (W <= 0 || H <= 0) return;
  HDC dc = paint.dc();
  ProxyStats& s = cl().stats();
  HFONT body = bodyFont();
  std::string en;
  bool sys = regQuery("ProxyEnable", &en) && en == "1";
  const MainPaint p{dc,
                    W,
                    H,
                    computeVpnLayout(W, H),
                    s,
                    s.running.load() != 0,
                    s.connecting.load() != 0,
                    cl().currentConfig(),
                    body,
                    lineH(dc, body),
                    lineH(dc, valueFont()),
                    sys};
  paintHeader(p);
  paintStatusCard(p);
  DrawLabel(dc, 24, p.l.nodeLabelY, "节点", MUTED);
  DrawCard(dc, p.l.nodeCard.x, p.l.nodeCard.y, p.l.nodeCard.w, p.l.nodeCard.h, 10);
  paintListenCard(p);
  DrawLabel(dc, 24, p.l.logLabelY, "连接日志", MUTED);
  DrawCard(dc, p.l.logCard.x, p.l.logCard.y, p.l.logCard.w, p.l.logCard.h, 10);
  paintFooter(p);
}

LRESULT CALLBACK mainProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  static const vpnui::MainFrame frame{&mainw.hwnd, 880, 640, WS_OVERLAPPEDWINDOW, paintMain, uiTick};
  if (m == WM_SHOWWINDOW && wp) addresses.stale = true;  // read afresh for the user who opens it
  if (LRESULT r; vpnui::mainMessage(frame, h, m, wp, lp, &r)) return r;
  if (m == WM_SIZE) {
    if (wp != SIZE_MINIMIZED) {
      layoutVpn();
      InvalidateRect(h, nullptr, FALSE);
    }
    return 0;
  }
  return DefWindowProcW(h, m, wp, lp);
}

// ---- settings window ----

// The settings window's state: the form's controls, the choices made in it
// and not yet saved, and its message line.
struct SettingsWin {
  HWND hwnd = nullptr, owner = nullptr;
  Edit *server = nullptr, *port = nullptr, *password = nullptr, *fp = nullptr, *white = nullptr;
  Button *prof = nullptr, *del = nullptr, *global = nullptr, *wl = nullptr, *autoProxy = nullptr,
         *autoConnect = nullptr;
  List* profList = nullptr;
  bool dropOpen = false;
  std::string workMode = "global";
  bool workAutoProxy = true, workAutoConnect = false;
  int selProfile = -1;
  std::string msg;
  COLORREF msgColour = GREEN;
};
// Process-wide: the process has one settings window; its window procedure,
// which the system calls without our context, reaches its state here.
SettingsWin setw;
// The profile row ends where the boxes under it end (x 448): 存为方案 and 删除
// at their labels' widths, the drop-down and its button taking the rest.
constexpr int kProfW = 210;

void setMsg(std::string t, COLORREF c) {
  setw.msg = std::move(t);
  setw.msgColour = c;
  if (setw.hwnd) InvalidateRect(setw.hwnd, nullptr, FALSE);
}

void syncModeBtns() {
  setw.global->SetVariant(setw.workMode == "global" ? BtnPrimary : BtnGhost);
  setw.wl->SetVariant(setw.workMode == "whitelist" ? BtnPrimary : BtnGhost);
}

void syncToggleBtns() {
  setw.autoProxy->SetText(setw.workAutoProxy ? "自动系统代理：开" : "自动系统代理：关");
  setw.autoConnect->SetText(setw.workAutoConnect ? "启动自动连接：开" : "启动自动连接：关");
}

void syncProfBtn() {
  auto c = cl().currentConfig();
  bool ok = setw.selProfile >= 0 && setw.selProfile < int(c->profiles.size());
  setw.prof->SetText(ok ? c->profiles[size_t(setw.selProfile)].name + "  ▾" : std::string("选择方案  ▾"));
  setw.del->SetEnabled(ok);  // 删除 acts on the chosen profile
}

std::string joinLines(const std::vector<std::string>& l) {
  std::string s;
  for (size_t i = 0; i < l.size(); ++i) s += (i ? "\r\n" : "") + l[i];
  return s;
}

void hideProfDrop() {
  if (!setw.dropOpen) return;
  setw.dropOpen = false;
  ShowWindow(setw.profList->Hwnd, SW_HIDE);
}

void loadProfileToForm(int i) {
  auto c = cl().currentConfig();
  if (i < 0 || i >= int(c->profiles.size())) return;
  const Profile& p = c->profiles[size_t(i)];
  setw.server->SetText(p.server);
  setw.port->SetText(std::to_string(p.port));
  setw.password->SetText(p.password);
  setw.fp->SetText(p.fingerprint);
  setw.white->SetText(joinLines(p.whitelist));
  setw.workMode = p.mode == "whitelist" ? "whitelist" : "global";
  syncModeBtns();
  syncProfBtn();
  setMsg("已载入「" + p.name + "」，点保存生效", GREEN);
}

// The form as a profile without a name, or the message that says what is
// wrong with it.
std::string collectForm(Profile* p) {
  p->server = std::string(TrimSpace(setw.server->Text()));
  if (p->server.empty()) return "服务端地址不能为空";
  std::string port(TrimSpace(setw.port->Text()));
  if (port.empty() || port.size() > 5 || !AllDigits(port) || std::stoi(port) < 1 || std::stoi(port) > 65535)
    return "端口需为 1-65535 的数字";
  p->port = std::stoi(port);
  std::wstring w = Widen(setw.white->Text());
  std::vector<std::string> rules;
  std::wstring cur;
  auto flush = [&] {
    std::string r = ToLowerASCII(TrimSpace(Narrow(cur)));
    cur.clear();
    if (!r.empty() && r.back() == '/') r.pop_back();
    if (r.empty()) return;
    for (const std::string& k : rules)
      if (k == r) return;
    rules.push_back(r);
  };
  for (wchar_t ch : w) {
    if (wcschr(L"\t\n\r ,;\uFF0C\uFF1B", ch) && ch) {
      flush();
    } else {
      cur.push_back(ch);
    }
  }
  flush();
  p->whitelist = rules;
  p->mode = setw.workMode == "whitelist" ? "whitelist" : "global";
  p->password = setw.password->Text();
  p->fingerprint = std::string(TrimSpace(setw.fp->Text()));
  return "";
}

void closeSettings() {
  hideProfDrop();
  vpnui::hideSettings(setw.hwnd, setw.owner);
  setw.owner = nullptr;
}

void toggleProfDrop() {
  if (setw.dropOpen) {
    hideProfDrop();
    return;
  }
  auto c = cl().currentConfig();
  if (c->profiles.empty()) {
    setMsg("暂无方案：填好连接信息后点「存为方案」", RED);
    return;
  }
  std::vector<ListItem> rows;
  for (size_t i = 0; i < c->profiles.size(); ++i) {
    ListItem r;
    r.Title = c->profiles[i].name;
    if (int(i) == c->activeProfile) r.Badge = "使用中", r.BadgeColor = ACCENT;
    rows.push_back(r);
  }
  setw.profList->Reset(rows);
  // Sized before the selection is scrolled into view: selected in the
  // smaller list it was made with, the rows above it would stay hidden. A
  // row is 56 high, or more when the font needs it.
  int rowH = std::max(56, setw.profList->ItemHeight());
  moveWin(setw.profList->Hwnd, 44, 132, kProfW, std::min(int(rows.size()) * rowH + 12, 292));
  setw.profList->Select(setw.selProfile);
  SetWindowPos(setw.profList->Hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
  setw.dropOpen = true;
}

void profPick() {
  int i = setw.profList->Selected();
  hideProfDrop();
  if (i >= 0 && i < int(cl().currentConfig()->profiles.size()) && i != setw.selProfile) {
    setw.selProfile = i;
    loadProfileToForm(i);
  }
}

void publish(const Config& next) {
  cl().setCurrentConfig(next);
  notifyWindow();
}

void profSaveNew() {
  Profile p;
  if (std::string m = collectForm(&p); !m.empty()) return setMsg(m, RED);
  Config next = *cl().currentConfig();
  std::string base = Format("%s:%d", p.server, int64_t(p.port)), name = base;
  auto taken = [&](const std::string& n) {
    for (const Profile& q : next.profiles)
      if (q.name == n) return true;
    return false;
  };
  for (int n = 2; taken(name); ++n) name = base + " (" + std::to_string(n) + ")";
  p.name = name;
  next.profiles.push_back(p);
  next.activeProfile = int(next.profiles.size()) - 1;
  std::string err;
  if (!saveConfig(cl().configPath(), next, cl().secrets(), &err)) return setMsg("保存方案失败：" + err, RED);
  publish(next);
  setw.selProfile = next.activeProfile;
  setMsg("已存方案「" + name + "」", GREEN);
  addLog("连接方案已保存：%s", name);
  syncProfBtn();
}

void profDelete() {
  Config next = *cl().currentConfig();
  if (setw.selProfile < 0 || setw.selProfile >= int(next.profiles.size())) return setMsg("暂无可删除的方案", RED);
  std::string gone = next.profiles[size_t(setw.selProfile)].name;
  next.profiles.erase(next.profiles.begin() + setw.selProfile);
  int sel = std::min(setw.selProfile, int(next.profiles.size()) - 1);
  next.activeProfile = sel;
  std::string err;
  if (!saveConfig(cl().configPath(), next, cl().secrets(), &err)) return setMsg("保存失败：" + err, RED);
  publish(next);
  setw.selProfile = sel;
  addLog("连接方案已删除：%s", gone);
  syncProfBtn();
  if (sel < 0) {
    setMsg("方案已删除（暂无方案）", GREEN);
  } else {
    loadProfileToForm(sel);
  }
}

void saveSettings() {
  Profile p;
  if (std::string m = collectForm(&p); !m.empty()) return setMsg(m, RED);
  Config next = *cl().currentConfig();
  next.server = p.server;
  next.port = p.port;
  next.password = p.password;
  next.fingerprint = p.fingerprint;
  next.mode = p.mode;
  next.whitelist = p.whitelist;
  next.autoProxy = setw.workAutoProxy;
  next.autoConnect = setw.workAutoConnect;
  if (setw.selProfile >= 0 && setw.selProfile < int(next.profiles.size())) {
    Profile& old = next.profiles[size_t(setw.selProfile)];
    bool ownName = !old.name.empty() && old.name != Format("%s:%d", old.server, int64_t(old.port));
    p.name = ownName ? old.name : Format("%s:%d", p.server, int64_t(p.port));
    old = p;
  } else if (next.profiles.empty()) {
    next.profiles.push_back(profileFromConfig(next, ""));
    setw.selProfile = 0;
  }
  next.activeProfile = setw.selProfile;
  std::string err;
  if (!saveConfig(cl().configPath(), next, cl().secrets(), &err)) return setMsg("保存失败：" + err, RED);
  publish(next);
  addLog("配置已保存：%s:%d · %s", next.server, int64_t(next.port),
         next.mode == "whitelist" ? "白名单分流" : "全局代理");
  if (cl().stats().running.load() || cl().stats().connecting.load())
    addLog("运行中的连接仍为旧配置，断开后重新连接即生效");
  closeSettings();
}

void paintSettings(HWND hwnd) {
  ClientPaint paint(hwnd, BG);
  SIZE sz{paint.w(), paint.h()};
  HDC dc = paint.dc();
  DrawPanelTitle(dc, 28, 14, "连接设置");
  DrawCard(dc, 28, 44, 444, 84, 12);
  DrawLabel(dc, 44, 58, "连接方案（点选择框切换 · 保存后生效）", MUTED);
  DrawCard(dc, 28, 138, 444, 220, 12);
  DrawLabel(dc, 44, 156, "服务端地址", MUTED);
  DrawLabel(dc, 44, 224, "端口", MUTED);
  DrawLabel(dc, 170, 224, "认证密码", MUTED);
  DrawLabel(dc, 44, 294, "证书指纹（防中间人，可留空）", MUTED);
  DrawCard(dc, 28, 372, 444, 224, 12);
  DrawLabel(dc, 44, 390, "分流模式", MUTED);
  DrawLabel(dc, 44, 498, "白名单域名（仅白名单分流模式生效）", MUTED);
  if (!setw.msg.empty())
    Text(dc, setw.msg, rectT{324, 641, sz.cx - 24, 671}, kLine | DT_VCENTER, setw.msgColour, bodyFont());
}

LRESULT CALLBACK settingsProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  if (LRESULT r; vpnui::settingsMessage({paintSettings, closeSettings}, h, m, wp, lp, &r)) return r;
  switch (m) {
    case WM_COMMAND:
      if (LOWORD(wp) == 901 && HIWORD(wp) == ListSelChanged) profPick();
      return 0;
    case WM_LBUTTONDOWN: hideProfDrop(); return DefWindowProcW(h, m, wp, lp);
    default: return DefWindowProcW(h, m, wp, lp);
  }
}

void createVPNSettings(HINSTANCE inst, HICON big, HICON small) {
  bool classFailed = false;
  setw.hwnd = vpnui::createSettingsWindow({.cls = L"HexiuVPNSettings",
                                           .proc = settingsProc,
                                           .title = L"VPN 设置",
                                           .clientW = 500,
                                           .clientH = 692,
                                           .big = big,
                                           .small = small,
                                           .dark = {}},
                                          &classFailed);
  if (!setw.hwnd) {
    std::string why = SysErrText(GetLastError());
    addLog(classFailed ? "注册设置窗口类失败: %v" : "创建设置窗口失败: %v", why);
    return;
  }
  auto onCard = [](Button* b) {
    b->Surface = CARD;
    return b;
  };
  setw.prof = onCard(NewButton(setw.hwnd, inst, 44, 82, kProfW, 34, "选择方案  ▾", BtnGhost, toggleProfDrop));
  setw.profList = NewList(setw.hwnd, inst, 44, 132, kProfW, 68, 901);
  setw.profList->Surface = CARDHover;
  setw.profList->Border = true;
  setw.profList->OnKillFocus = hideProfDrop;
  ShowWindow(setw.profList->Hwnd, SW_HIDE);
  onCard(NewButton(setw.hwnd, inst, 262, 82, 108, 34, "存为方案", BtnGhost, profSaveNew));
  setw.del = onCard(NewButton(setw.hwnd, inst, 378, 82, 70, 34, "删除", BtnGhost, profDelete));
  EditOptions o;
  o.Placeholder = "IP 或域名";
  setw.server = NewEdit(setw.hwnd, inst, 44, 178, 404, 34, o);
  o.Placeholder = "443";
  setw.port = NewEdit(setw.hwnd, inst, 44, 246, 110, 34, o);
  o.Placeholder = "与服务端 -password 一致";
  o.Password = true;
  setw.password = NewEdit(setw.hwnd, inst, 170, 246, 278, 34, o);
  o.Password = false;
  o.Placeholder = "服务端启动时会打印指纹；可留空";
  setw.fp = NewEdit(setw.hwnd, inst, 44, 316, 404, 34, o);
  setw.global = onCard(NewButton(setw.hwnd, inst, 44, 412, 140, 34, "全局代理", BtnPrimary, [] {
    setw.workMode = "global";
    syncModeBtns();
  }));
  setw.wl = onCard(NewButton(setw.hwnd, inst, 196, 412, 150, 34, "白名单分流", BtnGhost, [] {
    setw.workMode = "whitelist";
    syncModeBtns();
  }));
  // The two switches share the row of the boxes' width, 44 to 448.
  setw.autoProxy = onCard(NewButton(setw.hwnd, inst, 44, 456, 198, 32, "自动系统代理：开", BtnGhost, [] {
    setw.workAutoProxy = !setw.workAutoProxy;
    syncToggleBtns();
  }));
  setw.autoConnect = onCard(NewButton(setw.hwnd, inst, 250, 456, 198, 32, "启动自动连接：关", BtnGhost, [] {
    setw.workAutoConnect = !setw.workAutoConnect;
    syncToggleBtns();
  }));
  o.Placeholder = "域名用换行/逗号/空格分隔，如 example.com";
  o.Multiline = true;
  setw.white = NewEdit(setw.hwnd, inst, 44, 520, 404, 60, o);
  // Enter saves, though the mode button in use looks primary too and stands above.
  SetMainButton(setw.hwnd, NewButton(setw.hwnd, inst, 28, 636, 160, 40, "保存并关闭", BtnPrimary, saveSettings)->Hwnd);
  // Esc cancels like 取 消: the window has no owner to make it a dialog.
  SetCancelButton(setw.hwnd, NewButton(setw.hwnd, inst, 200, 636, 110, 40, "取 消", BtnGhost, closeSettings)->Hwnd);
}

void openVPNSettings(HWND owner) {
  if (!setw.hwnd) return;
  hideProfDrop();
  auto c = cl().currentConfig();
  setw.selProfile = std::min(c->activeProfile, int(c->profiles.size()) - 1);
  setw.server->SetText(c->server);
  setw.port->SetText(std::to_string(c->port));
  setw.password->SetText(c->password);
  setw.fp->SetText(c->fingerprint);
  setw.white->SetText(joinLines(c->whitelist.value_or(std::vector<std::string>{})));
  setw.workMode = c->mode == "whitelist" ? "whitelist" : "global";
  setw.workAutoProxy = c->autoProxy;
  setw.workAutoConnect = c->autoConnect;
  setw.msg.clear();
  syncModeBtns();
  syncToggleBtns();
  syncProfBtn();
  setw.owner = owner;
  vpnui::showSettings(setw.hwnd, owner);
  setw.server->Focus();
  if (AuditEnabled()) auditHost(setw.hwnd, false);
}

}  // namespace

HWND mainWindow() { return mainw.hwnd.load(); }

void notifyWindow() {
  if (HWND w = mainw.hwnd.load()) PostMessageW(w, kMsgRefresh, 0, 0);
}

void runWindow(Client& c) {
  mainw.client = &c;
  // Children are clipped so the window's own painting never covers them.
  vpnui::MainWindow mw =
      vpnui::createMainWindow(mainProc, L"HexiuVPNMain", L"禾岫VPN", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 980, 720);
  mainw.inst = mw.inst;
  HWND w = mw.hwnd;
  mainw.hwnd = w;
  winIconApply(w, mw.big, mw.small);
  enableDarkTitleBar(w);
  VpnLayout l = computeVpnLayout(980, 720);
  mainw.nodes = NewList(w, mainw.inst, l.nodeList.x, l.nodeList.y, l.nodeList.w, l.nodeList.h, 1001);
  mainw.nodes->SetEmpty("未配置节点", "点右上角「设置」填写服务端地址，保存即生效");
  mainw.logs = NewList(w, mainw.inst, l.logList.x, l.logList.y, l.logList.w, l.logList.h, 1002);
  mainw.logs->SetEmpty("暂无连接日志", "启动连接后这里会记录握手、代理与错误事件");
  mainw.toggle =
      NewButton(w, mainw.inst, l.button.x, l.button.y, l.button.w, l.button.h, "启动连接", BtnPrimary, onToggle);
  mainw.settingsBtn =
      NewButton(w, mainw.inst, 16, 14, 96, 36, "设置", BtnGhost, [] { openVPNSettings(mainw.hwnd.load()); });
  mainw.toggle->Surface = CARD;
  mainw.settingsBtn->Surface = BG;  // it sits on the window's ground, not on a card
  mainw.btnKey.clear();
  // No box to type into: 设置, first in reading order, takes the keys.
  SetInitialFocus(w, mainw.settingsBtn->Hwnd);
  if (AuditEnabled()) auditHost(w, true);
  createVPNSettings(mainw.inst, mw.big, mw.small);
  layoutVpn();
  refreshNodeList();
  refreshLogList();
  watchAddresses();
  SetTimer(w, 1, 1000, nullptr);
  vpnui::runMainLoop(w, kVersion, nullptr);
  if (HWND still = mainw.hwnd.load()) KillTimer(still, 1);
}

}  // namespace hx::vpn
