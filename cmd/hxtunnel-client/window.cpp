// The main window (state, mappings with their counts, log; connect,
// disconnect, add and delete mapping) and the settings window (the four
// connection fields with per-field marks, auto-connect). Neither touches the
// network: they request connections, break or end the control link, and
// redraw from the status record, the settings in force and the log ring.
#include "window.h"

#include <atomic>
#include <ctime>
#include <map>

#include "engine.h"
#include "frame/log.h"
#include "frame/text.h"
#include "frame/win.h"
#include "hxui/button.h"
#include "hxui/canvas.h"
#include "hxui/dpi.h"
#include "hxui/edit.h"
#include "hxui/layout_audit.h"
#include "hxui/list.h"
#include "hxui/panel.h"
#include "hxui/theme.h"
#include "internal/vpnui/logview.h"
#include "internal/vpnui/mainwin.h"
#include "internal/vpnui/widgets.h"

namespace hx::tunnel {

using namespace hxui;
using vpnui::bodyFont;
using vpnui::drawBigBadge;
using vpnui::fmtBytes;
using vpnui::fmtDur;
using vpnui::frameFor;
using vpnui::kLine;
using vpnui::lineH;
using vpnui::valueFont;

namespace {

std::atomic<HWND> g_main{nullptr};
std::atomic<bool> g_openSettingsAtStart{false};
HINSTANCE g_inst = nullptr;
List *g_maps = nullptr, *g_logs = nullptr;
Edit *g_remote = nullptr, *g_local = nullptr;
Button *g_connect = nullptr, *g_disconnect = nullptr;
std::string g_btnKey, g_mapKey, g_logKey;
int g_logBottom = 596, g_logListH = 40;

// How the settings window opens: plainly (the "设置" button), on the first
// failing field without marks (at start: nothing has been tried yet, so
// nothing is shown as wrong), or with the failing fields marked (a connect
// click that the missing settings refused).
enum class SettingsOpen { Plain, FirstIssue, MarkIssues };
void openSettings(SettingsOpen how);
void createSettingsWindow(HINSTANCE inst);

bool fieldsFail() { return !validateFields(*currentConfig()).empty(); }

void syncConnectButton() {
  if (!g_connect) return;
  TunnelStatus& s = status();
  std::string reason = connectBlockedReason();
  std::string label = "连接";
  int look = BtnPrimary;
  bool enabled = true;
  if (s.connected.load()) {
    enabled = false;
  } else if (s.connecting.load()) {
    label = "连接中…", look = BtnGhost, enabled = false;
  } else if (!reason.empty()) {
    look = BtnGhost, enabled = false;
  } else if (s.gaveUp.load()) {
    label = "重试";
  }
  std::string key = Format("%s|%d|%t|%s", label, int64_t(look), enabled, reason);
  if (key != g_btnKey) {
    g_btnKey = key;
    g_connect->SetText(label);
    if (g_connect->variant != look) g_connect->SetVariant(look);
    g_connect->SetEnabled(enabled);
  }
  if (g_disconnect) g_disconnect->SetEnabled(s.connected.load());
}

void connectHint(std::string* text, COLORREF* colour) {
  text->clear();
  TunnelStatus& s = status();
  if (s.connected.load()) return;
  std::string reason = connectBlockedReason();
  if (!reason.empty() && fieldsFail()) {
    *text = "点「设置」填写连接信息", *colour = AMBER;
  } else if (!reason.empty()) {
    *text = "请先添加一条映射", *colour = AMBER;
  } else if (s.gaveUp.load()) {
    *text = "点「重试」手动再试", *colour = RED;
  } else if (s.retryAt.load() > 0) {
    *text = "自动重试中…", *colour = AMBER;
  }
}

void refreshMappingList() {
  if (!g_maps) return;
  auto c = currentConfig();
  TunnelStatus& s = status();
  int64_t up = s.bytesUp.load(), down = s.bytesDown.load();
  std::string key;
  std::vector<int64_t> conns;
  for (const Mapping& m : c->mappings) {
    conns.push_back(mapConns(m.remote));
    key += Format("%d|%s|%s|%d;", int64_t(m.remote), m.local, m.desc, conns.back());
  }
  key += Format("#%d/%d", up, down);
  if (key == g_mapKey) return;
  g_mapKey = key;
  std::vector<ListItem> rows;
  for (size_t i = 0; i < c->mappings.size(); ++i) {
    const Mapping& m = c->mappings[i];
    ListItem r;
    r.Title = Format(":%d → %s", int64_t(m.remote), m.local);
    r.Sub = Format("TCP · 转发 %d 对", conns[i]);
    if (up + down > 0) r.Sub += Format(" · ↑%s ↓%s", fmtBytes(up), fmtBytes(down));
    r.Badge = m.desc;
    rows.push_back(std::move(r));
  }
  int sel = g_maps->Selected();
  g_maps->Reset(rows);
  g_maps->Select(sel >= 0 && sel < int(rows.size()) ? sel : -1);
}

void refreshLogList() { vpnui::refreshLogList(g_logs, &g_logKey); }

// Everything paintMain draws that can change between two paints (the status
// record with its countdown, the settings, what blocks a connect and the
// hint beside the button): a tick repaints only when it differs from what
// the last paint drew.
std::string paintInputs() {
  TunnelStatus& s = status();
  auto cfg = currentConfig();
  std::string hint;
  COLORREF hintC = 0;
  connectHint(&hint, &hintC);
  std::string key = std::string(s.connected.load() ? "C" : "c") + (s.connecting.load() ? "G" : "g") +
                    (s.gaveUp.load() ? "U" : "u") + "|" + s.LastError() + "|" + connectBlockedReason() + "|" +
                    (fieldsFail() ? "F" : "f") + "|" + cfg->server + "|" + std::to_string(cfg->port) + "|" +
                    std::to_string(cfg->mappings.size()) + "|" + hint + "|" + std::to_string(hintC);
  int64_t now = int64_t(std::time(nullptr));
  for (int64_t v : {s.retryAt.load(), s.retryNo.load(), s.startedAt.load(), s.reconnects.load(), s.bytesUp.load(),
                    s.bytesDown.load(), s.total.load()})
    key += "|" + std::to_string(v);
  if (s.connected.load() || s.retryAt.load() > 0) key += "|" + std::to_string(now);  // the shown clocks
  return key;
}
std::string g_painted;

void uiTick() {
  vpnui::uiTick(g_main.load(), {syncConnectButton, refreshMappingList, refreshLogList},
                [] { return paintInputs() != g_painted; });
}

void layoutMain(int w, int h) {
  if (h < 240 || w < 500) return;
  g_logBottom = std::max(h - 16, 596);
  g_logListH = std::max(g_logBottom - 558, 40);
  if (g_logs) MoveControl(g_logs->Hwnd, 22, 552, w - 44, g_logListH);
}

// Saves the record, then makes it the one in force; "" or the save's error.
std::string publish(const Config& next) {
  std::string err;
  if (!saveConfig(configPath(), next, secrets(), &err)) return err;
  setCurrentConfig(next);
  return "";
}

void onConnect() {
  if (status().connected.load()) return;
  if (std::string reason = connectBlockedReason(); !reason.empty()) {
    addLog("无法连接：%s，请在「设置」中补全", reason);
    openSettings(SettingsOpen::MarkIssues);
    return;
  }
  status().gaveUp = false;
  requestConnect();
}

void onDisconnect() {
  if (!status().connected.load()) return;
  closeCtrl("正常关闭");
  addLog("已手动断开");
}

void onAddMap() {
  std::string rt(TrimSpace(g_remote->Text()));
  int remote = 0;
  if (rt.empty() || rt.size() > 6 || !AllDigits(rt) || (remote = std::stoi(rt)) < 1024 || remote > 65535) {
    addLog("添加失败：远程端口需为 1024-65535 的数字");
    return;
  }
  std::string local(TrimSpace(g_local->Text()));
  if (local.empty()) {
    addLog("添加失败：请填写本地目标");
    return;
  }
  Config next = *currentConfig();
  for (const Mapping& m : next.mappings) {
    if (m.remote == remote) {
      addLog("添加失败：远程端口 %d 已存在", int64_t(remote));
      return;
    }
  }
  next.mappings.push_back({remote, local, ""});
  if (std::string err = publish(next); !err.empty()) {
    addLog("保存配置失败: %v", err);
    return;
  }
  addLog("已添加映射 :%d → %s", int64_t(remote), local);
  g_remote->SetText("");
  g_local->SetText("");
  reconnectIfConnected();
  notifyWindow();
}

void onDeleteMap() {
  Config next = *currentConfig();
  int sel = g_maps->Selected();
  if (sel < 0 || sel >= int(next.mappings.size())) {
    addLog("请先在映射列表中选择要删除的条目");
    return;
  }
  Mapping gone = next.mappings[size_t(sel)];
  next.mappings.erase(next.mappings.begin() + sel);
  if (std::string err = publish(next); !err.empty()) {
    addLog("保存配置失败: %v", err);
    return;
  }
  addLog("已删除映射 :%d → %s", int64_t(gone.remote), gone.local);
  reconnectIfConnected();
  notifyWindow();
}

void paintMain(HWND hwnd) {
  g_painted = paintInputs();
  PaintPass pass = BeginPaintB(hwnd);
  SIZE sz = ClientSize(hwnd);
  MemDC mem = sz.cx > 0 && sz.cy > 0 ? NewMemDC(pass.dc, sz.cx, sz.cy) : MemDC{};
  if (!mem.DC) {
    EndPaintB(hwnd, pass);
    return;
  }
  HDC dc = mem.DC;
  int W = sz.cx, H = sz.cy;
  FillSolid(dc, BG, Rect(0, 0, W, H));
  TunnelStatus& s = status();
  auto cfg = currentConfig();
  HFONT body = bodyFont();
  int bodyH = lineH(dc, body), valueH = lineH(dc, valueFont());
  std::string reason = connectBlockedReason();
  bool connected = s.connected.load(), connecting = s.connecting.load(), gaveUp = s.gaveUp.load();
  int64_t retryAt = s.retryAt.load();
  std::string lastError = s.LastError();

  DrawPanelTitle(dc, 16, 14, "禾岫穿透");
  std::string ver = std::string("v") + kVersion;
  DrawBadge(dc, W - TextSize(dc, ver, body).cx - 136, 20, ver, ACCENT);

  DrawCard(dc, 16, 56, 868, 104, 10);
  std::string badge, line;
  COLORREF badgeC, lineC;
  int64_t now = int64_t(std::time(nullptr));
  if (connected) {
    badge = "已连接", badgeC = GREEN, lineC = MUTED;
    line = Format("已连接 %s · 重连 %d 次 · ↑%s ↓%s · 累计转发 %d 对", fmtDur((now - s.startedAt.load()) * 1000000000),
                  s.reconnects.load(), fmtBytes(s.bytesUp.load()), fmtBytes(s.bytesDown.load()), s.total.load());
  } else if (connecting) {
    badge = "连接中", badgeC = AMBER, line = "正在与服务器握手（8 秒超时）…", lineC = AMBER;
  } else if (gaveUp) {
    badge = "已暂停", badgeC = RED, lineC = RED;
    line = Format("已暂停自动重连：重试 %d 次均失败 · 点「重试」手动再试", int64_t(kRetryMax));
  } else if (retryAt > 0) {
    badge = "等待重试", badgeC = AMBER, lineC = AMBER;
    line = Format("%d 秒后第 %d/%d 次自动重试（点「连接」立即重试）", std::max<int64_t>(retryAt - now, 0),
                  s.retryNo.load(), int64_t(kRetryMax));
  } else if (!reason.empty()) {
    badge = "未完成配置", badgeC = AMBER, lineC = AMBER;
    // What is missing, once; what to do is the hint beside the buttons.
    line = "未完成连接设置：" + reason;
  } else {
    badge = "已断开", badgeC = MUTED, line = "未连接 · 点「连接」开始穿透", lineC = MUTED;
  }
  int bw = drawBigBadge(dc, 36, 72, badge, badgeC);
  DrawBadge(dc, bw + 48, 75, Format("%d 个映射", int64_t(cfg->mappings.size())), ACCENT);
  DrawLabel(dc, 36, 104, "服务器", MUTED);
  bool hasServer = !TrimSpace(cfg->server).empty();
  Text(dc, hasServer ? Format("%s:%d", cfg->server, int64_t(cfg->port)) : std::string("未配置"),
       rectT{96, 102, 596, 102 + valueH}, kLine, hasServer ? TEXT : MUTED, valueFont());
  Text(dc, line, rectT{36, 128, 596, 128 + bodyH}, kLine, lineC, body);
  std::string why;
  COLORREF whyC = RED;
  if (retryAt > 0) {
    why = "上次失败：" + lastError, whyC = AMBER;
  } else if (gaveUp) {
    why = "最近原因：" + lastError;
  } else if (!connected && reason.empty() && !lastError.empty()) {
    why = "最近错误：" + lastError;
  }
  if (!why.empty()) Text(dc, why, rectT{36, 157, 596, 157 + bodyH}, kLine, whyC, body);
  std::string hint;
  COLORREF hintC = AMBER;
  connectHint(&hint, &hintC);
  if (!hint.empty()) Text(dc, hint, rectT{620, 130, 850, 130 + bodyH}, kLine | DT_CENTER, hintC, body);

  DrawLabel(dc, 16, 186, "映射列表", TEXT);
  DrawCard(dc, 16, 216, 868, 186, 10);
  DrawLabel(dc, 16, 404, "添加映射", TEXT);
  DrawCard(dc, 16, 426, 868, 85, 10);
  DrawLabel(dc, 36, 436, "远程端口 (1024-65535)", MUTED);
  DrawLabel(dc, 216, 436, "本地目标 (如 127.0.0.1:3389)", MUTED);
  DrawLabel(dc, 16, 518, "运行日志", TEXT);
  DrawCard(dc, 16, 546, 868, g_logBottom - 546, 10);

  mem.BlitTo(pass.dc, 0, 0);
  mem.Free();
  EndPaintB(hwnd, pass);
}

// Children are clipped so the window's own painting never covers them.
constexpr DWORD kMainStyle = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;

LRESULT CALLBACK mainProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  static const vpnui::MainFrame frame{&g_main, 900, 680, kMainStyle, paintMain, uiTick};
  if (LRESULT r; vpnui::mainMessage(frame, h, m, wp, lp, &r)) return r;
  if (m == WM_SIZE) {
    ClampClientMin(h, 900, 680);
    SIZE sz = ClientSize(h);
    if (sz.cx > 0) {
      layoutMain(sz.cx, sz.cy);
      InvalidateRect(h, nullptr, FALSE);
    }
    return 0;
  }
  return DefWindowProcW(h, m, wp, lp);
}

void buildControls(HINSTANCE inst) {
  HWND w = g_main.load();
  g_maps = NewList(w, inst, 22, 222, 856, 174, 1001);
  g_maps->SetEmpty("暂无映射", "在下方填写远程端口与本地目标后点「添加」");
  g_logs = NewList(w, inst, 22, 552, 856, 106, 1002);
  EditOptions o;
  o.Placeholder = "如 17000";
  g_remote = NewEdit(w, inst, 36, 469, 150, 32, o);
  o.Placeholder = "如 127.0.0.1:3389";
  g_local = NewEdit(w, inst, 216, 469, 330, 32, o);
  g_connect = NewButton(w, inst, 620, 90, 110, 36, "连接", BtnPrimary, onConnect);
  g_disconnect = NewButton(w, inst, 740, 90, 110, 36, "断开", BtnGhost, onDisconnect);
  NewButton(w, inst, 774, 166, 110, 32, "删除映射", BtnDanger, onDeleteMap);
  Button* add = NewButton(w, inst, 770, 469, 90, 36, "添加", BtnPrimary, onAddMap);
  NewButton(w, inst, 796, 14, 88, 32, "设置", BtnGhost, [] { openSettings(SettingsOpen::Plain); });
  g_connect->Surface = g_disconnect->Surface = add->Surface = CARD;
  g_disconnect->SetEnabled(false);
  g_btnKey.clear();
  syncConnectButton();
  SIZE sz = ClientSize(w);
  if (sz.cx > 0) layoutMain(sz.cx, sz.cy);
  if (AuditEnabled()) auditHost(w, true);
}

// ---- settings window ----

HWND g_set = nullptr;
Edit *g_server = nullptr, *g_port = nullptr, *g_password = nullptr, *g_fp = nullptr;
Button* g_autoBtn = nullptr;
bool g_workAuto = false;
std::map<std::string, std::string> g_issues;
std::string g_setMsg;

Edit* boxOf(const std::string& field) {
  return field == "server" ? g_server : field == "port" ? g_port : field == "password" ? g_password : g_fp;
}

void focusFirstIssue() {
  for (const char* f : {"server", "port", "password", "fingerprint"}) {
    auto it = g_issues.find(f);
    if (it != g_issues.end() && !it->second.empty()) {
      boxOf(f)->Focus();
      return;
    }
  }
}

void syncAutoConnBtn() {
  if (!g_autoBtn) return;
  g_autoBtn->SetText(g_workAuto ? "启动自动连接：开" : "启动自动连接：关");
  int look = g_workAuto ? BtnPrimary : BtnGhost;
  if (g_autoBtn->variant != look) g_autoBtn->SetVariant(look);
}

void toggleAutoConnect() {
  g_workAuto = !g_workAuto;
  syncAutoConnBtn();
}

void closeSettings() {
  if (!g_set) return;
  ShowWindow(g_set, SW_HIDE);
  if (HWND m = g_main.load()) {
    EnableWindow(m, TRUE);
    SetForegroundWindow(m);
  }
  g_issues.clear();
  g_setMsg.clear();
}

void openSettings(SettingsOpen how) {
  if (!g_set) return;
  g_setMsg.clear();
  auto c = currentConfig();
  g_server->SetText(c->server);
  g_port->SetText(std::to_string(c->port));
  g_password->SetText(c->password);
  g_fp->SetText(c->fingerprint);
  g_workAuto = c->autoConnect;
  syncAutoConnBtn();
  g_issues.clear();
  std::vector<FieldIssue> issues;
  if (how != SettingsOpen::Plain) issues = validateFields(*c);
  if (how == SettingsOpen::MarkIssues)
    for (const FieldIssue& i : issues) g_issues[i.field] = i.msg;
  if (HWND m = g_main.load()) EnableWindow(m, FALSE);
  ShowWindow(g_set, SW_SHOW);
  SetForegroundWindow(g_set);
  InvalidateRect(g_set, nullptr, FALSE);
  // validateFields lists the fields in the form's order: the first is the
  // first failing box.
  if (!issues.empty()) {
    boxOf(issues.front().field)->Focus();
  } else {
    g_server->Focus();
  }
  if (AuditEnabled()) auditHost(g_set, false);
}

void saveSettings() {
  Config next = *currentConfig();
  next.server = std::string(TrimSpace(g_server->Text()));
  std::string pt(TrimSpace(g_port->Text()));
  next.port = !pt.empty() && pt.size() <= 9 && AllDigits(pt) ? std::stoi(pt) : 0;
  next.password = g_password->Text();
  next.fingerprint = std::string(TrimSpace(g_fp->Text()));
  next.autoConnect = g_workAuto;
  std::vector<FieldIssue> issues = validateFields(next);
  if (!issues.empty()) {
    g_issues.clear();
    for (const FieldIssue& i : issues) g_issues[i.field] = i.msg;
    g_setMsg.clear();
    InvalidateRect(g_set, nullptr, FALSE);
    focusFirstIssue();
    addLog("设置未保存：%s", issues.front().msg);
    return;
  }
  std::string err;
  if (!saveConfig(configPath(), next, secrets(), &err)) {
    g_setMsg = "保存失败：" + err;
    InvalidateRect(g_set, nullptr, FALSE);
    addLog("保存连接设置失败：%v", err);
    return;
  }
  setCurrentConfig(next);
  addLog("连接设置已保存到 %s", configPath());
  notifyWindow();
  TunnelStatus& s = status();
  if (s.connected.load() || s.gaveUp.load() || s.retryAt.load() > 0) {
    if (s.connected.load()) breakCtrl();
    s.gaveUp = false;
    requestConnect();
  }
  closeSettings();
}

void drawFieldIssue(HDC dc, const std::string& field, int bx, int by, int bw, int bh, int mx, int my, int mw) {
  auto it = g_issues.find(field);
  if (it == g_issues.end() || it->second.empty()) return;
  StrokeRounded(dc, RED, 2, bx - 2, by - 2, bw + 4, bh + 4, 8);
  Text(dc, it->second, rectT{mx, my, mx + mw, my + lineH(dc, bodyFont())}, kLine, RED, bodyFont());
}

void paintSettings(HWND hwnd) {
  PaintPass pass = BeginPaintB(hwnd);
  SIZE sz = ClientSize(hwnd);
  MemDC mem = NewMemDC(pass.dc, std::max<LONG>(sz.cx, 1), std::max<LONG>(sz.cy, 1));
  if (!mem.DC) {
    EndPaintB(hwnd, pass);
    return;
  }
  HDC dc = mem.DC;
  HFONT body = bodyFont();
  FillSolid(dc, BG, Rect(0, 0, sz.cx, sz.cy));
  DrawPanelTitle(dc, 28, 14, "连接设置");
  DrawCard(dc, 28, 44, 464, 343, 12);
  DrawLabel(dc, 44, 60, "服务端地址", MUTED);
  DrawLabel(dc, 44, 160, "端口", MUTED);
  DrawLabel(dc, 196, 160, "认证密码", MUTED);
  DrawLabel(dc, 44, 258, "证书指纹（SHA-256，可留空）", MUTED);
  // Boxes are at least 36 high whatever is asked, so the marks follow them.
  int bh = std::max(34, Scale(36));
  drawFieldIssue(dc, "server", 44, 93, 432, bh, 44, 129, 432);
  drawFieldIssue(dc, "port", 44, 193, 132, bh, 44, 229, 132);
  drawFieldIssue(dc, "password", 196, 193, 280, bh, 196, 229, 280);
  drawFieldIssue(dc, "fingerprint", 44, 291, 432, bh, 44, 327, 432);
  DrawLabel(dc, 44, 356, "推荐填服务端启动日志里的指纹；留空走标准证书校验", MUTED);
  DrawCard(dc, 28, 395, 464, 96, 12);
  DrawLabel(dc, 44, 409, "连接偏好", MUTED);
  // Ten pixels left of its nominal place, so the text ends inside the card.
  DrawLabel(dc, 270, 443, "本机偏好，开启后启动即连接", MUTED);
  int lh = lineH(dc, body);
  if (!g_setMsg.empty()) {
    Text(dc, g_setMsg, rectT{28, 495, 492, 495 + lh}, kLine, RED, body);
  } else {
    Text(dc, "配置保存在：" + configPath(), rectT{28, 495, 492, 495 + lh}, kLine, MUTED, body);
  }
  mem.BlitTo(pass.dc, 0, 0);
  mem.Free();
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
      if (HIWORD(wp) == EN_CHANGE && (!g_issues.empty() || !g_setMsg.empty())) {
        g_issues.clear();
        g_setMsg.clear();
        InvalidateRect(h, nullptr, FALSE);
      }
      return 0;
    default:
      return DefWindowProcW(h, m, wp, lp);
  }
}

void createSettingsWindow(HINSTANCE inst) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = settingsProc;
  wc.hInstance = inst;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = L"HexiuTunnelSettings";
  if (!RegisterClassExW(&wc)) return;
  DWORD style = WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
  SIZE s = frameFor(520, 580, style);
  g_set = CreateWindowExW(0, L"HexiuTunnelSettings", L"连接设置", style, CW_USEDEFAULT, CW_USEDEFAULT, s.cx, s.cy,
                          g_main.load(), nullptr, inst, nullptr);
  if (!g_set) return;
  DarkTitleOptions dto;
  dto.retryOld = false;
  enableDarkTitleBar(g_set, dto);
  EditOptions o;
  o.Placeholder = "如 203.0.113.10 或 tunnel.example.com";
  g_server = NewEdit(g_set, inst, 44, 93, 432, 34, o);
  o.Placeholder = "如 443";
  g_port = NewEdit(g_set, inst, 44, 193, 132, 34, o);
  o.Placeholder = "与服务端 -password 一致";
  o.Password = true;
  g_password = NewEdit(g_set, inst, 196, 193, 280, 34, o);
  o.Password = false;
  o.Mono = true;
  o.Placeholder = "SHA-256 指纹，可留空";
  g_fp = NewEdit(g_set, inst, 44, 291, 432, 34, o);
  g_autoBtn = NewButton(g_set, inst, 44, 440, 220, 34, "启动自动连接：关", BtnGhost, toggleAutoConnect);
  g_autoBtn->Surface = CARD;
  NewButton(g_set, inst, 28, 528, 170, 40, "保存并应用", BtnPrimary, saveSettings);
  NewButton(g_set, inst, 210, 528, 110, 40, "取消", BtnGhost, closeSettings);
  syncAutoConnBtn();
}

}  // namespace

HWND mainWindow() { return g_main.load(); }

void notifyWindow() {
  if (HWND w = g_main.load()) PostMessageW(w, kMsgRefresh, 0, 0);
}

void setOpenSettingsAtStart() { g_openSettingsAtStart = true; }

void runUI() {
  vpnui::MainWindow mw = vpnui::createMainWindow(mainProc, L"HexiuTunnelMain", L"禾岫穿透", kMainStyle, 900, 680);
  g_inst = mw.inst;
  HWND w = mw.hwnd;
  g_main = w;
  winIconApply(w, mw.big, mw.small);
  buildControls(g_inst);
  createSettingsWindow(g_inst);
  refreshMappingList();
  refreshLogList();
  SetTimer(w, 1, 1000, nullptr);
  vpnui::runMainLoop(w, kVersion, [] {
    if (g_openSettingsAtStart.exchange(false)) openSettings(SettingsOpen::FirstIssue);
  });
  if (HWND still = g_main.load()) KillTimer(still, 1);
}

}  // namespace hx::tunnel
