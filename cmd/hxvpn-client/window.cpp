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
#include "frame/log.h"
#include "frame/text.h"
#include "frame/win.h"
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
#include "internal/vpnui/widgets.h"
#include "sysproxy.h"
#include "winlogic.h"

namespace hx::vpn {

using namespace hxui;

namespace {

std::atomic<HWND> g_main{nullptr};
HINSTANCE g_inst = nullptr;
List* g_nodes = nullptr;
List* g_logs = nullptr;
Button* g_toggle = nullptr;
Button* g_settingsBtn = nullptr;
std::string g_btnKey, g_nodeKey, g_logKey, g_toggleError;

void moveWin(HWND h, int x, int y, int w, int hh) {
  if (h && w > 0 && hh > 0) MoveWindow(h, x, y, w, hh, TRUE);
}

using vpnui::bodyFont;
using vpnui::drawBigBadge;
using vpnui::frameFor;
using vpnui::kLine;
using vpnui::lineH;
using vpnui::valueFont;

std::vector<std::string> localIPs() {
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

void syncToggleButton() {
  ProxyStats& s = stats();
  bool running = s.running.load() != 0, connecting = s.connecting.load() != 0;
  std::string key = Format("%v|%v", running, connecting);
  if (key == g_btnKey || !g_toggle) return;
  g_btnKey = key;
  if (connecting) {
    g_toggle->SetText("连接中…");
    g_toggle->SetVariant(BtnGhost);
    g_toggle->SetEnabled(false);
  } else if (running) {
    g_toggle->SetText("断开连接");
    g_toggle->SetVariant(BtnDanger);
    g_toggle->SetEnabled(true);
  } else {
    g_toggle->SetText("启动连接");
    g_toggle->SetVariant(BtnPrimary);
    g_toggle->SetEnabled(true);
  }
}

void refreshNodeList() {
  auto c = currentConfig();
  int64_t ms = stats().probeMs.load();
  std::string key = Format("%s:%d|%d", c->server, int64_t(c->port), ms);
  if (key == g_nodeKey || !g_nodes) return;
  g_nodeKey = key;
  ListItem it;
  it.Title = "默认节点 · " + (c->server.empty() ? std::string("未配置服务端") : Format("%s:%d", c->server, int64_t(c->port)));
  it.Sub = "TLS 加密隧道 · 密码认证";
  if (ms > 0) {
    it.Badge = Format("%d ms", ms);
    it.BadgeColor = ms < 300 ? GREEN : ms < 800 ? AMBER : RED;
  }
  g_nodes->Reset({it});
  g_nodes->Select(0);
}

void refreshLogList() { vpnui::refreshLogList(g_logs, &g_logKey); }

// Everything paintMain draws that can change between two paints (the status
// record, the configuration, the start check's message, the local addresses
// and the system proxy switch): a tick repaints only when it differs from
// what the last paint drew.
std::string paintInputs() {
  ProxyStats& s = stats();
  auto cfg = currentConfig();
  bool running = s.running.load() != 0;
  std::string key = std::string(s.connecting.load() ? "C" : "c") + (running ? "R" : "r") + "|" + s.LastError() + "|" +
                    cfg->mode + "|" + cfg->server + "|" + std::to_string(cfg->port) + "|" + (cfg->autoProxy ? "A" : "a") +
                    "|" + std::to_string(cfg->uiPort) + "|" + std::to_string(cfg->localPort) + "|" + g_toggleError;
  if (running)
    for (int64_t v : {s.startedAt.load(), int64_t(std::time(nullptr)), s.connsLive.load(), s.bytesUp.load(), s.bytesDown.load()})
      key += "|" + std::to_string(v);
  for (const std::string& ip : localIPs()) key += "|" + ip;
  std::string en;
  key += regQuery("ProxyEnable", &en) && en == "1" ? "|S" : "|s";
  return key;
}
std::string g_painted;

void uiTick() {
  vpnui::uiTick(g_main.load(), {syncToggleButton, refreshNodeList, refreshLogList},
                [] { return paintInputs() != g_painted; });
}

void layoutVpn() {
  HWND w = g_main.load();
  if (!w) return;
  SIZE sz = ClientSize(w);
  if (sz.cx < 1 || sz.cy < 1) return;
  VpnLayout l = computeVpnLayout(sz.cx, sz.cy);
  moveWin(g_toggle->Hwnd, l.button.x, l.button.y, l.button.w, l.button.h);
  moveWin(g_nodes->Hwnd, l.nodeList.x, l.nodeList.y, l.nodeList.w, l.nodeList.h);
  moveWin(g_logs->Hwnd, l.logList.x, l.logList.y, l.logList.w, l.logList.h);
  moveWin(g_settingsBtn->Hwnd, sz.cx - 120, 14, 96, 36);
}

void onStart() {
  if (stats().running.load()) return;
  std::thread([] {
    doConnect();
    notifyWindow();
  }).detach();
}

void onStop() {
  if (!stats().running.load()) return;
  std::thread([] {
    doDisconnect(false);
    notifyWindow();
  }).detach();
}

void onToggle() {
  if (stats().connecting.load()) return;
  if (!stats().running.load()) {
    std::string e = validateConfig(*currentConfig());
    if (!e.empty()) {
      g_toggleError = e;
      notifyWindow();
      return;
    }
  }
  g_toggleError.clear();
  if (stats().running.load()) {
    onStop();
  } else {
    onStart();
  }
}

void paintMain(HWND hwnd) {
  g_painted = paintInputs();
  PaintPass pass = BeginPaintB(hwnd);
  SIZE sz = ClientSize(hwnd);
  if (sz.cx <= 0 || sz.cy <= 0) {
    EndPaintB(hwnd, pass);
    return;
  }
  MemDC mem = NewMemDC(pass.dc, sz.cx, sz.cy);
  if (!mem.DC) {
    EndPaintB(hwnd, pass);
    return;
  }
  HDC dc = mem.DC;
  int W = sz.cx, H = sz.cy;
  FillSolid(dc, BG, Rect(0, 0, W, H));
  VpnLayout l = computeVpnLayout(W, H);
  ProxyStats& s = stats();
  bool running = s.running.load() != 0, connecting = s.connecting.load() != 0;
  auto cfg = currentConfig();
  HFONT body = bodyFont();
  int bodyH = lineH(dc, body), valueH = lineH(dc, valueFont());

  DrawPanelTitle(dc, 24, 14, "禾岫VPN");
  Text(dc, "TLS 加密隧道 · 本地 SOCKS5/HTTP 混合代理 · AI 可控", rectT{24, 46, W - 144, 46 + bodyH}, kLine, MUTED, body);
  std::string ver = std::string("v") + kVersion;
  DrawBadge(dc, W - TextSize(dc, ver, body).cx - 152, 18, ver, ACCENT);

  // status card
  const Box& c = l.status;
  DrawCard(dc, c.x, c.y, c.w, c.h, 12);
  std::string badge, line, lastErr = s.LastError();
  COLORREF badgeC, lineC;
  if (connecting) {
    badge = "连接中", badgeC = AMBER, line = "正在与服务端握手，请稍候…", lineC = AMBER;
  } else if (running) {
    int64_t since = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count() -
                    s.startedAt.load() * 1000000000;
    badge = "已连接", badgeC = GREEN;
    line = Format("已运行 %s · 活跃连接 %d · ↑%s ↓%s", fmtDur(since), s.connsLive.load(), fmtBytes(s.bytesUp.load()),
                  fmtBytes(s.bytesDown.load()));
    lineC = MUTED;
  } else if (lastErr.empty()) {
    badge = "已断开", badgeC = MUTED, line = "未启动 · 点击右侧「启动连接」建立 TLS 隧道", lineC = MUTED;
  } else {
    badge = "已断开", badgeC = MUTED, line = "最近错误：" + lastErr, lineC = RED;
  }
  int bw = drawBigBadge(dc, c.x + 20, c.y + 16, badge, badgeC);
  if (cfg->mode == "whitelist") {
    DrawBadge(dc, c.x + 28 + bw, c.y + 19, "白名单分流", ACCENT);
  } else {
    DrawBadge(dc, c.x + 28 + bw, c.y + 19, "全局代理", MUTED);
  }
  DrawLabel(dc, c.x + 20, c.y + 58, "服务端", MUTED);
  std::string srv = cfg->server.empty() ? std::string("未配置（点右上角「设置」填写）")
                                        : Format("%s:%d", cfg->server, int64_t(cfg->port));
  Text(dc, srv, rectT{c.x + 80, c.y + 56, l.button.x - 20, c.y + 56 + valueH}, kLine, TEXT, valueFont());
  if (!g_toggleError.empty()) {
    // The field-error painter's fixed 16-pixel line cuts this font; the
    // message takes the body line's height instead.
    Text(dc, "！" + g_toggleError, rectT{c.x + 20, c.y + 86, l.button.x - 20, c.y + 86 + bodyH}, kLine, RED, body);
  } else {
    Text(dc, line, rectT{c.x + 20, c.y + 86, l.button.x - 20, c.y + 86 + bodyH}, kLine, lineC, body);
  }
  // One reading of the registry for the line under the button and the footer.
  std::string en;
  bool sys = regQuery("ProxyEnable", &en) && en == "1";
  int by = l.button.y + l.button.h + 6;
  SysProxyLine spl = sysProxyLine(sys, cfg->autoProxy, running);
  // Centred under the button, over its width and half the gaps beside it.
  Text(dc, spl.text, rectT{l.button.x - 10, by, l.button.x + l.button.w + 10, by + bodyH}, kLine | DT_CENTER,
       spl.warn ? AMBER : MUTED, body);

  DrawLabel(dc, 24, l.nodeLabelY, "节点", MUTED);
  DrawCard(dc, l.nodeCard.x, l.nodeCard.y, l.nodeCard.w, l.nodeCard.h, 10);
  DrawLabel(dc, 24, l.listenLabelY, "监听信息", MUTED);
  const Box& lc = l.listenCard;
  DrawCard(dc, lc.x, lc.y, lc.w, lc.h, 10);
  int uw = DrawBadge(dc, lc.x + 16, lc.y + 14, Format("HTTP AI 127.0.0.1:%d", int64_t(cfg->uiPort)), ACCENT);
  if (running) {
    DrawBadge(dc, lc.x + 16 + uw + 26, lc.y + 14, Format("本地代理 127.0.0.1:%d · SOCKS5/HTTP", int64_t(cfg->localPort)), GREEN);
  } else {
    DrawBadge(dc, lc.x + 16 + uw + 26, lc.y + 14, Format("本地代理 127.0.0.1:%d · 未监听", int64_t(cfg->localPort)), MUTED);
  }
  DrawLabel(dc, lc.x + 16, lc.y + 52, "本机 IP", MUTED);
  std::vector<std::string> ips = localIPs();
  std::string ipText;
  for (size_t i = 0; i < ips.size(); ++i) ipText += (i ? "  ·  " : "") + ips[i];
  if (ipText.empty()) ipText = "（未检测到局域网 IPv4）";
  Text(dc, ipText, rectT{lc.x + 80, lc.y + 50, lc.x + lc.w - 16, lc.y + 50 + valueH}, kLine, TEXT, valueFont());
  DrawLabel(dc, 24, l.logLabelY, "连接日志", MUTED);
  DrawCard(dc, l.logCard.x, l.logCard.y, l.logCard.w, l.logCard.h, 10);

  std::string right = sys ? "系统代理已接管" : "系统代理未接管";
  int rw = TextSize(dc, right, body).cx;
  int fh = Scale(36);
  Text(dc, right, rectT{W - 24 - rw, l.footerY, W - 24, l.footerY + fh}, kLine | DT_RIGHT | DT_VCENTER, sys ? GREEN : MUTED, body);
  std::string left = connecting ? "连接中 · 正在与服务端握手…"
                     : running  ? "已连接 · TLS 加密隧道生效 · 日志实时记录"
                                : "已断开 · 点击「启动连接」建立 TLS 隧道";
  Text(dc, left, rectT{24, l.footerY, W - rw - 40, l.footerY + fh}, kLine | DT_VCENTER,
       connecting ? AMBER : running ? GREEN : MUTED, body);

  mem.BlitTo(pass.dc, 0, 0);
  mem.Free();
  EndPaintB(hwnd, pass);
}

LRESULT CALLBACK mainProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  static const vpnui::MainFrame frame{&g_main, 880, 640, WS_OVERLAPPEDWINDOW, paintMain, uiTick};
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

HWND g_set = nullptr, g_setOwner = nullptr;
Edit *g_server, *g_port, *g_password, *g_fp, *g_white;
Button *g_prof, *g_global, *g_wl, *g_autoProxy, *g_autoConnect;
List* g_profList = nullptr;
bool g_dropOpen = false;
std::string g_workMode = "global";
bool g_workAutoProxy = true, g_workAutoConnect = false;
int g_selProfile = -1;
std::string g_msg;
COLORREF g_msgColour = GREEN;

void setMsg(std::string t, COLORREF c) {
  g_msg = std::move(t);
  g_msgColour = c;
  if (g_set) InvalidateRect(g_set, nullptr, FALSE);
}

void syncModeBtns() {
  g_global->SetVariant(g_workMode == "global" ? BtnPrimary : BtnGhost);
  g_wl->SetVariant(g_workMode == "whitelist" ? BtnPrimary : BtnGhost);
}

void syncToggleBtns() {
  g_autoProxy->SetText(g_workAutoProxy ? "自动系统代理：开" : "自动系统代理：关");
  g_autoConnect->SetText(g_workAutoConnect ? "启动自动连接：开" : "启动自动连接：关");
}

void syncProfBtn() {
  auto c = currentConfig();
  bool ok = g_selProfile >= 0 && g_selProfile < int(c->profiles.size());
  g_prof->SetText(ok ? c->profiles[size_t(g_selProfile)].name + "  ▾" : std::string("选择方案  ▾"));
}

std::string joinLines(const std::vector<std::string>& l) {
  std::string s;
  for (size_t i = 0; i < l.size(); ++i) s += (i ? "\r\n" : "") + l[i];
  return s;
}

void hideProfDrop() {
  if (!g_dropOpen) return;
  g_dropOpen = false;
  ShowWindow(g_profList->Hwnd, SW_HIDE);
}

void loadProfileToForm(int i) {
  auto c = currentConfig();
  if (i < 0 || i >= int(c->profiles.size())) return;
  const Profile& p = c->profiles[size_t(i)];
  g_server->SetText(p.server);
  g_port->SetText(std::to_string(p.port));
  g_password->SetText(p.password);
  g_fp->SetText(p.fingerprint);
  g_white->SetText(joinLines(p.whitelist));
  g_workMode = p.mode == "whitelist" ? "whitelist" : "global";
  syncModeBtns();
  syncProfBtn();
  setMsg("已载入「" + p.name + "」，点保存生效", GREEN);
}

// The form as a profile without a name, or the message that says what is
// wrong with it.
std::string collectForm(Profile* p) {
  p->server = std::string(TrimSpace(g_server->Text()));
  if (p->server.empty()) return "服务端地址不能为空";
  std::string port(TrimSpace(g_port->Text()));
  if (port.empty() || port.size() > 5 || !AllDigits(port) || std::stoi(port) < 1 || std::stoi(port) > 65535)
    return "端口需为 1-65535 的数字";
  p->port = std::stoi(port);
  std::wstring w = Widen(g_white->Text());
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
  p->mode = g_workMode == "whitelist" ? "whitelist" : "global";
  p->password = g_password->Text();
  p->fingerprint = std::string(TrimSpace(g_fp->Text()));
  return "";
}

void closeSettings() {
  hideProfDrop();
  if (g_set) ShowWindow(g_set, SW_HIDE);
  if (g_setOwner) {
    EnableWindow(g_setOwner, TRUE);
    SetForegroundWindow(g_setOwner);
    g_setOwner = nullptr;
  }
}

void toggleProfDrop() {
  if (g_dropOpen) {
    hideProfDrop();
    return;
  }
  auto c = currentConfig();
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
  g_profList->Reset(rows);
  g_profList->Select(g_selProfile);
  moveWin(g_profList->Hwnd, 44, 132, 220, std::min(int(rows.size()) * 56 + 12, 292));
  SetWindowPos(g_profList->Hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
  g_dropOpen = true;
}

void profPick() {
  int i = g_profList->Selected();
  hideProfDrop();
  if (i >= 0 && i < int(currentConfig()->profiles.size()) && i != g_selProfile) {
    g_selProfile = i;
    loadProfileToForm(i);
  }
}

void publish(const Config& next) {
  setCurrentConfig(next);
  notifyWindow();
}

void profSaveNew() {
  Profile p;
  if (std::string m = collectForm(&p); !m.empty()) return setMsg(m, RED);
  Config next = *currentConfig();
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
  if (!saveConfig(configPath(), next, secrets(), &err)) return setMsg("保存方案失败：" + err, RED);
  publish(next);
  g_selProfile = next.activeProfile;
  setMsg("已存方案「" + name + "」", GREEN);
  addLog("连接方案已保存：%s", name);
  syncProfBtn();
}

void profDelete() {
  Config next = *currentConfig();
  if (g_selProfile < 0 || g_selProfile >= int(next.profiles.size())) return setMsg("暂无可删除的方案", RED);
  std::string gone = next.profiles[size_t(g_selProfile)].name;
  next.profiles.erase(next.profiles.begin() + g_selProfile);
  int sel = std::min(g_selProfile, int(next.profiles.size()) - 1);
  next.activeProfile = sel;
  std::string err;
  if (!saveConfig(configPath(), next, secrets(), &err)) return setMsg("保存失败：" + err, RED);
  publish(next);
  g_selProfile = sel;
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
  Config next = *currentConfig();
  next.server = p.server;
  next.port = p.port;
  next.password = p.password;
  next.fingerprint = p.fingerprint;
  next.mode = p.mode;
  next.whitelist = p.whitelist;
  next.autoProxy = g_workAutoProxy;
  next.autoConnect = g_workAutoConnect;
  if (g_selProfile >= 0 && g_selProfile < int(next.profiles.size())) {
    Profile& old = next.profiles[size_t(g_selProfile)];
    bool ownName = !old.name.empty() && old.name != Format("%s:%d", old.server, int64_t(old.port));
    p.name = ownName ? old.name : Format("%s:%d", p.server, int64_t(p.port));
    old = p;
  } else if (next.profiles.empty()) {
    next.profiles.push_back(profileFromConfig(next, ""));
    g_selProfile = 0;
  }
  next.activeProfile = g_selProfile;
  std::string err;
  if (!saveConfig(configPath(), next, secrets(), &err)) return setMsg("保存失败：" + err, RED);
  publish(next);
  addLog("配置已保存：%s:%d · %s", next.server, int64_t(next.port), next.mode == "whitelist" ? "白名单分流" : "全局代理");
  if (stats().running.load()) addLog("提示：服务端与密码已即时生效；分流模式与白名单在下次连接时生效");
  closeSettings();
}

void paintSettings(HWND hwnd) {
  PaintPass pass = BeginPaintB(hwnd);
  SIZE sz = ClientSize(hwnd);
  MemDC mem = NewMemDC(pass.dc, std::max<LONG>(sz.cx, 1), std::max<LONG>(sz.cy, 1));
  if (mem.DC) {
    HDC dc = mem.DC;
    FillSolid(dc, BG, Rect(0, 0, sz.cx, sz.cy));
    DrawPanelTitle(dc, 28, 14, "连接设置");
    DrawCard(dc, 28, 44, 444, 84, 12);
    DrawLabel(dc, 44, 58, "连接方案（点选择框切换 · 保存后生效）", MUTED);
    DrawCard(dc, 28, 138, 444, 220, 12);
    DrawLabel(dc, 44, 152, "服务端地址", MUTED);
    DrawLabel(dc, 44, 220, "端口", MUTED);
    DrawLabel(dc, 170, 220, "认证密码", MUTED);
    DrawLabel(dc, 44, 290, "证书指纹（防中间人，可留空）", MUTED);
    DrawCard(dc, 28, 372, 444, 224, 12);
    DrawLabel(dc, 44, 386, "分流模式", MUTED);
    DrawLabel(dc, 44, 494, "白名单域名（仅白名单分流模式生效）", MUTED);
    if (!g_msg.empty())
      Text(dc, g_msg, rectT{324, 641, sz.cx - 24, 671}, kLine | DT_VCENTER, g_msgColour, bodyFont());
    mem.BlitTo(pass.dc, 0, 0);
    mem.Free();
  }
  EndPaintB(hwnd, pass);
}

LRESULT CALLBACK settingsProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  switch (m) {
    case WM_PAINT:
      paintSettings(h);
      return 0;
    case WM_CLOSE:
      closeSettings();
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_COMMAND:
      if (LOWORD(wp) == 901 && HIWORD(wp) == ListSelChanged) profPick();
      return 0;
    case WM_LBUTTONDOWN:
      hideProfDrop();
      return DefWindowProcW(h, m, wp, lp);
    default:
      return DefWindowProcW(h, m, wp, lp);
  }
}

void createVPNSettings(HINSTANCE inst, HICON big, HICON small) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = settingsProc;
  wc.hInstance = inst;
  wc.hIcon = big;
  wc.hIconSm = small;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = L"HexiuVPNSettings";
  if (!RegisterClassExW(&wc)) {
    addLog("注册设置窗口类失败: %v", Format("%d", int64_t(GetLastError())));
    return;
  }
  DWORD style = WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
  SIZE s = frameFor(500, 692, style);
  g_set = CreateWindowExW(0, L"HexiuVPNSettings", L"VPN 设置", style, CW_USEDEFAULT, CW_USEDEFAULT, s.cx, s.cy,
                          nullptr, nullptr, inst, nullptr);
  if (!g_set) {
    addLog("创建设置窗口失败: %v", Format("%d", int64_t(GetLastError())));
    return;
  }
  winIconApply(g_set, big, small);
  enableDarkTitleBar(g_set);
  auto onCard = [](Button* b) {
    b->Surface = CARD;
    return b;
  };
  g_prof = onCard(NewButton(g_set, inst, 44, 82, 220, 34, "选择方案  ▾", BtnGhost, toggleProfDrop));
  g_profList = NewList(g_set, inst, 44, 132, 220, 68, 901);
  g_profList->Surface = CARDHover;
  g_profList->Border = true;
  g_profList->OnKillFocus = hideProfDrop;
  ShowWindow(g_profList->Hwnd, SW_HIDE);
  onCard(NewButton(g_set, inst, 276, 82, 108, 34, "存为方案", BtnGhost, profSaveNew));
  onCard(NewButton(g_set, inst, 392, 82, 70, 34, "删除", BtnGhost, profDelete));
  EditOptions o;
  o.Placeholder = "IP 或域名";
  g_server = NewEdit(g_set, inst, 44, 178, 404, 34, o);
  o.Placeholder = "443";
  g_port = NewEdit(g_set, inst, 44, 246, 110, 34, o);
  o.Placeholder = "与服务端 -password 一致";
  o.Password = true;
  g_password = NewEdit(g_set, inst, 170, 246, 278, 34, o);
  o.Password = false;
  o.Placeholder = "服务端启动时会打印指纹；可留空";
  g_fp = NewEdit(g_set, inst, 44, 316, 404, 34, o);
  g_global = onCard(NewButton(g_set, inst, 44, 412, 140, 34, "全局代理", BtnPrimary, [] {
    g_workMode = "global";
    syncModeBtns();
  }));
  g_wl = onCard(NewButton(g_set, inst, 196, 412, 150, 34, "白名单分流", BtnGhost, [] {
    g_workMode = "whitelist";
    syncModeBtns();
  }));
  g_autoProxy = onCard(NewButton(g_set, inst, 44, 456, 204, 32, "自动系统代理：开", BtnGhost, [] {
    g_workAutoProxy = !g_workAutoProxy;
    syncToggleBtns();
  }));
  g_autoConnect = onCard(NewButton(g_set, inst, 260, 456, 204, 32, "启动自动连接：关", BtnGhost, [] {
    g_workAutoConnect = !g_workAutoConnect;
    syncToggleBtns();
  }));
  o.Placeholder = "域名用换行/逗号/空格分隔，如 example.com";
  o.Multiline = true;
  g_white = NewEdit(g_set, inst, 44, 520, 404, 60, o);
  NewButton(g_set, inst, 28, 636, 160, 40, "保存并关闭", BtnPrimary, saveSettings);
  // Esc cancels like 取 消: the window has no owner to make it a dialog.
  SetCancelButton(g_set, NewButton(g_set, inst, 200, 636, 110, 40, "取 消", BtnGhost, closeSettings)->Hwnd);
}

void openVPNSettings(HWND owner) {
  if (!g_set) return;
  hideProfDrop();
  auto c = currentConfig();
  g_selProfile = std::min(c->activeProfile, int(c->profiles.size()) - 1);
  g_server->SetText(c->server);
  g_port->SetText(std::to_string(c->port));
  g_password->SetText(c->password);
  g_fp->SetText(c->fingerprint);
  g_white->SetText(joinLines(c->whitelist.value_or(std::vector<std::string>{})));
  g_workMode = c->mode == "whitelist" ? "whitelist" : "global";
  g_workAutoProxy = c->autoProxy;
  g_workAutoConnect = c->autoConnect;
  g_msg.clear();
  syncModeBtns();
  syncToggleBtns();
  syncProfBtn();
  g_setOwner = owner;
  if (owner) EnableWindow(owner, FALSE);
  ShowWindow(g_set, SW_SHOW);
  SetForegroundWindow(g_set);
  InvalidateRect(g_set, nullptr, FALSE);
  g_server->Focus();
  if (AuditEnabled()) auditHost(g_set, false);
}

}  // namespace

HWND mainWindow() { return g_main.load(); }

void notifyWindow() {
  if (HWND w = g_main.load()) PostMessageW(w, kMsgRefresh, 0, 0);
}

void runWindow() {
  // Children are clipped so the window's own painting never covers them.
  vpnui::MainWindow mw =
      vpnui::createMainWindow(mainProc, L"HexiuVPNMain", L"禾岫VPN", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 980, 720);
  g_inst = mw.inst;
  HWND w = mw.hwnd;
  g_main = w;
  winIconApply(w, mw.big, mw.small);
  enableDarkTitleBar(w);
  VpnLayout l = computeVpnLayout(980, 720);
  g_nodes = NewList(w, g_inst, l.nodeList.x, l.nodeList.y, l.nodeList.w, l.nodeList.h, 1001);
  g_nodes->SetEmpty("未配置节点", "点右上角「设置」填写服务端地址，保存即生效");
  g_logs = NewList(w, g_inst, l.logList.x, l.logList.y, l.logList.w, l.logList.h, 1002);
  g_logs->SetEmpty("暂无连接日志", "启动连接后这里会记录握手、代理与错误事件");
  g_toggle = NewButton(w, g_inst, l.button.x, l.button.y, l.button.w, l.button.h, "启动连接", BtnPrimary, onToggle);
  g_settingsBtn = NewButton(w, g_inst, 16, 14, 96, 36, "设置", BtnGhost, [] { openVPNSettings(g_main.load()); });
  g_toggle->Surface = CARD;
  g_settingsBtn->Surface = BG;  // it sits on the window's ground, not on a card
  g_btnKey.clear();
  if (AuditEnabled()) auditHost(w, true);
  createVPNSettings(g_inst, mw.big, mw.small);
  layoutVpn();
  refreshNodeList();
  refreshLogList();
  SetTimer(w, 1, 1000, nullptr);
  vpnui::runMainLoop(w, kVersion, nullptr);
  if (HWND still = g_main.load()) KillTimer(still, 1);
}

}  // namespace hx::vpn
