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
#include "internal/vpnui/logview.h"
#include "internal/vpnui/mainwin.h"
#include "internal/vpnui/settingswin.h"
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

// The main window's state; its handle and the start-up request are the only
// parts touched off the UI thread.
struct MainWin {
  Engine* engine = nullptr;  // the program's, set once before the window is made
  std::atomic<HWND> hwnd{nullptr};
  std::atomic<bool> openSettingsAtStart{false};
  HINSTANCE inst = nullptr;
  List *maps = nullptr, *logs = nullptr;
  Edit *remote = nullptr, *local = nullptr;
  Button *connect = nullptr, *disconnect = nullptr, *deleteMap = nullptr;
  // What the button, the mapping rows and the log last showed: a tick
  // redraws only what changed.
  std::string btnKey, mapKey, logKey;
  std::string painted;  // paintInputs() as of the last paint
  int logBottom = 596, logListH = 40;
};
// Process-wide: the process has one main window; its window procedure, which
// the system calls without our context, reaches its state here.
MainWin mainw;

Engine& eng() { return *mainw.engine; }

// How the settings window opens: plainly (the "设置" button), on the first
// failing field without marks (at start: nothing has been tried yet, so
// nothing is shown as wrong), or with the failing fields marked (a connect
// click that the missing settings refused).
enum class SettingsOpen { Plain, FirstIssue, MarkIssues };
void openSettings(SettingsOpen how);
void createSettingsWindow(HINSTANCE inst, HICON big, HICON small);

bool fieldsFail() { return !validateFields(*eng().currentConfig()).empty(); }

void syncConnectButton() {
  if (!mainw.connect) return;
  TunnelStatus& s = eng().status();
  std::string reason = eng().connectBlockedReason();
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
  if (key != mainw.btnKey) {
    mainw.btnKey = key;
    mainw.connect->SetText(label);
    if (mainw.connect->variant != look) mainw.connect->SetVariant(look);
    mainw.connect->SetEnabled(enabled);
  }
  if (mainw.disconnect) mainw.disconnect->SetEnabled(s.connected.load());
}

void connectHint(std::string* text, COLORREF* colour) {
  text->clear();
  TunnelStatus& s = eng().status();
  if (s.connected.load()) return;
  std::string reason = eng().connectBlockedReason();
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

// 删除映射 acts on the selected mapping: without one it stays disabled.
void syncDeleteButton() {
  if (!mainw.deleteMap) return;
  int sel = mainw.maps->Selected();
  mainw.deleteMap->SetEnabled(sel >= 0 && sel < mainw.maps->Count());
}

void refreshMappingList() {
  if (!mainw.maps) return;
  auto c = eng().currentConfig();
  TunnelStatus& s = eng().status();
  int64_t up = s.bytesUp.load(), down = s.bytesDown.load();
  std::string key;
  std::vector<int64_t> conns;
  for (const Mapping& m : c->mappings) {
    conns.push_back(eng().mapConns(m.remote));
    key += Format("%d|%s|%s|%d;", int64_t(m.remote), m.local, m.desc, conns.back());
  }
  key += Format("#%d/%d", up, down);
  if (key == mainw.mapKey) return;
  mainw.mapKey = key;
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
  int sel = mainw.maps->Selected();
  mainw.maps->Reset(rows);
  mainw.maps->Select(sel >= 0 && sel < int(rows.size()) ? sel : -1);
  syncDeleteButton();
}

void refreshLogList() { vpnui::refreshLogList(mainw.logs, &mainw.logKey); }

// Everything paintMain draws that can change between two paints (the status
// record with its countdown, the settings, what blocks a connect and the
// hint beside the button): a tick repaints only when it differs from what
// the last paint drew.
std::string paintInputs() {
  TunnelStatus& s = eng().status();
  auto cfg = eng().currentConfig();
  std::string hint;
  COLORREF hintC = 0;
  connectHint(&hint, &hintC);
  std::string key = std::string(s.connected.load() ? "C" : "c") + (s.connecting.load() ? "G" : "g") +
                    (s.gaveUp.load() ? "U" : "u") + "|" + s.LastError() + "|" + eng().connectBlockedReason() + "|" +
                    (fieldsFail() ? "F" : "f") + "|" + cfg->server + "|" + std::to_string(cfg->port) + "|" +
                    std::to_string(cfg->mappings.size()) + "|" + hint + "|" + std::to_string(hintC);
  int64_t now = int64_t(std::time(nullptr));
  for (int64_t v : {s.retryAt.load(), s.retryNo.load(), s.startedAt.load(), s.reconnects.load(), s.bytesUp.load(),
                    s.bytesDown.load(), s.total.load()})
    key += "|" + std::to_string(v);
  if (s.connected.load() || s.retryAt.load() > 0) key += "|" + std::to_string(now);  // the shown clocks
  return key;
}

void uiTick() {
  vpnui::uiTick(mainw.hwnd.load(), {syncConnectButton, refreshMappingList, refreshLogList},
                [] { return paintInputs() != mainw.painted; });
}

void layoutMain(int w, int h) {
  if (h < 240 || w < 500) return;
  mainw.logBottom = std::max(h - 16, 596);
  mainw.logListH = std::max(mainw.logBottom - 558, 40);
  if (mainw.logs) MoveControl(mainw.logs->Hwnd, 22, 552, w - 44, mainw.logListH);
}

// Saves the record, then makes it the one in force; "" or the save's error.
std::string publish(const Config& next) {
  std::string err;
  if (!saveConfig(eng().configPath(), next, secrets(), &err)) return err;
  eng().setCurrentConfig(next);
  return "";
}

void onConnect() {
  if (eng().status().connected.load()) return;
  if (std::string reason = eng().connectBlockedReason(); !reason.empty()) {
    addLog("无法连接：%s，请在「设置」中补全", reason);
    openSettings(SettingsOpen::MarkIssues);
    return;
  }
  eng().status().gaveUp = false;
  eng().requestConnect();
}

void onDisconnect() {
  if (!eng().status().connected.load()) return;
  eng().closeCtrl("正常关闭");
  addLog("已手动断开");
}

void onAddMap() {
  std::string rt(TrimSpace(mainw.remote->Text()));
  int remote = 0;
  if (rt.empty() || rt.size() > 6 || !AllDigits(rt) || (remote = std::stoi(rt)) < 1024 || remote > 65535) {
    addLog("添加失败：远程端口需为 1024-65535 的数字");
    return;
  }
  std::string local(TrimSpace(mainw.local->Text()));
  if (local.empty()) {
    addLog("添加失败：请填写本地目标");
    return;
  }
  Config next = *eng().currentConfig();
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
  mainw.remote->SetText("");
  mainw.local->SetText("");
  eng().reconnectIfConnected();
  notifyWindow();
}

void onDeleteMap() {
  Config next = *eng().currentConfig();
  int sel = mainw.maps->Selected();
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
  eng().reconnectIfConnected();
  notifyWindow();
}

// What every step of a main-window paint reads: the surface and one reading
// of the status record and the settings.
struct MainPaint {
  HDC dc;
  int W;
  TunnelStatus& s;
  std::shared_ptr<const Config> cfg;
  HFONT body;
  int bodyH, valueH;
  std::string reason;  // what blocks a connect, "" when nothing does
  bool connected, connecting, gaveUp;
  int64_t retryAt;
  std::string lastError;
};

// The status card's big badge and the line under it.
struct StatusLine {
  std::string badge, line;
  COLORREF badgeC, lineC;
};

StatusLine statusLine(const MainPaint& p) {
  int64_t now = int64_t(std::time(nullptr));
  if (p.connected)
    return {
        "已连接",
        Format("已连接 %s · 重连 %d 次 · ↑%s ↓%s · 累计转发 %d 对", fmtDur((now - p.s.startedAt.load()) * 1000000000),
               p.s.reconnects.load(), fmtBytes(p.s.bytesUp.load()), fmtBytes(p.s.bytesDown.load()), p.s.total.load()),
        GREEN, MUTED};
  if (p.connecting) return {"连接中", "正在与服务器握手（8 秒超时）…", AMBER, AMBER};
  if (p.gaveUp)
    return {"已暂停", Format("已暂停自动重连：重试 %d 次均失败 · 点「重试」手动再试", int64_t(kRetryMax)), RED, RED};
  if (p.retryAt > 0)
    return {"等待重试",
            Format("%d 秒后第 %d/%d 次自动重试（点「连接」立即重试）", std::max<int64_t>(p.retryAt - now, 0),
                   p.s.retryNo.load(), int64_t(kRetryMax)),
            AMBER, AMBER};
  // What is missing, once; what to do is the hint beside the buttons.
  if (!p.reason.empty()) return {"未完成配置", "未完成连接设置：" + p.reason, AMBER, AMBER};
  return {"已断开", "未连接 · 点「连接」开始穿透", MUTED, MUTED};
}

// The line under the status: why the last attempt failed, when it matters.
void paintWhy(const MainPaint& p) {
  std::string why;
  COLORREF whyC = RED;
  if (p.retryAt > 0) {
    why = "上次失败：" + p.lastError, whyC = AMBER;
  } else if (p.gaveUp) {
    why = "最近原因：" + p.lastError;
  } else if (!p.connected && p.reason.empty() && !p.lastError.empty()) {
    why = "最近错误：" + p.lastError;
  }
  if (!why.empty()) Text(p.dc, why, rectT{36, 157, 596, 157 + p.bodyH}, kLine, whyC, p.body);
}

void paintStatusCard(const MainPaint& p) {
  HDC dc = p.dc;
  DrawCard(dc, 16, 56, 868, 104, 10);
  StatusLine st = statusLine(p);
  int bw = drawBigBadge(dc, 36, 72, st.badge, st.badgeC);
  DrawBadge(dc, bw + 48, 75, Format("%d 个映射", int64_t(p.cfg->mappings.size())), ACCENT);
  DrawLabel(dc, 36, 104, "服务器", MUTED);
  bool hasServer = !TrimSpace(p.cfg->server).empty();
  Text(dc, hasServer ? Format("%s:%d", p.cfg->server, int64_t(p.cfg->port)) : std::string("未配置"),
       rectT{96, 102, 596, 102 + p.valueH}, kLine, hasServer ? TEXT : MUTED, valueFont());
  Text(dc, st.line, rectT{36, 128, 596, 128 + p.bodyH}, kLine, st.lineC, p.body);
  paintWhy(p);
  std::string hint;
  COLORREF hintC = AMBER;
  connectHint(&hint, &hintC);
  if (!hint.empty()) Text(dc, hint, rectT{620, 130, 850, 130 + p.bodyH}, kLine | DT_CENTER, hintC, p.body);
}

// The cards under the status that the lists and the add row sit on.
void paintSections(HDC dc) {
  DrawLabel(dc, 16, 186, "映射列表", TEXT);
  DrawCard(dc, 16, 216, 868, 186, 10);
  DrawLabel(dc, 16, 404, "添加映射", TEXT);
  DrawCard(dc, 16, 426, 868, 85, 10);
  DrawLabel(dc, 36, 436, "远程端口 (1024-65535)", MUTED);
  DrawLabel(dc, 216, 436, "本地目标 (如 127.0.0.1:3389)", MUTED);
  DrawLabel(dc, 16, 518, "运行日志", TEXT);
  DrawCard(dc, 16, 546, 868, mainw.logBottom - 546, 10);
}

void paintMain(HWND hwnd) {
  mainw.painted = paintInputs();
  ClientPaint paint(hwnd, BG);
  int W = paint.w(), H = paint.h();
  if (W <= 0 || H <= 0) return;
  HDC dc = paint.dc();
  TunnelStatus& s = eng().status();
  HFONT body = bodyFont();
  const MainPaint p{dc,
                    W,
                    s,
                    eng().currentConfig(),
                    body,
                    lineH(dc, body),
                    lineH(dc, valueFont()),
                    eng().connectBlockedReason(),
                    s.connected.load(),
                    s.connecting.load(),
                    s.gaveUp.load(),
                    s.retryAt.load(),
                    s.LastError()};

  DrawPanelTitle(dc, 16, 14, "禾岫穿透");
  std::string ver = std::string("v") + kVersion;
  DrawBadge(dc, W - TextSize(dc, ver, body).cx - 136, 20, ver, ACCENT);
  paintStatusCard(p);
  paintSections(dc);
}

// Children are clipped so the window's own painting never covers them.
constexpr DWORD kMainStyle = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;

LRESULT CALLBACK mainProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  static const vpnui::MainFrame frame{&mainw.hwnd, 900, 680, kMainStyle, paintMain, uiTick};
  if (m == WM_COMMAND && LOWORD(wp) == 1001 && HIWORD(wp) == ListSelChanged) syncDeleteButton();  // the mapping list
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
  HWND w = mainw.hwnd.load();
  mainw.maps = NewList(w, inst, 22, 222, 856, 174, 1001);
  mainw.maps->SetEmpty("暂无映射", "在下方填写远程端口与本地目标后点「添加」");
  mainw.logs = NewList(w, inst, 22, 552, 856, 106, 1002);
  EditOptions o;
  o.Placeholder = "如 17000";
  mainw.remote = NewEdit(w, inst, 36, 469, 150, 32, o);
  o.Placeholder = "如 127.0.0.1:3389";
  mainw.local = NewEdit(w, inst, 216, 469, 330, 32, o);
  mainw.connect = NewButton(w, inst, 620, 90, 110, 36, "连接", BtnPrimary, onConnect);
  mainw.disconnect = NewButton(w, inst, 740, 90, 110, 36, "断开", BtnGhost, onDisconnect);
  mainw.deleteMap = NewButton(w, inst, 774, 166, 110, 32, "删除映射", BtnDanger, onDeleteMap);
  Button* add = NewButton(w, inst, 770, 469, 90, 36, "添加", BtnPrimary, onAddMap);
  NewButton(w, inst, 796, 14, 88, 32, "设置", BtnGhost, [] { openSettings(SettingsOpen::Plain); });
  mainw.connect->Surface = mainw.disconnect->Surface = add->Surface = CARD;
  mainw.disconnect->SetEnabled(false);
  syncDeleteButton();
  // The first box takes the keys, though 设置 stands above it.
  SetInitialFocus(w, mainw.remote->Box);
  mainw.btnKey.clear();
  syncConnectButton();
  SIZE sz = ClientSize(w);
  if (sz.cx > 0) layoutMain(sz.cx, sz.cy);
  if (AuditEnabled()) auditHost(w, true);
}

// ---- settings window ----

// The settings window's state: the four boxes, the choice not yet saved,
// the marks per field and the message line.
struct SettingsWin {
  HWND hwnd = nullptr;
  Edit *server = nullptr, *port = nullptr, *password = nullptr, *fp = nullptr;
  Button* autoBtn = nullptr;
  bool workAuto = false;
  std::map<std::string, std::string> issues;
  std::string msg;
};
// Process-wide: the process has one settings window; its window procedure,
// which the system calls without our context, reaches its state here.
SettingsWin setw;

Edit* boxOf(const std::string& field) {
  return field == "server" ? setw.server : field == "port" ? setw.port : field == "password" ? setw.password : setw.fp;
}

void focusFirstIssue() {
  for (const char* f : {"server", "port", "password", "fingerprint"}) {
    auto it = setw.issues.find(f);
    if (it != setw.issues.end() && !it->second.empty()) {
      boxOf(f)->Focus();
      return;
    }
  }
}

void syncAutoConnBtn() {
  if (!setw.autoBtn) return;
  setw.autoBtn->SetText(setw.workAuto ? "启动自动连接：开" : "启动自动连接：关");
  int look = setw.workAuto ? BtnPrimary : BtnGhost;
  if (setw.autoBtn->variant != look) setw.autoBtn->SetVariant(look);
}

void toggleAutoConnect() {
  setw.workAuto = !setw.workAuto;
  syncAutoConnBtn();
}

void closeSettings() {
  if (!setw.hwnd) return;
  vpnui::hideSettings(setw.hwnd, mainw.hwnd.load());
  setw.issues.clear();
  setw.msg.clear();
}

void openSettings(SettingsOpen how) {
  if (!setw.hwnd) return;
  setw.msg.clear();
  auto c = eng().currentConfig();
  setw.server->SetText(c->server);
  setw.port->SetText(std::to_string(c->port));
  setw.password->SetText(c->password);
  setw.fp->SetText(c->fingerprint);
  setw.workAuto = c->autoConnect;
  syncAutoConnBtn();
  setw.issues.clear();
  std::vector<FieldIssue> issues;
  if (how != SettingsOpen::Plain) issues = validateFields(*c);
  if (how == SettingsOpen::MarkIssues)
    for (const FieldIssue& i : issues) setw.issues[i.field] = i.msg;
  vpnui::showSettings(setw.hwnd, mainw.hwnd.load());
  // validateFields lists the fields in the form's order: the first is the
  // first failing box.
  if (!issues.empty()) {
    boxOf(issues.front().field)->Focus();
  } else {
    setw.server->Focus();
  }
  if (AuditEnabled()) auditHost(setw.hwnd, false);
}

void saveSettings() {
  Config next = *eng().currentConfig();
  next.server = std::string(TrimSpace(setw.server->Text()));
  std::string pt(TrimSpace(setw.port->Text()));
  next.port = !pt.empty() && pt.size() <= 9 && AllDigits(pt) ? std::stoi(pt) : 0;
  next.password = setw.password->Text();
  next.fingerprint = std::string(TrimSpace(setw.fp->Text()));
  next.autoConnect = setw.workAuto;
  std::vector<FieldIssue> issues = validateFields(next);
  if (!issues.empty()) {
    setw.issues.clear();
    for (const FieldIssue& i : issues) setw.issues[i.field] = i.msg;
    setw.msg.clear();
    InvalidateRect(setw.hwnd, nullptr, FALSE);
    focusFirstIssue();
    addLog("设置未保存：%s", issues.front().msg);
    return;
  }
  std::string err;
  if (!saveConfig(eng().configPath(), next, secrets(), &err)) {
    setw.msg = "保存失败：" + err;
    InvalidateRect(setw.hwnd, nullptr, FALSE);
    addLog("保存连接设置失败：%v", err);
    return;
  }
  eng().setCurrentConfig(next);
  addLog("连接设置已保存到 %s", eng().configPath());
  notifyWindow();
  TunnelStatus& s = eng().status();
  if (s.connected.load() || s.gaveUp.load() || s.retryAt.load() > 0) {
    if (s.connected.load()) eng().breakCtrl();
    s.gaveUp = false;
    eng().requestConnect();
  }
  closeSettings();
}

void drawFieldIssue(HDC dc, const std::string& field, int bx, int by, int bw, int bh, int mx, int my, int mw) {
  auto it = setw.issues.find(field);
  if (it == setw.issues.end() || it->second.empty()) return;
  StrokeRounded(dc, RED, 2, bx - 2, by - 2, bw + 4, bh + 4, 8);
  Text(dc, it->second, rectT{mx, my, mx + mw, my + lineH(dc, bodyFont())}, kLine, RED, bodyFont());
}

void paintSettings(HWND hwnd) {
  ClientPaint paint(hwnd, BG);
  HDC dc = paint.dc();
  HFONT body = bodyFont();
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
  if (!setw.msg.empty()) {
    Text(dc, setw.msg, rectT{28, 495, 492, 495 + lh}, kLine, RED, body);
  } else {
    Text(dc, "配置保存在：" + eng().configPath(), rectT{28, 495, 492, 495 + lh}, kLine, MUTED, body);
  }
}

LRESULT CALLBACK settingsProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  if (LRESULT r; vpnui::settingsMessage({paintSettings, closeSettings}, h, m, wp, lp, &r)) return r;
  switch (m) {
    case WM_COMMAND:
      if (HIWORD(wp) == EN_CHANGE && (!setw.issues.empty() || !setw.msg.empty())) {
        setw.issues.clear();
        setw.msg.clear();
        InvalidateRect(h, nullptr, FALSE);
      }
      return 0;
    default: return DefWindowProcW(h, m, wp, lp);
  }
}

// big, small: the program's icons, which the main window wears too.
void createSettingsWindow(HINSTANCE inst, HICON big, HICON small) {
  setw.hwnd = vpnui::createSettingsWindow({.cls = L"HexiuTunnelSettings",
                                           .proc = settingsProc,
                                           .title = L"连接设置",
                                           .clientW = 520,
                                           .clientH = 580,
                                           .classStyle = CS_HREDRAW | CS_VREDRAW,
                                           .big = big,
                                           .small = small,
                                           .owner = mainw.hwnd.load(),
                                           .dark = {.retryOld = false}});
  if (!setw.hwnd) return;
  EditOptions o;
  o.Placeholder = "如 203.0.113.10 或 tunnel.example.com";
  setw.server = NewEdit(setw.hwnd, inst, 44, 93, 432, 34, o);
  o.Placeholder = "如 443";
  setw.port = NewEdit(setw.hwnd, inst, 44, 193, 132, 34, o);
  o.Placeholder = "与服务端 -password 一致";
  o.Password = true;
  setw.password = NewEdit(setw.hwnd, inst, 196, 193, 280, 34, o);
  o.Password = false;
  o.Mono = true;
  o.Placeholder = "SHA-256 指纹，可留空";
  setw.fp = NewEdit(setw.hwnd, inst, 44, 291, 432, 34, o);
  setw.autoBtn = NewButton(setw.hwnd, inst, 44, 440, 220, 34, "启动自动连接：关", BtnGhost, toggleAutoConnect);
  setw.autoBtn->Surface = CARD;
  NewButton(setw.hwnd, inst, 28, 528, 170, 40, "保存并应用", BtnPrimary, saveSettings);
  NewButton(setw.hwnd, inst, 210, 528, 110, 40, "取消", BtnGhost, closeSettings);
  syncAutoConnBtn();
}

}  // namespace

HWND mainWindow() { return mainw.hwnd.load(); }

void notifyWindow() {
  if (HWND w = mainw.hwnd.load()) PostMessageW(w, kMsgRefresh, 0, 0);
}

void setOpenSettingsAtStart() { mainw.openSettingsAtStart = true; }

void runUI(Engine& e) {
  mainw.engine = &e;
  vpnui::MainWindow mw = vpnui::createMainWindow(mainProc, L"HexiuTunnelMain", L"禾岫穿透", kMainStyle, 900, 680);
  mainw.inst = mw.inst;
  HWND w = mw.hwnd;
  mainw.hwnd = w;
  winIconApply(w, mw.big, mw.small);
  buildControls(mainw.inst);
  createSettingsWindow(mainw.inst, mw.big, mw.small);
  refreshMappingList();
  refreshLogList();
  SetTimer(w, 1, 1000, nullptr);
  vpnui::runMainLoop(w, kVersion, [] {
    if (mainw.openSettingsAtStart.exchange(false)) openSettings(SettingsOpen::FirstIssue);
  });
  if (HWND still = mainw.hwnd.load()) KillTimer(still, 1);
}

}  // namespace hx::tunnel
